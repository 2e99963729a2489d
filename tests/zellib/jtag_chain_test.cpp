// SPDX-License-Identifier: Apache-2.0
// Walks the TAP of a simulated chain of bypass devices through the library, as a JTAG tool
// would on the cable, and counts the devices and their instruction bits.
#include "platform/platform.h"
#include "portova/portova.h"
#include "zellib/zellib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Cable lines on the data register.
constexpr std::uint8_t kTck = 0x01;
constexpr std::uint8_t kTdi = 0x02;
constexpr std::uint8_t kTms = 0x04;
constexpr std::uint8_t kVppOff = 0x08;

// One TCK cycle; returns TDO as it stood before the rising edge shifted.
int clock(ZELHandle* port, bool tms, bool tdi) {
    const std::uint8_t low = static_cast<std::uint8_t>(kVppOff | (tms ? kTms : 0) | (tdi ? kTdi : 0));
    ZELWritePort(port, 0, low);
    const int tdo = ZELPlayAndSample(port);
    ZELWritePort(port, 0, low | kTck);
    return tdo;
}

void moves(ZELHandle* port, std::initializer_list<int> tmsBits) {
    for (int tms : tmsBits) clock(port, tms != 0, false);
}

// In a shift state: flushes with zeros, then counts ones until the first comes out at TDO.
int lengthOfShiftPath(ZELHandle* port) {
    for (int i = 0; i < 200; ++i) clock(port, false, false);
    for (int i = 0; i < 400; ++i)
        if (clock(port, false, true) == 1) return i;
    return -1;
}

class JtagChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        useBoard(
            "# three bypass devices, TDI first\ncable zel\npower on\n"
            "device bypass 4\ndevice bypass 8\ndevice bypass 5\n");
        setenv("ZEL_EVENT_LOG", "/dev/null", 1);
    }
    void useBoard(const std::string& text) {
        platform::uninstallDriver();  // the next open reads ZEL_PORTS again
        // ctest runs each case as its own process, in parallel: one board file per process.
        m_board = ::testing::TempDir() + "zellib_jtag_board_" + std::to_string(::getpid()) + ".txt";
        std::ofstream(m_board) << text;
        setenv("ZEL_PORTS", ("sim:" + m_board).c_str(), 1);
    }
    void TearDown() override {
        platform::uninstallDriver();
        std::remove(m_board.c_str());
        unsetenv("ZEL_PORTS");
        unsetenv("ZEL_EVENT_LOG");
    }
    std::string m_board;
};

TEST_F(JtagChainTest, CountsBypassDevicesAndInstructionBits) {
    ZELHandle* port = ZELOpenPort("LPT1");
    ASSERT_NE(port, nullptr) << ZELGetErrorText(ZELGetLastError());
    EXPECT_EQ(ZELGetCableType(port), ZEL_CABLE_TWELVE_VOLT);

    moves(port, {1, 1, 1, 1, 1, 0});  // Test-Logic-Reset, then Run-Test/Idle
    moves(port, {1, 1, 0, 0});        // Select-DR, Select-IR, Capture-IR, Shift-IR
    EXPECT_EQ(lengthOfShiftPath(port), 4 + 8 + 5);
    // The ones shifted in fill every instruction register: BYPASS everywhere.
    for (int i = 0; i < 40; ++i) clock(port, false, true);
    clock(port, true, true);                // Exit1-IR
    moves(port, {1, 1, 0, 0});              // Update-IR, Select-DR, Capture-DR, Shift-DR
    EXPECT_EQ(lengthOfShiftPath(port), 3);  // one bypass bit per device
    moves(port, {1, 1, 0});                 // Exit1-DR, Update-DR, Run-Test/Idle
    EXPECT_EQ(ZELClosePort(port), 1);
}

