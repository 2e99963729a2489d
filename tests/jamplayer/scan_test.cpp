// SPDX-License-Identifier: Apache-2.0
// Scans, waits and the vector signal on the software chain.
#include "jam_test_util.h"

#include <algorithm>

namespace {

using jamplayer::PlayStatus;
using jamtest::idDevice;
using jamtest::play;
using jamtest::registerDevice;
using jamtest::SoftDevice;
using jamtest::SoftTapCable;

std::vector<SoftDevice> bypassChain(std::initializer_list<int> irLengths) {
    std::vector<SoftDevice> chain;
    for (int length : irLengths) chain.push_back(registerDevice(length, 1, 4));
    return chain;
}

TEST(ChainValidation, CountsTheDevicesOnTheBoard) {
    // The composed program for two rows with instruction lengths 8 and 10.
    const std::string program = jamtest::validationProgram(2, 18);
    const struct {
        std::vector<SoftDevice> chain;
        int exitCode;
        const char* message;
    } cases[] = {
        {bypassChain({8, 10}), 0, "Daisy chain validation successful."},
        {bypassChain({8}), 7, "Error 1131"},
        {bypassChain({8, 10, 4}), 7, "Error 1132"},
        {{}, 7, "Error 1130"},  // TDO never answers
    };
    for (const auto& c : cases) {
        SoftTapCable cable(c.chain);
        const jamtest::Run run = play(program, cable);
        EXPECT_EQ(run.result.status, PlayStatus::exited) << run.result.error;
        EXPECT_EQ(run.result.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(cable.vppApplied());
        EXPECT_EQ(cable.vppHistory(), (std::vector<bool>{true, false}));  // VECTOR 1, 0 then 1, 1
    }
}

TEST(Scans, BitOrderOfDataCaptureAndCompare) {
    // Two devices: nearest TDI an ID device (IR 4, IDCODE 0x2), nearest TDO a 6-bit register
    // device (IR 3, code 5). Bits shifted first travel furthest, to the device nearest TDO.
    SoftTapCable cable({idDevice(4, 0x2, 0x1234ABCDu), registerDevice(3, 5, 6)});
    const jamtest::Run run = play(R"(
BOOLEAN IRCAP[7];
BOOLEAN DR[38];
BOOLEAN BACK[6];
BOOLEAN OK;
BOOLEAN BAD;
BOOLEAN Z[38];
IRSCAN 7, #0010101, CAPTURE IRCAP[0..6];
' the register device gets 5 (shifted first, bits 0-2), the ID device 2
DRSCAN 38, $0000000000, CAPTURE DR[0..37];
DRSCAN 38, $0000000025;
DRSCAN 38, Z, CAPTURE DR[0..37];
LET BACK[0..5] = DR[0..5];
' the register now holds zeros; the ID follows its 6 bits
DRSCAN 38, Z, COMPARE 048D2AF340, 3FFFFFFFC0, OK;
DRSCAN 38, Z, COMPARE 048D2AF341, 3FFFFFFFC1, BAD;
PRINT IRCAP[0],IRCAP[1],IRCAP[2],IRCAP[3],IRCAP[4],IRCAP[5],IRCAP[6];
PRINT BACK[0],BACK[1],BACK[2],BACK[3],BACK[4],BACK[5];
PRINT DR[6],DR[7],DR[8],DR[9], " ", OK, BAD;
)",
                                  cable);
    ASSERT_EQ(run.result.status, PlayStatus::exited) << run.result.error;
    // IR capture: each device's register holds ...01, the TDO-end device comes out first.
    // The 6-bit register took 0x25 (bit 0 first: 1,0,1,0,0,1) and reads it back;
    // the ID 0x...CD comes out least significant bit first after the 6 register bits.
    EXPECT_EQ(run.output, "1001000\n101001\n1011 10\n");
}

TEST(Scans, PaddingSurroundsTheData) {
    // Three bypass devices; the middle one is addressed with one bypass bit on each side.
    SoftTapCable cable({registerDevice(2, 1, 4), registerDevice(2, 1, 4), registerDevice(2, 1, 4)});
    const jamtest::Run run = play(R"(
BOOLEAN OUT[4];
PADDING 2, 2, 1, 1;
IRSCAN 2, #01;
DRSCAN 4, #1011;
DRSCAN 4, 0, CAPTURE OUT[0..3];
PRINT OUT[0],OUT[1],OUT[2],OUT[3];
)",
                                  cable);
    ASSERT_EQ(run.result.status, PlayStatus::exited) << run.result.error;
    EXPECT_EQ(run.output, "1101\n");
    // Instruction 1 reached only the middle device; the others hold BYPASS (all ones).
    EXPECT_EQ(cable.devices()[0].instruction, 3u);
    EXPECT_EQ(cable.devices()[1].instruction, 1u);
    EXPECT_EQ(cable.devices()[2].instruction, 3u);
}

