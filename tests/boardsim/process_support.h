// SPDX-License-Identifier: Apache-2.0
// Child processes for the end-to-end tests: the shared runner of tests/support, with the system
// calls the tests use beside it (poll, kill, close).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <csignal>

#include "orvtest.h"

namespace boardsim::testing {

using Child = orvtest::Process;

}  // namespace boardsim::testing
