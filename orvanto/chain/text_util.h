// SPDX-License-Identifier: Apache-2.0
// Small text helpers of the chain library.
#pragma once

#include <string>
#include <string_view>

#include "orvanto/support/support.h"

namespace chainutil {

using ::EqualsNoCase;
std::string ToUpper(std::string_view text);
// Trims blanks (spaces and tabs) at both ends.
std::string_view Trim(std::string_view text);
// The installation directory (or "." when empty), a separator, and the file name.
std::string InstallPath(const std::string& strDir, std::string_view fileName);
// Parses a whole decimal integer; false on anything else or overflow.
bool ParseInt(std::string_view text, int& value);

}  // namespace chainutil
