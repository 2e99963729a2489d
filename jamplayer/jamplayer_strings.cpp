// SPDX-License-Identifier: Apache-2.0
// Every user-visible text of the player.
#include "jam_strings.h"

#include <array>
#include <utility>

namespace jamplayer {
namespace {

constexpr std::pair<Text, std::string_view> kTexts[] = {
    {Text::usage,
     "usage: jam [-c] [-v] FILE...\n       jam --check FILE...\n       jam --svf OUT.svf FILE\n       jam -h | --help "
     "| --version"},
    {Text::usageHint, "Try 'jam --help' for more information."},
    {Text::unknownOption, "jam: unknown option '%1'"},
    {Text::noFile, "jam: no program file given"},
    {Text::help,
     "Plays Jam programs in order on the JTAG chain behind the Zel cable.\n\n"
     "  -c         stop after the first program whose exit code is not 0\n"
     "  -v         name each program and its exit code, show the port's progress\n"
     "  --check    only read and check the programs; the cable is not opened\n"
     "  --svf OUT  write the program as an SVF file OUT (every COMPARE becomes the\n"
     "             TDO and MASK of its scan); the cable is not opened\n"
     "  --         every later argument is a file name\n"
     "  -h, --help print this text\n"
     "  --version  print the version\n\n"
     "Exit status: the exit code of the last program played; 2 on a usage error,\n"
     "10 on an unreadable or bad program, no cable or a failure while playing,\n"
     "11 when stopped."},
    {Text::version, "jam (orvanto) %1"},
    {Text::cannotReadFile, "%1: cannot read file: %2"},
    {Text::cannotOpenCable, "jam: cannot open the cable: %1"},
    {Text::cableRemedy,
     "jam: choose the port with ZEL_PORTS (ppdev:/dev/parportN, sim:BOARD or bitbang:HOST:PORT); "
     "/dev/parport* needs read and write access (join the lp group)"},
    {Text::cannotCloseCable, "jam: the port could not be closed: %1"},
    {Text::stopped, "jam: stopped; programming voltage off, JTAG chain reset"},
    {Text::stoppedVppUnknown, "jam: stopped, but the programming voltage could not be switched off: %1"},
    {Text::vppOffFailed, "the programming voltage could not be switched off: %1"},
    {Text::verbosePlaying, "jam: playing %1"},
    {Text::verboseEnded, "jam: %1: exit code %2, %3 TCK cycles"},
    {Text::warningPrefix, "Warning: "},
    {Text::unterminatedString, "unterminated string literal"},
    {Text::nameTooLong, "name '%1' is longer than 32 characters"},
    {Text::badCharacter, "unexpected character '%1'"},
    {Text::badLiteral, "invalid literal '%1'"},
    {Text::expected, "expected %1 but found %2"},
    {Text::unexpected, "unexpected %1"},
    {Text::unknownStatement, "unknown statement '%1'"},
    {Text::unknownState, "unknown JTAG state '%1'"},
    {Text::unknownFormat, "unknown array format '%1' (BIN, HEX, RLC or ACA)"},
    {Text::duplicateLabel, "label '%1' is defined twice"},
    {Text::duplicateDeclaration, "'%1' is declared twice"},
    {Text::declarationInIf, "a declaration cannot follow THEN"},
    {Text::loopInIf, "FOR and NEXT cannot follow THEN"},
    {Text::nextWithoutFor, "NEXT %1 without a FOR %1"},
    {Text::forWithoutNext, "FOR %1 without a NEXT %1"},
    {Text::numberOutOfRange, "number '%1' does not fit in 32 bits"},
    {Text::sliceInExpression, "an array slice cannot be used in an expression"},
    {Text::missingLabelWarning, "label '%1' is not defined"},
    {Text::badStopState, "'%1' is not IRPAUSE, DRPAUSE, IDLE or RESET"},
    {Text::tooDeep, "expression or IF nested too deeply"},
    {Text::undeclared, "'%1' is not declared"},
    {Text::notAnArray, "'%1' is not an array"},
    {Text::isAnArray, "array '%1' needs an index"},
    {Text::indexOutOfRange, "index %1 is outside array '%2' of %3 elements"},
    {Text::divisionByZero, "division by zero"},
    {Text::sliceLengths, "slices of %1 and %2 elements differ in length"},
    {Text::badArraySize, "array '%1' has an invalid size %2"},
    {Text::arrayTooLarge, "array '%1' of %2 elements exceeds the player's limit"},
    {Text::missingLabel, "label '%1' is not defined"},
    {Text::returnWithoutCall, "RETURN without CALL"},
    {Text::callTooDeep, "CALL nesting deeper than %1"},
    {Text::nextNotActive, "NEXT %1 without an active FOR %1"},
    {Text::stepZero, "FOR %1 with STEP 0"},
    {Text::badScanLength, "invalid scan length %1"},
    {Text::dataTooShort, "%1 holds %2 bits, fewer than %3"},
    {Text::integerArrayInScan, "'%1' is not a BOOLEAN array"},
    {Text::unstableWait, "WAIT needs a stable state (RESET, IDLE, DRPAUSE or IRPAUSE)"},
    {Text::negativeWait, "negative WAIT value %1"},
    {Text::unknownSignal, "the cable has no signal \"%1\""},
    {Text::vectorWithoutVmap, "VECTOR without VMAP"},
    {Text::badInitializer, "invalid %1 data for array '%2'"},
    {Text::dataExpandsTo, "the data expands to %1 bits"},
    {Text::tooManyInitializers, "%1 values for array '%2' of %3 elements"},
    {Text::stepLimit, "the program exceeded its step limit"},
    {Text::cableFailure, "cable failure: %1"},
    {Text::negativePadding, "negative PADDING value %1"},
    {Text::svfCannot, "cannot be written as SVF: %1"},
    {Text::svfCapturedValue,
     "cannot be written as SVF: the program uses the captured value of '%1', which an SVF file cannot read"},
    {Text::svfBranch,
     "cannot be written as SVF: this branch depends on captured data; with every COMPARE matching, the program "
     "goes on to exit with code %1"},
    {Text::svfFailingExit, "cannot be written as SVF: the program exits with code %1"},
    {Text::svfOneProgram, "jam: --svf writes one program; give one file"},
    {Text::svfMissingFile, "jam: --svf needs the name of the file to write"},
    {Text::cannotWriteFile, "%1: cannot write the file: %2"},
};

}  // namespace

std::string_view text(Text id) {
    for (const auto& [key, value] : kTexts) {
        if (key == id) return value;
    }
    return {};
}

std::string formatText(Text id, std::initializer_list<std::string_view> args) {
    const std::string_view pattern = text(id);
    std::string result;
    result.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < args.size()) result += *(args.begin() + index);
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace jamplayer
