// SPDX-License-Identifier: Apache-2.0
// The failures a composed Norrin program must catch on a simulated board.
#include <gtest/gtest.h>

#include <fstream>

#include "norrin_e2e_support.h"

namespace norrin_e2e {
namespace {

using boardsim::findNorrinDie;
using boardsim::NorrinDie;

const std::vector<ChainRow> kThree = {{"GENERIC-BSCAN8", "Bypass Device", ""},
                                      {"NRN1010VP44", "Program & Verify", ""},
                                      {"GENERIC-MCU4", "Bypass Device", ""}};

TEST(NorrinFailures, BoardWithOneDeviceFewerOrMore) {
    const struct {
        std::vector<std::string> board;
        const char* message;
    } cases[] = {
        {{"bypass 8", "norrin NRN1010VP44"},
         "    Error 1131: Daisy chain validation failed. Number of devices is fewer than specified. Check board.\n"},
        {{"bypass 8", "norrin NRN1010VP44", "bypass 4", "bypass 5"},
         "    Error 1132: Daisy chain validation failed. Number of devices is greater than specified. Check board.\n"},
    };
    for (const auto& c : cases) {
        ChainBench bench("count");
        auto rows = kThree;
        rows[1].jedec = bench.randomJedec("NRN1010VP44", 405, 1);
        const auto files = bench.compose(rows);
        ASSERT_EQ(files.size(), 2U) << bench.composeOutput().output;
        bench.board(c.board);
        const RunResult played = bench.play(files);
        EXPECT_EQ(played.status, 7) << played.output;
        EXPECT_TRUE(contains(played.output, c.message)) << played.output;
        EXPECT_FALSE(contains(played.output, "Device[2]")) << "-c stops after the validation program";
    }
}

TEST(NorrinFailures, WrongSiliconIdLeavesTheArrayAlone) {
    ChainBench bench("id");
    auto rows = kThree;
    rows[1].jedec = bench.randomJedec("NRN1010VP44", 405, 2);
    const auto files = bench.compose(rows);
    bench.board({"bypass 8", "norrin NRN1010VP44 id=0x0102016B", "bypass 4"});
    const RunResult played = bench.play(files);
    EXPECT_NE(played.status, 0);
    EXPECT_TRUE(contains(played.output, "    Error 1133: Failed Silicon ID check.\n")) << played.output;
    EXPECT_TRUE(contains(played.output, "    Expected Silicon ID: 00000001000000010000000101101011\n"))
        << played.output;
    EXPECT_TRUE(contains(played.output, "    Actual Silicon ID:   00000001000000100000000101101011\n"))
        << played.output;
    EXPECT_TRUE(contains(played.output, "    PROGRAM & VERIFY operation failed.\n")) << played.output;
    const NorrinArray array = bench.array(2);
    for (unsigned row = 0; row + 2 < array.rows.size(); ++row) EXPECT_EQ(array.rows[row], std::string(48, '1'));
}

// A cell the pattern programs is stuck: the program names its row and data bit, folded rows
// by their own address.
TEST(NorrinFailures, StuckBitIsReportedWithItsAddressAndDataBit) {
    for (const char* part : {"NRN1010VP44", "NRN1050VP256"}) {
        const NorrinDie& die = *findNorrinDie(part);
        const unsigned fuses = std::string(part) == "NRN1010VP44" ? 405 : 4235;
        ChainBench probe("stuck-probe");
        const std::string jedec = probe.randomJedec(part, fuses, 7);
        const auto expected =
            probe.expectedPattern(part, die.name == std::string_view("NRN1010") ? "nrn1010.ddf" : "nrn1050.ddf", jedec);
        ASSERT_FALSE(expected.empty());
        // A plain row cell and a folded row cell that the pattern programs to 0.
        const auto firstZero = [&](unsigned row, unsigned from, unsigned to) {
            for (unsigned bit = from; bit <= to; ++bit) {
                if (expected[row][bit] == '0') return static_cast<int>(bit);
            }
            return -1;
        };
        const unsigned plainRow = die.palAddrLocs + 3;
        const struct {
            unsigned row;
            int bit;
        } cells[] = {
            {plainRow, firstZero(plainRow, 0, 17)},
            {die.palAddrLocs - 1, firstZero(die.palAddrLocs - 1, 0, die.dataXoverPoint)},
        };
        for (const auto& cell : cells) {
            SCOPED_TRACE(std::string(part) + " row " + std::to_string(cell.row));
            ASSERT_GE(cell.bit, 0);
            ChainBench bench("stuck");
            auto rows = kThree;
            rows[1].device = part;
            rows[1].jedec = bench.randomJedec(part, fuses, 7);
            const auto files = bench.compose(rows);
            bench.board({"bypass 8",
                         "norrin " + std::string(part) + " stuck=" + std::to_string(cell.row) + ":" +
                             std::to_string(std::uint64_t{1} << cell.bit),
                         "bypass 4"});
            const RunResult played = bench.play(files);
            EXPECT_NE(played.status, 0);
            EXPECT_TRUE(contains(played.output, "    Error 1134: Programming failure\n")) << played.output;
            const std::string where = "    Error 1135: Bit failed at Address# " + std::to_string(cell.row) +
                                      ", Data# " + std::to_string(cell.bit) + " Expected 0, Got 1\n";
            EXPECT_TRUE(contains(played.output, where)) << played.output;
        }
    }
}

TEST(NorrinFailures, WeakCellFailsTheMarginVerify) {
    ChainBench bench("weak");
    auto rows = kThree;
    rows[1].jedec = bench.randomJedec("NRN1010VP44", 405, 3);
    const auto expected = bench.expectedPattern("NRN1010VP44", "nrn1010.ddf", rows[1].jedec);
    ASSERT_EQ(expected.size(), 12U);
    const auto files = bench.compose(rows);
    // A weak cell that the pattern programs reads 1 at the margins.
    const std::size_t bit = expected[5].find('0');
    ASSERT_NE(bit, std::string::npos);
    bench.board({"bypass 8", "norrin NRN1010VP44 weak=5:" + std::to_string(std::uint64_t{1} << bit), "bypass 4"});
    const RunResult played = bench.play(files);
    EXPECT_NE(played.status, 0);
    EXPECT_TRUE(contains(played.output, "    Error 1138: Verify margin failure\n")) << played.output;
    EXPECT_FALSE(contains(played.output, "Error 1134")) << "the normal read passes";
}

// The model is not lenient: a composed program edited to drive the device wrongly fails.
TEST(NorrinFailures, ProgramsThatDriveTheDeviceWronglyFail) {
    const struct {
        const char* what;
        std::string from, to;
        int occurrence;  // which occurrence of `from` to replace (0 = first)
    } edits[] = {
        {"program pulse 1% short", " * 100;", " * 99;", 0},
        {"erase pulse 1% short", " * 100;", " * 99;", 1},
        {"no programming voltage", "VECTOR 1, 0;", "VECTOR 1, 1;", 0},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        ChainBench bench("edit");
        auto rows = kThree;
        rows[1].jedec = bench.randomJedec("NRN1010VP44", 405, 4);
        const auto files = bench.compose(rows);
        ASSERT_EQ(files.size(), 2U);
        const fs::path program = bench.dir() / files[1];
        std::ifstream in(program);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::size_t at = text.find(e.from);
        for (int i = 0; i < e.occurrence && at != std::string::npos; ++i) at = text.find(e.from, at + 1);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, e.from.size(), e.to);
        std::ofstream(program, std::ios::trunc) << text;

        bench.board({"bypass 8", "norrin NRN1010VP44", "bypass 4"});
        const RunResult played = bench.play(files);
        EXPECT_NE(played.status, 0) << played.output;
        EXPECT_TRUE(contains(played.output, "    Error 1134: Programming failure\n")) << played.output;
        EXPECT_TRUE(contains(played.output, "    PROGRAM & VERIFY operation failed.\n")) << played.output;
    }
}

}  // namespace
}  // namespace norrin_e2e
