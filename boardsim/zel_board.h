// zel-board's commands, shared between its source files.
#pragma once

#include <string>

namespace boardsim::tool {

// Serves the board over remote_bitbang on 127.0.0.1:port (0 = any free port, printed on
// standard output). Returns the exit status.
int serve(const std::string& boardFile, unsigned port);

// Prints "zel-board: MESSAGE" on standard error; returns 1.
int fail(const std::string& message);

}  // namespace boardsim::tool
