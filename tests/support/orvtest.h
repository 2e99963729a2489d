// SPDX-License-Identifier: Apache-2.0
// Helpers every test folder may use: child processes with bounded waits, files, loopback
// sockets, and the sample chain of the shell and window tests. Linked into every test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvtest {

namespace fs = std::filesystem;

// The whole file, bytes as they are; empty when it cannot be read.
std::string readFile(const fs::path& path);
bool contains(const std::string& text, const std::string& piece);

// A child process with standard output on a pipe, standard input from /dev/null and standard
// error in a file (inherited when no file is named). Every wait is bounded; a child still
// running when its object goes is killed.
class Process {
public:
    // args[0] is a path. `env` entries "NAME=VALUE" replace or add variables; "NAME=" alone
    // removes one.
    explicit Process(const std::vector<std::string>& args, const fs::path& errFile = {},
                     const std::vector<std::string>& env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    void kill(int signal);

    // Everything read so far, once `marker` has appeared (or the output closed, or the time is up);
    // with no marker, once the output closed.
    std::string readUntil(const std::string& marker, std::chrono::milliseconds limit);
    // The next line (without its line break), taken from what is read; nothing within the time.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);
    // What is not yet taken, up to the output's close (bounded by `limit`), taken.
    std::string readAll(std::chrono::milliseconds limit);
    // The exit status (128 + signal when killed), or nothing when it runs past `limit` (then killed).
    std::optional<int> wait(std::chrono::milliseconds limit);

private:
    // Reads one chunk into m_buffer before the deadline; false at the output's end or the deadline.
    bool readSome(std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

struct RunResult {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs a program of <build>/bin to its end in `cwd` with the extra environment (an empty value
// sets the variable empty); standard input is /dev/null.
RunResult runProgram(const std::string& name, const std::vector<std::string>& args, const fs::path& cwd,
                     const std::map<std::string, std::string>& env = {});

// A connected TCP socket to 127.0.0.1:port, or -1.
int connectLoopback(unsigned port);
// A loopback port that was free a moment ago: nobody listens there.
unsigned unusedLoopbackPort();

// Copies the shipped JEDEC files and the tests' sample chain demo.zel (a mixed chain of Norrin,
// Vexar and other makers' devices) into `dir`.
void copyDemoChain(const fs::path& dir);

}  // namespace orvtest
