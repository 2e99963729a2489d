// SPDX-License-Identifier: Apache-2.0
// Plessor end to end on simulated boards: inputs that are refused before the board is touched,
// runs whose devices take their own programming algorithm, summaries that say what the device
// holds, and the command line's GNU side.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <regex>

#include "plessor_e2e.h"

namespace plessor::test {
namespace {

class PlessorChecks : public ::testing::Test {
protected:
    void Board(const std::string& text) { dir.Write("board.txt", text); }
    std::string BoardFile() const { return dir.File("board.txt"); }
    std::string State(int device) const { return dir.File("board.txt." + std::to_string(device) + ".state"); }
    std::string Stats() const { return dir.File("stats.json"); }
    // Runs the configuration; the board writes a statistics line each time it is opened.
    ProgramRun Run(const std::string& config, std::vector<std::string> options = {},
                   const std::string& name = "chain_flash.cfg") {
        dir.Write(name, config);
        options.push_back(dir.File(name));
        return RunPlessor(options, BoardFile(), dir.Path().string(), {}, {"ZEL_SIM_STATS=" + Stats()});
    }
    bool BoardOpened() const { return std::filesystem::exists(Stats()); }
    std::uint64_t Waited() const {
        std::smatch match;
        const std::string stats = dir.Read("stats.json");
        std::regex_search(stats, match, std::regex("\"wait_us\":([0-9]+)"));
        return match.empty() ? 0 : std::stoull(match[1]);
    }
    std::string Log() const { return dir.Read("chain_flash.log"); }
    // A board of these devices, each holding a programmed pattern.
    std::vector<std::vector<std::uint8_t>> ProgrammedBoard(const std::vector<std::string>& names) {
        std::string board;
        std::vector<std::vector<std::uint8_t>> images;
        for (std::size_t i = 0; i < names.size(); ++i) {
            board += "device vexar " + names[i] + "\n";
            const auto fuses = WriteRandomJedec(dir.File("old.jed"), names[i], 90 + static_cast<unsigned>(i), 0);
            images.push_back(ExpectedImage(names[i], fuses, 0, 1, false));
            WriteBytes(State(static_cast<int>(i + 1)), images.back());
        }
        Board(board);
        std::filesystem::remove(dir.File("old.jed"));
        return images;
    }

