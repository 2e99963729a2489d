// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>

#include "boardsim/boardsim.h"
#include "boardsim_test_support.h"

namespace boardsim {
namespace {

using testing::Jtag;
using testing::TempDir;

std::unique_ptr<Board> boardOf(const std::string& text, const std::filesystem::path& file = "/nowhere/b.txt",
                               std::span<const DeviceModel> models = builtinModels()) {
    BoardLayout layout;
    std::string error;
    EXPECT_TRUE(parseBoardText(text, layout, error, models)) << error;
    auto board = Board::create(layout, file, error, models);
    EXPECT_TRUE(board) << error;
    return board;
}

// The driver's cable check: 0 = twelve-volt cable, 1 = five-volt cable, -1 = none found.
int checkCable(Board& board) {
    board.writeData(0x80);
    if ((board.readStatus() & 0x08) != 0) {
        board.writeData(0x00);
        if ((board.readStatus() & 0x08) == 0) return 0;
    }
    board.writeData(0x10);
    const bool clear = (board.readStatus() & 0x80) == 0;
    board.writeData(0xEF);
    const bool set = (board.readStatus() & 0x80) != 0;
    return clear && set ? 1 : -1;
}

TEST(Board, CableCheckAndPowerLineSeeEachBoard) {
    struct Case {
        const char* text;
        int cable;
        bool boardSeen;
    };
    const Case cases[] = {
        {"cable zel\n", 0, true},     {"cable zel\npower off\n", 0, false},
        {"cable zelnova\n", 1, true}, {"cable zelnova\npower off\n", 1, false},
        {"cable none\n", -1, true},  // undriven lines float high, the check fails first
    };
    for (const Case& c : cases) {
        auto board = boardOf(std::string(c.text) + "device bypass 4\n");
        EXPECT_EQ(checkCable(*board), c.cable) << c.text;
        EXPECT_EQ((board->readStatus() & 0x20) != 0, c.boardSeen) << c.text;
    }
    auto none = boardOf("cable none\n");
    for (const std::uint8_t value : {0x00, 0xFF, 0x10, 0x80}) {
        none->writeData(value);
        EXPECT_EQ(none->readStatus(), 0x7F);
    }
}

TEST(Board, TapFollowsTmsOnRisingEdges) {
    struct Case {
        const char* tms;
        TapState state;
    };
    const Case cases[] = {
        {"", TapState::testLogicReset},       {"0", TapState::runTestIdle},     {"01", TapState::selectDrScan},
        {"010", TapState::captureDr},         {"0100", TapState::shiftDr},      {"01000", TapState::shiftDr},
        {"010001", TapState::exit1Dr},        {"0100010", TapState::pauseDr},   {"01000101", TapState::exit2Dr},
        {"010001010", TapState::shiftDr},     {"0100011", TapState::updateDr},  {"01000110", TapState::runTestIdle},
        {"01000111", TapState::selectDrScan}, {"011", TapState::selectIrScan},  {"0111", TapState::testLogicReset},
        {"0110", TapState::captureIr},        {"01100", TapState::shiftIr},     {"011011", TapState::updateIr},
        {"0110101", TapState::exit2Ir},       {"01101011", TapState::updateIr}, {"011010100", TapState::shiftIr},
    };
    for (const Case& c : cases) {
        auto board = boardOf("device bypass 4\ndevice bypass 8\n");
        Jtag jtag(*board);
        for (const char* p = c.tms; *p != '\0'; ++p) jtag.pulse(*p == '1');
        EXPECT_EQ(board->tapState(), c.state) << c.tms << ": " << tapStateName(board->tapState());
        // Five TMS-high clocks reach Test-Logic-Reset from anywhere.
        jtag.reset();
        EXPECT_EQ(board->tapState(), TapState::testLogicReset) << c.tms;
    }
    // TCK held, or TMS/TDI moving without TCK, changes nothing.
    auto board = boardOf("device bypass 4\n");
    board->writeData(0x04);
    board->writeData(0x00);
    board->writeData(0x06);
    EXPECT_EQ(board->tapState(), TapState::testLogicReset);
    EXPECT_EQ(board->counters().tckCycles, 0U);
}

// Walks the TAPs of a chain of bypass devices: IR capture patterns, BYPASS, and a count of the
// devices by the bypass bits between TDI and TDO.
TEST(Board, JtagWalkCountsTheBypassDevices) {
    struct Case {
        const char* text;
        unsigned devices;
        unsigned irTotal;
        std::uint64_t irCaptured;  // bits out of TDO, first bit in bit 0
    };
    const Case cases[] = {
        {"device bypass 1\n", 1, 1, 0x1},
        {"device bypass 4\ndevice bypass 8\n", 2, 12, 0x101},  // Device[2] (8 bits) leaves first
        {"device bypass 8\ndevice bypass 4\n", 2, 12, 0x011},
        {"device bypass 2\ndevice bypass 3\ndevice bypass 10\ndevice bypass 5\n", 4, 20,
         0x1 | (0x1 << 5) | (0x1 << 15) | (0x1 << 18)},
        {"device bypass 64\n", 1, 64, 0x1},
    };
    for (const Case& c : cases) {
        auto board = boardOf(c.text);
        Jtag jtag(*board);
        jtag.reset();
        jtag.toShiftIr();
        EXPECT_EQ(jtag.shift(c.irTotal, ~std::uint64_t{0}, false), c.irCaptured) << c.text;
        // The ones shifted in come out after the whole chain's instruction length.
        const std::uint64_t all = c.irTotal == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << c.irTotal) - 1;
        EXPECT_EQ(jtag.shift(c.irTotal, all), all) << c.text;
        jtag.updateToIdle();

        jtag.toShiftDr();
        // Flush the bypass bits with zeros, then count the clocks a one takes to come through.
        jtag.shift(16, 0, false);
        unsigned seen = 0;
        bool tdo = jtag.pulse(false, true);
        while (!tdo && seen < 300) {
            ++seen;
            tdo = jtag.pulse(false, true);
        }
        EXPECT_EQ(seen, c.devices) << c.text;
    }
}

TEST(Board, LongInstructionRegistersShiftThrough) {
    // IR lengths 100, 3 and 70 from TDI to TDO: 173 bits.
    auto board = boardOf("device bypass 100\ndevice bypass 3\ndevice bypass 70\n");
    Jtag jtag(*board);
    jtag.reset();
    jtag.toShiftIr();
    std::vector<bool> captured;
    for (int i = 0; i < 173; ++i) captured.push_back(jtag.pulse(false, (i * 7) % 3 == 0));
    std::vector<bool> expected(173, false);
    expected[0] = expected[70] = expected[73] = true;  // each register's capture ends in 01
    EXPECT_EQ(captured, expected);
    std::vector<bool> back;
    for (int i = 0; i < 173; ++i) back.push_back(jtag.pulse(i == 172, false));
    for (int i = 0; i < 173; ++i) EXPECT_EQ(back[i], (i * 7) % 3 == 0) << "bit " << i;
    jtag.updateToIdle();
    jtag.toShiftDr();
    jtag.shift(8, 0, false);
    unsigned seen = 0;
    while (!jtag.pulse(false, true) && seen < 10) ++seen;
    EXPECT_EQ(seen, 3U);
}

TEST(Board, TdoChangesOnTheFallingEdgeAndIdlesHigh) {
    auto board = boardOf("device bypass 4\n");
    Jtag jtag(*board);
    EXPECT_NE(board->readStatus() & 0x40, 0) << "TLR: TDO undriven";
    jtag.toShiftDr();
    EXPECT_EQ(board->readStatus() & 0x40, 0) << "Shift-DR presents the captured bypass 0";
    board->writeData(0x08 | 0x02);         // TDI = 1, TCK low
    board->writeData(0x08 | 0x02 | 0x01);  // rising edge shifts the 1 in
    EXPECT_EQ(board->readStatus() & 0x40, 0) << "TDO holds until the falling edge";
    board->writeData(0x08 | 0x02);
    EXPECT_NE(board->readStatus() & 0x40, 0);

    auto wire = boardOf("cable zel\n");
    wire->writeData(0x02);
    EXPECT_NE(wire->readStatus() & 0x40, 0) << "an empty chain is a wire";
    wire->writeData(0x00);
    EXPECT_EQ(wire->readStatus() & 0x40, 0);
}

TEST(Board, DeadBoardIgnoresTheClockUntilPowerOn) {
    auto board = boardOf("power off\ndevice bypass 4\n");
    Jtag jtag(*board);
    jtag.pulse(false);
    EXPECT_EQ(board->tapState(), TapState::testLogicReset);
    EXPECT_EQ(board->readStatus() & 0x60, 0);
    board->setPower(true);
    jtag.toShiftDr();
    EXPECT_EQ(board->tapState(), TapState::shiftDr);
    board->setPower(false);
    board->setPower(true);
    EXPECT_EQ(board->tapState(), TapState::testLogicReset) << "power-on resets the TAPs";
    jtag.toShiftDr();
    board->resetTaps();
    EXPECT_EQ(board->tapState(), TapState::testLogicReset);
}

// A test model with real instruction decoding: IDCODE (the reset instruction), a STORE
// register whose updates append to the device's persistent memory, and BYPASS.
class ProbeDevice final : public TapDevice {
public:
    static constexpr std::uint64_t kIdcode = 0x01;
    static constexpr std::uint64_t kStore = 0x02;
    static constexpr std::uint32_t kId = 0x1234ABCD;