TEST(Scans, TdoIsSampledOnlyWhereTheProgramReadsIt) {
    SoftTapCable cable(bypassChain({8, 10}));
    const jamtest::Run run = play("IRSCAN 18, 03FFFF; DRSCAN 2, 0; WAIT IDLE, 100 CYCLES; DRSCAN 2, 0;", cable);
    EXPECT_EQ(run.result.status, PlayStatus::exited);
    EXPECT_EQ(cable.samples(), 0u);
    const jamtest::Run read =
        play("BOOLEAN B[2]; BOOLEAN R; DRSCAN 2, 0, CAPTURE B[0..1]; DRSCAN 2, 3, COMPARE 0, 3, R;", cable);
    EXPECT_EQ(read.result.status, PlayStatus::exited);
    EXPECT_EQ(cable.samples(), 4u);
    // Two pin writes per TCK cycle, nothing more besides the VPP line.
    EXPECT_LE(cable.pinWrites(), 2 * cable.risingEdges() + 8);
}

TEST(Scans, ErrorsInScanArguments) {
    const std::pair<const char*, const char*> cases[] = {
        {"DRSCAN 0, 0;", "invalid scan length 0"},
        {"DRSCAN 9, 00;", "literal holds 8 bits, fewer than 9"},
        {"BOOLEAN B[4]; DRSCAN 5, B;", "B holds 4 bits, fewer than 5"},
        {"BOOLEAN B[4]; DRSCAN 8, 00, CAPTURE B[0..3];", "B holds 4 bits, fewer than 8"},
        {"INTEGER V[4]; DRSCAN 4, V;", "'V' is not a BOOLEAN array"},
        {"BOOLEAN R; DRSCAN 4, 0, COMPARE 0, #1, R;", "fewer than 4"},
        {"WAIT 5 CYCLES;", "WAIT needs a stable state"},
        {"STATE DRSHIFT; WAIT 5 CYCLES;", "WAIT needs a stable state"},
        {"WAIT -1 USEC;", "negative WAIT value -1"},
        {"VMAP \"TRST\";", "the cable has no signal \"TRST\""},
        {"VECTOR 1, 0;", "VECTOR without VMAP"},
        {"PADDING 0, 0, -1, 0;", "negative PADDING value -1"},
    };
    for (const auto& [text, message] : cases) {
        const jamtest::Run run = play(text);
        EXPECT_EQ(run.result.status, PlayStatus::error) << text;
        EXPECT_NE(run.result.error.find(message), std::string::npos) << text << " -> " << run.result.error;
    }
}

TEST(Vpp, IsOffWheneverAProgramEnds) {
    // EXIT, the end of the text, a run-time error and a stop all leave VPP off.
    const char* endings[] = {
        "VMAP \"ZELVPP\"; VECTOR 1, 0; EXIT 3;", "VMAP \"ZELVPP\"; VECTOR 1, 0;",
        "VMAP \"zelvpp\"; VECTOR 1, 0; PRINT 1 / 0;",
        "VMAP \"ZELVPP\"; VECTOR 1, 0; VECTOR 0, 1;",  // dir bit 0: the signal is not driven
    };
    for (const char* text : endings) {
        SoftTapCable cable;
        play(text, cable);
        EXPECT_EQ(cable.vppHistory(), (std::vector<bool>{true, false})) << text;
    }
}

TEST(Stop, EndsTheRunWithVppOffAndTheTapReset) {
    SoftTapCable cable(bypassChain({4}));
    int polls = 0;
    const jamtest::Run run = play("VMAP \"ZELVPP\"; VECTOR 1, 0; STATE DRPAUSE; LOOP: GOTO LOOP;", cable, {},
                                  [&polls] { return ++polls == 5; });
    EXPECT_EQ(run.result.status, PlayStatus::stopped);
    EXPECT_FALSE(cable.vppApplied());
    EXPECT_EQ(cable.state(), 0);  // Test-Logic-Reset
}