    ScratchDir dir;
};

// Every refusal below happens before the board is opened: the devices keep their patterns.
TEST_F(PlessorChecks, RefusedConfigurationsLeaveTheBoardUntouched) {
    const auto images = ProgrammedBoard({"VXR1400K", "VXR1400K"});
    WriteRandomJedec(dir.File("good.jed"), "VXR1400K", 3, 0);
    WriteRandomJedec(dir.File("other.jed"), "VXR1500K", 4, 0);
    // A fuse line with a "2": only the translation of the file used to find it.
    std::string bad = dir.Read("good.jed");
    bad[bad.find("L000078 ") + 8] = '2';
    dir.Write("bad.jed", bad);
    const std::string good = dir.File("good.jed");
    const struct {
        std::string config;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        // The tail of a long comment is no device line.
        {"; off:" + std::string(93, ' ') + "VXR1400K e ;\n",
         {},
         "Error026: syntax error in your configuration file, no valid device field found\n"},
        {"VXR1400K d ;\n; " + std::string(1100, '-') + " VXR1400K e ;\nVXR1400K d ;\n",
         {},
         "Error027: in configuration file line 2, the line is longer than 1024 characters\n"},
        // Every file of the run is read before the first device is touched, whatever its group.
        {"VXR1400K p " + good + " ;\nVXR1400K p " + dir.File("bad.jed") + " ;\n",
         {"/n1"},
         "Error065: Device[2], fuse data error in '" + dir.File("bad.jed") + "'\n"},
        {"VXR1400K e ;\nVXR1400K p " + dir.File("other.jed") + " ;\n",
         {},
         "Error058: Device[2], fuse count in '" + dir.File("other.jed") + "' does not match the device\n"},
        {"VXR1400K erase ;\nVXR1400K d ;\n",
         {},
         "Error028: device[1] in configuration file, 'erase' is not a valid operation\n"},
        // A read device's file is read or written by no other device.
        {"VXR1400K r " + dir.File("same.jed") + " ;\nVXR1400K r " + dir.File("same.jed") + " ;\n",
         {},
         "Error034: device[2] in configuration file, jedec file '" + dir.File("same.jed") +
             "' is also used by device[1]\n"},
        {"VXR1400K p " + good + " ;\nVXR1400K r " + dir.Path().string() + "/./good.jed ;\n",
         {},
         "Error034: device[2] in configuration file, jedec file '" + dir.Path().string() +
             "/./good.jed' is also used by device[1]\n"},
        {"VXR1400K r " + good + " ;\nVXR1400K v " + good + " ;\n",
         {},
         "Error034: device[2] in configuration file, jedec file '" + good + "' is also used by device[1]\n"},
        {"VXR1400K d ;\nVXR1400K r ;\n",
         {},
         "Error029: device[2] in configuration file, '' is not a valid JEDEC file name\n"},
        {"VXR1400K r " + dir.File("none/x.jed") + " ;\nVXR1400K d ;\n",
         {},
         "Error031: access to file '" + dir.File("none/x.jed") + "' is denied\n"},
    };
    const std::string good_text = dir.Read("good.jed");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove(Stats());
        const ProgramRun run = Run(c.config, c.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Is In Process"), std::string::npos) << run.out;
        EXPECT_NE(Log().find("[Program Aborted]  Configuration File Syntax Check!"), std::string::npos);
        EXPECT_FALSE(BoardOpened());
        EXPECT_EQ(ReadBytes(State(1)), images[0]);
        EXPECT_EQ(ReadBytes(State(2)), images[1]);
        // Nothing was moved to a backup.
        EXPECT_EQ(dir.Read("good.jed"), good_text);
        EXPECT_FALSE(std::filesystem::exists(dir.File("good.bak")));
    }
}

TEST_F(PlessorChecks, ALogNamedLikeTheConfigurationIsRefused) {
    Board("device vexar VXR1100K\n");
    for (const std::string name : {"my.log"}) {
        const ProgramRun run = Run("VXR1100K d ;\n", {}, name);
        EXPECT_EQ(run.status, 1);
        const std::string log = dir.File("my.log");
        EXPECT_NE(run.out.find("Error033: Log file " + log + " would replace the configuration file " + dir.File(name) +
                               "\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(dir.Read(name), "VXR1100K d ;\n");
        EXPECT_FALSE(BoardOpened());
        std::filesystem::remove(dir.File(name));
    }
}

// The counter (erase) and security steps pulse each device by its own algorithm: the old one
// with long pulses and no polling, the new one with short polled pulses. The order in the chain
// changes nothing, and a pair waits what its two devices wait alone (the waits of opening the
// board once, as a run that only reads the silicon ID waits them).
TEST_F(PlessorChecks, EachDeviceTakesItsOwnAlgorithmsPulses) {
    const struct {
        char op;
        bool additive;  // the pair's walks do not overlap: the waits add up
    } cases[] = {{'s', true}, {'e', false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        const std::string op(1, c.op);
        std::map<std::string, std::uint64_t> waits;
        for (const std::vector<std::string>& chain : std::vector<std::vector<std::string>>{
                 {"VXR1200K", "VXR1100K"}, {"VXR1100K", "VXR1200K"}, {"VXR1200K"}, {"VXR1100K"}}) {
            std::string board, config, key;
            for (const std::string& name : chain) {
                board += "device vexar " + name + "\n";
                config += name + " " + op + " ;\n";
                key += name;
            }
            Board(board);
            for (int d = 1; d <= 2; ++d) std::filesystem::remove(State(d));
            std::filesystem::remove(Stats());
            const ProgramRun run = Run(config);
            EXPECT_EQ(run.status, 0) << run.out;
            waits[key] = Waited();
            for (std::size_t i = 0; i < chain.size(); ++i) {
                const auto image = ReadBytes(State(static_cast<int>(i + 1)));
                ASSERT_EQ(image.size(), 16384u);
                if (c.op == 's') {
                    EXPECT_EQ(image[chain[i] == "VXR1100K" ? 127 : 767], 1) << key;
                } else {
                    std::vector<std::uint8_t> erased(16384, 0);
                    SetCounter(erased, chain[i], chain[i] == "VXR1100K" ? 0x401 : 1);
                    EXPECT_EQ(image, erased) << key;
                }
            }
        }
        EXPECT_EQ(waits["VXR1200KVXR1100K"], waits["VXR1100KVXR1200K"]);
        if (c.additive) {
            Board("device vexar VXR1100K\n");
            std::filesystem::remove(Stats());
            ASSERT_EQ(Run("VXR1100K d ;\n").status, 0);
            EXPECT_EQ(waits["VXR1200KVXR1100K"] + Waited(), waits["VXR1200K"] + waits["VXR1100K"]);
        }
    }
}

TEST_F(PlessorChecks, SummariesSayWhatTheDeviceHolds) {
    // A file with the security bit set, verified against a blank, unsecured device.
    Board("device vexar VXR1400K\n");
    WriteRandomJedec(dir.File("g1.jed"), "VXR1400K", 5, 0, true);
    ProgramRun run = Run("VXR1400K v " + dir.File("g1.jed") + " ;\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("        FAIL Verifying\n        JEDEC file = " + dir.File("g1.jed")), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("verifying is disabled"), std::string::npos) << run.out;
    EXPECT_EQ(ReadBytes(State(1)), std::vector<std::uint8_t>(16384, 0));

    // The user ID of the file and the one read from the device after programming agree.
    WriteRandomJedec(dir.File("u.jed"), "VXR1400K", 6, 0x01);
    ASSERT_NE(dir.Read("u.jed").find("U10000000*"), std::string::npos);
    run = Run("VXR1400K p " + dir.File("u.jed") + " ;\n", {"/tvnmode"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("UserID from .jed = 80\n"), std::string::npos) << run.out;
    run = Run("VXR1400K u ;\n");
    EXPECT_NE(run.out.find("        User's ID = 0x80\n"), std::string::npos) << run.out;
}

// A chain of bypass devices only is still checked against the board.
TEST_F(PlessorChecks, ABypassOnlyChainScansTheBoard) {
    const struct {
        const char* board;
        int status;
        const char* line;
    } cases[] = {
        {"device bypass 8\n", 0, "\n    Device[1]: NONTALVERN\n"},
        {"device bypass 8\ndevice vexar VXR1100K\n", 1,
         "Error004: Fail Board Scanning. There are more devices on the board than\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        Board(c.board);
        const ProgramRun run = Run("NONTALVERN 8 ;\n", {"/d"});
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find("Board Scan Is In Process...\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    }
}

// A read whose file cannot be written fails, claims no file and leaves none.
TEST_F(PlessorChecks, AFullDiskFailsTheReadAndLeavesNoFile) {
    ProgrammedBoard({"VXR1400K"});
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 30000;  // room for the log and the board's state, not for the JEDEC file
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ProgramRun run = Run("VXR1400K r " + dir.File("back.jed") + " ;\n");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("Error0[0-9]{2}: Device\\[1\\], writing '?[^\n]*back\\.jed")))
        << run.out;
    EXPECT_NE(run.out.find("        FAIL Reading\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Created JEDEC file"), std::string::npos) << run.out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("back."), std::string::npos) << entry.path();
}

// Memory running out at any point of a run that has opened the board still ends through the end
// routine: devices to BYPASS, TAP reset, VPP off, the summary and the elapsed time.
TEST_F(PlessorChecks, RunningOutOfMemoryEndsThroughTheEndRoutine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address space limits and the address sanitizer do not mix";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "address space limits and the address sanitizer do not mix";
#endif
#endif
    Board("device vexar VXR1400K\n");
    dir.Write("chain_flash.cfg", "VXR1400K r " + dir.File("back.jed") + " ;\n");
    int ended_short = 0;
    // From too little to start at all to enough for the whole run, in steps of 100 KiB.
    for (int limit = 4000; limit <= 12000; limit += 100) {
        SCOPED_TRACE(limit);
        const std::string command = "ulimit -v " + std::to_string(limit) + "; cd '" + dir.Path().string() +
                                    "' && ZEL_PORTS='sim:" + BoardFile() + "' ZEL_EVENT_LOG=/dev/null exec '" +
                                    ORV_BIN_DIR + "/plessor' /d chain_flash.cfg > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        const std::string out = dir.Read("out.txt");
        const std::size_t scan = out.find("Board Scan Is In Process...");
        if (scan == std::string::npos) continue;  // the board was never opened
        // Once the board is open, memory running out never reaches the program's edge.
        const std::string err = dir.Read("err.txt");
        EXPECT_EQ(err.find("out of memory"), std::string::npos) << err;
        EXPECT_EQ(err.find("Insufficient memory"), std::string::npos) << err;
        if (out.find("Insufficient memory") == std::string::npos) continue;  // done, or ended below the program
        ++ended_short;
        EXPECT_NE(status, 0);
        // The end routine's last line, or, when even its texts found no memory, the message alone.
        EXPECT_TRUE(std::regex_search(out, std::regex("(\nElapsed Time: [0-9]+ seconds|Insufficient memory[^\n]*)\n$")))
            << out << err;
    }
    if (ended_short == 0) GTEST_SKIP() << "no limit ran out of memory inside the run on this build";
}

TEST_F(PlessorChecks, UsageErrorsNameTheArgumentAndExitTwo) {
    Board("device vexar VXR1100K\n");
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"/x", "x.cfg"}, "'/x'"},
        {{"--bogus", "x.cfg"}, "'--bogus'"},
        {{"/n0", "x.cfg"}, "'/n0'"},
        {{"-n", "0", "x.cfg"}, "'/n0'"},
        {{"-n"}, "'-n'"},
        {{}, "missing configuration file"},
        {{"/d", "/d", "/d", "x.cfg"}, "'x.cfg'"},
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(c.args);
        const ProgramRun run = RunPlessor(c.args, BoardFile(), dir.Path().string());
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << shown << ": " << run.err;
        EXPECT_EQ(run.out.rfind("Plessor Version 2.0a \n", 0), 0u) << shown;
        EXPECT_FALSE(std::filesystem::exists(dir.File("x.log"))) << shown;
    }
}

TEST_F(PlessorChecks, GnuSpellingsRunAsTheirSlashForms) {
    Board("device vexar VXR1100K\ndevice vexar VXR1100K\n");
    const std::string config = "VXR1100K d ;\nVXR1100K e ;\n";
    const ProgramRun slash = Run(config, {"/d", "/n1"});
    const auto erased = ReadBytes(State(2));
    ASSERT_EQ(slash.status, 0) << slash.out;
    ASSERT_NE(slash.out.find("\n*** Group(2):  Device[1] \n"), std::string::npos) << slash.out;
    const auto body = [](const std::string& out) { return out.substr(out.find("\n*** Group(1)")); };
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-d", "-n", "1"}, {"--display-all", "--devices=1"}, {"-d", "-n1"}}) {
        WriteBytes(State(2), std::vector<std::uint8_t>(16384, 0));
        const ProgramRun run = Run(config, options);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(ReadBytes(State(2)), erased);
        EXPECT_EQ(body(run.out), body(slash.out)) << ::testing::PrintToString(options);
    }
}

TEST_F(PlessorChecks, TheProgressLineFitsTheTerminal) {
    Board("device vexar VXR1100K\n");
    WriteRandomJedec(dir.File("a.jed"), "VXR1100K", 23, 0);
    dir.Write("chain_flash.cfg", "VXR1100K p " + dir.File("a.jed") + " ;\n");
    const std::string shown = RunPlessorOnTerminal({dir.File("chain_flash.cfg")}, BoardFile(), dir.Path().string());
    ASSERT_NE(shown.find("\rPattern Programming Is In Process..."), std::string::npos) << shown;
    // A terminal that does not give its size counts as 80 columns.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= shown.size(); ++i) {
        if (i < shown.size() && shown[i] != '\r' && shown[i] != '\n') continue;
        EXPECT_LT(i - start, 80u) << shown.substr(start, i - start);
        start = i + 1;
    }
}

}  // namespace
}  // namespace plessor::test
