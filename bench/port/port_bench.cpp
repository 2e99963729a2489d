// SPDX-License-Identifier: Apache-2.0
// Cost of the cable path in software: queued data writes through the library and the driver
// to a simulated board, and raw TCK edges on the simulated chain.
#include "boardsim/boardsim.h"
#include "platform/platform.h"
#include "zellib/zellib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(boardFile().c_str());
    return 0;
}