    unsigned irLength() const override { return 6; }
    std::uint64_t irCapture() const override { return 0xFFC5; }  // bits above the IR length are dropped
    void resetTap() override { m_instruction = kIdcode; }
    void updateIr(std::uint64_t instruction) override { m_instruction = instruction; }
    void captureDr() override {
        if (m_instruction == kIdcode) {
            m_dr = ShiftRegister(32);
            m_dr.load(kId);
        } else if (m_instruction == kStore) {
            m_dr = ShiftRegister(8);
        } else {
            m_dr = ShiftRegister(1);
        }
    }
    bool shiftDr(bool tdi) override { return m_dr.shift(tdi); }
    bool drOut() const override { return m_dr.out(); }
    void updateDr() override {
        if (m_instruction == kStore) m_memory.push_back(static_cast<std::uint8_t>(m_dr.low64()));
    }
    void runTestIdle(const IdlePeriod& period) override { periods.push_back(period); }
    bool keepsState() const override { return true; }
    void resetState() override { m_memory = {0xEE}; }
    bool loadState(std::span<const std::uint8_t> image, std::string& error) override {
        if (image.size() > 16) {
            error = "probe image too long";
            return false;
        }
        m_memory.assign(image.begin(), image.end());
        return true;
    }
    std::vector<std::uint8_t> saveState() const override { return m_memory; }

