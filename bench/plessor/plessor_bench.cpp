// SPDX-License-Identifier: Apache-2.0
// Programs and verifies 1 and 3 VXR1400K devices with the plessor program on a simulated board
// and reports, from the board's ZEL_SIM_STATS line, the modeled time (waits plus one
// microsecond per port access), the part spent in mandated waits, the port accesses and driver
// requests per device, and the CPU time of the program.
// Then programs one device through `zel-board serve` (the bitbang source) and sets its wall time
// against the modeled time of the simulated run.
// Targets: 3 devices take at most 1.5 x the modeled time of one; CPU time of the 3-device run
// at most 5 s; one device through the served board at most 1.2 x its modeled time.
//
//   plessor_bench [BIN_DIR]   (BIN_DIR: the programs of another build, for comparison)
#include "support/served_board.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "plessor/plessor.h"

extern char** environ;

namespace {

std::string g_bin = ORV_BIN_DIR;

struct Quiet : plessor::LogSink {
    void LogLine(std::string_view) override {}
    void LogAndConsole(std::string_view) override {}
    void Console(std::string_view) override {}
    void Progress(std::string_view) override {}
    void Detail(std::string_view) override {}
};

struct Figures {
    int status = -1;
    double cpu_seconds = 0;
    double wall_seconds = 0;
    std::uint64_t modeled_us = 0, wait_us = 0, port_reads = 0, port_writes = 0, driver_requests = 0;
};

std::uint64_t Field(const std::string& line, const char* name) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(std::string("\"") + name + "\":([0-9]+)"))) return 0;
    return std::stoull(m[1]);
}

Figures RunDevices(const std::filesystem::path& dir, int devices, bool served = false) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream board(dir / "board.txt");
    std::ofstream config(dir / "chain_flash.cfg");
    for (int d = 1; d <= devices; ++d) {
        board << "device vexar VXR1400K\n";
        const std::string jed = (dir / ("d" + std::to_string(d) + ".jed")).string();
        plessor::ChainEntry e;
        e.name = "VXR1400K";
        e.table = plessor::FindVexarDeviceTable(e.name);
        e.jedec_file = jed;
        std::mt19937 random(static_cast<unsigned>(d));
        e.fuses.resize(e.table->fuse_count);
        for (auto& f : e.fuses) f = static_cast<std::uint8_t>(random() & 1U);
        Quiet quiet;
        plessor::WriteJedecFile(e, d, plessor::JedecRunValues(), quiet);
        config << "VXR1400K p " << jed << " ;\n";
    }
    board.close();
    config.close();

    const std::string stats = (dir / "stats.json").string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::unique_ptr<ServedBoard> server;
    if (served) {
        server = std::make_unique<ServedBoard>(g_bin + "/zel-board", dir / "board.txt");
        if (server->port().empty()) return {};
        env.push_back("ZEL_PORTS=bitbang:127.0.0.1:" + server->port());
    } else {
        env.push_back("ZEL_PORTS=sim:" + (dir / "board.txt").string());
        env.push_back("ZEL_SIM_STATS=" + stats);
    }
    env.push_back("ZEL_EVENT_LOG=/dev/null");
    std::vector<std::string> args = {g_bin + "/plessor", "/n3", (dir / "chain_flash.cfg").string()};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    Figures f;
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return f;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    f.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    f.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream in(stats);
    std::string line;
    std::getline(in, line);
    f.modeled_us = Field(line, "modeled_us");
    f.wait_us = Field(line, "wait_us");
    f.port_reads = Field(line, "port_reads");
    f.port_writes = Field(line, "port_writes");
    f.driver_requests = Field(line, "driver_requests");
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_bin = argv[1];
    const auto base = std::filesystem::temp_directory_path() / ("plessor-bench-" + std::to_string(::getpid()));
    std::printf("%-9s %7s %12s %12s %8s %14s %14s %8s\n", "devices", "status", "modeled_s", "waits_s", "waits%",
                "accesses/dev", "requests/dev", "cpu_s");
    Figures one, three;
    for (const int devices : {1, 3}) {
        const Figures f = RunDevices(base / std::to_string(devices), devices);
        (devices == 1 ? one : three) = f;
        const double accesses = static_cast<double>(f.port_reads + f.port_writes) / devices;
        std::printf("%-9d %7d %12.3f %12.3f %7.1f%% %14.0f %14.0f %8.2f\n", devices, f.status, f.modeled_us / 1e6,
                    f.wait_us / 1e6,
                    f.modeled_us ? 100.0 * static_cast<double>(f.wait_us) / static_cast<double>(f.modeled_us) : 0.0,
                    accesses, static_cast<double>(f.driver_requests) / devices, f.cpu_seconds);
    }
    const Figures bridged = RunDevices(base / "served", 1, true);
    std::filesystem::remove_all(base);
    const double servedRatio = one.modeled_us ? bridged.wall_seconds / (static_cast<double>(one.modeled_us) / 1e6) : 0;
    std::printf("1 device through zel-board serve: status %d, wall %.3f s = %.2f x its modeled time (target <= 1.2)\n",
                bridged.status, bridged.wall_seconds, servedRatio);
    const double ratio =
        one.modeled_us ? static_cast<double>(three.modeled_us) / static_cast<double>(one.modeled_us) : 0;
    const bool ok = one.status == 0 && three.status == 0 && ratio <= 1.5 && three.cpu_seconds <= 5.0 &&
                    bridged.status == 0 && servedRatio <= 1.2;
    std::printf("3 devices / 1 device modeled time: %.2f (target <= 1.5); 3-device CPU %.2f s (target <= 5 s): %s\n",
                ratio, three.cpu_seconds, ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
