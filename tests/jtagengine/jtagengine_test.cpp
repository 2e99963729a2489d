// SPDX-License-Identifier: Apache-2.0
// The OpenOCD source in ZEL_PORTS, and what a program asks of an engine checked before the
// engine is touched.
#include "jamplayer/jamplayer.h"
#include "jtagengine/jtagengine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using jtagengine::TapState;

TEST(OpenOcdSource, HostPortAndTheMalformed) {
    struct Case {
        const char* ports;
        bool openocd;
        const char* host;
        unsigned port;
        bool error;
    };
    const Case cases[] = {
        {"openocd:localhost", true, "localhost", 6666, false},
        {"openocd:10.0.0.2:4444", true, "10.0.0.2", 4444, false},
        {"openocd:", true, "127.0.0.1", 6666, false},
        {"openocd:host:0", true, "", 0, true},
        {"openocd:host:65536", true, "", 0, true},
        {"openocd:host:66x", true, "", 0, true},
        {"openocd:a,sim:b.txt", true, "", 0, true},
        {"sim:board.txt", false, "", 0, false},
        {"bitbang:127.0.0.1:5555", false, "", 0, false},
    };
    for (const Case& c : cases) {
        const auto source = jtagengine::openOcdSource(c.ports, "ftdi set_signal VPP");
        ASSERT_EQ(source.has_value(), c.openocd) << c.ports;
        if (!source) continue;
        EXPECT_EQ(!source->error.empty(), c.error) << c.ports << ": " << source->error;
        if (c.error) continue;
        EXPECT_EQ(source->options.host, c.host) << c.ports;
        EXPECT_EQ(source->options.port, c.port) << c.ports;
        EXPECT_EQ(source->options.vppCommand, "ftdi set_signal VPP");
    }
    EXPECT_FALSE(jtagengine::openOcdSource(nullptr, nullptr).has_value());
}

TEST(OpenOcdAnswers, ScanChainRowsAndDrscanWords) {
    std::vector<jtagengine::OpenOcdTap> taps;
    ASSERT_TRUE(
        jtagengine::parseScanChain("   TapName  Enabled  IdCode     Expected   IrLen IrCap IrMask\n"
                                   "-- -------- -------- ---------- ---------- ----- ----- ------\n"
                                   " 0 mcu.tap  Y  0x00000000 0x00000000     4 0x01  0x03\n"
                                   " 1 off.tap  n  0x00000000 0x00000000     5 0x01  0x03\n"
                                   " 2 nrn.tap  Y  0x0107016b 0x00000000    10 0x01  0x03\n",
                                   taps));
    ASSERT_EQ(taps.size(), 2U);
    EXPECT_EQ(taps[1].name, "nrn.tap");
    EXPECT_EQ(taps[1].irLength, 10U);
    taps.clear();
    EXPECT_FALSE(jtagengine::parseScanChain(" 0 x.tap Y 0x0 0x0 ten 0x01 0x03\n", taps));

    std::vector<std::uint8_t> bits;
    ASSERT_TRUE(jtagengine::parseScanAnswer("0000000b 2", {32, 2}, bits));
    ASSERT_EQ(bits.size(), 34U);
    EXPECT_EQ(std::vector<std::uint8_t>(bits.begin(), bits.begin() + 4), (std::vector<std::uint8_t>{1, 1, 0, 1}));
    EXPECT_EQ(bits[33], 1);
    for (const char* bad : {"", "zz", "00000000", "11112222333344445"}) {
        bits.clear();
        EXPECT_FALSE(jtagengine::parseScanAnswer(bad, {32, 2}, bits)) << bad;
    }
}

// An engine that records what reaches it, with OpenOCD's limits.
class LimitedEngine : public jtagengine::ScanEngine {
public:
    bool scan(bool, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>* tdo, TapState end) override {
        ++calls;
        if (tdo) tdo->assign(64, 0);
        m_state = end;
        return true;
    }
    bool moveTo(TapState target) override {
        ++calls;
        m_state = target;
        return true;
    }
    bool runTest(std::uint64_t) override { return ++calls, true; }
    bool waitMicroseconds(std::uint64_t) override { return true; }
    bool setVpp(bool applied) override {
        vppOn = applied;
        return !applied;
    }
    bool reset() override {
        m_state = TapState::reset;
        return true;
    }
    bool flush() override { return true; }
    std::optional<TapState> state() const override { return m_state; }
    std::uint64_t cycles() const override { return 0; }
    std::string lastError() const override { return "limited"; }
    bool canSwitchVpp() const override { return false; }
    bool canCaptureInstruction() const override { return false; }
    std::optional<std::size_t> instructionLength() const override { return 10; }

    int calls = 0;
    bool vppOn = false;

private:
    std::optional<TapState> m_state;
};

TEST(EngineLimits, AProgramIsRefusedBeforeItsFirstScanWithTheLine) {
    struct Case {
        const char* program;
        int line;
        const char* text;
    };
    const Case cases[] = {
        {"BOOLEAN C[10];\nIRSCAN 10, $3FF;\nIRSCAN 10, $3FF, CAPTURE C[0..9];\nEXIT 0;\n", 3,
         "captures the instruction"},
        {"IRSCAN 10, $3FF;\nVMAP \"ZELVPP\";\nVECTOR 1, 0;\nEXIT 0;\n", 3, "cannot switch VPP"},
        {"IRSCAN 10, $3FF;\nIRSCAN 8, $FF;\nEXIT 0;\n", 2, "shift 8 bits"},
    };
    for (const Case& c : cases) {
        const jamplayer::ParseResult parsed = jamplayer::parseProgram(c.program);
        ASSERT_TRUE(parsed.program) << c.program;
        LimitedEngine engine;
        std::ostringstream out;
        const jamplayer::PlayResult r = jamplayer::playProgram(*parsed.program, engine, out);
        EXPECT_EQ(r.status, jamplayer::PlayStatus::error) << c.program;
        EXPECT_EQ(r.errorLine, c.line) << c.program;
        EXPECT_NE(r.error.find(c.text), std::string::npos) << r.error;
        EXPECT_EQ(engine.calls, 0) << c.program;
        EXPECT_FALSE(engine.vppOn);
    }
    // Within the limits the program plays: a longer instruction scan passes through the chain.
    const jamplayer::ParseResult fine = jamplayer::parseProgram("IRSCAN 12, $FFF;\nDRSCAN 4, $0;\nEXIT 3;\n");
    ASSERT_TRUE(fine.program);
    LimitedEngine engine;
    std::ostringstream out;
    const jamplayer::PlayResult r = jamplayer::playProgram(*fine.program, engine, out);
    EXPECT_EQ(r.status, jamplayer::PlayStatus::exited) << r.error;
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(engine.calls, 2);
}

}  // namespace
