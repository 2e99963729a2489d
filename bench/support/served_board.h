// SPDX-License-Identifier: Apache-2.0
// `zel-board serve BOARD --clients 1` for the benchmarks that time a program through the bridge:
// the port number is the server's first output line; the board saves its state when its one
// client has gone.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class ServedBoard {
public:
    ServedBoard(const std::string& zelBoard, const std::filesystem::path& board) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::execl(zelBoard.c_str(), zelBoard.c_str(), "serve", board.c_str(), "--clients", "1", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        char c = 0;
        pollfd p{.fd = out[0], .events = POLLIN, .revents = 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') m_port += c;
        ::close(out[0]);
    }
    ~ServedBoard() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    ServedBoard(const ServedBoard&) = delete;
    ServedBoard& operator=(const ServedBoard&) = delete;

    const std::string& port() const { return m_port; }

    // Waits for the server to end (after its client) and returns its exit status.
    int wait() {
        if (m_pid <= 0) return 128;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

private:
    pid_t m_pid = -1;
    std::string m_port;
};
