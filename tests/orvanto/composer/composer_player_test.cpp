// SPDX-License-Identifier: Apache-2.0
// Composed programs through our Jam player: every program of the golden
// chains parses, and the validation program counts the devices of a
// simulated board.
#include "composer_fixture.h"
#include "run_program.h"

using namespace composer_test;

namespace {

const std::string kJam = std::string(ORV_BIN_DIR) + "/jam";

using PlayerRun = ProgramRun;

// Runs the player with args; ports names the simulated board ("" for none).
PlayerRun RunJam(const std::vector<std::string>& args, const std::string& ports) {
    std::vector<std::pair<std::string, std::string>> env;
    if (!ports.empty()) env.emplace_back("ZEL_PORTS", ports);
    return RunProgram(kJam, args, "", env);
}

class ComposerPlayer : public ComposerDirTest {
protected:
    void SetUp() override {
        if (::access(kJam.c_str(), X_OK) != 0) GTEST_SKIP() << "no player at " << kJam;
        ComposerDirTest::SetUp();
    }
};

TEST_F(ComposerPlayer, EveryComposedProgramParses) {
    auto ate = [](const char* operation, const char* jedec = "ate.jed") {
        return TestRow{"NRN1010ATE", operation, 4, "ate.ddf", jedec};
    };
    const struct {
        std::vector<TestRow> rows;
        int compress;
        int ate = 0;
    } chains[] = {
        {{Tiny("Erase Device", ""), Tiny("Program & Verify"), Tiny("Initiate Power-on-Reset", ""), Other(6),
          Tiny("Verify Pattern"), Tiny("Read Silicon ID", ""), Tiny("Program Security Bit", ""), Tiny("Read Device")},
         0},
        {{Other(3), {"NRN1050TINY", "Program & Verify", 4, "tiny.ddf", "trim.jed"}, Other(4), Other(5)}, 0},
        {{{"NRN1010WIDE", "Program & Verify", 4, "wide.ddf", ""}}, 1},
        {{ate("Erase Device", ""), ate("Program & Verify"), ate("Initiate Power-on-Reset", ""), Other(6),
          ate("Verify Pattern"), ate("Read Silicon ID", ""), ate("Program Security Bit", ""), ate("Read Device")},
         0,
         1},
        {{{"NRN1010SHORT", "Program & Verify", 4, "ate_short.ddf", "ate_short.jed"}, Other(4)}, 0, 1},
    };
    for (const auto& chain : chains) {
        const ChainRows rows = MakeRows(chain.rows);
        ASSERT_EQ(Compose(rows, chain.compress, chain.ate), "");
        for (const std::string& quoted : m_files) {
            const PlayerRun run = RunJam({"--check", quoted.substr(1, quoted.size() - 2)}, "");
            EXPECT_EQ(run.status, 0) << quoted << "\n" << run.output;
            EXPECT_EQ(run.output.find("rror"), std::string::npos) << quoted << "\n" << run.output;
        }
    }
}

// Every shipped Norrin description with its example fuse file, in the middle of a chain.
TEST_F(ComposerPlayer, ShippedDevicesComposeProgramsThatParse) {
    const std::string source = ORV_SOURCE_DIR;
    ::setenv("TVNZEL_DIR", (source + "/install").c_str(), 1);
    const struct {
        const char* device;
        const char* ddf;
        const char* jedec;
    } devices[] = {
        {"NRN1010VP44", "nrn1010.ddf", "nrn1010vp44.jed"},   {"NRN1020VP48", "nrn1020.ddf", "nrn1020vp48.jed"},
        {"NRN1030VP160", "nrn1030.ddf", "nrn1030vp160.jed"}, {"NRN1050VP256", "nrn1050.ddf", "nrn1050vp256.jed"},
        {"NRN1070VP400", "nrn1070.ddf", "nrn1070vp400.jed"},
    };
    for (const auto& d : devices) {
        for (const auto& [operation, ate] : {std::pair{"Program & Verify", 0},
                                             {"Erase Device", 0},
                                             {"Verify Pattern", 0},
                                             {"Program Security Bit", 0},
                                             {"Program & Verify", 1},
                                             {"Erase Device", 1},
                                             {"Verify Pattern", 1},
                                             {"Program Security Bit", 1}}) {
            ChainRows rows = MakeRows({Other(8), Other(10), Other(5)});
            auto& row = *rows[1];
            row.SetDeviceName(d.device);
            row.SetOperation(operation);
            row.SetDdfFile(d.ddf);
            row.SetJedecFile(source + "/examples/" + d.jedec);
            row.SetId("00000001000001110000000101101011");
            row.SetMakerDevice(true);
            ASSERT_TRUE(row.CreateDevice()) << row.GetDevice()->GetError();
            ASSERT_EQ(Compose(rows, 0, ate), "") << d.device << " " << operation;
            ASSERT_EQ(m_files.size(), 2u) << d.device << " " << operation;
            const PlayerRun run = RunJam({"--check", "board_Dev2.jam"}, "");
            EXPECT_EQ(run.status, 0) << d.device << " " << operation << " ate " << ate << "\n" << run.output;
            EXPECT_EQ(run.output.find("rror"), std::string::npos)
                << d.device << " " << operation << " ate " << ate << "\n"
                << run.output;
        }
    }
}

// ATE programs of a shipped device between two bypass devices, played on a
// simulated board: the program counter, the security bit and the margin
// verify of a pattern put into the device's state file beforehand (the
// Norrin end-to-end tests cover programming and erasing in ATE mode).
TEST_F(ComposerPlayer, AteProgramsPlayOnASimulatedDevice) {
    const std::string source = ORV_SOURCE_DIR;
    ::setenv("TVNZEL_DIR", (source + "/install").c_str(), 1);
    std::ofstream("board.txt") << "cable zel\npower on\ndevice bypass 8\ndevice norrin NRN1010VP44\ndevice bypass 5\n";
    ChainRows rows;
    auto play = [&](const char* operation) {
        rows = MakeRows({Other(8), Other(10), Other(5)});
        CChainDevice& row = *rows[1];
        row.SetDeviceName("NRN1010VP44");
        row.SetOperation(operation);
        row.SetDdfFile("nrn1010.ddf");
        row.SetJedecFile(source + "/examples/nrn1010vp44.jed");
        row.SetId("00000001000000010000000101101011");
        row.SetMakerDevice(true);
        EXPECT_TRUE(row.CreateDevice()) << row.GetDevice()->GetError();
        EXPECT_EQ(Compose(rows, 0, 1), "") << operation;
        EXPECT_EQ(m_files.size(), 2u) << operation;
        return RunJam({"-c", "board_Dev2.jam"}, "sim:" + (m_dir / "board.txt").string());
    };
    auto expectRun = [](const PlayerRun& run, int status, const std::vector<std::string>& texts) {
        EXPECT_EQ(run.status, status) << run.output;
        for (const std::string& text : texts)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    };

    // A new device has an erased counter: read as 0, programmed as 1.
    expectRun(
        play("Erase Device"), 0,
        {"    Passed Silicon ID check.\n", "    Program counter is 0\n", "    erase device operation successful.\n"});
    expectRun(play("Erase Device"), 0, {"    Program counter is 1\n"});
    expectRun(play("Read Silicon ID"), 0, {"    read silicon id operation successful.\n"});
    expectRun(play("Initiate Power-on-Reset"), 0, {"    initiate power-on-reset operation successful.\n"});

    // Rows 0 .. JEDLASTADDR (11) take the pattern; label rows 12 and 13 stay as the device holds them.
    const std::filesystem::path state = m_dir / "board.txt.2.state";
    std::vector<std::string> lines = SplitLines(ReadText(state));
    ASSERT_EQ(lines.size(), 15u);
    const CDevice& device = *rows[1]->GetDevice();
    auto writeState = [&] {
        std::ofstream out(state, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << "\n";
    };
    for (int a = 0; a <= 11; ++a)
        for (int d = 0; d < 48; ++d) {
            int value = 1;
            ASSERT_TRUE(device.GetBit(d, a, value));
            lines[static_cast<std::size_t>(a) + 1][static_cast<std::size_t>(d)] = static_cast<char>('0' + value);
        }
    writeState();
    expectRun(play("Verify Pattern"), 0, {"    verify pattern operation successful.\n"});

    // Row PALADDRLOCS + 1 = 3 is the last row programmed and is verified too.
    char& cell = lines[1 + 3][30];
    cell = cell == '0' ? '1' : '0';
    writeState();
    expectRun(play("Verify Pattern"), 6,
              {"    Error 1138: Verify Margin Failure\n", "    verify pattern operation failed.\n"});

    // The security bit (status row 12, data bit 24) is programmed to 0.
    ASSERT_EQ(SplitLines(ReadText(state))[1 + 12][24], '1');
    expectRun(play("Program Security Bit"), 0, {"    program security bit operation successful.\n"});
    EXPECT_EQ(SplitLines(ReadText(state))[1 + 12][24], '0');
}

TEST_F(ComposerPlayer, ValidationProgramCountsTheBoardsDevices) {
    const ChainRows rows = MakeRows({Other(8), Tiny("Bypass Device", ""), Other(10)});
    ASSERT_EQ(Compose(rows), "");
    ASSERT_EQ(m_files, std::vector<std::string>{"\"board_Vrfy.jam\""});
    const struct {
        std::vector<int> devices;  // instruction lengths on the board
        int status;
        const char* text;
    } cases[] = {
        {{8, 4, 10}, 0, "    Daisy chain validation successful.\n"},
        {{8, 4}, 7, "    Error 1131: Daisy chain validation failed. Number of devices is fewer than specified."},
        {{8, 4, 10, 6},
         7,
         "    Error 1132: Daisy chain validation failed. Number of devices is greater than specified."},
    };
    for (const auto& c : cases) {
        std::string board = "cable zel\npower on\n";
        for (int length : c.devices) board += "device bypass " + std::to_string(length) + "\n";
        std::ofstream("board.txt") << board;
        const PlayerRun run = RunJam({"-c", "\"board_Vrfy.jam\""}, "sim:" + (m_dir / "board.txt").string());
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
    }
}

}  // namespace
