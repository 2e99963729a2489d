// SPDX-License-Identifier: Apache-2.0
// TCK edges per second and round trips per Plessor-like step, through zel-board serve on
// loopback (the "bitbang" runs) beside the in-process simulated board (the "sim" runs).
// Round trips are the status reads the board counted (each is one 'R' over the socket).
#include "platform/platform.h"
#include "zellib/zellib.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

enum class Medium { sim, bitbang };

fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("orvanto_bitbang_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::ofstream(d / "board.txt") << "cable zel\npower on\ndevice bypass 8\ndevice bypass 8\ndevice bypass 4\n";
        return d;
    }();
    return dir;
}

fs::path statsFile() {
    return workDir() / "stats.jsonl";
}

// The last "port_reads" the board appended to the statistics file.
long lastPortReads() {
    std::ifstream in(statsFile());
    std::string line;
    std::string last;
    while (std::getline(in, line)) last = line;
    const auto at = last.find("\"port_reads\":");
    return at == std::string::npos ? -1 : std::atol(last.c_str() + at + 13);
}

// zel-board serve for one session; ends by itself when the port is closed ('Q').
class Server {
public:
    Server() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        const std::string program = std::string(ORV_BIN_DIR) + "/zel-board";
        const std::string board = (workDir() / "board.txt").string();
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("serve"),
                                const_cast<char*>(board.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c = 0;
        pollfd p{.fd = out[0], .events = POLLIN, .revents = 0};
        while (m_pid > 0 && ::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        m_port = std::atoi(line.c_str());
    }
    ~Server() {
        if (m_pid <= 0) return;
        // The closed port sent 'Q': give the server a moment to save, then make sure it is gone.
        for (int i = 0; i < 1000 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) ::usleep(1000);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// The port of one benchmark run on the chosen medium.
class Session {
public:
    explicit Session(Medium medium) {
        ::setenv("ZEL_EVENT_LOG", "/dev/null", 1);
        ::setenv("ZEL_SIM_STATS", statsFile().c_str(), 1);
        std::string ports = "sim:" + (workDir() / "board.txt").string();
        if (medium == Medium::bitbang) {
            m_server = std::make_unique<Server>();
            ports = "bitbang:127.0.0.1:" + std::to_string(m_server->port());
        }
        ::setenv("ZEL_PORTS", ports.c_str(), 1);
        platform::unloadDrivers();
        m_handle = ZELOpenPort("LPT1");
    }
    ~Session() {
        if (m_handle) ZELClosePort(m_handle);
        platform::unloadDrivers();
        m_server.reset();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ZELHandle* handle() const { return m_handle; }

private:
    std::unique_ptr<Server> m_server;
    ZELHandle* m_handle = nullptr;
};

constexpr std::uint8_t kTck = 0x01;
constexpr std::uint8_t kTdi = 0x02;
constexpr std::uint8_t kTms = 0x04;
constexpr std::uint8_t kVppOff = 0x08;

// From Test-Logic-Reset to Shift-DR.
void toShiftDr(ZELHandle* h, std::uint8_t& data) {
    for (const bool tms : {false, true, false, false}) {
        data = static_cast<std::uint8_t>((data & ~(kTms | kTck)) | (tms ? kTms : 0));
        ZELWritePort(h, 0, data);
        ZELWritePort(h, 0, data | kTck);
    }
    ZELPlay(h);
}

// One TCK cycle (two edges) per pair of queued writes, played 17 entries at a time by the
// library; 1024 edges per iteration.
void BM_TckEdges(benchmark::State& state, Medium medium) {
    Session session(medium);
    ZELHandle* h = session.handle();
    if (!h) {
        state.SkipWithError(ZELGetErrorText(ZELGetLastError()));
        return;
    }
    std::uint8_t data = kVppOff | kTms;
    toShiftDr(h, data);
    for (auto _ : state) {
        for (int i = 0; i < 512; ++i) {
            data = static_cast<std::uint8_t>((data & ~(kTck | kTdi)) | ((i & 1) ? kTdi : 0));
            ZELWritePort(h, 0, data);
            ZELWritePort(h, 0, data | kTck);
        }
        ZELPlay(h);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.counters["edges_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 1024), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_TckEdges, sim, Medium::sim);
BENCHMARK_CAPTURE(BM_TckEdges, bitbang, Medium::bitbang);

// A programming step as Plessor drives it: a 32-bit address/data word shifted in, a 100 us
// pulse, and an 8-bit status word read back bit by bit (one sample per bit).
void BM_PlessorStep(benchmark::State& state, Medium medium) {
    {
        Session session(medium);
        ZELHandle* h = session.handle();
        if (!h) {
            state.SkipWithError(ZELGetErrorText(ZELGetLastError()));
            return;
        }
        std::uint8_t data = kVppOff | kTms;
        toShiftDr(h, data);
        ZELPlayAndSample(h);
        for (auto _ : state) {
            for (int i = 0; i < 32; ++i) {
                data = static_cast<std::uint8_t>((data & ~(kTck | kTdi)) | (((0xA5C3u >> (i % 16)) & 1) ? kTdi : 0));
                ZELWritePort(h, 0, data);
                ZELWritePort(h, 0, data | kTck);
            }
            ZELWait(h, 100);
            std::uint32_t status = 0;
            for (int i = 0; i < 8; ++i) {
                ZELWritePort(h, 0, data & ~kTck);
                status |= static_cast<std::uint32_t>(ZELPlayAndSample(h) & 1) << i;
                ZELWritePort(h, 0, data | kTck);
            }
            benchmark::DoNotOptimize(status);
        }
    }  // closing the port appends the board's counters
    const long reads = lastPortReads();
    state.counters["round_trips_per_step"] =
        reads < 0 ? -1.0 : static_cast<double>(reads) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_PlessorStep, sim, Medium::sim);
BENCHMARK_CAPTURE(BM_PlessorStep, bitbang, Medium::bitbang);

}  // namespace

BENCHMARK_MAIN();
