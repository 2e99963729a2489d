// SPDX-License-Identifier: Apache-2.0
// The framework's own user-visible texts.
#pragma once

#include <string_view>

namespace orv::fwstr {

inline constexpr std::string_view kUntitled = "Untitled";
inline constexpr std::string_view kAppName = "Orvanto";

std::string_view OpenFailed();   // %1 = path
std::string_view CannotOpen();   // %1 = path, %2 = reason
std::string_view TooManyRows();  // %1 = rows, %2 = the limit
std::string_view TooLarge();
std::string_view SaveFailed();   // %1 = path, %2 = reason
std::string_view SaveChanges();  // %1 = title

}  // namespace orv::fwstr
