// SPDX-License-Identifier: Apache-2.0
// Plays long scan programs with `jam` on a simulated chain of bypass devices and reports CPU
// time, TCK cycles, port accesses and driver requests (from the board's statistics), and the
// modeled time against the waits the program asks for plus one port cycle per TCK edge; the
// cable open (an empty program) is taken out.
//
//   jam_bench [SCANS] [BITS]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* name;
    int scans;     // data scans of `bits` bits
    int captured;  // how many of them capture TDO
};

std::string program(int scans, int captured, int bits, int waitUs) {
    std::ostringstream t;
    const int hexDigits = (bits + 3) / 4;
    t << "VMAP \"ZELVPP\";\nVECTOR 1, 0;\n";
    t << "BOOLEAN D[" << bits << "] = HEX " << std::string(static_cast<std::size_t>(hexDigits), 'A') << ";\n";
    t << "BOOLEAN C[" << bits << "];\nINTEGER I;\n";
    t << "IRSTOP IRPAUSE;\nDRSTOP DRPAUSE;\nSTATE RESET;\nIRSCAN 32, 0FFFFFFFF;\n";
    t << "FOR I = 1 TO " << scans - captured << ";\nDRSCAN " << bits << ", D[0.." << bits - 1 << "];\n";
    t << "STATE IDLE;\nWAIT " << waitUs << " USEC;\nSTATE DRPAUSE;\nNEXT I;\n";
    if (captured > 0) {
        t << "FOR I = 1 TO " << captured << ";\nDRSCAN " << bits << ", D[0.." << bits - 1 << "], CAPTURE C[0.."
          << bits - 1 << "];\nNEXT I;\n";
    }
    t << "STATE RESET;\nVECTOR 1, 1;\nEXIT 0;\n";
    return t.str();
}

long field(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + key.size() + 3);
}

}  // namespace

int main(int argc, char** argv) {
    const int scans = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int bits = argc > 2 ? std::atoi(argv[2]) : 1024;
    const int waitUs = 100;
    const fs::path dir = fs::temp_directory_path() / ("jam_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "board.txt") << "cable zel\npower on\ndevice bypass 8\ndevice bypass 8\n"
                                        "device bypass 8\ndevice bypass 8\n";
    const Case cases[] = {
        {"write-only scans", scans, 0},
        {"1% captured", scans, scans / 100},
        {"all captured", scans, scans},
    };
    // An empty program first: what the cable open costs, taken out of the figures below.
    long openWait = 0;
    long openModeled = 0;
    std::printf("%-18s %8s %12s %12s %10s %8s %10s %12s %12s %8s\n", "case", "cpu_s", "tck_cycles", "port_writes",
                "writes/tck", "requests", "plays", "wait_us", "modeled_us", "ratio");
    for (int k = -1; k < static_cast<int>(std::size(cases)); ++k) {
        const fs::path file = dir / "bench.jam";
        if (k < 0) {
            std::ofstream(file) << "EXIT 0;\n";
        } else {
            const Case& c = cases[k];
            std::ofstream(file) << program(c.scans, c.captured, bits, waitUs);
        }
        const fs::path stats = dir / "stats.json";
        fs::remove(stats);
        rusage before{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("ZEL_PORTS", ("sim:" + (dir / "board.txt").string()).c_str(), 1);
            ::setenv("ZEL_SIM_STATS", stats.c_str(), 1);
            const std::string jam = std::string(ORV_BIN_DIR) + "/jam";
            std::freopen("/dev/null", "w", stdout);
            ::execl(jam.c_str(), jam.c_str(), file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        rusage after{};
        ::getrusage(RUSAGE_CHILDREN, &after);
        const double cpu = static_cast<double>(after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec -
                                               before.ru_stime.tv_sec) +
                           static_cast<double>(after.ru_utime.tv_usec - before.ru_utime.tv_usec +
                                               after.ru_stime.tv_usec - before.ru_stime.tv_usec) /
                               1e6;
        std::ifstream in(stats);
        std::string line;
        std::getline(in, line);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line.empty()) {
            std::fprintf(stderr, "jam failed (status %d)\n", status);
            fs::remove_all(dir);
            return 1;
        }
        if (k < 0) {
            openWait = field(line, "wait_us");
            openModeled = field(line, "modeled_us");
            std::printf("(cable open: wait_us %ld, modeled_us %ld, taken out of the rows below)\n", openWait,
                        openModeled);
            continue;
        }
        const Case& c = cases[k];
        const long cycles = field(line, "tck_cycles");
        const long writes = field(line, "port_writes");
        const long waited = field(line, "wait_us") - openWait;
        const long modeled = field(line, "modeled_us") - openModeled;
        // The physical limit: the program's waits plus one port cycle (1 us) per TCK edge.
        const double limit = static_cast<double>(waited) + 2.0 * static_cast<double>(cycles);
        std::printf("%-18s %8.3f %12ld %12ld %10.3f %8ld %10ld %12ld %12ld %8.3f\n", c.name, cpu, cycles, writes,
                    static_cast<double>(writes) / static_cast<double>(cycles), field(line, "driver_requests"),
                    field(line, "plays"), waited, modeled, static_cast<double>(modeled) / limit);
    }
    fs::remove_all(dir);
    return 0;
}
