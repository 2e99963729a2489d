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

}  // namespace support_strings
