// SPDX-License-Identifier: Apache-2.0
// Compose cost of "Program & Verify" programs for the largest shipped device:
// one file without and with compression, and chains of 32, 64 and 128 such
// rows. Each compose is compared with plain buffered writes of the same
// number of bytes into the same number of files, in the same run; every run
// of either side starts without the files it writes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orvanto/composer/composer.h"
#include "orvanto/device/device.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kDevice = "NRN1070VP400";
const char* const kId = "00000001000001110000000101101011";

// jedec: with the example fuse file, or "" for a blank device (fuse maps that
// compress; the example's pattern does not, and ACA refuses to expand data).
ChainRows MakeChain(int rows, const std::string& jedec) {
    ChainRows chain;
    for (int i = 0; i < rows; ++i) {
        auto row = std::make_unique<CChainDevice>();
        row->SetDeviceName(kDevice);
        row->SetId(kId);
        row->SetOperation("Program & Verify");
        row->SetDdfFile("nrn1070.ddf");
        row->SetJedecFile(jedec);
        row->SetInstructionLength(10);
        row->SetDevicesBefore(i);
        row->SetDevicesAfter(rows - i - 1);
        row->SetMakerDevice(true);
        row->SetKind("Norrin DEVICE");
        if (!row->CreateDevice()) {
            std::cerr << row->GetDevice()->GetError() << "\n";
            std::exit(1);
        }
        chain.push_back(std::move(row));
    }
    return chain;
}

struct Result {
    double composeSeconds = 0;  // best run
    double plainSeconds = 0;
    double composeMedian = 0;
    double plainMedian = 0;
    std::uintmax_t bytes = 0;
    std::size_t files = 0;
};

// Removes the files that a run of either side writes, outside the timed part, so that every
// run of both sides creates its files afresh. Replacing an existing file costs very different
// amounts on some file systems (ext4 writes a replaced or truncated file's data back early),
// which would otherwise weigh on one side more than on the other.
void RemoveOutputs() {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
        if (entry.path().extension() == ".jam") std::filesystem::remove(entry.path());
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// One compose of the chain into the current directory; the names written.
std::vector<std::string> ComposeOnce(const ChainRows& chain, int compress) {
    std::ostringstream diag;
    CJamComposer composer(chain, "bench", compress, 0);
    composer.SetDiagnosticStream(diag);
    std::vector<std::string> files = composer.Compose();
    if (!diag.str().empty() || files.size() != chain.size() + 1) {
        std::cerr << "compose failed: " << diag.str() << "\n";
        std::exit(1);
    }
    return files;
}

// Best and median of `repeat` runs of each side, the two sides taking turns so that a change
// in the machine's load weighs on both; the best run leaves a cold cache out. With replace,
// every run writes over the files of the run before instead of starting without them.
Result Measure(const ChainRows& chain, int compress, int repeat, bool replace = false) {
    Result result;
    std::vector<std::uintmax_t> sizes;
    RemoveOutputs();
    const std::vector<std::string> files = ComposeOnce(chain, compress);
    for (const std::string& quoted : files) {
        sizes.push_back(std::filesystem::file_size(quoted.substr(1, quoted.size() - 2)));
        result.bytes += sizes.back();
    }
    result.files = files.size();

    std::vector<double> composeRuns;
    std::vector<double> plainRuns;
    const std::vector<char> block(1 << 16, 'x');
    for (int r = 0; r < repeat; ++r) {
        {
            std::ostringstream diag;
            CJamComposer composer(chain, "bench", compress, 0);
            composer.SetDiagnosticStream(diag);
            if (!replace) RemoveOutputs();
            const auto start = Clock::now();
            composer.Compose();
            composeRuns.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        if (!replace) RemoveOutputs();
        const auto start = Clock::now();
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            std::ofstream out("plain_" + std::to_string(k) + ".jam", std::ios::binary | std::ios::trunc);
            for (std::uintmax_t left = sizes[k]; left > 0;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
                out.write(block.data(), static_cast<std::streamsize>(n));
                left -= n;
            }
        }
        plainRuns.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    result.composeSeconds = *std::min_element(composeRuns.begin(), composeRuns.end());
    result.plainSeconds = *std::min_element(plainRuns.begin(), plainRuns.end());
    result.composeMedian = Median(composeRuns);
    result.plainMedian = Median(plainRuns);
    return result;
}

void Print(const char* name, int rows, const Result& r) {
    std::printf(
        "%-24s rows %4d  files %4zu  bytes %10ju  compose %9.3f ms  per file %8.3f ms  plain %8.3f ms  "
        "ratio %5.2f  per row %7.3f ms  median ratio %5.2f\n",
        name, rows, r.files, r.bytes, r.composeSeconds * 1e3, r.composeSeconds * 1e3 / double(r.files),
        r.plainSeconds * 1e3, r.composeSeconds / r.plainSeconds, r.composeSeconds * 1e3 / rows,
        r.composeMedian / r.plainMedian);
}

}  // namespace

// Arguments "one N": only the single uncompressed file, N runs; "chain ROWS N": only the
// uncompressed chain of ROWS rows, N runs (both for profiling).
int main(int argc, char** argv) {
    const std::string install = std::string(ORV_SOURCE_DIR) + "/install";
    ::setenv("TVNZEL_DIR", install.c_str(), 1);
    // ORV_BENCH_DIR picks the file system (for instance /dev/shm); the system's temporary directory otherwise.
    const char* base = std::getenv("ORV_BENCH_DIR");
    const std::filesystem::path dir = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
                                      ("orv_composer_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    const std::string example = std::string(ORV_SOURCE_DIR) + "/examples/nrn1070vp400.jed";
    const ChainRows one = MakeChain(1, example);
    if (argc == 3 && std::string(argv[1]) == "one") {
        Print("one file", 1, Measure(one, 0, std::atoi(argv[2])));
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "chain") {
        const int rows = std::max(1, std::atoi(argv[2]));
        Print("chain", rows, Measure(MakeChain(rows, example), 0, std::max(1, std::atoi(argv[3]))));
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
        return 0;
    }
    Print("one file", 1, Measure(one, 0, 200));
    Print("one file, replacing", 1, Measure(one, 0, 50, true));
    const ChainRows blank = MakeChain(1, "");
    Print("one file, blank", 1, Measure(blank, 0, 200));
    Print("one file, compressed", 1, Measure(blank, 1, 200));
    for (int rows : {32, 64, 128}) {
        const ChainRows chain = MakeChain(rows, example);
        Print("chain", rows, Measure(chain, 0, 21));
    }
    const ChainRows chain = MakeChain(128, "");
    Print("chain blank, compressed", 128, Measure(chain, 1, 21));

    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    return 0;
}
