// SPDX-License-Identifier: Apache-2.0
// Child processes and a served board for the remote_bitbang end-to-end tests. Every wait is
// bounded; a child still running when its object goes is killed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bitbange2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class Process {
public:
    // Starts `args` (args[0] a path) with standard output on a pipe and standard error in
    // `errFile`. `env` entries "NAME=VALUE" replace or add variables; "NAME=" alone removes one.
    Process(const std::vector<std::string>& args, const fs::path& errFile, const std::vector<std::string>& env = {}) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& add : env) replaced = replaced || add.substr(0, add.find('=')) == name;
            if (!replaced) envStrings.push_back(entry);
        }
        for (const std::string& add : env)
            if (add.back() != '=') envStrings.push_back(add);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    ~Process() {
        kill(SIGKILL);
        wait(5s);
        if (m_out >= 0) ::close(m_out);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return m_pid > 0; }
    void kill(int signal) {
        if (m_pid > 0) ::kill(m_pid, signal);
    }

    // Standard output until `marker` has appeared (or it closes, or the time is up); with no
    // marker, until it closes.
    std::string readUntil(const std::string& marker, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (marker.empty() || m_buffer.find(marker) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{.fd = m_out, .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) break;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return m_buffer;
    }

    // The exit status (128 + signal when killed), or nothing when it runs past `limit` (then killed).
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_pid = -1;
                return std::nullopt;
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A test directory with a board served by `zel-board serve` on 127.0.0.1.
class ServedBoard : public ::testing::Test {
protected:
    void SetUp() override {
        // Short: Plessor's configuration lines limit the length of a file name.
        static int serial = 0;
        dir = fs::temp_directory_path() / ("bb" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(dir);
    }

    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }

    // Serves `boardText`; `port` holds the port the server printed.
    void serve(const std::string& boardText) {
        const fs::path board = write("board.txt", boardText);
        server = std::make_unique<Process>(
            std::vector<std::string>{std::string(ORV_BIN_DIR) + "/zel-board", "serve", board.string()},
            dir / "serve.err", std::vector<std::string>{"ZEL_SIM_STATS=" + (dir / "stats.jsonl").string()});
        ASSERT_TRUE(server->started());
        const std::string line = server->readUntil("\n", 10s);
        ASSERT_NE(line.find('\n'), std::string::npos) << readFile(dir / "serve.err");
        port = static_cast<unsigned>(std::stoul(line));
        ASSERT_GT(port, 0U);
    }
    std::string source() const { return "bitbang:127.0.0.1:" + std::to_string(port); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    // A program of the build tree on the served board.
    std::unique_ptr<Process> start(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& ports) {
        std::vector<std::string> argv{std::string(ORV_BIN_DIR) + "/" + program};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, dir / (program + ".err"),
                                         std::vector<std::string>{"ZEL_PORTS=" + ports, "ZEL_EVENT_LOG=/dev/null",
                                                                  "ZEL_VERBOSE=", "ZEL_SIM_STATS="});
    }
    std::string errors(const std::string& program) const { return readFile(dir / (program + ".err")); }

    fs::path dir;
    std::unique_ptr<Process> server;
    unsigned port = 0;
};

}  // namespace bitbange2e
