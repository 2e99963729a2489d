// SPDX-License-Identifier: Apache-2.0
#include "device_strings.h"

#include <cstdio>

namespace device_strings {

const char kJedStartNotFound[] = "Error 1170: Jedec start record not found - illegal jedec file";
const char kJedEofInQ[] = "Error 1171: End of file reading Q statement";
const char kJedUnknownQKey[] = "Error 1172: Unknown key in Q statement '%s'";
const char kJedUnexpectedEof[] = "Error 1173: Unexpected EOF in jedec file";
const char kJedIoErrorUpper[] = "Error 1174: IO Error reading jedec file";
const char kJedIoErrorLower[] = "Error 1174: IO error reading jedec file";
const char kJedEofInFuseData[] = "Error 1175: Unexpected EOF reading fuse data";
const char kJedBadChecksum[] = "Error 1176: Bad checksum in Jedec file '%s'. Expected: 0x%x, Computed value: 0x%x";
const char kJedExpectedStar[] = "Error 1177: Expected end of record character '*'";
const char kJedFuseOutOfRange[] = "Error 1178: Fuse number out of range in jedec file";
const char kJedFuseCountOutOfRange[] = "Error 1179: Fuse count out of range in jedec file";
const char kJedBadFuseData[] = "Error 1180: %s: line %d: fuse data must be 0 or 1, not %s";
const char kJedBadFuseNumber[] = "Error 1181: %s: line %d: fuse number '%s' is not a decimal number";
const char kJedIllegalDescriptor[] = "Error 2040: Illegal file descriptor passed to ReadFile.";
const char kJedUnknownRecord[] = "Warning: unknown record type '%s' in jedec.";

const char kDeviceNameMismatch[] =
    "Error 1046: The specified device '%s' does not match with the device name in the JEDEC file '%s'.";
const char kUnknownStatement[] = "Error 2021: %s: line %d: unknown statement";
const char kUnrecognizedStatement[] = "Error 2022: %s: line %d: %s: unrecognized statement";
const char kOutOfMemory[] = "Error 2020: Out of memory in CDevice::InitDeviceBitArray()";
const char kOpenFailed[] = "%s: %s";

const char kSetNameExpected[] = "%s: line %d: variable name expected after 'set' statement.";
const char kSetEqualsExpected[] = "%s: line %d: expected '=' after the variable name '%s'.";
const char kSetUnknownVariable[] = "%s: line %d: unidentified keyword '%s'.";
const char kSetIntegerExpected[] = "%s: line %d: integer value expected for variable '%s'.";
const char kSetJedFusesMismatch[] = "%s: line %d: JEDFUSES # does not match with QF # in the JEDEC file.";
const char kSetSemicolonExpected[] = "%s: line %d: expected ';' after the end of the statement.";

const char kRegNameExpected[] = "%s: line %d: variable name expected after 'register' statement.";
const char kRegEqualsExpected[] = "%s: line %d: '=' expected after the register name '%s'.";
const char kRegIntegerExpected[] = "%s: line %d: integer value expected after '='.";
const char kRegSemicolonExpected[] = "%s: line %d: expected ';' after the end of the statement.";

const char kInsNameExpected[] = "%s: line %d: a variable name expected after 'instruction' keyword.";
const char kInsEqualsExpected[] = "%s: line %d: '=' expected after the instruction name '%s'.";
const char kInsStringExpected[] = "%s: line %d: string value expected after '='.";
const char kInsLength[] = "%s: line %d: instruction length should be equal to %d.";
const char kInsSemicolonExpected[] = "%s: line %d: syntax error, the statement should be terminated by ';'.";

const char kMapIntegerExpected[] = "%s: line %d: integer value expected after 'mapjed' statement.";
const char kMapColonAfterL1[] = "%s: line %d: ';' expected after integer L1.";
const char kMapL2Expected[] = "%s: line %d: integer value L2 expected after ':'.";
const char kMapD1Expected[] = "%s: line %d: integer value expected for D1.";
const char kMapColonAfterD1[] = "%s: line %d: ';' expected after integer D1.";
const char kMapD2Expected[] = "%s: line %d: integer value D2 expected after ':'.";
const char kMapA1Expected[] = "%s: line %d: integer value expected for A1.";
const char kMapA2Expected[] = "%s: line %d: integer value A2 expected after ':'.";
const char kMapSyntax[] = "%s: line %d: syntax error.";
const char kMapL2Order[] = "%s: line %d: L2 should be greater than L1";
const char kMapLRange[] = "%s: line %d: L number is out of range. Max = %d";
const char kMapD2Order[] = "%s: line %d: D2 should be greater than D1";
const char kMapDRange[] = "%s: line %d: D number is out of range. Max = %d";
const char kMapA2Order[] = "%s: line %d: A2 should be greater than A1";
const char kMapARange[] = "%s: line %d: A number is out of range. Max = %d";
const char kMapCountMismatch[] =
    "%s: line %d: the number of bits in the range L1:L2 don't match with D1:D2 A1:A2 range.";

const char kLabNameExpected[] = "%s: line %d: label name expected after 'labelbits' statement.";
const char kLabEqualsExpected[] = "%s: line %d: '=' expected after the label '%s'.";
const char kLabOpenAfterEquals[] = "%s: line %d: syntax error, '[' expected after '='.";
const char kLabOpenBeforePair[] = "%s: line %d: syntax error, '[' expected before a 'D#, A#' pair.";
const char kLabD1Expected[] = "%s: line %d: syntax error, integer value expected for D1.";
const char kLabColonOrComma[] = "%s: line %d: syntax error, ':' or ',' expected after integer '%d'.";
const char kLabD2Expected[] = "%s: line %d: syntax error, integer value expected for D2.";
const char kLabCommaAfterD2[] = "%s: line %d: syntax error, ',' expected after integer '%d'.";
const char kLabMissingComma[] = "%s: line %d: syntax error, missing ',' after D-range.";
const char kLabAExpected[] = "%s: line %d: syntax error, integer value expected after '%d ,'.";
const char kLabCloseAfterA[] = "%s: line %d: syntax error, ']' expected after integer '%d'.";
const char kLabCloseOrComma[] = "%s: line %d: syntax error, ']' or ',' expected after '%d ]'.";
const char kLabSemicolon[] = "%s: line %d: syntax error, ';' expected at the end of the statement.";

}  // namespace device_strings

std::string FormatDeviceMessage(std::string_view format, std::initializer_list<DeviceMessageArg> args) {
    std::string out;
    const DeviceMessageArg* next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        char conv = format[++i];
        if (conv == '%') {
            out += '%';
            continue;
        }
        if (next == args.end()) continue;
        const DeviceMessageArg& arg = *next++;
        if (!arg.m_isNumber) {
            out += arg.m_text;
            continue;
        }
        char buffer[32];
        if (conv == 'x')
            std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(arg.m_number));
        else
            std::snprintf(buffer, sizeof buffer, "%lld", arg.m_number);
        out += buffer;
    }
    return out;
}