// The same shift through the three bypass bits, sampled bit by bit and captured in one request:
// the captured bits are the per-bit samples, in order, whatever plays come between.
TEST_F(JtagChainTest, CaptureReturnsEverySampleOfAScanInOrder) {
    std::vector<bool> pattern;
    for (int i = 0; i < 300; ++i) pattern.push_back(((i * 7) % 5) < 2);

    ZELHandle* port = ZELOpenPort("LPT1");
    ASSERT_NE(port, nullptr);
    const auto toShiftDr = [&] {
        moves(port, {1, 1, 1, 1, 1, 0});  // Test-Logic-Reset, Run-Test/Idle
        moves(port, {1, 0, 0});           // Select-DR, Capture-DR, Shift-DR
    };
    toShiftDr();
    std::vector<std::uint8_t> sampled;
    for (const bool bit : pattern) sampled.push_back(static_cast<std::uint8_t>(clock(port, false, bit)));
    ASSERT_EQ(sampled.size(), pattern.size());
    for (std::size_t i = 3; i < pattern.size(); ++i) ASSERT_EQ(sampled[i], pattern[i - 3] ? 1 : 0) << i;

    toShiftDr();
    ZELPlay(port);
    std::vector<std::uint8_t> captured(pattern.size() + 5, 0xEE);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto low = static_cast<std::uint8_t>(kVppOff | (pattern[i] ? kTdi : 0));
        ZELWritePort(port, 0, low);
        ASSERT_EQ(ZELQueueSample(port), 1);
        ZELWritePort(port, 0, low | kTck);
        if (i == 100) ZELPlay(port);  // a play in between keeps its samples
    }
    EXPECT_EQ(ZELPlayCapture(port, captured.data(), 40), 40);
    EXPECT_EQ(ZELPlayCapture(port, captured.data() + 40, captured.size() - 40), static_cast<int>(pattern.size() - 40));
    EXPECT_EQ(ZELPlayCapture(port, captured.data(), captured.size()), 0) << "every sample was handed over";
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_NONE);
    captured.resize(pattern.size());
    EXPECT_EQ(captured, sampled);

    EXPECT_EQ(ZELPlayCapture(nullptr, captured.data(), 1), -1);
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_BAD_HANDLE);
    EXPECT_EQ(ZELPlayCapture(port, nullptr, 1), -1);
    EXPECT_EQ(ZELQueueSample(nullptr), 0);
    EXPECT_EQ(ZELClosePort(port), 1);
}

TEST_F(JtagChainTest, CalibrationAndWaitsRunOnTheBoardsVirtualClock) {
    const std::string stats = ::testing::TempDir() + "zellib_jtag_stats_" + std::to_string(::getpid()) + ".json";
    std::remove(stats.c_str());
    setenv("ZEL_SIM_STATS", stats.c_str(), 1);
    ZELHandle* port = ZELOpenPort("LPT1");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(portova::one_ms_delay, 1000000u);  // exactly 1000 virtual loop iterations per microsecond
    ASSERT_EQ(ZELWait(port, ZEL_MAX_WAIT_US), 1);
    ZELPlay(port);
    EXPECT_EQ(ZELClosePort(port), 1);
    unsetenv("ZEL_SIM_STATS");
    std::ifstream in(stats);
    const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t at = line.find("\"wait_us\":");
    ASSERT_NE(at, std::string::npos) << line;
    // The minute of waiting plus the calibration's five milliseconds, all on the board's clock.
    const unsigned long long waited = std::stoull(line.substr(at + 10));
    EXPECT_GE(waited, 60005000u) << line;
    EXPECT_LT(waited, 60010000u) << line;
}

TEST_F(JtagChainTest, SimulatedCablesAndPowerAsTheOpenSeesThem) {
    struct Case {
        const char* board;
        int error;
        int cableType;
    };
    for (const Case& c : {
             Case{"cable zel\npower on\ndevice bypass 2\n", ZEL_ERR_NONE, ZEL_CABLE_TWELVE_VOLT},
             Case{"cable zelnova\npower on\ndevice bypass 2\n", ZEL_ERR_NONE, ZEL_CABLE_FIVE_VOLT},
             Case{"cable none\npower on\ndevice bypass 2\n", ZEL_ERR_NO_CABLE, -1},
             Case{"cable zel\npower off\ndevice bypass 2\n", ZEL_ERR_NO_BOARD, -1},
         }) {
        useBoard(c.board);
        ZELHandle* port = ZELOpenPort("LPT1");
        EXPECT_EQ(ZELGetLastError(), c.error) << c.board;
        if (port) {
            EXPECT_EQ(ZELGetCableType(port), c.cableType) << c.board;
            EXPECT_EQ(ZELClosePort(port), 1);
        }
        EXPECT_EQ(port != nullptr, c.error == ZEL_ERR_NONE) << c.board;
    }
}

}  // namespace
