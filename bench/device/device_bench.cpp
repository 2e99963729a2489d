// SPDX-License-Identifier: Apache-2.0
// Device loading cost: reading the largest example JEDEC file, loading its ddf (MAPJED over all
// fuses) and writing both array forms; then the same on synthetic devices of 1x and 10x the fuses
// to show the cost is linear in size. Counters give the time per fuse.
#include "orvanto/device/device.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const std::string kSource = ORV_SOURCE_DIR;

void SetPerFuse(benchmark::State& state, long long fuses) {
    state.counters["fuses"] = static_cast<double>(fuses);
    state.counters["per_fuse"] = benchmark::Counter(
        static_cast<double>(fuses), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadLargestExampleJedec(benchmark::State& state) {
    const std::string path = kSource + "/examples/nrn1070vp400.jed";
    int fuses = 0;
    for (auto _ : state) {
        CJedecFile jedec;
        if (jedec.ReadFile(path) == 0) {
            state.SkipWithError(jedec.GetError().c_str());
            break;
        }
        fuses = jedec.GetFuseCount();
    }
    SetPerFuse(state, fuses);
}
BENCHMARK(BM_ReadLargestExampleJedec)->Unit(benchmark::kMicrosecond);

void BM_LoadLargestDevice(benchmark::State& state) {
    ::setenv("TVNZEL_DIR", (kSource + "/install").c_str(), 1);
    const std::string jedec = kSource + "/examples/nrn1070vp400.jed";
    int fuses = 0;
    for (auto _ : state) {
        CDevice device;
        if (!device.Initialize("NRN1070VP400-FBGA", jedec, "nrn1070.ddf")) {
            state.SkipWithError(device.GetError().c_str());
            break;
        }
        fuses = device.GetJedFuses();
    }
    SetPerFuse(state, fuses);
}
BENCHMARK(BM_LoadLargestDevice)->Unit(benchmark::kMicrosecond);

void BM_WriteBothArrayForms(benchmark::State& state) {
    ::setenv("TVNZEL_DIR", (kSource + "/install").c_str(), 1);
    CDevice device;
    if (!device.Initialize("NRN1070VP400", kSource + "/examples/nrn1070vp400.jed", "nrn1070.ddf")) {
        state.SkipWithError(device.GetError().c_str());
        return;
    }
    const std::string binary = (std::filesystem::temp_directory_path() / "orv-bench-jamarray.bin").string();
    for (auto _ : state) {
        std::ostringstream text;
        device.WriteDataArray(text);
        device.WriteDataArrayBinary(binary);
        benchmark::DoNotOptimize(text.str().size());
    }
    std::filesystem::remove(binary);
    SetPerFuse(state, device.GetJedFuses());
}
BENCHMARK(BM_WriteBothArrayForms)->Unit(benchmark::kMicrosecond);

// The text rows alone, as the composer appends them to a program.
void BM_AppendDataArray(benchmark::State& state) {
    ::setenv("TVNZEL_DIR", (kSource + "/install").c_str(), 1);
    CDevice device;
    if (!device.Initialize("NRN1070VP400", kSource + "/examples/nrn1070vp400.jed", "nrn1070.ddf")) {
        state.SkipWithError(device.GetError().c_str());
        return;
    }
    std::string text;
    for (auto _ : state) {
        text.clear();
        device.AppendDataArray(text);
        benchmark::DoNotOptimize(text.data());
    }
    SetPerFuse(state, device.GetJedFuses());
}
BENCHMARK(BM_AppendDataArray)->Unit(benchmark::kMicrosecond);

// The same text written into room the caller holds, as the composer does.
void BM_PutDataArray(benchmark::State& state) {
    ::setenv("TVNZEL_DIR", (kSource + "/install").c_str(), 1);
    CDevice device;
    if (!device.Initialize("NRN1070VP400", kSource + "/examples/nrn1070vp400.jed", "nrn1070.ddf")) {
        state.SkipWithError(device.GetError().c_str());
        return;
    }
    std::string room(device.DataArrayTextSize(), ' ');
    for (auto _ : state) {
        benchmark::DoNotOptimize(device.DataArrayTextSize());
        benchmark::DoNotOptimize(device.PutDataArray(room.data()));
    }
    SetPerFuse(state, device.GetJedFuses());
}
BENCHMARK(BM_PutDataArray)->Unit(benchmark::kMicrosecond);

// A synthetic device of 192 data bits and scale x 107 rows, every cell a fuse, in a scratch
// directory that serves as the installation directory.
struct Synthetic {
    explicit Synthetic(int scale) {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        const int dl = 192, rows = 107 * scale, al = rows + 3;
        fuses = static_cast<long long>(dl) * rows;
        std::ofstream ddf(dir + "/s.ddf");
        ddf << "SET INSTRUCTIONLENGTH = 10; SET ADDRLENGTH = " << al << "; SET DATALENGTH = " << dl
            << "; SET BLANKBIT = 1;\nSET JEDLASTADDR = " << al - 3 << "; SET PALADDRLOCS = 8; SET DATAXOVERPOINT = 15;"
            << " SET JEDFUSES = " << fuses << ";\nMAPJED 0:" << fuses - 1 << " 0:" << dl - 1 << " 0:" << rows - 1
            << ";\n";
        std::ofstream jed(dir + "/s.jed", std::ios::binary);
        jed << "\x02synthetic*\nN DEVICE SYNTH*\nQF" << fuses << "*\nF0*\n";
        unsigned seed = 12345, sum = 0;
        for (long long start = 0; start < fuses; start += 64) {
            jed << 'L' << start << ' ';
            for (long long i = start; i < fuses && i < start + 64; ++i) {
                seed = seed * 1103515245u + 12345u;
                int fuse = (seed >> 16) % 3 != 0 ? 1 : 0;
                sum += static_cast<unsigned>(fuse) << (i % 8);
                jed << fuse;
            }
            jed << "*\n";
        }
        char checksum[16];
        std::snprintf(checksum, sizeof checksum, "C%04X*\n", sum & 0xFFFF);
        jed << checksum << '\x03' << "0000";
    }
    Synthetic(const Synthetic&) = delete;
    Synthetic& operator=(const Synthetic&) = delete;
    ~Synthetic() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
    long long fuses = 0;
};

void BM_SyntheticLoadAndWrite(benchmark::State& state) {
    Synthetic synthetic(static_cast<int>(state.range(0)));
    ::setenv("TVNZEL_DIR", synthetic.dir.c_str(), 1);
    const std::string binary = synthetic.dir + "/jamarray.bin";
    for (auto _ : state) {
        CDevice device;
        if (!device.Initialize("SYNTH", synthetic.dir + "/s.jed", "s.ddf")) {
            state.SkipWithError(device.GetError().c_str());
            break;
        }
        std::ostringstream text;
        device.WriteDataArray(text);
        device.WriteDataArrayBinary(binary);
        benchmark::DoNotOptimize(text.str().size());
    }
    SetPerFuse(state, synthetic.fuses);
}
BENCHMARK(BM_SyntheticLoadAndWrite)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