TEST(Stop, LongWaitsPollTheStopRequest) {
    SoftTapCable cable;
    const jamtest::Run run = play("WAIT IDLE, 2000000000 CYCLES;", cable, {}, [] { return true; });
    EXPECT_EQ(run.result.status, PlayStatus::stopped);
    EXPECT_LT(cable.risingEdges(), 10000u);
}

TEST(Stop, IsSeenInsideLongWaitsAndScansAndAfterTheLastStatement) {
    const struct {
        const char* text;
        std::uint64_t maxWaited;  // microseconds
        std::uint64_t maxEdges;
    } cases[] = {
        {"VMAP \"ZELVPP\"; VECTOR 1, 0; WAIT 120000000 USEC;", 100000, 100},
        {"VMAP \"ZELVPP\"; VECTOR 1, 0; BOOLEAN A[1000000]; DRSCAN 1000000, A;", 0, 20000},
        {"VMAP \"ZELVPP\"; VECTOR 1, 0; BOOLEAN A[1000000]; DRSCAN 1000000, A, CAPTURE A;", 0, 20000},
        {"VMAP \"ZELVPP\"; VECTOR 1, 0; PRINT \"last\";", 0, 100},
    };
    for (const auto& c : cases) {
        SoftTapCable cable(bypassChain({4}));
        const jamtest::Run run = play(c.text, cable, {}, [] { return true; });
        EXPECT_EQ(run.result.status, PlayStatus::stopped) << c.text;
        EXPECT_LE(cable.waitedMicroseconds(), c.maxWaited) << c.text;
        EXPECT_LE(cable.risingEdges(), c.maxEdges) << c.text;
        EXPECT_EQ(cable.vppHistory(), (std::vector<bool>{true, false})) << c.text;
        EXPECT_EQ(cable.state(), 0) << c.text;
    }
}

TEST(Waits, ALongWaitReachesTheCableSliceBySliceAndAShortOneWhole) {
    // A cable that records each wait and flush in order.
    class Recorder : public SoftTapCable {
    public:
        bool waitMicroseconds(std::uint64_t us) override {
            m_log += "w" + std::to_string(us) + " ";
            return SoftTapCable::waitMicroseconds(us);
        }
        bool flush() override {
            m_log += "f ";
            return SoftTapCable::flush();
        }
        std::string m_log;
    };
    Recorder cable;
    int polls = 0;
    const jamtest::Run run = play("WAIT 20000 USEC; WAIT 50000 USEC;", cable, {}, [&polls] { return ++polls > 100; });
    EXPECT_EQ(run.result.status, PlayStatus::exited) << run.result.error;
    EXPECT_EQ(cable.m_log, "w20000 w20000 f w20000 f w10000 f f ");
}

TEST(Vpp, AFailureToSwitchItOffFailsTheProgram) {
    // The line sticks once applied: every later switch-off fails.
    class StuckVpp : public SoftTapCable {
    public:
        bool setVpp(bool applied) override { return (applied || !vppApplied()) && SoftTapCable::setVpp(applied); }
        std::string lastError() const override { return "VPP stuck"; }
    };
    StuckVpp cable;
    const jamtest::Run run = play("VMAP \"ZELVPP\";\nVECTOR 1, 0;\nEXIT 0;", cable);
    EXPECT_EQ(run.result.status, PlayStatus::error);
    EXPECT_EQ(run.result.exitCode, jamplayer::kExitError);
    EXPECT_EQ(run.result.errorLine, 3);
    EXPECT_EQ(run.result.error, "the programming voltage could not be switched off: VPP stuck");
}

TEST(CableFailure, EndsTheProgramAsAnError) {
    SoftTapCable cable(bypassChain({4}));
    cable.failAfterWrites(20);
    const jamtest::Run run = play("INTEGER I;\nIRSCAN 4, 0F;\nDRSCAN 1, 0;", cable);
    EXPECT_EQ(run.result.status, PlayStatus::error);
    EXPECT_EQ(run.result.errorLine, 2);
    EXPECT_EQ(run.result.error, "cable failure: simulated cable failure");
}

TEST(Waits, GoToTheCableInMicroseconds) {
    SoftTapCable cable;
    const jamtest::Run run =
        play("INTEGER T = 150; WAIT 20000 USEC; WAIT T USEC; WAIT IDLE, 2 CYCLES, 30 USEC;", cable);
    EXPECT_EQ(run.result.status, PlayStatus::exited) << run.result.error;
    EXPECT_EQ(cable.waitedMicroseconds(), 20180u);
}

}  // namespace
