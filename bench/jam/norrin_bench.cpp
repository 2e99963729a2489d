// SPDX-License-Identifier: Apache-2.0
// Plays the "Program & Verify" program of the largest shipped Norrin device (NRN1070VP400 with
// the example pattern), composed by orvanto-cli, with `jam` on a simulated board, and reports
// CPU time, TCK cycles, port accesses, driver requests and the modeled time against the waits
// the program asks for; then plays it through `zel-board serve` (the bitbang source) and reports
// the wall time against the same waits. The cable open (measured with an empty program) is
// taken out of the waits and the modeled time.
//
// Targets: modeled time <= 1.05 x (the program's waits + one port cycle (1 us) per TCK edge);
// CPU time <= 2 s; wall time through the served board <= 2 x the program's waits. Exit status 1
// when the program fails or a target is missed.
//
//   jam_norrin_bench [RUNS] [BIN_DIR]   (BIN_DIR: the programs of another build, for comparison)
#include "support/served_board.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string g_bin = ORV_BIN_DIR;

double childCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a program of the build's bin directory in `dir`; its output goes to `log`.
int run(const fs::path& dir, const std::vector<std::string>& args, const fs::path& log,
        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
        if (std::freopen(log.c_str(), "a", stdout) == nullptr) ::_exit(126);
        ::dup2(1, 2);
        const std::string program = g_bin + "/" + args[0];
        std::vector<char*> argv;
        std::vector<std::string> store = args;
        store[0] = program;
        for (std::string& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

long field(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + key.size() + 3);
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (argc > 2) g_bin = argv[2];
    const fs::path dir = fs::temp_directory_path() / ("jam_norrin_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "log.txt";
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "examples" / "nrn1070vp400.jed", dir / "nrn1070vp400.jed");
    const bool composed = run(dir, {"orvanto-cli", "new", "chain.zel", "--devices", "1"}, log) == 0 &&
                          run(dir,
                              {"orvanto-cli", "set", "chain.zel", "1", "--device", "NRN1070VP400", "--operation",
                               "Program & Verify", "--file", "nrn1070vp400.jed"},
                              log) == 0 &&
                          run(dir, {"orvanto-cli", "compose", "chain.zel"}, log) == 0 &&
                          fs::exists(dir / "chain_Dev1.jam");
    if (!composed) {
        std::fprintf(stderr, "composing failed:\n%s", readText(log).c_str());
        fs::remove_all(dir);
        return 1;
    }
    std::ofstream(dir / "board.txt") << "cable zel\npower on\ndevice norrin NRN1070VP400\n";
    std::ofstream(dir / "empty.jam") << "EXIT 0;\n";

    // The statistics of one play on the simulated board; false when it failed.
    const auto playSim = [&](const std::string& program, std::string& line) {
        const fs::path stats = dir / "stats.json";
        fs::remove(stats);
        fs::remove(log);
        const int status =
            run(dir, {"jam", "-c", program}, log,
                {{"ZEL_PORTS", "sim:" + (dir / "board.txt").string()}, {"ZEL_SIM_STATS", stats.string()}});
        std::ifstream in(stats);
        std::getline(in, line);
        return status == 0 && !line.empty();
    };
    std::string opened;
    if (!playSim("empty.jam", opened)) {
        std::fprintf(stderr, "an empty program failed:\n%s", readText(log).c_str());
        fs::remove_all(dir);
        return 1;
    }
    const long openWait = field(opened, "wait_us");
    const long openModeled = field(opened, "modeled_us");

    std::printf("cable open (an empty program): wait_us %ld, modeled_us %ld, taken out below\n", openWait, openModeled);
    std::printf("%-4s %8s %10s %10s %11s %9s %9s %10s %11s %11s %7s %8s %7s\n", "run", "cpu_s", "tck_cycles",
                "port_reads", "port_writes", "requests", "plays", "wait_us", "modeled_us", "limit_us", "ratio",
                "served_s", "/waits");
    bool met = true;
    for (int i = 1; i <= runs; ++i) {
        fs::remove(dir / "board.txt.1.state");
        const double before = childCpuSeconds();
        std::string line;
        const bool played = playSim("chain_Dev1.jam", line);
        const double cpu = childCpuSeconds() - before;
        const std::string output = readText(log);
        if (!played || output.find("PROGRAM & VERIFY operation successful.") == std::string::npos) {
            std::fprintf(stderr, "the program failed:\n%s", output.c_str());
            fs::remove_all(dir);
            return 1;
        }
        const long cycles = field(line, "tck_cycles");
        const long waited = field(line, "wait_us") - openWait;
        const long modeled = field(line, "modeled_us") - openModeled;
        const double limit = static_cast<double>(waited) + 2.0 * static_cast<double>(cycles);
        const double ratio = static_cast<double>(modeled) / limit;

        // The same program through a served board: what a user waits for on a bridge.
        fs::remove(dir / "board.txt.1.state");
        fs::remove(log);
        double served = 0;
        {
            ServedBoard server(g_bin + "/zel-board", dir / "board.txt");
            if (server.port().empty()) {
                std::fprintf(stderr, "zel-board serve did not start\n");
                fs::remove_all(dir);
                return 1;
            }
            const auto start = std::chrono::steady_clock::now();
            const int status =
                run(dir, {"jam", "-c", "chain_Dev1.jam"}, log, {{"ZEL_PORTS", "bitbang:127.0.0.1:" + server.port()}});
            served = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (status != 0 || server.wait() != 0 ||
                readText(log).find("PROGRAM & VERIFY operation successful.") == std::string::npos) {
                std::fprintf(stderr, "the program failed through the served board:\n%s", readText(log).c_str());
                fs::remove_all(dir);
                return 1;
            }
        }
        const double servedRatio = served / (static_cast<double>(waited) / 1e6);
        std::printf("%-4d %8.3f %10ld %10ld %11ld %9ld %9ld %10ld %11ld %11.0f %7.3f %8.3f %7.2f\n", i, cpu, cycles,
                    field(line, "port_reads"), field(line, "port_writes"), field(line, "driver_requests"),
                    field(line, "plays"), waited, modeled, limit, ratio, served, servedRatio);
        met = met && ratio <= 1.05 && cpu <= 2.0 && servedRatio <= 2.0;
    }
    std::printf("targets (modeled <= 1.05 x (waits + 1 us per TCK edge), CPU <= 2 s, served wall <= 2 x waits): %s\n",
                met ? "met" : "missed");
    fs::remove_all(dir);
    return met ? 0 : 1;
}
