// SPDX-License-Identifier: Apache-2.0
// Open a chain file and Compose it (validation, jobs, device loading, the
// composer) for chains of the largest shipped device, with and without
// compression. Prints the median time of each case and checks that the cost
// grows linearly with the rows: 128 rows within 1.2 x of 8 x 16 rows.
//
//   chain_bench [REPETITIONS]     (default 5)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvanto/chain/chain.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDevice = "NRN1070VP400";
constexpr const char* kJedec = "nrn1070vp400.jed";

void WriteChain(const fs::path& path, int nRows, int nCompress) {
    orv::CArchive ar;
    ar.WriteU32(1);
    ar.WriteU32(static_cast<std::uint32_t>(nRows));
    for (int i = 0; i < nRows; ++i) {
        ar.WriteString(kDevice);
        ar.WriteString("Program & Verify");
        ar.WriteString(kJedec);
    }
    ar.WriteI32(nCompress);
    ar.WriteI32(0);
    ar.WriteI32(3);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ar.GetBytes().data()), static_cast<std::streamsize>(ar.GetBytes().size()));
}

// Keeps the composer's own diagnostics off the console while it lives.
class QuietConsole {
public:
    QuietConsole() : m_out(::dup(1)), m_err(::dup(2)) {
        std::fflush(nullptr);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietConsole() {
        std::fflush(nullptr);
        if (m_out >= 0) ::dup2(m_out, 1), ::close(m_out);
        if (m_err >= 0) ::dup2(m_err, 2), ::close(m_err);
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

private:
    int m_out;
    int m_err;
};

// Seconds for one Open and Compose of the chain, or a negative value on
// failure. The output view's text is kept in strOutput.
double OpenAndCompose(const fs::path& chain, std::string& strOutput) {
    orv::CRecordingFrame frame;
    orv::CScriptedPrompts prompts;
    COrvantoDoc doc(frame, prompts);
    bool bOk = false;
    auto start = std::chrono::steady_clock::now();
    {
        QuietConsole quiet;
        bOk = doc.OnFileOpen(chain.string()) && doc.OnCompose();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    strOutput = frame.GetOutput();
    return bOk ? seconds : -1.0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int nRepetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!::getenv("TVNZEL_DIR")) ::setenv("TVNZEL_DIR", ORV_BIN_DIR, 1);
    std::string tmpl = (fs::temp_directory_path() / "orvbench-XXXXXX").string();
    fs::path work = ::mkdtemp(tmpl.data());
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "examples" / kJedec, work / kJedec);
    fs::path start = fs::current_path();

    int nStatus = 0;
    std::printf("%-12s %6s %12s %14s\n", "compression", "rows", "median ms", "ms per row");
    for (int nCompress : {0, 1}) {
        double median[2] = {};
        const int kRows[2] = {16, 128};
        for (int k = 0; k < 2; ++k) {
            fs::path chain = work / ("bench" + std::to_string(kRows[k]) + ".zel");
            WriteChain(chain, kRows[k], nCompress);
            std::vector<double> times;
            std::string strOutput;
            OpenAndCompose(chain, strOutput);  // warm-up: file cache, allocator
            for (int r = 0; r < nRepetitions; ++r) times.push_back(OpenAndCompose(chain, strOutput));
            // The composer reports its own failures in the output view and Compose still succeeds.
            int nComposed = 0;
            for (std::size_t at = 0; (at = strOutput.find("Successfully composed file", at)) != std::string::npos; ++at)
                ++nComposed;
            if (nComposed != kRows[k] + 1)
                std::printf("  note: %d of %d Jam files composed (the composer reported errors)\n", nComposed,
                            kRows[k] + 1);
            if (*std::min_element(times.begin(), times.end()) < 0) {
                std::fprintf(stderr, "chain_bench: Compose failed:\n%s", strOutput.c_str());
                nStatus = 1;
                break;
            }
            median[k] = Median(times);
            std::printf("%-12s %6d %12.2f %14.3f\n", nCompress ? "on" : "off", kRows[k], median[k] * 1e3,
                        median[k] * 1e3 / kRows[k]);
        }
        if (nStatus) break;
        double ratio = median[1] / (8.0 * median[0]);
        std::printf("compression %s: 128 rows / (8 x 16 rows) = %.3f %s\n", nCompress ? "on" : "off", ratio,
                    ratio <= 1.2 ? "(linear: within 1.2)" : "(NOT within 1.2)");
        if (ratio > 1.2) nStatus = 1;
    }
    fs::current_path(start);
    std::error_code ec;
    fs::remove_all(work, ec);
    return nStatus;
}
