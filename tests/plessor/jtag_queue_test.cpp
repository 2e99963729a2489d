// SPDX-License-Identifier: Apache-2.0
// Queued reads give what reads played bit by bit give, in the order they were queued, and a
// scan of queued reads goes to the board in one driver request.
#include "jtag.h"  // the library's own header, reached through the include path below

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

long statsField(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + key.size() + 3);
}

// Shifts a pattern through a bypass chain and reads it back, bit by bit or queued; returns the
// values read and the board's driver requests.
std::vector<std::uint32_t> readBack(bool queued, long& requests) {
    const fs::path dir = fs::temp_directory_path() / ("plessor_jtag_queue_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "board.txt") << "cable zel\npower on\ndevice bypass 4\ndevice bypass 4\n";
    ::setenv("ZEL_PORTS", ("sim:" + (dir / "board.txt").string()).c_str(), 1);
    ::setenv("ZEL_SIM_STATS", (dir / "stats.json").c_str(), 1);
    std::vector<std::uint32_t> values;
    {
        plessor::Cable cable;
        EXPECT_TRUE(cable.Open());
        plessor::Jtag jtag(cable);
        jtag.Reset();
        jtag.ToShiftIr();
        jtag.ShiftOnes(8);  // BYPASS in both
        jtag.ToUpdate();
        jtag.ToSelectDr();
        jtag.ToShiftDr();
        cable.Play();
        const int lengths[] = {3, 1, 8, 14, 2};
        const std::uint32_t patterns[] = {0x5, 0x0, 0xA7, 0x2C91, 0x3};
        for (int i = 0; i < 5; ++i) {
            jtag.ShiftIn(patterns[i], lengths[i]);
            if (queued) {
                jtag.QueueRead(lengths[i]);
            } else {
                values.push_back(jtag.Read(lengths[i]));
            }
        }
        jtag.ToUpdate();
        if (queued) values = jtag.Collect();
    }
    std::ifstream in(dir / "stats.json");
    std::string line;
    std::getline(in, line);
    requests = statsField(line, "driver_requests");
    ::unsetenv("ZEL_PORTS");
    ::unsetenv("ZEL_SIM_STATS");
    fs::remove_all(dir);
    return values;
}

TEST(JtagQueuedRead, SameValuesInOneRequest) {
    long direct = 0;
    long queued = 0;
    const std::vector<std::uint32_t> expected = readBack(false, direct);
    const std::vector<std::uint32_t> got = readBack(true, queued);
    ASSERT_EQ(expected.size(), 5U);
    EXPECT_EQ(got, expected);
    EXPECT_NE(expected, std::vector<std::uint32_t>(5, 0));  // the chain gave the pattern back, not a stuck line
    // The bit-by-bit reads take a request for every bit (28 of them); queued, the scan is one.
    EXPECT_GE(direct - queued, 27) << direct << " against " << queued;
}

}  // namespace
