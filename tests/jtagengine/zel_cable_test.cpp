// SPDX-License-Identifier: Apache-2.0
// Captured scans on the Zel cable over a simulated board: every bit comes back in order, across
// the chunks a long scan is collected in, and a scan costs a few driver requests, not one a bit.
#include "jtagengine/jtagengine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using jtagengine::TapState;

long statsField(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + key.size() + 3);
}

TEST(ZelCableCapture, EveryBitInOrderInAFewRequests) {
    const fs::path dir = fs::temp_directory_path() / ("zel_cable_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "board.txt") << "cable zel\npower on\ndevice bypass 4\n";
    ::setenv("ZEL_PORTS", ("sim:" + (dir / "board.txt").string()).c_str(), 1);
    ::setenv("ZEL_SIM_STATS", (dir / "stats.json").c_str(), 1);

    // Lengths around the collection chunk, and two captured scans back to back.
    const std::size_t lengths[] = {1, 2, 4095, 4096, 4097, 10000, 3};
    std::size_t bits = 0;
    {
        std::string error;
        auto engine = jtagengine::pinEngine(jtagengine::openZelCable(false, error));
        ASSERT_NE(engine, nullptr) << error;
        std::mt19937 random(7);
        std::vector<std::uint8_t> ir(4, 1), irOut;
        ASSERT_TRUE(engine->scan(true, ir, &irOut, TapState::idle));  // BYPASS
        ASSERT_EQ(irOut.size(), 4U);
        for (std::size_t n : lengths) {
            std::vector<std::uint8_t> tdi(n), tdo;
            for (auto& b : tdi) b = static_cast<std::uint8_t>(random() & 1U);
            ASSERT_TRUE(engine->scan(false, tdi, &tdo, TapState::idle)) << engine->lastError();
            ASSERT_EQ(tdo.size(), n);
            // One bypass bit: TDO is TDI one bit late, after the captured 0.
            EXPECT_EQ(tdo[0], 0) << n;
            for (std::size_t i = 1; i < n; ++i) ASSERT_EQ(tdo[i], tdi[i - 1]) << "bit " << i << " of " << n;
            bits += n;
        }
        ASSERT_TRUE(engine->flush());
    }
    std::ifstream in(dir / "stats.json");
    std::string line;
    std::getline(in, line);
    ::unsetenv("ZEL_PORTS");
    ::unsetenv("ZEL_SIM_STATS");
    fs::remove_all(dir);
    EXPECT_GE(statsField(line, "port_reads"), static_cast<long>(bits + 4)) << line;
    // Each scan is collected in requests of a few thousand samples, not one request a sample.
    EXPECT_LT(statsField(line, "driver_requests"), 40) << line;
}

}  // namespace
