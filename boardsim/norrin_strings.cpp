// SPDX-License-Identifier: Apache-2.0
#include "norrin_strings.h"

namespace boardsim::text {

const std::string_view norrinUnknownPart = "'%1' is not a Norrin device (%2)";
const std::string_view norrinCellOutside = "%1=%2:%3: the device has rows 0..%4 of %5 cells";
const std::string_view norrinStateHeader = "not a Norrin %1 state (its first line reads '%2')";
const std::string_view norrinStateRows = "a Norrin %1 state holds %2 rows of %3 cells";
const std::string_view norrinStateLine = "line %1 of the state is not a row of %2 cells";

}  // namespace boardsim::text
