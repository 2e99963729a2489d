// SPDX-License-Identifier: Apache-2.0
// zel-board's commands, shared between its source files.
#pragma once

#include <string>

namespace boardsim::tool {

struct ServeOptions {
    unsigned port = 0;          // 0: any free port, printed on standard output
    unsigned long clients = 1;  // served one after another; 0: until SIGINT or SIGTERM
    unsigned idleSeconds = 60;  // a client silent this long is dropped; 0: never
};

// Serves the board over remote_bitbang on 127.0.0.1. Returns the exit status.
int serve(const std::string& boardFile, const ServeOptions& options);

// Prints "zel-board: MESSAGE" on standard error; returns 1.
int fail(const std::string& message);

}  // namespace boardsim::tool
