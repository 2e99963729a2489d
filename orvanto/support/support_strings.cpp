// SPDX-License-Identifier: Apache-2.0
// The user-visible texts of the support library. printf-style texts carry their conversions.
#include "support_strings.h"

namespace support_strings {

const char kBadIntegerSyntax[] = "Error 2012: Bad syntax for integer value";
const char kUnknownFormatOption[] = "Error 2034: unknown format option: \"%s\"\n";
const char kCannotOpenFile[] = "Error 1001: Cannot open file: %s\n";
const char kErrorReadingFile[] = "Error 1002: Error reading file: %s\n";
const char kCannotAllocate[] = "Error 1030: Cannot allocate memory (%d Kbytes)\n";
const char kErrorWritingFile[] = "Error 1003: Error writing file: %s\n";
const char kAcaCompressionFailed[] = "Error 2033: ACA compression failed\n";
const char kAcaDecompressionFailed[] = "Error 2032: ACA decompression failed\n";
const char kInvalidRlcKey[] = "Error 2030: Invalid RLC block key character\n";
const char kInvalidRlcData[] = "Error 2031: Invalid RLC data character\n";
const char kJamconvUsage[] = "usage: jamconv encode|decode BIN|HEX|RLC|ACA INPUT [OUTPUT]\n";
const char kJamconvHelp[] =
    "       jamconv -h | --help | --version\n\n"
    "encode reads INPUT as packed bits and writes the Jam array text in the format;\n"
    "decode reads such a text and writes the packed bytes. Without OUTPUT the result\n"
    "goes to standard output. Exit status 0 when converted, 1 when the conversion\n"
    "fails, 2 for a usage error.\n";
const char kJamconvVersion[] = "jamconv (orvanto) %s\n";
// Usage errors: the message names the argument, the usage line follows.
const char kJamconvUnknownOption[] = "jamconv: unknown option '%s'\n";
const char kJamconvUnknownCommand[] = "jamconv: unknown command '%s' (encode or decode)\n";
const char kJamconvMissingArgument[] = "jamconv: '%s' needs a format and an input file\n";
const char kJamconvExtraArgument[] = "jamconv: unexpected argument '%s'\n";

}  // namespace support_strings
