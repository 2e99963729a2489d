// SPDX-License-Identifier: Apache-2.0
// A composed Norrin chain played by jam through the bridge: the served board must end up with the
// device holding the pattern, as the same chain leaves it on the in-process simulated board.
#include "bitbang_e2e_support.h"
#include "norrin_e2e_support.h"

#include "norrin_device.h"

namespace {

using bitbange2e::Process;
using bitbange2e::readFile;
using namespace norrin_e2e;
using namespace std::chrono_literals;

std::vector<ChainRow> chainOf(const std::string& operation, const std::string& jedec) {
    return {{"GENERIC-BSCAN8", "Bypass Device", ""},
            {"NRN1010VP44", operation, jedec},
            {"GENERIC-MCU4", "Bypass Device", ""}};
}

// Its row programs and erases are pulses of real time on the client's side: they reach the device
// only as time the server spends waiting for the characters after them.
TEST(BitbangNorrin, ProgramAndVerifyThroughTheBridgeLeavesThePattern) {
    const PartInfo& info = norrinParts().front();
    const boardsim::NorrinDie& die = *boardsim::findNorrinDie(info.part);
    ChainBench bench("bitbang");
    const std::string jedec = bench.randomJedec(info.part, info.fuses, 7);
    const auto expected = bench.expectedPattern(info.part, info.ddf, jedec);
    ASSERT_EQ(expected.size(), die.jedLastAddr + 1);
    bench.board({"bypass 8", "norrin " + info.part, "bypass 4"});
    const auto program = bench.compose(chainOf("Program & Verify", jedec));
    ASSERT_EQ(program.size(), 2U) << bench.composeOutput().output;

    // Two clients, one after another: the program, then a verify in a session of its own.
    Process server(
        {std::string(ORV_BIN_DIR) + "/zel-board", "serve", (bench.dir() / "board.txt").string(), "--clients", "2"},
        bench.dir() / "serve.err");
    ASSERT_TRUE(server.started());
    const std::string line = server.readUntil("\n", 10s);
    ASSERT_NE(line.find('\n'), std::string::npos) << readFile(bench.dir() / "serve.err");
    const std::map<std::string, std::string> env{{"ZEL_PORTS", "bitbang:127.0.0.1:" + std::to_string(std::stoul(line))},
                                                 {"ZEL_EVENT_LOG", "/dev/null"}};
    const auto play = [&](const std::vector<std::string>& files) {
        std::vector<std::string> args{"-c"};
        args.insert(args.end(), files.begin(), files.end());
        return runProgram("jam", args, bench.dir(), env);
    };

    const RunResult programmed = play(program);
    EXPECT_EQ(programmed.status, 0) << programmed.output;
    EXPECT_TRUE(contains(programmed.output, "    PROGRAM & VERIFY operation successful.\n")) << programmed.output;
    // The composer writes the same file names again.
    const auto verify = bench.compose(chainOf("Verify Pattern", jedec));
    ASSERT_EQ(verify.size(), 2U) << bench.composeOutput().output;
    const RunResult verified = play(verify);
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_TRUE(contains(verified.output, "    VERIFY PATTERN operation successful.\n")) << verified.output;
    ASSERT_EQ(server.wait(20s), 0) << readFile(bench.dir() / "serve.err");

    const NorrinArray array = bench.array(2);
    ASSERT_EQ(array.rows.size(), die.addrLength);
    for (unsigned row = 0; row <= die.jedLastAddr; ++row) EXPECT_EQ(array.rows[row], expected[row]) << "row " << row;
    EXPECT_EQ(array.programCounter(die), 1U);
    EXPECT_FALSE(array.secured(die));
}

}  // namespace
