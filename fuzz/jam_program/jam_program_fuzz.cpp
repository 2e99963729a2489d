// SPDX-License-Identifier: Apache-2.0
// Arbitrary program text through the parser and, when it parses, the interpreter on a software
// chain, with bounds on steps and memory: no input may crash the player or run unbounded.
#include "jamplayer/jamplayer.h"
#include "soft_tap.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace {

class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const jamplayer::ParseResult parsed = jamplayer::parseProgram(text);
    if (!parsed.program) return 0;
    jamtest::SoftTapCable cable(
        {jamtest::idDevice(4, 0x2, 0x1234ABCDu), jamtest::registerDevice(3, 5, 6), jamtest::registerDevice(2, 1, 4)});
    NullBuffer buffer;
    std::ostream out(&buffer);
    jamplayer::PlayLimits limits;
    limits.maxSteps = 100000;
    limits.maxArrayElements = 1 << 16;
    limits.maxTotalElements = 1 << 18;
    limits.maxCallDepth = 256;
    jamplayer::playProgram(*parsed.program, cable, out, limits);
    // Whatever the program did, it ends with the programming voltage off.
    if (cable.vppApplied()) __builtin_trap();
    return 0;
}
