// SPDX-License-Identifier: Apache-2.0
// The user-visible texts of the device library (defined in device_strings.cpp). Formats use
// %s, %d and %x, filled by FormatDeviceMessage.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace device_strings {

// JEDEC reader
extern const char kJedStartNotFound[];
extern const char kJedEofInQ[];
extern const char kJedUnknownQKey[];
extern const char kJedUnexpectedEof[];
extern const char kJedIoErrorUpper[];
extern const char kJedIoErrorLower[];
extern const char kJedEofInFuseData[];
extern const char kJedBadChecksum[];
extern const char kJedExpectedStar[];
extern const char kJedFuseOutOfRange[];
extern const char kJedFuseCountOutOfRange[];
extern const char kJedBadFuseData[];    // path, line, the character
extern const char kJedBadFuseNumber[];  // path, line, the word
extern const char kJedIllegalDescriptor[];
extern const char kJedUnknownRecord[];

// Device and ddf language
extern const char kDeviceNameMismatch[];
extern const char kUnknownStatement[];
extern const char kUnrecognizedStatement[];
extern const char kOutOfMemory[];
extern const char kOpenFailed[];

extern const char kSetNameExpected[];
extern const char kSetEqualsExpected[];
extern const char kSetUnknownVariable[];
extern const char kSetIntegerExpected[];
extern const char kSetJedFusesMismatch[];
extern const char kSetSemicolonExpected[];

extern const char kRegNameExpected[];
extern const char kRegEqualsExpected[];
extern const char kRegIntegerExpected[];
extern const char kRegSemicolonExpected[];

extern const char kInsNameExpected[];
extern const char kInsEqualsExpected[];
extern const char kInsStringExpected[];
extern const char kInsLength[];
extern const char kInsSemicolonExpected[];

extern const char kMapIntegerExpected[];
extern const char kMapColonAfterL1[];
extern const char kMapL2Expected[];
extern const char kMapD1Expected[];
extern const char kMapColonAfterD1[];
extern const char kMapD2Expected[];
extern const char kMapA1Expected[];
extern const char kMapA2Expected[];
extern const char kMapSyntax[];
extern const char kMapL2Order[];
extern const char kMapLRange[];
extern const char kMapD2Order[];
extern const char kMapDRange[];
extern const char kMapA2Order[];
extern const char kMapARange[];
extern const char kMapCountMismatch[];

extern const char kLabNameExpected[];
extern const char kLabEqualsExpected[];
extern const char kLabOpenAfterEquals[];
extern const char kLabOpenBeforePair[];
extern const char kLabD1Expected[];
extern const char kLabColonOrComma[];
extern const char kLabD2Expected[];
extern const char kLabCommaAfterD2[];
extern const char kLabMissingComma[];
extern const char kLabAExpected[];
extern const char kLabCloseAfterA[];
extern const char kLabCloseOrComma[];
extern const char kLabSemicolon[];

}  // namespace device_strings

// One argument of a message: a text or a number.
struct DeviceMessageArg {
    DeviceMessageArg(std::string_view text) : m_text(text) {}
    DeviceMessageArg(const std::string& text) : m_text(text) {}
    DeviceMessageArg(const char* text) : m_text(text) {}
    DeviceMessageArg(long long number) : m_isNumber(true), m_number(number) {}
    DeviceMessageArg(int number) : m_isNumber(true), m_number(number) {}
    DeviceMessageArg(unsigned number) : m_isNumber(true), m_number(number) {}

    std::string_view m_text;
    bool m_isNumber = false;
    long long m_number = 0;
};

// Fills %s, %d and %x of format from args in order ("%%" is one '%'). A missing argument
// leaves the conversion empty; a type mismatch is converted, never undefined.
std::string FormatDeviceMessage(std::string_view format, std::initializer_list<DeviceMessageArg> args);