    std::vector<IdlePeriod> periods;

private:
    std::uint64_t m_instruction = kIdcode;
    ShiftRegister m_dr{1};
    std::vector<std::uint8_t> m_memory;
};

std::unique_ptr<TapDevice> createProbe(const DeviceLine&, std::string&) {
    return std::make_unique<ProbeDevice>();
}

const DeviceModel kTestModels[] = {
    builtinModels()[0],
    {.name = "probe", .argument = DeviceArgument::part, .parts = {}, .options = optionState, .create = &createProbe},
};

class ProbeBoard : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.write("b.txt", "device bypass 3\ndevice probe P1\n");
        std::string error;
        board = Board::open(file, error, kTestModels);
        ASSERT_TRUE(board) << error;
        probe = dynamic_cast<ProbeDevice*>(&board->device(1));
        ASSERT_NE(probe, nullptr);
    }
    // Loads `instruction` into the probe (the bypass device gets BYPASS) and ends in Run-Test/Idle.
    void loadInstruction(Jtag& jtag, std::uint64_t instruction) {
        jtag.toShiftIr();
        jtag.shift(9, instruction | (0x7 << 6));  // Device[1] sits at TDI: its bits go in last
        jtag.updateToIdle();
    }

    TempDir dir;
    std::filesystem::path file;
    std::unique_ptr<Board> board;
    ProbeDevice* probe = nullptr;
};

TEST_F(ProbeBoard, InstructionsSelectTheirDataRegisters) {
    std::string error;
    ASSERT_TRUE(board->attach(error)) << error;
    Jtag jtag(*board);
    jtag.reset();
    jtag.toShiftIr();
    EXPECT_EQ(jtag.shift(9, 0x1FF), 0x05U | (0x1U << 6)) << "each device's own capture value";
    jtag.updateToIdle();
    jtag.reset();
    jtag.toShiftDr();
    // Reset selects IDCODE in the probe; the bypass bit of Device[1] follows it.
    EXPECT_EQ(jtag.shift(33, 0), std::uint64_t{ProbeDevice::kId}) << std::hex;
    jtag.updateToIdle();

    loadInstruction(jtag, ProbeDevice::kStore);
    for (const std::uint8_t byte : {0x5A, 0xC3}) {
        jtag.pulse(true);
        jtag.pulse(false);
        jtag.pulse(false);
        jtag.shift(9, byte);  // the first 8 bits travel on into the probe; the last stays in the bypass bit
        jtag.updateToIdle();
    }
    ASSERT_TRUE(board->detach(error)) << error;
    EXPECT_EQ(TempDir::read(file.string() + ".2.state"), std::string("\xEE\x5A\xC3", 3))
        << "fresh state, then the two stored bytes; saved at detach";
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".1.state")) << "bypass devices keep no state";
}

