// SPDX-License-Identifier: Apache-2.0
// 1000 x (8-bit IR scan + 32-bit DR scan with capture) on one served board, three ways, in
// alternating rounds: jam on the Zel cable through the bridge, jam through OpenOCD's Tcl server,
// and OpenOCD's own loop of irscan/drscan (its remote_bitbang adapter). Medians of the rounds and
// their ratios; `openocd_bench [ROUNDS]`.
#include "jtagengine/jtagengine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kScans = 1000;

class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& err) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> strings;
        for (char** e = environ; *e; ++e) strings.emplace_back(*e);
        strings.insert(strings.end(), env.begin(), env.end());
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    std::string line() {
        std::string text;
        char c = 0;
        pollfd p{.fd = m_out, .events = POLLIN, .revents = 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(m_out, &c, 1) == 1 && c != '\n') text += c;
        return text;
    }
    int wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

bool listening(std::uint16_t port) {
    std::string error;
    return jtagengine::OpenOcdClient::connect("127.0.0.1", port, error) != nullptr;
}

std::uint16_t freePort() {
    // The first port from a per-process start where nothing answers.
    for (std::uint16_t port = 20000 + static_cast<std::uint16_t>(::getpid() % 20000);; ++port) {
        if (!listening(port)) return port;
    }
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (std::system("command -v openocd >/dev/null 2>&1") != 0) {
        std::puts("openocd_bench: openocd is not installed; nothing measured");
        return 0;
    }
    const fs::path dir = fs::temp_directory_path() / ("orvanto_openocd_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "board.txt") << "cable zel\npower on\ndevice bypass 8\n";
    {
        std::ofstream jam(dir / "scans.jam");
        jam << "BOOLEAN D[32];\nINTEGER I;\nDRSTOP IDLE;\nIRSTOP IDLE;\nFOR I = 1 TO " << kScans
            << ";\nIRSCAN 8, $FF;\nDRSCAN 32, $00000000, CAPTURE D[0..31];\nNEXT I;\nEXIT 0;\n";
    }
    const std::string bin = ORV_BIN_DIR;
    Child server({bin + "/zel-board", "serve", (dir / "board.txt").string(), "--clients", "0"}, {}, dir / "serve.err");
    const std::string port = server.line();
    if (port.empty()) {
        std::fprintf(stderr, "openocd_bench: zel-board serve did not start\n");
        return 1;
    }
    const std::uint16_t tcl = freePort();
    std::ofstream(dir / "openocd.cfg") << "adapter driver remote_bitbang\nremote_bitbang host 127.0.0.1\n"
                                          "remote_bitbang port "
                                       << port
                                       << "\ntransport select jtag\njtag newtap t tap -irlen 8\n"
                                          "gdb_port disabled\ntelnet_port disabled\ntcl_port "
                                       << tcl << "\ninit\n";

    std::vector<double> cable, throughOpenOcd, openocd;
    std::uint64_t tripsPerRun = 0;
    for (int r = 0; r < rounds; ++r) {
        // jam on the Zel cable: one client session of the served board.
        auto start = Clock::now();
        {
            Child jam({bin + "/jam", (dir / "scans.jam").string()},
                      {"ZEL_PORTS=bitbang:127.0.0.1:" + port, "ZEL_EVENT_LOG=/dev/null"}, dir / "jam.err");
            if (jam.wait() != 0) {
                std::fprintf(stderr, "openocd_bench: jam failed on the cable\n");
                return 1;
            }
        }
        cable.push_back(seconds(Clock::now() - start));

        // OpenOCD is the next client while it runs.
        Child ocd({"openocd", "-f", (dir / "openocd.cfg").string()}, {}, dir / "openocd.err");
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!listening(tcl) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string error;
        auto client = jtagengine::OpenOcdClient::connect("127.0.0.1", tcl, error);
        if (!client) {
            std::fprintf(stderr, "openocd_bench: %s\n", error.c_str());
            return 1;
        }
        bool ok = false;
        std::string answer;
        start = Clock::now();
        client->run("for {set i 0} {$i < " + std::to_string(kScans) +
                        "} {incr i} {irscan t.tap 0xff -endstate IDLE; drscan t.tap 32 0 -endstate IDLE}",
                    ok, answer);
        openocd.push_back(seconds(Clock::now() - start));
        if (!ok) {
            std::fprintf(stderr, "openocd_bench: %s\n", answer.c_str());
            return 1;
        }
        client.reset();

        start = Clock::now();
        {
            Child jam({bin + "/jam", (dir / "scans.jam").string()},
                      {"ZEL_PORTS=openocd:127.0.0.1:" + std::to_string(tcl), "ZEL_OPENOCD_TRACE=1"},
                      dir / "jam_openocd.err");
            if (jam.wait() != 0) {
                std::fprintf(stderr, "openocd_bench: jam failed through OpenOCD\n");
                return 1;
            }
        }
        throughOpenOcd.push_back(seconds(Clock::now() - start));
        std::ifstream trace(dir / "jam_openocd.err");
        tripsPerRun = 0;
        for (std::string line; std::getline(trace, line);) tripsPerRun += line.rfind("openocd: ", 0) == 0 ? 1 : 0;
    }
    const double c = median(cable);
    const double t = median(throughOpenOcd);
    const double o = median(openocd);
    std::printf("%d x (IRSCAN 8 + DRSCAN 32 with capture), one served board, medians of %d alternating rounds\n",
                kScans, rounds);
    std::printf("  OpenOCD's own Tcl loop (remote_bitbang)   %8.3f s\n", o);
    std::printf("  jam on the Zel cable (bitbang source)     %8.3f s   %5.2fx OpenOCD   (goal <= 1.0x)\n", c, c / o);
    std::printf("  jam through OpenOCD's Tcl server          %8.3f s   %5.2fx OpenOCD   (%llu round trips a run)\n", t,
                t / o, static_cast<unsigned long long>(tripsPerRun));
    fs::remove_all(dir);
    return 0;
}
