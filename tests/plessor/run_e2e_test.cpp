// SPDX-License-Identifier: Apache-2.0
// Plessor end to end on simulated boards: programming, verifying and reading every device,
// groups, bypass devices, the failure paths, the counter warning, the log and VPP mode.
#include <gtest/gtest.h>

#include <algorithm>

#include <regex>

#include "plessor_e2e.h"

namespace plessor::test {
namespace {

class PlessorRun : public ::testing::Test {
protected:
    void Board(const std::string& text) { dir.Write("board.txt", text); }
    std::string BoardFile() const { return dir.File("board.txt"); }
    std::string State(int device) const { return dir.File("board.txt." + std::to_string(device) + ".state"); }
    ProgramRun Run(const std::string& config, std::vector<std::string> options = {}, const std::string& input = {},
                   const std::vector<std::string>& env = {}) {
        dir.Write("chain_flash.cfg", config);
        options.push_back(dir.File("chain_flash.cfg"));
        return RunPlessor(options, BoardFile(), dir.Path().string(), input, env);
    }
    std::string Log() const { return dir.Read("chain_flash.log"); }

    ScratchDir dir;
};

unsigned FirstCounter(const std::string& name) {
    return name == "VXR1100K" ? 0x401 : 1;
}

TEST_F(PlessorRun, ProgramsVerifiesAndReadsBackEveryDevice) {
    for (const std::string name : {"VXR1100K", "VXR1200K", "VXR1300K", "VXR1400K", "VXR1500K"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(State(1));
        Board("device vexar " + name + "\n");
        const auto fuses = WriteRandomJedec(dir.File("a.jed"), name, 7, 0x5C);
        ProgramRun run = Run(name + " p " + dir.File("a.jed") + " ;\n");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("        Programming SUCCESSFUL\n"), std::string::npos) << run.out;
        EXPECT_EQ(ReadBytes(State(1)), ExpectedImage(name, fuses, 0x5C, FirstCounter(name), false));

        run = Run(name + " v " + dir.File("a.jed") + " ;\n");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("        Verifying SUCCESSFUL\n"), std::string::npos) << run.out;

        run = Run(name + " r " + dir.File("b.jed") + " ;\n");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("        Reading SUCCESSFUL\n        Created JEDEC file = " + dir.File("b.jed")),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(ReadJedecFuses(dir.File("b.jed"), name), fuses);
    }
}

TEST_F(PlessorRun, GroupsKeepOldAndNewAlgorithmApart) {
    const struct {
        int x;
        std::vector<std::string> lines;
    } cases[] = {
        {1,
         {"\n*** Group(1):  Device[1] \n", "\n*** Group(2):  Device[2] \n", "\n*** Group(3):  Device[3] \n",
          "\n*** Group(4):  Device[5] \n", "\n*** Group(5):  Device[4] \n"}},
        {2,
         {"\n*** Group(1):  Device[1]  Device[2] \n", "\n*** Group(2):  Device[3]  Device[5] \n",
          "\n*** Group(3):  Device[4] \n"}},
        {3, {"\n*** Group(1):  Device[1]  Device[2] \n", "\n*** Group(2):  Device[3]  Device[4]  Device[5] \n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Board(
            "device vexar VXR1200K\ndevice vexar VXR1300K\ndevice vexar VXR1100K\ndevice vexar VXR1100K\n"
            "device vexar VXR1200K\n");
        const auto f1 = WriteRandomJedec(dir.File("1.jed"), "VXR1200K", 1, 0);
        const auto f2 = WriteRandomJedec(dir.File("2.jed"), "VXR1300K", 2, 0x11);
        const auto f3 = WriteRandomJedec(dir.File("3.jed"), "VXR1100K", 3, 0x80);
        const auto f4 = WriteRandomJedec(dir.File("4.jed"), "VXR1100K", 4, 0);
        for (int d = 1; d <= 5; ++d) std::filesystem::remove(State(d));
        WriteBytes(State(4), ExpectedImage("VXR1100K", f4, 0, 0x401, false));
        WriteBytes(State(5), ExpectedImage("VXR1100K", f4, 0, 0x401, false));  // erased by the run
        const ProgramRun run = Run("; five devices\nVXR1200K p " + dir.File("1.jed") + " ;\nVXR1300K p " +
                                       dir.File("2.jed") + " ;\nVXR1100K p " + dir.File("3.jed") + " ;\nVXR1100K v " +
                                       dir.File("4.jed") + " ;\nVXR1200K e ;\n",
                                   {"/d", "/n" + std::to_string(c.x)});
        EXPECT_EQ(run.status, 0) << run.out;
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            at = run.out.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << run.out;
        }
        EXPECT_EQ(ReadBytes(State(1)), ExpectedImage("VXR1200K", f1, 0, 1, false));
        EXPECT_EQ(ReadBytes(State(2)), ExpectedImage("VXR1300K", f2, 0x11, 1, false));
        EXPECT_EQ(ReadBytes(State(3)), ExpectedImage("VXR1100K", f3, 0x80, 0x401, false));
        std::vector<std::uint8_t> erased(16384, 0);
        SetCounter(erased, "VXR1200K", 1);
        EXPECT_EQ(ReadBytes(State(5)), erased);
    }
}

TEST_F(PlessorRun, BypassDevicesSitInTheChain) {
    Board("device bypass 8\ndevice vexar VXR1100K\ndevice bypass 3\ndevice vexar VXR1100K\n");
    const auto f2 = WriteRandomJedec(dir.File("2.jed"), "VXR1100K", 20, 0x42);
    const auto f4 = WriteRandomJedec(dir.File("4.jed"), "VXR1100K", 40, 0);
    const ProgramRun run = Run("NRN1070VP400-FBGA 8 ;\nVXR1100K p " + dir.File("2.jed") +
                               " ;\nNONTALVERN 3 ;\nVXR1100K p " + dir.File("4.jed") + " ;\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(
        run.out.find("\n    Device[1]: NRN1070VP400-FBGA\n\n    Device[2]: VXR1100K\n        Programming SUCCESSFUL\n"),
        std::string::npos)
        << run.out;
    EXPECT_EQ(ReadBytes(State(2)), ExpectedImage("VXR1100K", f2, 0x42, 0x401, false));
    EXPECT_EQ(ReadBytes(State(4)), ExpectedImage("VXR1100K", f4, 0, 0x401, false));
}

TEST_F(PlessorRun, BoardScanMismatchesEndWithoutSummary) {
    const struct {
        const char* board;
        const char* config;
        std::vector<std::string> lines;
    } cases[] = {
        {"device vexar VXR1100K\n",
         "VXR1100K d ;\nVXR1100K d ;\n",
         {"Error003: Fail Board Scanning. There are fewer devices on the board than\n"
          "          in the configuration file. Please check configuration file,\n          board and cable\n"}},
        {"device vexar VXR1100K\ndevice vexar VXR1200K\n",
         "VXR1200K d ;\n",
         {"Error004: Fail Board Scanning. There are more devices on the board than\n"}},
        // A wrong ID: the numbered lines as they were, then the parts by name.
        {"device bypass 5\ndevice vexar VXR1100K id=0x22\n",
         "NONTALVERN 5 ;\nVXR1100K d ;\n",
         {"Error006: Fail Board Scanning, Silicon ID of Device[2] = 0x22, does not\n"
          "          match the device type 'VXR1100K' in configuration file.\n"
          "          Expected silicon ID 0x15 (VXR1100K), found 0x22 (VXR1200K).\n"}},
        // Two parts swapped on the board: each device names both.
        {"device vexar VXR1200K\ndevice vexar VXR1400K\n",
         "VXR1400K d ;\nVXR1200K d ;\n",
         {"Device[1] = 0x22, does not\n          match the device type 'VXR1400K' in configuration file.\n"
          "          Expected silicon ID 0x42 or 0x43 (VXR1400K), found 0x22 (VXR1200K).\n",
          "Device[2] = 0x42, does not\n          match the device type 'VXR1200K' in configuration file.\n"
          "          Expected silicon ID 0x22 (VXR1200K), found 0x42 (VXR1400K).\n"}},
        // An ID no part has.
        {"device vexar VXR1500K id=0x07\n",
         "VXR1500K d ;\n",
         {"          Expected silicon ID 0x52 or 0x53 (VXR1500K), found 0x07 (unknown).\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        Board(c.board);
        const ProgramRun run = Run(c.config);
        EXPECT_EQ(run.status, 1);
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Summary"), std::string::npos);
        EXPECT_NE(Log().find("\n[Program Aborted]  Board Scan!\n"), std::string::npos) << Log();
        EXPECT_EQ(Log().find("Expected silicon ID"), std::string::npos) << Log();  // the log keeps its lines
    }
}

TEST_F(PlessorRun, ASetSecurityBitRefusesReadVerifyAndSecure) {
    const struct {
        char op;
        const char* summary;
    } cases[] = {
        {'v', "        Security bit of this device is programmed, verifying is disabled\n"},
        {'r', "        Security bit of this device is programmed, reading is disabled\n"},
        {'s', "        Security bit of this device is programmed, programming security bit is disabled\n"},
    };
    WriteRandomJedec(dir.File("a.jed"), "VXR1300K", 5, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        Board("device vexar VXR1300K\n");
        std::vector<std::uint8_t> image(16384, 0);
        image[767] = 1;
        WriteBytes(State(1), image);
        const ProgramRun run =
            Run(std::string("VXR1300K ") + c.op + " " + dir.File(c.op == 'r' ? "b.jed" : "a.jed") + ";\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(
                      "Error009: Device[1] security bit is programmed,\n       it cannot do 'r'/'v'/'s' operations.\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(dir.File("b.jed")));
    }
}

TEST_F(PlessorRun, SecurityBitIsProgrammedFromTheJedecAndByS) {
    Board("device vexar VXR1400K id=0x43\n");
    std::vector<std::uint8_t> secured(16384, 0);
    secured[767] = 1;
    WriteBytes(State(1), secured);
    const auto fuses = WriteRandomJedec(dir.File("a.jed"), "VXR1400K", 9, 0x01, true);
    ProgramRun run = Run("VXR1400K p " + dir.File("a.jed") + " ;\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadBytes(State(1)), ExpectedImage("VXR1400K", fuses, 0x01, 0x401, true));

    Board("device vexar VXR1200K\n");
    std::filesystem::remove(State(1));
    run = Run("VXR1200K s ;\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("        Programming security bit SUCCESSFUL\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadBytes(State(1))[767], 1);
}

TEST_F(PlessorRun, SecurityProgrammingThatDoesNotTakeFails) {
    Board("device vexar VXR1200K stuck=767:0x01\n");
    const ProgramRun run = Run("VXR1200K s ;\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error008: Device[1] fails security bit programming.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("        FAIL programming security bit\n"), std::string::npos) << run.out;
    EXPECT_NE(Log().find("[Program Aborted]  Security Bit Is Not Programmable!"), std::string::npos);
}

TEST_F(PlessorRun, UserIdPowerOnResetAndBypassOperations) {
    Board("device vexar VXR1200K\ndevice vexar VXR1100K\ndevice vexar VXR1300K\ndevice vexar VXR1400K\n");
    std::vector<std::uint8_t> image(16384, 0);
    for (int j = 0; j < 8; ++j)
        image[static_cast<std::size_t>(764 + 1024 * j)] = (0xA5 >> (7 - j)) & 1;  // column 0 is bit 7
    WriteBytes(State(1), image);
    std::vector<std::uint8_t> small(16384, 0);
    small[252] = 0x3C;
    WriteBytes(State(2), small);
    const ProgramRun run = Run("VXR1200K u ;\nVXR1100K u ;\nVXR1300K i ;\nVXR1400K n ;\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(
        run.out.find("    Device[1]: VXR1200K\n        Reading of User's ID SUCCESSFUL\n        User's ID = 0xa5\n"
                     "        Program Cycle Counter = 0\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("        User's ID = 0x3c\n"), std::string::npos);
    EXPECT_NE(run.out.find("    Device[3]: VXR1300K\n        Initiating Power-On-Reset SUCCESSFUL\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("    Device[4]: VXR1400K\n        Bypassing SUCCESSFUL\n"), std::string::npos);
}

TEST_F(PlessorRun, ForcedNewAlgorithmMarkGoesIntoTheCounter) {
    Board("device vexar VXR1200K\n");
    const auto fuses = WriteRandomJedec(dir.File("a.jed"), "VXR1200K", 21, 0);
    const ProgramRun run = Run("VXR1200K p " + dir.File("a.jed") + " ;\n", {"/bit11"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadBytes(State(1)), ExpectedImage("VXR1200K", fuses, 0, 0x401, false));
    EXPECT_NE(run.out.find("    Device[1]: VXR1200K    S_ID 0x22   U_ID 0x00   PC 1025\n"), std::string::npos)
        << run.out;
}

// Bad files are found with the configuration, before the board is opened.
TEST_F(PlessorRun, FileFailuresEndTheRunBeforeTheBoard) {
    Board("device vexar VXR1100K\n");
    dir.Write("bad.jed", "no start of text here\n");
    ProgramRun run = Run("VXR1100K p " + dir.File("bad.jed") + " ;\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error052: Device[1], error in '" + dir.File("bad.jed") + "' header start\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Summary"), std::string::npos);
    EXPECT_NE(Log().find("[Program Aborted]  Configuration File Syntax Check!"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(State(1))) << "the board was never opened";

    run = Run("VXR1100K r " + dir.File("missing/out.jed") + " ;\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error031: access to file '" + dir.File("missing/out.jed") + "' is denied\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(Log().find("[Program Aborted]  Configuration File Syntax Check!"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(State(1)));
}

TEST_F(PlessorRun, HardwareThatCannotProgramEndsTheRunAtOnce) {
    const struct {
        const char* board;
        const char* message;
        bool remedy;  // a line that says what to do follows the message
    } cases[] = {
        {"cable none\ndevice vexar VXR1100K\n", "plessor: cannot open plessor hardware: No Zel cable found.\n", true},
        {"power off\ndevice vexar VXR1100K\n",
         "plessor: cannot open plessor hardware: No Zel board connection found.\n", true},
        {"cable zelnova\ndevice vexar VXR1100K\n", "plessor: must have a twelve volt cable for flash devices.\n",
         false},
    };
    for (const auto& c : cases) {
        Board(c.board);
        const ProgramRun run = Run("VXR1100K d ;\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message) << run.err;
        const std::string rest = run.err.substr(std::min(run.err.size(), std::string(c.message).size()));
        if (c.remedy) {
            EXPECT_EQ(rest.rfind("plessor: ", 0), 0U) << run.err;
            EXPECT_NE(rest.find("ZEL_PORTS"), std::string::npos) << run.err;
            EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_EQ(rest, "");
        }
        EXPECT_EQ(run.out.find("Board Scan"), std::string::npos);
    }
}

TEST_F(PlessorRun, AnUnwritableLogEndsTheRun) {
    Board("device vexar VXR1100K\n");
    const ProgramRun run = RunPlessor({dir.File("missing/chain.cfg")}, BoardFile(), dir.Path().string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error032: Can Not Open log File " + dir.File("missing/chain.log") + "\n"),
              std::string::npos)
        << run.out;
}

TEST_F(PlessorRun, AStuckBitFailsThePatternVerifyAtItsAddress) {
    const auto fuses = WriteRandomJedec(dir.File("a.jed"), "VXR1100K", 11, 0);
    const auto image = ExpectedImage("VXR1100K", fuses, 0, 0, false);
    const int row = 5, column = 3;  // a product-term address of block A
    const int address = row + 1024 * column;
    ASSERT_NE(image[address], 0);
    Board("device vexar VXR1100K stuck=" + std::to_string(address) + ":0xFF\n");
    const ProgramRun run = Run("VXR1100K p " + dir.File("a.jed") + " ;\n");
    EXPECT_EQ(run.status, 1);
    const std::string line =
        Printf("Error002: Device[1] fails pattern verify, it=%d, pt=%d, data=0x0, expect_data=0x%x\n\n", row, column,
               image[address]);
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("        FAIL programming\n"), std::string::npos);
}

std::uint64_t WaitMicroseconds(const std::string& stats) {
    std::smatch match;
    std::regex_search(stats, match, std::regex("\"wait_us\":([0-9]+)"));
    return match.empty() ? 0 : std::stoull(match[1]);
}

TEST_F(PlessorRun, AnOldDeviceThatNeverGetsReadyFailsAtTheFifthPoll) {
    WriteRandomJedec(dir.File("a.jed"), "VXR1200K", 13, 0);
    const std::string stats = dir.File("stats.json");
    Board("device vexar VXR1200K noready\n");
    const ProgramRun program = Run("VXR1200K p " + dir.File("a.jed") + " ;\n", {}, {}, {"ZEL_SIM_STATS=" + stats});
    EXPECT_EQ(program.status, 1);
    EXPECT_NE(program.out.find("        FAIL programming\n"), std::string::npos) << program.out;
    const std::uint64_t program_wait = WaitMicroseconds(dir.Read("stats.json"));
    std::filesystem::remove(stats);
    // The same device erased only: the runs share every wait up to the pattern, where the
    // program run spends five 400 us pulses and the erase run its 16 x 8 counter pulses.
    const ProgramRun erase = Run("VXR1200K e ;\n", {}, {}, {"ZEL_SIM_STATS=" + stats});
    EXPECT_NE(
        erase.out.find("Error010: Device[1] fails Program Cycle Counter programming\npc[i] 0 != chain_ptr[i].pc 1\n"),
        std::string::npos)
        << erase.out;
    EXPECT_EQ(program_wait + 16 * 8 * 2000, WaitMicroseconds(dir.Read("stats.json")) + 5 * 400);
}

TEST_F(PlessorRun, ANewDeviceThatNeverGetsReadyIsCaughtLater) {
    WriteRandomJedec(dir.File("a.jed"), "VXR1100K", 17, 0);
    Board("device vexar VXR1100K noready\n");
    const ProgramRun run = Run("VXR1100K p " + dir.File("a.jed") + " ;\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error010: Device[1] fails Program Cycle Counter programming\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("        FAIL programming\n"), std::string::npos);
}

TEST_F(PlessorRun, CounterWarningFromOneHundred) {
    for (const unsigned count : {99u, 100u, 517u}) {
        SCOPED_TRACE(count);
        Board("device vexar VXR1200K\n");
        std::vector<std::uint8_t> image(16384, 0);
        SetCounter(image, "VXR1200K", count);
        WriteBytes(State(1), image);
        const ProgramRun run = Run("VXR1200K d ;\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.find("Warning: Program Cycle Counter of Device[1] > 100\n") != std::string::npos,
                  count >= 100);
        EXPECT_NE(run.out.find("        Program Cycle Counter = " + std::to_string(count) + "\n"), std::string::npos);
    }
}

TEST_F(PlessorRun, LogAndConsoleFollowTheRunSettings) {
    Board("device vexar VXR1100K\n");
    const ProgramRun run = Run("VXR1100K d ;\n", {"/d"});
    EXPECT_EQ(run.status, 0);
    const std::string rule(70, '=');
    const std::string log =
        std::regex_replace(Log(), std::regex("Operation\\]\n[A-Z][a-z]{2} [^\n]{20}\n"), "Operation]\nDATE\n");
    EXPECT_EQ(log,
              "\nPlessor Version 2.0a\n"
              "Copyright (c) Talvern Corporation 1998-2001. All rights reserved.\n"
              "Usage: ZEL [options] configuration_filename\n\n"
              "       Default usage:     ZEL config_file\n\n"
              "Option:  /d     Display all status information\n"
              "         /nx    Number of devices to be simultaneously programmed x>0\n\n"
              "default: Display error and warning messages only, and x = 3\n\n" +
                  rule +
                  "\n[Start Plessor Operation]\nDATE\n\n"
                  "Your command line is:    zel /d " +
                  dir.File("chain_flash.cfg") +
                  "\n"
                  "\nDaisy Chain: \n"
                  "     Device[1]: VXR1100K d \n\n"
                  "Board scan successful, devices on board match configuration file\n\n"
                  "[End Of ZEL Operation]\n\n"
                  "\nPlessor Operation Summary:\n"
                  "\n    Device[1]: VXR1100K\n"
                  "        Reading of silicon ID SUCCESSFUL\n"
                  "        Silicon ID = 0x15\n"
                  "        Program Cycle Counter = 0\n"
                  "\n" +
                  rule + "\nElapsed Time: 0 seconds\n");
    EXPECT_EQ(run.out.rfind("Plessor Version 2.0a \n", 0), 0U);
    EXPECT_NE(run.out.find("Board Scan Is In Process...\nBoard scan successful, devices on board match configuration "
                           "file\n\nVerify/Read Program Cycle Counter Is In Process...\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no progress bar on a pipe";

    // Without /d only the log-and-console lines reach the console; /tvnmode adds the details.
    const ProgramRun quiet = Run("VXR1100K d ;\n");
    EXPECT_EQ(quiet.out.find("Board Scan Is In Process"), std::string::npos);
    EXPECT_NE(quiet.out.find("\n    Device[1]: VXR1100K\n"), std::string::npos);
    const ProgramRun detailed = Run("VXR1100K d ;\n", {"/tvnmode"});
    EXPECT_NE(detailed.out.find("\n    Device[1]: VXR1100K    S_ID 0x15   U_ID 0x00   PC 1024\n"), std::string::npos)
        << detailed.out;
    EXPECT_NE(Log().find("Board Scan Is In Process...\n"), std::string::npos);
    EXPECT_NE(Log().find("\n*** Group(1):  Device[1] New Algo   \n"), std::string::npos) << Log();
}

TEST_F(PlessorRun, ATerminalShowsAProgressBarPerWalkingPhase) {
    Board("device vexar VXR1100K\n");
    WriteRandomJedec(dir.File("a.jed"), "VXR1100K", 23, 0);
    dir.Write("chain_flash.cfg", "VXR1100K p " + dir.File("a.jed") + " ;\n");
    const std::string shown = RunPlessorOnTerminal({dir.File("chain_flash.cfg")}, BoardFile(), dir.Path().string());
    for (const char* phase : {"Background Programming", "Blank Verify", "Pattern Programming", "Verify/Read"}) {
        EXPECT_TRUE(std::regex_search(
            shown, std::regex(std::string("\r") + phase + " Is In Process\\.\\.\\. +\\[#+\\] 1753/1753  group 1")))
            << phase << "\n"
            << shown;
    }
    EXPECT_NE(shown.find("        Programming SUCCESSFUL"), std::string::npos);
    EXPECT_EQ(Log().find('#'), std::string::npos) << "the bar never reaches the log";
}

TEST_F(PlessorRun, RefusedCommandLinesPrintTheirBlock) {
    Board("device vexar VXR1100K\n");
    const struct {
        std::vector<std::string> args;
        const char* start;
    } cases[] = {
        {{}, "Usage:   ZEL [options] configuration_filename\n\n"},
        {{"/d", "/d", "/d", "x.cfg"}, "Usage:   ZEL [options] configuration_filename\n\n"},
        {{"/x", "x.cfg"},
         "Error000: illegal option in the command line\n\nUsage: \n"
         "       ZEL [options] configuration_filename\n\n       Default usage:     ZEL config_file\n"
         "       \nOption: \n\n"},
        {{"/d", "/vpp", "x.cfg"}, "Error000: illegal option in the command line\n\n"},
        {{"/n0", "x.cfg"},
         "Error000: illegal option in the command line\n\nUsage: \n"
         "       ZEL [options] configuration_filename\n\n       Default usage:     ZEL config_file\n\n"
         "Option: \n\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunPlessor(c.args, BoardFile(), dir.Path().string());
        EXPECT_EQ(run.status, 2);
        const std::string banner =
            "Plessor Version 2.0a \nCopyright (c) Talvern Corporation 1998-2001. All rights reserved.\n\n";
        EXPECT_EQ(run.out.substr(0, banner.size() + std::string(c.start).size()), banner + c.start) << run.out;
        EXPECT_FALSE(std::filesystem::exists(dir.File("x.log")));
    }
}

TEST_F(PlessorRun, VppModeLogsTheMeasurement) {
    Board("device vexar VXR1100K\n");
    const ProgramRun run = RunPlessor({"/VPP"}, BoardFile(), dir.Path().string(), "12.05 V at J3\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("VPP is applied now.\n\nEnter your measurement or message to zelvpp.log file when done.\n"),
              std::string::npos)
        << run.out;
    const std::string log = dir.Read("zelvpp.log");
    EXPECT_NE(log.find("Your command line is:    zel /VPP\n12.05 V at J3\n"), std::string::npos) << log;
}

TEST_F(PlessorRun, AConfigurationErrorEndsBeforeTheHardware) {
    Board("device vexar VXR1100K\n");
    const ProgramRun run = Run("VXR1100K pv a.jed ;\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error028: device[1] in configuration file, 'pv' is not a valid operation\n"),
              std::string::npos);
    EXPECT_NE(Log().find("[Program Aborted]  Configuration File Syntax Check!"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(State(1))) << "the board was never opened";
}

TEST_F(PlessorRun, HelpAndVersionComeBeforeAnyLog) {
    const std::string banner = "Plessor Version 2.0a";
    const struct {
        std::vector<std::string> args;
        std::string begins;
    } cases[] = {
        {{"--help"}, "Usage: plessor [OPTION]... CONFIGURATION_FILE\n"},
        {{"-h"}, "Usage: plessor [OPTION]... CONFIGURATION_FILE\n"},
        {{"/d", "--help", "x.cfg"}, "Usage: plessor [OPTION]... CONFIGURATION_FILE\n"},
        {{"--version"}, "plessor (orvanto) "},
        {{"--version", "--help"}, "plessor (orvanto) "},
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(c.args);
        const ProgramRun run = RunPlessor(c.args, BoardFile(), dir.Path().string());
        EXPECT_EQ(run.status, 0) << shown;
        EXPECT_EQ(run.out.rfind(c.begins, 0), 0u) << shown << ": " << run.out;
        EXPECT_EQ(run.err, "") << shown;
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << shown << ": no log, no other file";
    }
    const std::string help = RunPlessor({"--help"}, BoardFile(), dir.Path().string()).out;
    for (const char* option : {"/d", "/nx", "/tvnmode", "/bit11", "/VPP", "--display-all", "--devices=x", "-n x",
                               "--detailed", "--vpp", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_TRUE(std::regex_match(RunPlessor({"--version"}, BoardFile(), dir.Path().string()).out,
                                 std::regex("plessor \\(orvanto\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")));
}

}  // namespace
}  // namespace plessor::test
