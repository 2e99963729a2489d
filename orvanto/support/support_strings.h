// SPDX-License-Identifier: Apache-2.0
// The user-visible texts of the support library (defined in support_strings.cpp).
#pragma once

namespace support_strings {

extern const char kBadIntegerSyntax[];
extern const char kUnknownFormatOption[];
extern const char kCannotOpenFile[];
extern const char kErrorReadingFile[];
extern const char kCannotAllocate[];
extern const char kErrorWritingFile[];
extern const char kAcaCompressionFailed[];
extern const char kAcaDecompressionFailed[];
extern const char kInvalidRlcKey[];
extern const char kInvalidRlcData[];
extern const char kJamconvUsage[];
extern const char kJamconvHelp[];
extern const char kJamconvVersion[];
extern const char kJamconvUnknownOption[];
extern const char kJamconvUnknownCommand[];
extern const char kJamconvMissingArgument[];
extern const char kJamconvExtraArgument[];

}  // namespace support_strings