TEST_F(ProbeBoard, StatesLoadAtAttachAndBadImagesFailIt) {
    dir.write("b.txt.2.state", "ab");
    std::string error;
    ASSERT_TRUE(board->attach(error)) << error;
    EXPECT_EQ(probe->saveState(), (std::vector<std::uint8_t>{'a', 'b'}));
    ASSERT_TRUE(board->detach(error));

    dir.write("b.txt.2.state", std::string(17, 'x'));
    EXPECT_FALSE(board->attach(error));
    EXPECT_EQ(error, file.string() + ".2.state: probe image too long");
    EXPECT_FALSE(board->attached());
    EXPECT_EQ(TempDir::read(file.string() + ".2.state"), std::string(17, 'x')) << "the bad image is kept";
}

TEST_F(ProbeBoard, OneHolderAtATime) {
    std::string error;
    ASSERT_TRUE(board->attach(error));
    auto second = Board::open(file, error, kTestModels);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->attach(error));
    EXPECT_EQ(error, file.string() + ": the board is in use by another program");
    EXPECT_FALSE(board->attach(error)) << "attach is not nested";
    ASSERT_TRUE(board->detach(error));
    EXPECT_TRUE(second->attach(error)) << error;
}

TEST_F(ProbeBoard, RunTestIdleTimeReachesTheDevicesWithTheVppLevel) {
    Jtag jtag(*board, 0x00);  // VPP applied
    jtag.reset();
    jtag.pulse(false);  // Run-Test/Idle
    board->elapse(600);
    jtag.pulse(false);
    EXPECT_TRUE(probe->periods.empty()) << "delivered only when the period ends";
    board->writeData(0x08);  // VPP off ends the period
    ASSERT_EQ(probe->periods.size(), 1U);
    EXPECT_TRUE(probe->periods[0].vppApplied);
    EXPECT_GE(probe->periods[0].microseconds, 600U);
    EXPECT_LT(probe->periods[0].microseconds, 620U);
    EXPECT_EQ(probe->periods[0].tckCycles, 1U);

    jtag.setRest(0x08);
    board->elapse(1000);
    jtag.pulse(true);  // leaves Run-Test/Idle
    ASSERT_EQ(probe->periods.size(), 2U);
    EXPECT_FALSE(probe->periods[1].vppApplied);
    EXPECT_GE(probe->periods[1].microseconds, 1000U);
    EXPECT_EQ(probe->periods[1].tckCycles, 1U);
    board->elapse(5000);  // waits outside Run-Test/Idle are no idle time
    jtag.pulse(false);
    jtag.pulse(true);
    jtag.pulse(true);  // Capture-DR, Exit1-DR, Update-DR
    EXPECT_EQ(probe->periods.size(), 2U);
}

