// SPDX-License-Identifier: Apache-2.0
// Texts of the composer: reports, diagnostics and the operation names it
// compares rows against.
#pragma once

#include <string>

namespace composer_text {

extern const char* const kSuccessfullyComposed;  // 2104, %1 = quoted file name
extern const char* const kBypassDevice;          // 2056
extern const char* const kEraseDevice;           // 2057
extern const char* const kProgramVerify;         // 2058
extern const char* const kPowerOnReset;          // 2059
extern const char* const kVerifyPattern;         // 2060
extern const char* const kReadSiliconId;         // 2061
extern const char* const kProgramSecurityBit;    // 2062
extern const char* const kCannotOpenFile;        // followed directly by the file name
extern const char* const kErrorReadingFile;      // followed directly by the file name
extern const char* const kCannotCreateFile;      // 2152, %1 = file name
extern const char* const kInternalError;
extern const char* const kMissingLabel;       // %1 = 1-based device number, %2 = ddf name, %3 = label
extern const char* const kFailedCompression;  // %1 = 1-based device number
extern const char* const kNoDeviceObject;     // %1 = 1-based device number
extern const char* const kFlashDeviceKind;    // 2106
extern const char* const kNorrinDeviceKind;   // 2107

}  // namespace composer_text
