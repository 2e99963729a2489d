// SPDX-License-Identifier: Apache-2.0
// Cost of the cable path in software: queued data writes through the library and the driver
// to a simulated board, and raw TCK edges on the simulated chain. Then a scan workload (an 8-bit
// IR scan and a 32-bit DR scan, every TDO bit captured) played the old way (one play per sampled
// bit) and with the capture request (one request per scan), on the in-process board and through a
// remote_bitbang bridge (the board served by a thread of this program over a UNIX socket). Run
// with --benchmark_filter=Scan to see the pairs side by side.
#include "boardsim/boardsim.h"
#include "platform/platform.h"
#include "zellib/zellib.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string boardFile() {
    static const std::string path = [] {
        std::string file = "/tmp/orvanto_port_bench_" + std::to_string(::getpid()) + ".board";
        std::ofstream(file)
            << "cable zel\npower on\ndevice bypass 8\ndevice bypass 8\ndevice bypass 4\ndevice bypass 10\n";
        return file;
    }();
    return path;
}

// ZELWritePort with alternating TCK levels: every call queues one entry, every 17th plays
// the buffer through the driver to the board. Time per iteration = cost of one queued write.
void BM_QueuedWrite(benchmark::State& state) {
    setenv("ZEL_PORTS", ("sim:" + boardFile()).c_str(), 1);
    setenv("ZEL_EVENT_LOG", "/dev/null", 1);
    ZELHandle* port = ZELOpenPort("LPT1");
    if (!port) {
        state.SkipWithError(ZELGetErrorText(ZELGetLastError()));
        return;
    }
    std::uint8_t value = 0x08;
    for (auto _ : state) {
        value ^= 0x01;
        benchmark::DoNotOptimize(ZELWritePort(port, 0, value));
    }
    ZELPlay(port);
    ZELClosePort(port);
    platform::unloadDrivers();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueuedWrite);

// ZELPlay of a full 17-entry buffer (the automatic-play size), per buffer.
void BM_PlaySeventeen(benchmark::State& state) {
    setenv("ZEL_PORTS", ("sim:" + boardFile()).c_str(), 1);
    setenv("ZEL_EVENT_LOG", "/dev/null", 1);
    ZELHandle* port = ZELOpenPort("LPT1");
    if (!port) {
        state.SkipWithError(ZELGetErrorText(ZELGetLastError()));
        return;
    }
    std::uint8_t value = 0x08;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) {
            value ^= 0x01;
            ZELWritePort(port, 0, value);
        }
        benchmark::DoNotOptimize(ZELPlay(port));
    }
    ZELClosePort(port);
    platform::unloadDrivers();
}
BENCHMARK(BM_PlaySeventeen);

// One TCK edge on the simulated chain, straight on the port backend (no driver, no library).
void BM_TckEdge(benchmark::State& state) {
    std::string error;
    auto port = boardsim::openBoardPort(boardFile(), error);
    if (!port || !port->claim()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint8_t value = 0x08;
    int edge = 0;
    for (auto _ : state) {
        // Alternate TMS between a stretch in Shift-DR and a stretch in Run-Test/Idle.
        value ^= 0x01;
        if ((++edge & 0x3F) == 0) value ^= 0x04;
        benchmark::DoNotOptimize(port->write(0, value));
    }
    port->release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TckEdge);

// ---------------------------------------------------------------------------------------------
// The scan workload

using cable::kTck;
using cable::kTdi;
using cable::kTms;
using cable::kVppOff;

// Serves one board over remote_bitbang on a UNIX socket from a thread, as zel-board serve does.
class Bridge {
public:
    Bridge() {
        m_path = "/tmp/orvanto_port_bench_" + std::to_string(::getpid()) + ".sock";
        ::unlink(m_path.c_str());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 2) != 0)
            return;
        m_thread = std::thread([this] { serve(); });
    }
    ~Bridge() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
        ::unlink(m_path.c_str());
    }
    std::string source() const { return "bitbang:unix:" + m_path; }

