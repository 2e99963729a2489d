// SPDX-License-Identifier: Apache-2.0
// Arbitrary program text through the parser and, when it parses, the interpreter on a software
// chain, with bounds on steps and memory: no input may crash the player or run unbounded.
//
// The input's first three bytes steer the cable: bytes 0-1 (little-endian) the cable call at
// which a stop request arrives (0: none), byte 2 the call, in units of 64, from which the cable
// fails (0: never). The rest is the program. Whatever happens, the run must end with the
// programming voltage off, or say that it could not switch it off; a stop that arrives while
// the program runs must end it as stopped, with the TAP reset.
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

// The software chain, counting every cable call and raising the stop request at a chosen one.
class SteeredCable : public jamtest::SoftTapCable {
public:
    SteeredCable(std::uint32_t stopAt, long failAfter)
        : SoftTapCable({jamtest::idDevice(4, 0x2, 0x1234ABCDu), jamtest::registerDevice(3, 5, 6),
                        jamtest::registerDevice(2, 1, 4)}),
          m_stopAt(stopAt) {
        failAfterWrites(failAfter);
    }

    bool setPins(bool tck, bool tms, bool tdi) override { return count() && SoftTapCable::setPins(tck, tms, tdi); }
    bool setVpp(bool applied) override { return count() && SoftTapCable::setVpp(applied); }
    bool sampleTdo() override { return count() && SoftTapCable::sampleTdo(); }
    bool waitMicroseconds(std::uint64_t us) override { return count() && SoftTapCable::waitMicroseconds(us); }
    bool flush() override { return count() && SoftTapCable::flush(); }

    bool stopRaised() const { return m_stopAt != 0 && m_calls >= m_stopAt; }
    // Cable calls made after the one that raised the stop.
    std::uint32_t callsSinceStop() const { return stopRaised() ? m_calls - m_stopAt : 0; }

private:
    bool count() {
        ++m_calls;
        return true;
    }

    std::uint32_t m_stopAt;
    std::uint32_t m_calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint32_t stopAt = data[0] | (std::uint32_t{data[1]} << 8);
    const long failAfter = data[2] == 0 ? -1 : 64L * data[2];
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
    const jamplayer::ParseResult parsed = jamplayer::parseProgram(text);
    if (!parsed.program) return 0;
    SteeredCable cable(stopAt, failAfter);
    NullBuffer buffer;
    std::ostream out(&buffer);
    jamplayer::PlayLimits limits;
    limits.maxSteps = 100000;
    limits.maxArrayElements = 1 << 16;
    limits.maxTotalElements = 1 << 18;
    limits.maxCallDepth = 256;
    const jamplayer::PlayResult result =
        jamplayer::playProgram(*parsed.program, cable, out, limits, [&cable] { return cable.stopRaised(); });
    const bool failing = failAfter >= 0 && static_cast<long>(cable.pinWrites()) >= failAfter;
    using jamplayer::PlayStatus;
    // A stop during the run ends it as stopped, unless an error ended it first. The last two
    // calls (VPP off, flush) come after the run's last look for a stop.
    if (result.status == PlayStatus::exited && cable.callsSinceStop() >= 2) __builtin_trap();
    if (result.status == PlayStatus::stopped && !failing && cable.state() != 0) __builtin_trap();
    // The programming voltage is off, or the run says it could not switch it off (a stopped run
    // leaves that to its caller, which tries again).
    if (cable.vppApplied()) {
        const bool said = result.status == PlayStatus::error &&
                          result.error.find("programming voltage could not be switched off") != std::string::npos;
        if (!failing || !(said || result.status == PlayStatus::stopped)) __builtin_trap();
    }
    return 0;
}
