// SPDX-License-Identifier: Apache-2.0
// User-visible texts of the simulated Norrin devices.
#pragma once

#include <string_view>

namespace boardsim::text {

extern const std::string_view norrinUnknownPart;  // "'%1' is not a Norrin device (%2)"
extern const std::string_view norrinCellOutside;  // "%1=%2:%3: the device has rows 0..%4 of %5 cells"
extern const std::string_view norrinStateHeader;  // "not a Norrin %1 state (its first line reads '%2')"
extern const std::string_view norrinStateRows;    // "a Norrin %1 state holds %2 rows of %3 cells"
extern const std::string_view norrinStateLine;    // "line %1 of the state is not a row of %2 cells"

}  // namespace boardsim::text
