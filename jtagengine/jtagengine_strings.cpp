// SPDX-License-Identifier: Apache-2.0
// Every user-visible text of the scan engines.
#include "jtagengine_strings.h"

#include "jtagengine/jtagengine.h"

#include <utility>

namespace jtagengine {
namespace {

constexpr std::pair<Text, std::string_view> kTexts[] = {
    {Text::badSource, "ZEL_PORTS: '%1' is not openocd:HOST or openocd:HOST:PORT"},
    {Text::cannotConnect,
     "no OpenOCD answers at %1 (%2); start OpenOCD with its Tcl server on that port (tcl_port %3)"},
    {Text::connectionLost, "the connection to OpenOCD at %1 failed: %2"},
    {Text::answerTooLong, "OpenOCD at %1 sent an answer longer than the engine accepts"},
    {Text::noTaps, "OpenOCD at %1 has no JTAG TAP declared (jtag newtap)"},
    {Text::tapNotFound, "OpenOCD at %1 has no TAP named '%2' (its TAPs: %3)"},
    {Text::commandFailed, "OpenOCD: %1 (command: %2)"},
    {Text::badAnswer, "OpenOCD answered '%1' to: %2"},
    {Text::irLength, "this instruction scan shifts %1 bits; %2"},
    {Text::irTooWide, "TAP %1 has %2 instruction bits; OpenOCD's irscan takes at most 64 per TAP"},
    {Text::drThroughTaps,
     "this data scan reaches %1 TAPs that are not in BYPASS (%2), and OpenOCD scans one TAP at a time, the "
     "others in BYPASS, each after an instruction scan; declare the whole chain as one TAP "
     "(jtag newtap chain tap -irlen SUM) for such programs"},
    {Text::drTooShort,
     "this data scan of %1 bits is shorter than the %2 TAPs OpenOCD knows, which only works with zeros in and "
     "nothing read; declare the whole chain as one TAP (jtag newtap chain tap -irlen SUM) for such programs"},
    {Text::irThroughTaps,
     "this instruction scan sets %1 TAPs to instructions other than BYPASS (%2), and OpenOCD's irscan sets "
     "one; declare the whole chain as one TAP (jtag newtap chain tap -irlen SUM) for such programs"},
    {Text::unstableEnd, "OpenOCD can only stop in RESET, IDLE, DRPAUSE or IRPAUSE, not %1"},
    {Text::noVppSwitch,
     "the OpenOCD engine cannot switch VPP: set ZEL_OPENOCD_VPP to the OpenOCD command that does "
     "(e.g. \"ftdi set_signal VPP\"), or to none where the fixture supplies VPP itself"},
    {Text::noIrCapture,
     "OpenOCD's irscan returns no captured bits: this program captures the instruction register, which the "
     "OpenOCD engine cannot do (play it on the Zel cable)"},
    {Text::description,
     "the TAPs that OpenOCD at %1 declares (%2) have %3 instruction bits in all; declare the board's "
     "devices as it has them (jtag newtap NAME tap -irlen N, TDO side first)"},
    {Text::traceLine, "openocd: %1 -> %2"},
    {Text::traceError, "openocd: %1 -> error: %2"},
    {Text::noAnswer, "no answer in time"},
    {Text::closedByPeer, "closed by OpenOCD"},
    {Text::refusedIrLength, "this program's instruction scans shift %1 bits; %2"},
};

}  // namespace

std::string format(Text id, std::initializer_list<std::string_view> args) {
    std::string_view pattern;
    for (const auto& [key, value] : kTexts) {
        if (key == id) pattern = value;
    }
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (n < args.size()) out += *(args.begin() + static_cast<std::ptrdiff_t>(n));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string refusalText(const ScanEngine& engine, Refusal why, std::size_t scanBits) {
    switch (why) {
        case Refusal::instructionCapture:
            return format(Text::noIrCapture);
        case Refusal::vppSwitch:
            return format(Text::noVppSwitch);
        case Refusal::instructionLength:
            break;
    }
    return format(Text::refusedIrLength, {std::to_string(scanBits), engine.description()});
}

}  // namespace jtagengine