private:
    void serve() {
        std::string error;
        auto board = boardsim::Board::open(boardFile(), error);
        if (!board) return;
        while (!m_stop) {
            pollfd p{.fd = m_listener, .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0 || !board->attach(error)) continue;
            boardsim::RemoteBitbang protocol(*board);
            std::vector<char> buffer(1 << 16);
            std::string answers;
            for (bool more = true; more;) {
                const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                answers.clear();
                more = protocol.feed({buffer.data(), static_cast<std::size_t>(n)}, answers);
                if (!answers.empty() && ::send(client, answers.data(), answers.size(), MSG_NOSIGNAL) < 0) break;
            }
            ::close(client);
            board->detach(error);
        }
    }
    std::string m_path;
    int m_listener = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

struct ScanPort {
    explicit ScanPort(const std::string& source) {
        setenv("ZEL_PORTS", source.c_str(), 1);
        setenv("ZEL_EVENT_LOG", "/dev/null", 1);
        platform::unloadDrivers();
        handle = ZELOpenPort("LPT1");
    }
    ~ScanPort() {
        if (handle) ZELClosePort(handle);
        platform::unloadDrivers();
    }
    ZELHandle* handle = nullptr;
};

void pins(ZELHandle* port, bool tms, bool tdi, bool tck) {
    ZELWritePort(port, 0, static_cast<std::uint8_t>(kVppOff | (tms ? kTms : 0) | (tdi ? kTdi : 0) | (tck ? kTck : 0)));
}

void move(ZELHandle* port, std::initializer_list<int> tms) {
    for (const int bit : tms) {
        pins(port, bit != 0, false, false);
        pins(port, bit != 0, false, true);
    }
}

// One scan from Run-Test/Idle back to Run-Test/Idle, every bit sampled before its rising edge.
std::uint32_t scan(ZELHandle* port, bool capture, bool instruction, std::uint32_t value, int bits) {
    move(port, instruction ? std::initializer_list<int>{1, 1, 0, 0} : std::initializer_list<int>{1, 0, 0});
    std::uint32_t out = 0;
    for (int i = 0; i < bits; ++i) {
        const bool last = i == bits - 1;
        const bool tdi = ((value >> i) & 1U) != 0;
        pins(port, last, tdi, false);
        if (capture) {
            ZELQueueSample(port);
        } else if (ZELPlayAndSample(port) == 1) {
            out |= 1U << i;
        }
        pins(port, last, tdi, true);
    }
    move(port, {1, 0});
    if (capture) {
        std::uint8_t got[32] = {};
        const int n = ZELPlayCapture(port, got, sizeof got);
        for (int i = 0; i < n; ++i) out |= static_cast<std::uint32_t>(got[i]) << i;
    } else {
        ZELPlay(port);
    }
    return out;
}

// Iteration = an 8-bit IR scan and a 32-bit DR scan with every TDO bit captured.
void scanWorkload(benchmark::State& state, const std::string& source, bool capture) {
    ScanPort port(source);
    if (!port.handle) {
        state.SkipWithError(ZELGetErrorText(ZELGetLastError()));
        return;
    }
    move(port.handle, {1, 1, 1, 1, 1, 0});
    // Four bypass devices: the DR scan returns what went in, four bits late.
    if (scan(port.handle, capture, false, 0x12345678, 32) != 0x23456780u) {
        state.SkipWithError("the scan did not return the bits shifted in");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(scan(port.handle, capture, true, 0xFF, 8));
        benchmark::DoNotOptimize(scan(port.handle, capture, false, 0x12345678, 32));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ScanSim_PlayPerBit(benchmark::State& state) {
    scanWorkload(state, "sim:" + boardFile(), false);
}
void BM_ScanSim_Capture(benchmark::State& state) {
    scanWorkload(state, "sim:" + boardFile(), true);
}
void BM_ScanBitbang_PlayPerBit(benchmark::State& state) {
    Bridge bridge;
    scanWorkload(state, bridge.source(), false);
}
void BM_ScanBitbang_Capture(benchmark::State& state) {
    Bridge bridge;
    scanWorkload(state, bridge.source(), true);
}
BENCHMARK(BM_ScanSim_PlayPerBit);
BENCHMARK(BM_ScanSim_Capture);
BENCHMARK(BM_ScanBitbang_PlayPerBit)->UseRealTime();
BENCHMARK(BM_ScanBitbang_Capture)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(boardFile().c_str());
    return 0;
}
