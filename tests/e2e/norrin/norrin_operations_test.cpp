// SPDX-License-Identifier: Apache-2.0
// Every Norrin operation composed by orvanto-cli and played by jam on a simulated board, one
// die after another, with bypass devices around the Norrin device; the board's array checked
// against the pattern the composer lays out.
#include <gtest/gtest.h>

#include "norrin_e2e_support.h"

namespace norrin_e2e {
namespace {

using boardsim::findNorrinDie;
using boardsim::NorrinDie;

// Rows 1 and 3 are bypass devices of other makers; row 2 is the Norrin device.
std::vector<ChainRow> chainOf(const std::string& part, const std::string& operation, const std::string& jedec) {
    return {{"GENERIC-BSCAN8", "Bypass Device", ""}, {part, operation, jedec}, {"GENERIC-MCU4", "Bypass Device", ""}};
}

struct Step {
    const char* operation;
    bool needsFile;
    const char* success;
};

TEST(NorrinOperations, EveryOperationOnEveryDie) {
    const Step program{"Program & Verify", true, "    PROGRAM & VERIFY operation successful."};
    const Step verify{"Verify Pattern", true, "    VERIFY PATTERN operation successful."};
    const Step readId{"Read Silicon ID", false, "    READ SILICON ID operation successful."};
    const Step reset{"Initiate Power-on-Reset", false, "    INITIATE POWER-ON-RESET operation successful."};
    const Step secure{"Program Security Bit", false, "    PROGRAM SECURITY BIT operation successful."};
    const Step erase{"Erase Device", false, "    ERASE DEVICE operation successful."};

    for (const PartInfo& info : norrinParts()) {
        SCOPED_TRACE(info.part);
        const NorrinDie& die = *findNorrinDie(info.part);
        ChainBench bench("ops");
        const std::string jedec = bench.randomJedec(info.part, info.fuses, die.addrLength);
        const auto expected = bench.expectedPattern(info.part, info.ddf, jedec);
        ASSERT_EQ(expected.size(), die.jedLastAddr + 1);
        bench.board({"bypass 8", "norrin " + info.part, "bypass 4"});

        const auto run = [&](const Step& step) {
            const auto files = bench.compose(chainOf(info.part, step.operation, step.needsFile ? jedec : ""));
            EXPECT_EQ(files.size(), 2U) << bench.composeOutput().output;
            const RunResult played = bench.play(files);
            EXPECT_TRUE(contains(played.output, "    Daisy chain validation successful.\n")) << played.output;
            return played;
        };
        const auto expectSuccess = [&](const Step& step) {
            const RunResult played = run(step);
            EXPECT_EQ(played.status, 0) << step.operation << "\n" << played.output;
            EXPECT_TRUE(contains(played.output, std::string(step.success) + "\n")) << played.output;
            EXPECT_TRUE(contains(played.output, "Device[2]: " + info.part)) << played.output;
        };

        expectSuccess(program);
        NorrinArray array = bench.array(2);
        ASSERT_EQ(array.rows.size(), die.addrLength);
        for (unsigned row = 0; row <= die.jedLastAddr; ++row)
            EXPECT_EQ(array.rows[row], expected[row]) << "row " << row;
        EXPECT_EQ(array.programCounter(die), 1U);
        EXPECT_FALSE(array.secured(die));

        expectSuccess(verify);
        expectSuccess(readId);
        expectSuccess(reset);
        expectSuccess(program);
        EXPECT_EQ(bench.array(2).programCounter(die), 2U) << "the counter survives the bulk erase";
        expectSuccess(secure);
        EXPECT_TRUE(bench.array(2).secured(die));
        const RunResult refused = run(verify);
        EXPECT_NE(refused.status, 0);
        EXPECT_TRUE(contains(refused.output, "    Error 1139: Cannot read device; the security bit is programmed.\n"))
            << refused.output;

        const std::string factory = bench.array(2).rows.back();
        expectSuccess(erase);
        array = bench.array(2);
        for (unsigned row = 0; row <= die.jedLastAddr; ++row) {
            EXPECT_EQ(array.rows[row], std::string(die.dataLength, '1')) << "row " << row;
        }
        EXPECT_FALSE(array.secured(die)) << "the erase clears the security bit";
        EXPECT_EQ(array.programCounter(die), 3U) << "the erase counts a cycle and writes the counter back";
        EXPECT_EQ(array.rows.back(), factory) << "the factory row is kept";
    }
}

// Two Norrin devices in one chain, programmed by compressed programs and verified by plain ones.
// The example patterns: ACA refuses data it cannot shorten, such as random fuses.
TEST(NorrinOperations, TwoDevicesInOneChainWithCompressedData) {
    ChainBench bench("two");
    const PartInfo& small = norrinParts()[0];
    const PartInfo& large = norrinParts()[3];
    const std::string smallJedec = bench.example("nrn1010vp44.jed");
    const std::string largeJedec = bench.example("nrn1050vp256.jed");
    bench.board({"norrin " + small.part, "bypass 4", "norrin " + large.part});
    for (const bool compress : {true, false}) {
        const char* operation = compress ? "Program & Verify" : "Verify Pattern";
        const auto files = bench.compose({{small.part, operation, smallJedec},
                                          {"GENERIC-MCU4", "Bypass Device", ""},
                                          {large.part, operation, largeJedec}},
                                         false, compress);
        ASSERT_EQ(files.size(), 3U) << bench.composeOutput().output;
        const RunResult played = bench.play(files);
        EXPECT_EQ(played.status, 0) << played.output;
        const std::string success =
            compress ? "    PROGRAM & VERIFY operation successful.\n" : "    VERIFY PATTERN operation successful.\n";
        const std::size_t first = played.output.find(success);
        EXPECT_NE(first, std::string::npos) << played.output;
        EXPECT_NE(played.output.find(success, first + 1), std::string::npos) << played.output;
    }
    const auto expectPattern = [&](const PartInfo& info, const std::string& jedec, int number) {
        const auto expected = bench.expectedPattern(info.part, info.ddf, jedec);
        const NorrinArray array = bench.array(number);
        ASSERT_GE(array.rows.size(), expected.size());
        for (std::size_t row = 0; row < expected.size(); ++row) EXPECT_EQ(array.rows[row], expected[row]) << row;
    };
    expectPattern(small, smallJedec, 1);
    expectPattern(large, largeJedec, 3);
}

}  // namespace
}  // namespace norrin_e2e
