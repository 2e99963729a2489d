// SPDX-License-Identifier: Apache-2.0
// Orvanto's user-visible texts of the chain document, with their resource
// numbers where the program numbers them.
#pragma once

#include <string_view>

namespace chainstr {

// Operation texts 2056-2065.
inline constexpr std::string_view kBypassDevice = "Bypass Device";            // 2056
inline constexpr std::string_view kEraseDevice = "Erase Device";              // 2057
inline constexpr std::string_view kProgramVerify = "Program & Verify";        // 2058
inline constexpr std::string_view kPowerOnReset = "Initiate Power-on-Reset";  // 2059
inline constexpr std::string_view kVerifyPattern = "Verify Pattern";          // 2060
inline constexpr std::string_view kReadSiliconId = "Read Silicon ID";         // 2061
inline constexpr std::string_view kSecurityBit = "Program Security Bit";      // 2062
inline constexpr std::string_view kReadDevice = "Read Device";                // 2063
inline constexpr std::string_view kReadUserCode = "Read User Code";           // 2064
inline constexpr std::string_view kTestSiliconId = "Test Silicon ID";         // 2065

// Kinds.
inline constexpr std::string_view kKindVexar = "FLASH DEVICE";    // 2106
inline constexpr std::string_view kKindNorrin = "Norrin DEVICE";  // 2107
inline constexpr std::string_view kKindOther = "NONTVN";

// Catalogue message boxes.
std::string_view DeviceListCaption();   // 2018
std::string_view ApplicationClosing();  // 2021
std::string_view TvnzelHint();
std::string_view SyntaxErrorStatement();      // %1 path, %2 line
std::string_view SyntaxError();               // %1 path, %2 line
std::string_view BadOtherDeviceName();        // %1 name, %2 what
std::string_view OtherCatalogueNotWritten();  // %1 path, %2 reason

// Compose and its checks.
std::string_view CheckingChain();          // 2100
std::string_view CreatedVexarConfig();     // 2102
std::string_view Composing();              // 2103
std::string_view DoneComposing();          // 2105
std::string_view AllBypass();              // 2137
std::string_view NotSupported();           // 2143
std::string_view OperationNotSupported();  // 2144
std::string_view FileNotEntered();         // 2145
std::string_view FileNotFound();           // 2146
std::string_view DeviceNotEntered();       // 2147
std::string_view OperationNotEntered();    // 2148
std::string_view FileExists();             // 2149
std::string_view CannotCreateDirectory();  // 2150
std::string_view CannotCreateFile();       // 2152
std::string_view FileNotRequired();        // 2242
std::string_view Summary();                // 2243
std::string_view ComposeFailed();
std::string_view NeedsBothCables();   // %1 Zelnova rows, %2 Zel rows
std::string_view OptionOutOfRange();  // %1 option, %2 value read, %3 value used
std::string_view OptionCompression();
std::string_view OptionAte();
std::string_view OptionConcurrency();

// New Device Chain dialog.
std::string_view EnterFileName();
std::string_view EnterWorkDir();
std::string_view CreateDirectoryQuestion();
std::string_view DevicesOutOfRange();
std::string_view FieldTooLong();
std::string_view BlankFileName();
std::string_view BlankWorkDir();
std::string_view NoBaseName();

// Vexar configuration file.
std::string_view VexarConfigSuffix();
std::string_view VexarConfigHeader();
std::string_view VexarConfigDate();
// Rows the Vexar programmer could not read as written.
std::string_view VexarFileNameBreaks();     // %1 row, %2 name
std::string_view VexarFileNameTooLong();    // %1 row, %2 name, %3 limit
std::string_view VexarFileNotJed();         // %1 row, %2 name
std::string_view VexarFileShared();         // %1 row, %2 name, %3 other row
std::string_view VexarDeviceName();         // %1 row, %2 name, %3 limit
std::string_view VexarInstructionLength();  // %1 row, %2 length, %3 limit

}  // namespace chainstr
