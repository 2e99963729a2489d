// SPDX-License-Identifier: Apache-2.0
#include "composer_strings.h"

namespace composer_text {

const char* const kSuccessfullyComposed = "Successfully composed file: %1";
const char* const kBypassDevice = "Bypass Device";
const char* const kEraseDevice = "Erase Device";
const char* const kProgramVerify = "Program & Verify";
const char* const kPowerOnReset = "Initiate Power-on-Reset";
const char* const kVerifyPattern = "Verify Pattern";
const char* const kReadSiliconId = "Read Silicon ID";
const char* const kProgramSecurityBit = "Program Security Bit";
const char* const kCannotOpenFile = "Error 1001: Cannot open file";
const char* const kErrorReadingFile = "Error 1002: Error reading file";
const char* const kCannotCreateFile = "Error 1004: Cannot create file: %1";
const char* const kInternalError = "Internal Error";
const char* const kMissingLabel = "Error 1202: Device #%1: The device description '%2' has no %3 label.";
const char* const kFailedCompression = "Error 1201: Device #%1: Failed data compression";
const char* const kNoDeviceObject = "Device #%1: no device description loaded; no Jam file composed";
const char* const kFlashDeviceKind = "FLASH DEVICE";
const char* const kNorrinDeviceKind = "Norrin DEVICE";

}  // namespace composer_text
