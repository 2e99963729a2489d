// SPDX-License-Identifier: Apache-2.0
// Small text helpers shared by the composer's files.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "orvanto/support/support.h"

namespace composer_util {

// A quote and 70 stars. Literal text: building it with operator+ at start-up makes GCC 12 warn
// falsely (-Wrestrict) at -O3.
inline constexpr std::string_view kRuleLine = "'**********************************************************************";
static_assert(kRuleLine.size() == 71);
inline constexpr std::string_view kNoticeLine1998 = "'* Copyright (C) 1998 Talvern. All rights reserved.";
inline constexpr std::string_view kNoticeLine1999 = "'* Copyright (C) 1999 Talvern. All rights reserved.";

// count copies of c; none for a count of 0 or less.
inline std::string Repeat(char c, int count) {
    return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

// Longest scan or array the composer writes, in bits. Real chains stay far below
// it (128 rows of devices with a few thousand bits each); larger values come
// from damaged catalogues or device descriptions.
inline constexpr long long kMaxChainBits = 1 << 24;
inline bool WithinLimit(long long bits) {
    return bits >= 0 && bits <= kMaxChainBits;
}

std::string ToUpper(std::string text);
std::string ToLower(std::string text);
// Comparisons that ignore the case of ASCII letters.
using ::EqualsNoCase;
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

// Local time in the fixed 24-character form "Www Mmm dd hh:mm:ss yyyy".
std::string LocalDateText(std::time_t when);

}  // namespace composer_util
