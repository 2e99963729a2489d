// SPDX-License-Identifier: Apache-2.0
// The Norrin device model driven scan by scan through the board.
#include <gtest/gtest.h>

#include "norrin_bench.h"

namespace boardsim {
namespace {

using testing::Bits;
using testing::bitsOf;
using testing::NorrinBench;
using testing::textOf;

using N = NorrinDevice;

// A row pattern of DATALENGTH cells with a few programmed (0) cells at the given bits.
Bits rowWithZeros(unsigned length, std::initializer_list<unsigned> zeros) {
    Bits bits(length, true);
    for (unsigned z : zeros) bits[z] = false;
    return bits;
}

TEST(NorrinDevice, TapRegistersAndInstructionCodes) {
    NorrinBench bench;
    EXPECT_EQ(bench.ir(N::kBypass), 0b0000000001U) << "Capture-IR loads ...01";
    // Test-Logic-Reset selects DEVICEID.
    bench.jtag->reset();
    bench.jtag->pulse(false);
    EXPECT_EQ(bench.dr(32, 0), 0x0101016BU);
    EXPECT_EQ(bench.dr(32, 0), 0x0101016BU) << "DEVICEID captures the ID at every Capture-DR";

    const struct {
        unsigned code;
        unsigned length;  // bits before the first shifted-in bit comes out
    } registers[] = {
        {N::kBypass, 1},        {N::kBulkErase, 1}, {N::kBulkProgram, 1}, {0b1010101010, 1},    {N::kZelEnable, 1},
        {N::kVerifyVoltage, 4}, {N::kTrim, 15},     {N::kPgmShftAr, 14},  {N::kVrfyShftDr, 48}, {N::kDeviceId, 32},
    };
    for (const auto& r : registers) {
        bench.ir(r.code);
        // A single 1 after zeros: it leaves TDO after exactly `length` bits.
        const std::uint64_t out = bench.dr(r.length + 1 + 8, std::uint64_t{1});
        EXPECT_EQ((out >> r.length) & 1U, 1U) << "instruction " << r.code;
    }
    bench.ir(N::kBypass);
    EXPECT_EQ(bench.dr(2, 0b11), 0b10U) << "BYPASS captures 0";
}

TEST(NorrinDevice, IdOptionReplacesTheIdCode) {
    NorrinBench bench("norrin NRN1070VP400-FBGA id=0x1234");
    bench.ir(N::kDeviceId);
    EXPECT_EQ(bench.dr(32, 0), 0x1234U);
    NorrinBench big("norrin nrn1070vp400");
    big.ir(N::kDeviceId);
    EXPECT_EQ(big.dr(32, 0), 0x0107016BU) << "names are matched without case";
}

TEST(NorrinDevice, SettingRegistersAndTestLogicReset) {
    NorrinBench bench;
    bench.ir(N::kTrim);
    EXPECT_EQ(bench.dr(15, 0x1234), 0x5AU) << "power-up trim: the factory code";
    EXPECT_EQ(bench.dr(15, 0), 0x1234U);
    bench.margin(0b1110);
    EXPECT_EQ(bench.dr(4, 0b1110), 0b1110U);
    bench.enable(true);
    EXPECT_TRUE(bench.norrin->ispMode());
    bench.ir(N::kZelEnable);
    EXPECT_EQ(bench.dr(1, 1), 1U) << "ZELENABLE captures the ISP state";

    bench.jtag->reset();
    EXPECT_FALSE(bench.norrin->ispMode());
    EXPECT_EQ(bench.norrin->verifyVoltage(), 0U);
    EXPECT_EQ(bench.norrin->instruction(), N::kDeviceId);
    EXPECT_EQ(bench.norrin->trimValue(), 0U) << "Test-Logic-Reset keeps TRIM";
}

TEST(NorrinDevice, AddressSelectionFoldsTheLowRowsIntoTheCrossedRows) {
    NorrinBench bench;  // NRN1010: PALADDRLOCS 2, DATAXOVERPOINT 7
    const unsigned n = bench.die().dataLength;
    bench.norrin->setCell(11, 20, false);
    bench.norrin->setCell(11, 3, false);  // hidden under the fold
    bench.norrin->setCell(1, 3, false);
    bench.norrin->setCell(1, 9, false);  // above the crossover: row 1 does not supply it
    bench.norrin->setCell(9, 5, false);

    const struct {
        std::initializer_list<unsigned> rows;
        Bits expected;
        const char* what;
    } cases[] = {
        {{11}, rowWithZeros(n, {3, 20}), "one set bit: that row"},
        {{11, 1}, rowWithZeros(n, {3, 20}), "bits 0..7 from row 1, the rest from row 11"},
        {{11, 9}, rowWithZeros(n, {3, 20}), "a second bit above PALADDRLOCS is ignored"},
        {{11, 9, 1}, rowWithZeros(n, {3, 20}), "only the second set bit counts"},
        {{9}, rowWithZeros(n, {5}), "a plain row"},
        {{}, Bits(n, true), "nothing selected reads all ones"},
    };
    for (const auto& c : cases) {
        bench.address(c.rows);
        EXPECT_EQ(textOf(bench.read()), textOf(c.expected)) << c.what;
    }
    bench.norrin->setCell(11, 3, true);
    bench.address({11, 1});
    EXPECT_EQ(textOf(bench.read()), textOf(rowWithZeros(n, {3, 20})));
    bench.address({10, 0});
    EXPECT_EQ(textOf(bench.read()), textOf(Bits(n, true))) << "row 0 is erased";

    // One more 0 shifted in moves the selection (both bits) one row down.
    bench.address({12, 2});
    bench.dr(1, 0);
    EXPECT_EQ(textOf(bench.read()), textOf(rowWithZeros(n, {3, 20}))) << "11 with 1";
}

TEST(NorrinDevice, RowProgramNeedsIspVppAndTheFullPulse) {
    NorrinBench bench;
    const unsigned n = bench.die().dataLength;
    const unsigned width = bench.die().programPulse * 100;  // 1000 us
    const Bits data = rowWithZeros(n, {0, 30, 47});

    bench.program({5}, data);
    EXPECT_EQ(textOf(bench.readRow(5)), textOf(Bits(n, true))) << "not in ISP mode";
    bench.enable(true);
    bench.setVpp(false);
    bench.program({5}, data);
    EXPECT_EQ(textOf(bench.readRow(5)), textOf(Bits(n, true))) << "no VPP";
    bench.setVpp(true);
    bench.program({5}, data, width - 10);
    EXPECT_EQ(textOf(bench.readRow(5)), textOf(Bits(n, true))) << "short pulse";
    // A new instruction ends the pulse: the address shift must come right before the wait.
    bench.ir(N::kVrfyShftDr);
    bench.dr(data);
    bench.address({5});
    bench.ir(N::kPgmShftAr);
    bench.wait(width * 2);
    EXPECT_EQ(textOf(bench.readRow(5)), textOf(Bits(n, true))) << "pulse after a new instruction";
    bench.program({5}, data, width);
    EXPECT_EQ(textOf(bench.readRow(5)), textOf(data));
    // A 1 leaves its cell; programming only ever clears cells.
    bench.program({5}, rowWithZeros(n, {1}));
    EXPECT_EQ(textOf(bench.readRow(5)), textOf(rowWithZeros(n, {0, 1, 30, 47})));

    // Folded: data bits 0..7 go to row 0, the rest to row 10.
    bench.program({10, 0}, rowWithZeros(n, {2, 7, 8, 40}));
    EXPECT_EQ(textOf(bench.readRow(0)), textOf(rowWithZeros(n, {2, 7})));
    EXPECT_EQ(textOf(bench.readRow(10)), textOf(rowWithZeros(n, {8, 40})));
}

TEST(NorrinDevice, OnlyTimeUnderVppCountsTowardsThePulse) {
    const struct {
        std::uint64_t before, without, after;
        bool programs;
    } cases[] = {
        {600, 5000, 500, true},   // 1100 us under VPP in two parts
        {400, 5000, 500, false},  // 900 us under VPP, 5900 us in all
    };
    for (const auto& c : cases) {
        NorrinBench bench;
        const unsigned n = bench.die().dataLength;
        bench.enable(true);
        bench.ir(N::kVrfyShftDr);
        bench.dr(rowWithZeros(n, {4}));
        bench.address({6});
        bench.board->elapse(c.before);
        bench.setVpp(false);
        bench.board->elapse(c.without);
        bench.setVpp(true);
        bench.wait(c.after);
        EXPECT_EQ(bench.norrin->cell(6, 4), !c.programs) << c.before;
    }
}

// A row pulse runs from the address shift to the next Capture-DR, Capture-IR or Test-Logic-Reset,
// counting the waits in Pause-DR, Pause-IR and Run-Test/Idle.
TEST(NorrinDevice, RowPulseCountsInPauseDrAndRunTestIdle) {
    const struct {
        const char* what;
        std::uint64_t inPauseDr, inIdle;
        bool capturesIr;  // an instruction scan ending in Pause-IR comes between the two waits
        bool programs;
    } cases[] = {
        {"the whole pulse in Pause-DR", 1000, 0, false, true},
        {"Pause-DR, then Run-Test/Idle", 500, 510, false, true},
        {"Pause-DR short", 990, 0, false, false},
        {"Capture-IR ends the pulse", 500, 1000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NorrinBench bench;
        const unsigned n = bench.die().dataLength;
        ASSERT_EQ(bench.die().programPulse * 100, 1000U);
        bench.enable(true);
        bench.ir(N::kVrfyShftDr);
        bench.dr(rowWithZeros(n, {9}));
        bench.ir(N::kPgmShftAr);
        Bits address(bench.die().addrLength, false);
        address[6] = true;
        bench.drToPause(address);
        bench.board->elapse(c.inPauseDr);
        if (c.capturesIr) {
            bench.jtag->pulse(true);  // Exit2-DR
            bench.jtag->pulse(true);  // Update-DR
            bench.jtag->pulse(true);  // Select-DR-Scan
            bench.irToPause(N::kPgmShftAr);
            bench.board->elapse(c.inIdle);
            bench.pauseToIdle();
        } else {
            bench.pauseToIdle();
            bench.wait(c.inIdle);
        }
        EXPECT_EQ(bench.norrin->cell(6, 9), !c.programs);
    }
}

// The ATE programs shift BULKPROGRAM or BULKERASE, wait in Pause-IR and shift the next code from
// there, so the code never reaches Update-IR: the device runs it from the instruction shift register.
TEST(NorrinDevice, BulkCodeWaitedOnInPauseIrRunsBeforeUpdateIr) {
    NorrinBench bench;
    const NorrinDie& die = bench.die();
    const std::uint64_t erase = die.erasePulse * 100;
    const std::string factory = bench.norrin->factoryRowText();
    const auto erased = [&] {
        for (unsigned row = 0; row + 1 < die.addrLength; ++row) {
            for (unsigned bit = 0; bit < die.dataLength; ++bit) {
                if (!bench.norrin->cell(row, bit)) return false;
            }
        }
        return true;
    };
    bench.enable(true);
    bench.irToPause(N::kBulkProgram);
    bench.board->elapse(die.programPulse * 100);
    bench.irToPause(N::kBulkErase, true);
    EXPECT_TRUE(bench.norrin->secured()) << "bulk programmed when the TAP left Pause-IR";
    EXPECT_EQ(bench.norrin->instruction(), N::kZelEnable) << "no Update-IR came";

    // A new shift of the code restarts the pulse; Update-IR starts it again too.
    bench.board->elapse(erase * 6 / 10);
    bench.irToPause(N::kBulkErase, true);
    bench.board->elapse(erase * 6 / 10);
    bench.pauseToIdle();
    bench.wait(erase * 6 / 10);
    EXPECT_FALSE(erased());

    // A VPP change splits the stay, not the pulse; time without VPP does not count.
    bench.irToPause(N::kBulkErase);
    bench.board->elapse(erase * 6 / 10);
    bench.setVpp(false);
    bench.board->elapse(erase);
    bench.setVpp(true);
    bench.board->elapse(erase * 3 / 10);
    bench.jtag->pulse(false);  // still in Pause-IR
    EXPECT_FALSE(erased()) << "90% of the pulse under VPP";
    bench.board->elapse(erase * 2 / 10);
    bench.irToPause(N::kBypass, true);
    EXPECT_TRUE(erased());
    bench.pauseToIdle();
    EXPECT_EQ(textOf(bench.readRow(die.addrLength - 1)), factory);

    // Without ISP mode nothing happens.
    bench.enable(false);
    bench.irToPause(N::kBulkProgram);
    bench.board->elapse(erase);
    bench.pauseToIdle();
    EXPECT_FALSE(bench.norrin->secured());
}

TEST(NorrinDevice, StuckCellsNeverProgram) {
    NorrinBench bench("norrin NRN1010VP44 stuck=7:0x11 stuck=0:0x1");
    const unsigned n = bench.die().dataLength;
    bench.enable(true);
    bench.program({7}, Bits(n, false));
    Bits expected(n, false);
    expected[0] = expected[4] = true;
    EXPECT_EQ(textOf(bench.readRow(7)), textOf(expected));
    bench.program({11, 0}, Bits(n, false));
    EXPECT_TRUE(bench.norrin->cell(0, 0)) << "a stuck folded cell";
    EXPECT_FALSE(bench.norrin->cell(0, 1));
}

TEST(NorrinDevice, BulkEraseAndProgramKeepTheFactoryRow) {
    NorrinBench bench;
    const NorrinDie& die = bench.die();
    const std::string factory = bench.norrin->factoryRowText();
    bench.enable(true);
    bench.ir(N::kBulkProgram);
    bench.wait(die.programPulse * 100);
    for (unsigned row = 0; row + 1 < die.addrLength; ++row) {
        for (unsigned bit = 0; bit < die.dataLength; ++bit) ASSERT_FALSE(bench.norrin->cell(row, bit)) << row;
    }
    EXPECT_TRUE(bench.norrin->secured()) << "bulk program clears the security bit too";
    EXPECT_EQ(textOf(bench.readRow(5)), textOf(Bits(die.dataLength, true))) << "a secured device reads ones";
    EXPECT_EQ(textOf(bench.readRow(12)), textOf(Bits(die.dataLength, false))) << "label rows stay readable";

    bench.ir(N::kBulkErase);
    bench.wait(die.erasePulse * 100 - 50);
    EXPECT_TRUE(bench.norrin->secured()) << "short erase pulse";
    bench.ir(N::kBulkErase);
    bench.wait(die.erasePulse * 100);
    for (unsigned row = 0; row + 1 < die.addrLength; ++row) {
        for (unsigned bit = 0; bit < die.dataLength; ++bit) ASSERT_TRUE(bench.norrin->cell(row, bit)) << row;
    }
    EXPECT_EQ(textOf(bench.readRow(die.addrLength - 1)), factory);
    EXPECT_EQ(bench.norrin->programCounter(), 0U) << "an erased counter counts 0";

    bench.enable(false);
    bench.ir(N::kBulkProgram);
    bench.wait(die.programPulse * 100);
    EXPECT_FALSE(bench.norrin->secured()) << "nothing without ISP mode";
}

TEST(NorrinDevice, WeakCellReadsWrongOnlyAtTheMarginLevels) {
    NorrinBench bench("norrin NRN1020VP48 weak=4:0x2");
    const NorrinDie& die = bench.die();
    const Bits erased(die.dataLength, true);
    const Bits flipped = rowWithZeros(die.dataLength, {1});
    const struct {
        unsigned level;
        const Bits& expected;
    } cases[] = {
        {0, erased},
        {die.lowMargin, flipped},
        {die.highMargin, flipped},
        {0b1111, erased},
    };
    for (const auto& c : cases) {
        bench.margin(c.level);
        EXPECT_EQ(textOf(bench.readRow(4)), textOf(c.expected)) << "level " << c.level;
        EXPECT_EQ(textOf(bench.readRow(5)), textOf(erased)) << "a sound cell reads the same at every level";
    }
}

TEST(NorrinDevice, VerifyLoadInRunTestIdleFillsTheDataRegister) {
    NorrinBench bench;
    bench.norrin->setCell(8, 12, false);
    bench.address({8});
    bench.ir(N::kVerifyLoad);  // ends in Run-Test/Idle
    bench.board->elapse(20);
    bench.ir(N::kVrfyShftDr);  // the IR path passes no Capture-DR
    EXPECT_EQ(textOf(bench.dr(Bits(bench.die().dataLength, true))), textOf(rowWithZeros(bench.die().dataLength, {12})));
}

// VERIFYLOAD reads in Run-Test/Idle only: waiting in Pause-DR keeps the bits shifted in.
TEST(NorrinDevice, VerifyLoadDoesNotReadInPauseDr) {
    NorrinBench bench;
    const unsigned n = bench.die().dataLength;
    bench.norrin->setCell(8, 12, false);
    bench.address({8});
    bench.ir(N::kVerifyLoad);
    bench.drToPause(Bits(n, false));  // shifts the row out and zeros in
    bench.board->elapse(20);
    bench.jtag->pulse(true);   // Exit2-DR
    bench.jtag->pulse(false);  // Shift-DR, no Capture-DR
    Bits out(n);
    for (unsigned i = 0; i < n; ++i) out[i] = bench.jtag->pulse(i + 1 == n, true);
    EXPECT_EQ(textOf(out), textOf(Bits(n, false)));
}

}  // namespace
}  // namespace boardsim
