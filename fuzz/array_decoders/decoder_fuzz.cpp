// SPDX-License-Identifier: Apache-2.0
// One decoder (chosen at build time) over arbitrary text: it must succeed or fail with a message,
// never fault; what it decodes must survive encoding and decoding again unchanged.
#include "orvanto/support/support.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef DECODER_FORMAT
#error "DECODER_FORMAT must name an ArrayFormat"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr ArrayFormat format = ArrayFormat::DECODER_FORMAT;
    // Run-length texts may describe far more than they hold; a player keeps only its array.
    constexpr std::size_t kLimit = 1 << 16;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!DecodeArrayText(format, text, bytes, error, kLimit)) {
        if (error.empty() || error.back() != '\n') std::abort();
        return 0;
    }
    if (bytes.size() > kLimit) std::abort();
    std::string again;
    if (!EncodeArrayText(format, bytes, again, error)) return 0;  // ACA cannot encode data that does not shrink
    std::vector<std::uint8_t> back;
    if (!DecodeArrayText(format, again, back, error) || back != bytes) std::abort();
    return 0;
}
