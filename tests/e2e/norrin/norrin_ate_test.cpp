// SPDX-License-Identifier: Apache-2.0
// Programs composed in ATE mode, played by jam on a simulated board.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "norrin_e2e_support.h"

namespace norrin_e2e {
namespace {

using boardsim::findNorrinDie;
using boardsim::NorrinDie;

std::vector<ChainRow> chainOf(const std::string& part, const std::string& operation, const std::string& jedec) {
    return {{"GENERIC-BSCAN5", "Bypass Device", ""}, {part, operation, jedec}, {"GENERIC-BSCAN8", "Bypass Device", ""}};
}

// A device programmed by the plain program is verified, read, reset and secured by ATE programs.
TEST(NorrinAte, VerifyReadResetAndSecureAProgrammedDevice) {
    for (const PartInfo& info : {norrinParts().front(), norrinParts().back()}) {
        SCOPED_TRACE(info.part);
        const NorrinDie& die = *findNorrinDie(info.part);
        ChainBench bench("ate");
        const std::string jedec = bench.randomJedec(info.part, info.fuses, 21);
        bench.board({"bypass 5", "norrin " + info.part, "bypass 8"});
        const auto play = [&](const char* operation, bool needsFile, bool ate) {
            const auto files = bench.compose(chainOf(info.part, operation, needsFile ? jedec : ""), ate);
            EXPECT_EQ(files.size(), 2U) << bench.composeOutput().output;
            return bench.play(files);
        };
        RunResult run = play("Program & Verify", true, false);
        ASSERT_EQ(run.status, 0) << run.output;

        const struct {
            const char* operation;
            bool needsFile;
            const char* success;
        } steps[] = {
            {"Verify Pattern", true, "    verify pattern operation successful.\n"},
            {"Read Silicon ID", false, "    read silicon id operation successful.\n"},
            {"Initiate Power-on-Reset", false, "    initiate power-on-reset operation successful.\n"},
            {"Program Security Bit", false, "    program security bit operation successful.\n"},
        };
        for (const auto& step : steps) {
            run = play(step.operation, step.needsFile, true);
            EXPECT_EQ(run.status, 0) << step.operation << "\n" << run.output;
            EXPECT_TRUE(contains(run.output, "    Daisy chain validation successful.\n")) << run.output;
            EXPECT_TRUE(contains(run.output, step.success)) << run.output;
        }
        const NorrinArray array = bench.array(2);
        EXPECT_TRUE(array.secured(die));
        EXPECT_EQ(array.programCounter(die), 1U);

        // Secured, the array reads all ones: the pattern no longer verifies.
        run = play("Verify Pattern", true, true);
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_TRUE(contains(run.output, "    verify pattern operation failed.\n")) << run.output;
    }
}

// ATE Program & Verify bulk-programs, erases and programs row by row with its pulses waited in
// Pause-IR and Pause-DR; over a secured device holding another pattern it leaves exactly the new one.
// ATE Erase Device then erases every row but the factory row.
TEST(NorrinAte, ProgramOverAnotherPatternThenErase) {
    for (const PartInfo& info : {norrinParts().front(), norrinParts().back()}) {
        SCOPED_TRACE(info.part);
        const NorrinDie& die = *findNorrinDie(info.part);
        ChainBench bench("ate-pv");
        const std::string before = bench.randomJedec(info.part, info.fuses, 31);
        const std::string jedec = bench.randomJedec(info.part, info.fuses, 32);
        const auto expected = bench.expectedPattern(info.part, info.ddf, jedec);
        ASSERT_EQ(expected.size(), die.jedLastAddr + 1);
        bench.board({"bypass 5", "norrin " + info.part, "bypass 8"});
        const auto play = [&](const char* operation, const std::string& file, bool ate) {
            const auto files = bench.compose(chainOf(info.part, operation, file), ate);
            EXPECT_EQ(files.size(), 2U) << bench.composeOutput().output;
            return bench.play(files);
        };
        ASSERT_EQ(play("Program & Verify", before, false).status, 0);
        ASSERT_EQ(play("Program Security Bit", "", false).status, 0);
        ASSERT_EQ(bench.array(2).rows.size(), die.addrLength);
        const std::string factory = bench.array(2).rows.back();

        RunResult run = play("Program & Verify", jedec, true);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(contains(run.output, "    Daisy chain validation successful.\n")) << run.output;
        EXPECT_TRUE(contains(run.output, "    program & verify operation successful.\n")) << run.output;
        NorrinArray array = bench.array(2);
        ASSERT_EQ(array.rows.size(), die.addrLength);
        for (unsigned row = 0; row <= die.jedLastAddr; ++row)
            EXPECT_EQ(array.rows[row], expected[row]) << "row " << row;
        EXPECT_FALSE(array.secured(die)) << "the bulk erase opens the device";
        EXPECT_EQ(array.programCounter(die), 2U) << "the counter survives the bulk erase";

        run = play("Erase Device", "", true);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(contains(run.output, "    erase device operation successful.\n")) << run.output;
        array = bench.array(2);
        ASSERT_EQ(array.rows.size(), die.addrLength);
        for (unsigned row = 0; row <= die.jedLastAddr; ++row) {
            EXPECT_EQ(array.rows[row], std::string(die.dataLength, '1')) << "row " << row;
        }
        EXPECT_FALSE(array.secured(die));
        EXPECT_EQ(array.programCounter(die), 3U);
        EXPECT_EQ(array.rows.back(), factory) << "the factory row is kept";
    }
}

// The ATE program edited to drive the device wrongly fails: a pulse waited shorter than the die
// needs, or without VPP, does nothing in Pause-IR or Pause-DR either. The bulk program before the
// erase clears every cell, so a failed erase shows as well as a failed row program.
TEST(NorrinAte, ProgramsThatDriveTheDeviceWronglyFail) {
    const NorrinDie& die = *findNorrinDie("NRN1010VP44");
    const std::string shortErase = "WAIT " + std::to_string(die.erasePulse * 100 - 100) + " USEC;";
    const std::string shortProgram = "WAIT " + std::to_string(die.programPulse * 100 - 100) + " USEC;";
    const struct {
        const char* what;
        const char* after;  // the edit is the first `from` after this text
        std::string from, to;
    } edits[] = {
        {"erase pulse short in Pause-IR", "PRINT \"    Erasing device\"", "WAIT 20000 USEC;", shortErase},
        {"row pulse short in Pause-DR", "Programming and Verifying", "WAIT 20000 USEC;", shortProgram},
        {"no programming voltage", "", "VECTOR 1, 0;", "VECTOR 1, 1;"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        ChainBench bench("ate-edit");
        const std::string jedec = bench.randomJedec("NRN1010VP44", 405, 33);
        const auto files = bench.compose(chainOf("NRN1010VP44", "Program & Verify", jedec), true);
        ASSERT_EQ(files.size(), 2U) << bench.composeOutput().output;
        const fs::path program = bench.dir() / files[1];
        std::ifstream in(program);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::size_t from = text.find(e.after);
        ASSERT_NE(from, std::string::npos);
        const std::size_t at = text.find(e.from, from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, e.from.size(), e.to);
        std::ofstream(program, std::ios::trunc) << text;

        bench.board({"bypass 5", "norrin NRN1010VP44", "bypass 8"});
        const RunResult played = bench.play(files);
        EXPECT_NE(played.status, 0) << played.output;
        EXPECT_TRUE(contains(played.output, "    Error 1134:Programming failure\n")) << played.output;
        EXPECT_TRUE(contains(played.output, "    program & verify operation failed.\n")) << played.output;
    }
}

TEST(NorrinAte, WrongSiliconIdStopsTheProgram) {
    ChainBench bench("ate-id");
    const std::string jedec = bench.randomJedec("NRN1010VP44", 405, 22);
    const auto files = bench.compose(chainOf("NRN1010VP44", "Program & Verify", jedec), true);
    ASSERT_EQ(files.size(), 2U) << bench.composeOutput().output;
    bench.board({"bypass 5", "norrin NRN1010VP44 id=0x0101016A", "bypass 8"});
    const RunResult run = bench.play(files);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_FALSE(contains(run.output, "Passed Silicon ID check")) << run.output;
    EXPECT_TRUE(contains(run.output, "    program & verify operation failed.\n")) << run.output;
    const NorrinArray array = bench.array(2);
    for (unsigned row = 0; row + 1 < array.rows.size(); ++row) EXPECT_EQ(array.rows[row], std::string(48, '1'));
}

}  // namespace
}  // namespace norrin_e2e
