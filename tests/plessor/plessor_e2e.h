// SPDX-License-Identifier: Apache-2.0
// Helpers of the end-to-end tests: simulated boards, random JEDEC patterns, the image a pattern
// must leave, and the plessor program run as a child process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "plessor/plessor.h"
#include "test_support.h"

extern char** environ;

namespace plessor::test {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs bin/plessor in `cwd` with ZEL_PORTS=sim:BOARD, `input` on standard input.
inline ProgramRun RunPlessor(const std::vector<std::string>& args, const std::string& board, const std::string& cwd,
                             const std::string& input = {}, const std::vector<std::string>& extra_env = {}) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ZEL_PORTS=", 0) != 0 && entry.rfind("ZEL_EVENT_LOG=", 0) != 0) env.push_back(entry);
    }
    env.push_back("ZEL_PORTS=sim:" + board);
    env.push_back("ZEL_EVENT_LOG=/dev/null");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv_strings = {std::string(ORV_BIN_DIR) + "/plessor"};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ProgramRun run;
    if (spawned != 0) return run;
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Runs bin/plessor with standard output on a terminal (a pseudo-terminal); returns what the
// terminal showed.
inline std::string RunPlessorOnTerminal(const std::vector<std::string>& args, const std::string& board,
                                        const std::string& cwd) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
    const std::string slave = ::ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("ZEL_PORTS=sim:" + board);
    env.push_back("ZEL_EVENT_LOG=/dev/null");
    std::vector<std::string> argv_strings = {std::string(ORV_BIN_DIR) + "/plessor"};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::string shown;
    if (spawned == 0) {
        for (;;) {
            char chunk[65536];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0) break;  // EIO once the program has closed the terminal
            shown.append(chunk, static_cast<std::size_t>(n));
        }
        ::waitpid(pid, nullptr, 0);
    }
    ::close(master);
    return shown;
}

template <typename... Args>
std::string Printf(const char* format, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

struct NullSink : LogSink {
    void LogLine(std::string_view) override {}
    void LogAndConsole(std::string_view) override {}
    void Console(std::string_view) override {}
    void Progress(std::string_view) override {}
    void Detail(std::string_view) override {}
};

inline int SiliconIdOf(const std::string& name) {
    return name == "VXR1100K"   ? 0x15
           : name == "VXR1200K" ? 0x22
           : name == "VXR1300K" ? 0x32
           : name == "VXR1400K" ? 0x42
                                : 0x52;
}

// A random pattern for the device, written as a JEDEC file; returns the fuses.
inline std::vector<std::uint8_t> WriteRandomJedec(const std::string& file, const std::string& name, unsigned seed,
                                                  std::uint8_t user_byte, bool security = false) {
    ChainEntry e;
    e.name = name;
    e.table = FindVexarDeviceTable(name);
    e.silicon_id = SiliconIdOf(name);
    e.security = security ? 1 : 0;
    e.jedec_file = file;
    std::mt19937 random(seed);
    e.fuses.resize(e.table->fuse_count);
    for (auto& fuse : e.fuses) fuse = static_cast<std::uint8_t>(random() & 1U);
    const std::vector<std::uint8_t> fuses = e.fuses;
    JedecRunValues run;
    run.user_byte = user_byte;
    NullSink sink;
    WriteJedecFile(e, 1, run, sink);
    return fuses;
}

inline std::vector<std::uint8_t> ReadJedecFuses(const std::string& file, const std::string& name) {
    ChainEntry e;
    e.name = name;
    e.table = FindVexarDeviceTable(name);
    e.silicon_id = SiliconIdOf(name);
    e.jedec_file = file;
    JedecRunValues run;
    NullSink sink;
    if (ReadJedecFile(e, 1, run, sink) != 0) return {};
    return e.fuses;
}

// The counter addresses of a device, in bit (or byte) order.
inline std::vector<int> CounterAddresses(const std::string& name) {
    if (name == "VXR1100K") return {252 + 1024, 252 + 2048};
    std::vector<int> out;
    for (int c = 8; c < 12; ++c) out.push_back(764 + 1024 * c);
    for (int c = 0; c < 12; ++c) out.push_back(765 + 1024 * c);
    return out;
}

inline void SetCounter(std::vector<std::uint8_t>& image, const std::string& name, unsigned pc) {
    const std::vector<int> addresses = CounterAddresses(name);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto a = static_cast<std::size_t>(addresses[i]);
        if (name == "VXR1100K")
            image[a] = static_cast<std::uint8_t>(pc >> (8 * i));
        else
            image[a] = static_cast<std::uint8_t>((pc >> i) & 1U);
    }
}

// The 16384-byte image a programmed pattern leaves: the data sense of every entry, the
// program cycle counter and the security bit.
inline std::vector<std::uint8_t> ExpectedImage(const std::string& name, const std::vector<std::uint8_t>& fuses,
                                               std::uint8_t user_byte, unsigned pc, bool security) {
    ChainEntry e;
    e.name = name;
    e.operation = "p";
    e.table = FindVexarDeviceTable(name);
    NullSink sink;
    InitBitstream(e, sink);
    GetBitstreamAddress(e);
    e.fuses = fuses;
    FusesToBitstream(e, user_byte);
    std::vector<std::uint8_t> image(16384, 0);
    for (const std::uint32_t entry : e.bitstream) {
        if (entry == kBitstreamEnd) break;
        image[EntryAddress(entry)] = EntryData(entry);
    }
    SetCounter(image, name, pc);
    if (security) image[name == "VXR1100K" ? 127 : 767] = 1;
    return image;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace plessor::test
