// Programs composed in ATE mode, played by jam on a simulated board.
#include <gtest/gtest.h>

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