// Pause-DR and Pause-IR deliver their time as Run-Test/Idle does, with the state and, in Pause-IR,
// each device's code not yet updated. Shift-DR and Test-Logic-Reset deliver nothing.
TEST_F(ProbeBoard, PauseStatesDeliverTheirTimeWithTheStateAndTheShiftedCode) {
    Jtag jtag(*board, 0x00);  // VPP applied
    jtag.reset();
    board->elapse(7000);  // in Test-Logic-Reset
    jtag.toShiftIr();     // Run-Test/Idle for one clock on the way
    ASSERT_EQ(probe->periods.size(), 1U);
    EXPECT_EQ(probe->periods[0].state, TapState::runTestIdle);
    EXPECT_LT(probe->periods[0].microseconds, 100U) << "no time from Test-Logic-Reset";
    probe->periods.clear();

    jtag.shift(9, 0x2A | (0x7 << 6));  // ends in Exit1-IR
    jtag.pulse(false);                 // Pause-IR
    board->elapse(3000);
    board->writeData(0x08);  // VPP off: the stay goes on, its period is cut
    jtag.setRest(0x08);
    board->elapse(1000);
    jtag.pulse(true);  // Exit2-IR
    ASSERT_EQ(probe->periods.size(), 2U);
    for (const IdlePeriod& p : probe->periods) {
        EXPECT_EQ(p.state, TapState::pauseIr);
        EXPECT_EQ(p.shiftedInstruction, 0x2AU) << "the code shifted in, before Update-IR";
    }
    EXPECT_TRUE(probe->periods[0].vppApplied);
    EXPECT_TRUE(probe->periods[0].stays);
    EXPECT_GE(probe->periods[0].microseconds, 3000U);
    EXPECT_FALSE(probe->periods[1].vppApplied);
    EXPECT_FALSE(probe->periods[1].stays) << "the TAP left Pause-IR";
    EXPECT_GE(probe->periods[1].microseconds, 1000U);
    EXPECT_LT(probe->periods[1].microseconds, 1020U);
    EXPECT_EQ(probe->periods[1].tckCycles, 1U);
    probe->periods.clear();

    jtag.pulse(true);   // Update-IR
    jtag.pulse(true);   // Select-DR-Scan
    jtag.pulse(false);  // Capture-DR
    jtag.pulse(false);  // Shift-DR
    board->elapse(5000);
    jtag.pulse(true);   // Exit1-DR
    jtag.pulse(false);  // Pause-DR
    jtag.pulse(false);
    board->elapse(2000);
    board->resetTaps();  // a TAP reset ends the period there too
    ASSERT_EQ(probe->periods.size(), 1U) << "nothing from Shift-DR or Update-IR";
    EXPECT_EQ(probe->periods[0].state, TapState::pauseDr);
    EXPECT_EQ(probe->periods[0].shiftedInstruction, 0U);
    EXPECT_FALSE(probe->periods[0].stays);
    EXPECT_GE(probe->periods[0].microseconds, 2000U);
    EXPECT_LT(probe->periods[0].microseconds, 2020U) << "the Shift-DR wait is not in it";
    EXPECT_EQ(probe->periods[0].tckCycles, 1U) << "the clock that stayed in Pause-DR";
}

// `vpp external`: the fixture supplies VPP whenever the board is powered, so a program that never
// drives the cable's VPP line programs the device; on the cable's VPP the same pulse does nothing.
TEST(Board, AnExternalVppProgramsWithoutTheCablesLine) {
    for (const bool external : {false, true}) {
        BoardLayout layout;
        std::string error;
        const std::string text = std::string(external ? "vpp external\n" : "") + "device vexar VXR1400K\n";
        ASSERT_TRUE(parseBoardText(text, layout, error)) << error;
        EXPECT_EQ(layout.vppExternal, external);
        BoardLayout again;
        ASSERT_TRUE(parseBoardText(formatBoardText(layout), again, error));
        EXPECT_EQ(again, layout) << formatBoardText(layout);
        auto board = Board::create(layout, "/nowhere/b.txt", error);
        ASSERT_TRUE(board) << error;
        auto& vexar = board->device(0);
        vexar.resetState();
        Jtag jtag(*board, 0x08);  // the cable's VPP stays off
        jtag.reset();
        jtag.toShiftIr();
        jtag.shift(4, 5);  // load program
        jtag.updateToIdle();
        jtag.toShiftDr();
        jtag.shift(22, 0xFF);  // data 0xFF at address 0
        jtag.updateToIdle();
        jtag.toShiftIr();
        jtag.shift(4, 10);  // program pulse
        jtag.updateToIdle();
        board->elapse(1000);
        jtag.pulse(true);
        EXPECT_EQ(board->vppApplied(), external);
        EXPECT_EQ(vexar.saveState()[0], external ? 0xFF : 0x00) << text;
    }
    BoardLayout layout;
    std::string error;
    EXPECT_FALSE(parseBoardText("vpp usb\n", layout, error));
    EXPECT_EQ(error, "line 1: vpp must be cable or external, not 'usb'");
    EXPECT_FALSE(parseBoardText("vpp external\nvpp cable\n", layout, error));
    EXPECT_EQ(error, "line 2: 'vpp' is given twice");
}

