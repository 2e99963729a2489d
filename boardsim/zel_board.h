// SPDX-License-Identifier: Apache-2.0
// zel-board's commands, shared between its source files.
#pragma once

#include <string>

namespace boardsim::tool {

// Serves the board over remote_bitbang on 127.0.0.1:port (0 = any free port, printed on
// standard output) to `clients` clients one after another (0 = until SIGINT or SIGTERM).
// Returns the exit status.
int serve(const std::string& boardFile, unsigned port, unsigned long clients);

// Prints "zel-board: MESSAGE" on standard error; returns 1.
int fail(const std::string& message);

}  // namespace boardsim::tool
