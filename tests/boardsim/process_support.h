// SPDX-License-Identifier: Apache-2.0
// Child processes for the end-to-end tests: the shared runner of tests/support.
#pragma once

#include "orvtest.h"

namespace boardsim::testing {

using Child = orvtest::Process;

}  // namespace boardsim::testing
