// SPDX-License-Identifier: Apache-2.0
// OpenOCD's answers as the engine reads them: a scan_chain table, and a drscan answer for field
// sizes taken from the first bytes.
#include "jtagengine/jtagengine.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<jtagengine::OpenOcdTap> taps;
    jtagengine::parseScanChain(text, taps);
    std::vector<std::size_t> fields;
    std::size_t at = 0;
    for (; at < size && at < 8 && data[at] != '\n'; ++at) fields.push_back(data[at] % 70);
    std::vector<std::uint8_t> bits;
    jtagengine::parseScanAnswer(text.substr(at), fields, bits);
    return 0;
}