TEST(Board, CountersAndTheStatsLine) {
    TempDir dir;
    const auto file = dir.write("b.txt", "device bypass 4\n");
    const auto stats = dir.path() / "stats.jsonl";
    std::string error;
    auto board = Board::open(file, error);
    ASSERT_TRUE(board) << error;
    ::setenv("ZEL_SIM_STATS", stats.c_str(), 1);
    for (int session = 0; session < 2; ++session) {
        ASSERT_TRUE(board->attach(error)) << error;
        Jtag jtag(*board);
        jtag.pulse(true);  // 3 writes, 1 read, 1 TCK cycle
        board->elapse(70000);
        board->countRequest(true);
        board->countRequest(false);
        const BoardCounters& c = board->counters();
        EXPECT_EQ(c.portWrites, 3U);
        EXPECT_EQ(c.portReads, 1U);
        EXPECT_EQ(c.tckCycles, 1U);
        EXPECT_EQ(c.driverRequests, 2U);
        EXPECT_EQ(c.plays, 1U);
        EXPECT_EQ(c.waitMicroseconds, 70000U);
        EXPECT_EQ(c.modeledMicroseconds, 70004U);
        ASSERT_TRUE(board->detach(error)) << error;
    }
    ::unsetenv("ZEL_SIM_STATS");
    EXPECT_EQ(board->clockMicroseconds(), 140008U) << "the clock runs on across sessions";
    const std::string line = "{\"board\":\"" + file.string() +
                             "\",\"port_reads\":1,\"port_writes\":3,\"driver_requests\":2,\"plays\":1,"
                             "\"tck_cycles\":1,\"wait_us\":70000,\"modeled_us\":70004}\n";
    EXPECT_EQ(TempDir::read(stats), line + line);
    EXPECT_EQ(formatStatsLine("a\"b\\c\n", {}).rfind("{\"board\":\"a\\\"b\\\\c\\u000a\",", 0), 0U);
}

TEST(Board, AModelWithoutAFactoryFailsTheOpen) {
    // A model table entry without a factory stands for a model that is not built in yet.
    TempDir dir;
    const auto file = dir.write("b.txt", "cable zel\ndevice bypass 4\ndevice vexar VXR1400K id=0x42\n");
    std::vector<DeviceModel> models(builtinModels().begin(), builtinModels().end());
    for (auto& model : models) {
        if (model.name == "vexar") model.create = nullptr;
    }
    std::string error;
    EXPECT_FALSE(Board::open(file, error, models));
    EXPECT_EQ(error, file.string() + ":3: device 2: the vexar device model is not available yet");
}

TEST(BoardPort, ActsAsAPortBackend) {
    TempDir dir;
    const auto file = dir.write("b.txt", "cable zelnova\ndevice bypass 4\n");
    std::string error;
    auto port = openBoardPort(file.string(), error);
    ASSERT_TRUE(port) << error;
    EXPECT_EQ(port->sourceName(), "sim:" + file.string());
    EXPECT_EQ(port->baseAddress(), 0x378U);
    EXPECT_TRUE(port->virtualClock());
    ASSERT_TRUE(port->claim()) << port->lastError();
    auto other = openBoardPort(file.string(), error);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->claim());
    EXPECT_EQ(other->lastError(),
              "sim:" + file.string() + ": " + file.string() + ": the board is in use by another program");

    std::uint8_t value = 0;
    ASSERT_TRUE(port->write(0, 0xEF));
    ASSERT_TRUE(port->read(1, value));
    EXPECT_EQ(value & 0xA0, 0xA0) << "BUSY looped from data bit 4, powered";
    ASSERT_TRUE(port->read(0, value));
    EXPECT_EQ(value, 0xEF);
    ASSERT_TRUE(port->write(2, 0x04));
    ASSERT_TRUE(port->read(2, value));
    EXPECT_EQ(value, 0x04);
    EXPECT_TRUE(port->write(1, 0x00)) << "a write to the status register changes nothing";
    EXPECT_FALSE(port->read(3, value));
    EXPECT_EQ(value, 0xFF);
    EXPECT_FALSE(port->write(7, 0));
    const std::uint64_t before = port->clockMicroseconds();
    port->elapse(1000000);
    EXPECT_EQ(port->clockMicroseconds(), before + 1000000);
    port->release();
    EXPECT_TRUE(other->claim()) << other->lastError();
    other->release();
}

}  // namespace
}  // namespace boardsim
