// SPDX-License-Identifier: Apache-2.0
// The command line: options, order of play, exit statuses and messages.
#include "jam_test_util.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Hands the command line a cable that stays with the test, so the test can look at it after.
class BorrowedCable : public jamplayer::PinDriver {
public:
    explicit BorrowedCable(jamtest::SoftTapCable& cable) : m_cable(cable) {}
    bool setPins(bool tck, bool tms, bool tdi) override { return m_cable.setPins(tck, tms, tdi); }
    bool setVpp(bool applied) override { return m_cable.setVpp(applied); }
    bool sampleTdo() override { return m_cable.sampleTdo(); }
    bool takeSamples(std::vector<std::uint8_t>& bits) override { return m_cable.takeSamples(bits); }
    bool waitMicroseconds(std::uint64_t us) override { return m_cable.waitMicroseconds(us); }
    bool flush() override { return m_cable.flush(); }
    bool close() override { return !m_failClose; }
    std::string lastError() const override {
        return m_failClose ? "the board's state was not saved" : m_cable.lastError();
    }
    bool m_failClose = false;

private:
    jamtest::SoftTapCable& m_cable;
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("jam_cmd_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string file(const std::string& name, const std::string& text) {
        const fs::path path = m_dir / name;
        std::ofstream(path) << text;
        return path.string();
    }

    int run(std::vector<std::string> args, std::function<bool()> stop = {}) {
        m_out.str("");
        m_err.str("");
        jamplayer::JamEnvironment env;
        env.out = &m_out;
        env.err = &m_err;
        env.openCable = [this](bool, std::string& error) -> std::unique_ptr<jamplayer::PinDriver> {
            ++m_opens;
            if (!m_cableAvailable) {
                error = "No Zel cable found";
                return nullptr;
            }
            auto cable = std::make_unique<BorrowedCable>(m_cable);
            cable->m_failClose = m_failClose;
            return cable;
        };
        env.stop = std::move(stop);
        return jamplayer::runJam(args, env);
    }

    fs::path m_dir;
    std::ostringstream m_out;
    std::ostringstream m_err;
    jamtest::SoftTapCable m_cable;
    bool m_cableAvailable = true;
    bool m_failClose = false;
    int m_opens = 0;
};

TEST_F(CommandLine, PlaysTheFilesInOrderAndReturnsTheLastExitCode) {
    const std::string one = file("one.jam", "PRINT \"one\"; EXIT 3;");
    const std::string two = file("two.jam", "PRINT \"two\";");
    const std::string three = file("three.jam", "PRINT \"three\"; EXIT 4;");
    EXPECT_EQ(run({one, two, three}), 4);
    EXPECT_EQ(m_out.str(), "one\ntwo\nthree\n");
    EXPECT_EQ(m_opens, 1);
    // A name in double quotes (as the composer lists them) means the file inside the quotes.
    EXPECT_EQ(run({"\"" + two + "\""}), 0);
    EXPECT_EQ(m_out.str(), "two\n");
    // -c stops after the first program whose exit code is not 0.
    EXPECT_EQ(run({"-c", two, one, three}), 3);
    EXPECT_EQ(m_out.str(), "two\none\n");
}

TEST_F(CommandLine, ErrorsNameTheFileAndLineAndGiveStatus10) {
    const std::string parse = file("parse.jam", "PRINT \"a\";\nPRINT \"b\"\n");
    const std::string runtime = file("run.jam", "INTEGER I;\nLET I = 1 / I;\n");
    const std::string good = file("good.jam", "PRINT \"good\";");
    EXPECT_EQ(run({good, parse}), 10);
    EXPECT_EQ(m_err.str(), parse + ":3: expected ';' but found end of file\n");
    EXPECT_EQ(run({runtime}), 10);
    EXPECT_EQ(m_err.str(), runtime + ":2: division by zero\n");
    EXPECT_EQ(run({"-c", runtime, good}), 10);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(run({runtime, good}), 0);  // without -c the next file still plays
    EXPECT_EQ(m_out.str(), "good\n");
    const std::string missing = (m_dir / "missing.jam").string();
    EXPECT_EQ(run({missing}), 10);
    EXPECT_EQ(m_err.str(), missing + ": cannot read file: No such file or directory\n");
}

TEST_F(CommandLine, ExitCodesOutsideAByteBecome255) {
    for (const char* code : {"300", "256", "-1"}) {
        EXPECT_EQ(run({file("exit.jam", std::string("EXIT ") + code + ";")}), 255) << code;
    }
    EXPECT_EQ(run({file("exit.jam", "EXIT 7;")}), 7);
}

TEST_F(CommandLine, CheckParsesWithoutTouchingTheCable) {
    m_cableAvailable = false;
    const std::string good = file("good.jam", "GOTO NOWHERE;\nEXIT 1;");
    const std::string bad = file("bad.jam", "\nFROB;");
    EXPECT_EQ(run({"--check", good}), 0);
    EXPECT_EQ(m_err.str(), good + ":1: Warning: label 'NOWHERE' is not defined\n");
    EXPECT_EQ(run({"--check", good, bad}), 10);
    EXPECT_NE(m_err.str().find(bad + ":2: unknown statement 'FROB'\n"), std::string::npos);
    EXPECT_EQ(m_opens, 0);
}

TEST_F(CommandLine, UsageErrorsNameTheArgumentAndGiveStatus2) {
    const std::string good = file("a.jam", "EXIT 0;");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "jam: no program file given\n"},
        {{"--bogus", good}, "jam: unknown option '--bogus'\n"},
        {{good, "-x"}, "jam: unknown option '-x'\n"},
        {{"--check"}, "jam: no program file given\n"},
    };
    for (const auto& [args, first] : cases) {
        EXPECT_EQ(run(args), 2) << first;
        EXPECT_EQ(m_err.str().rfind(first + "usage: jam", 0), 0u) << m_err.str();
        EXPECT_NE(m_err.str().find("Try 'jam --help'"), std::string::npos) << m_err.str();
    }
    EXPECT_EQ(m_opens, 0);
    EXPECT_EQ(m_out.str(), "");
}

TEST_F(CommandLine, NoCableGivesTheRemedyAndStatus10) {
    m_cableAvailable = false;
    EXPECT_EQ(run({file("a.jam", "EXIT 0;")}), 10);
    EXPECT_EQ(
        m_err.str().rfind("jam: cannot open the cable: No Zel cable found\njam: choose the port with ZEL_PORTS", 0), 0u)
        << m_err.str();
    for (const char* word : {"/dev/parport*", "lp group"}) EXPECT_NE(m_err.str().find(word), std::string::npos) << word;
}

TEST_F(CommandLine, EveryFileIsReadAndCheckedBeforeTheCableOpens) {
    const std::string good = file("good.jam", "VMAP \"ZELVPP\"; VECTOR 1, 0; PRINT \"good\";");
    const std::string bad = file("bad.jam", "FROB;");
    const std::string missing = (m_dir / "missing.jam").string();
    for (const auto& args : {std::vector<std::string>{missing}, {good, missing}, {good, bad}, {"-c", good, bad}}) {
        EXPECT_EQ(run(args), 10);
        EXPECT_EQ(m_out.str(), "");
    }
    EXPECT_EQ(m_opens, 0);
    EXPECT_TRUE(m_cable.vppHistory().empty());
}

TEST_F(CommandLine, AStopRequestEndsTheRunWithStatus11) {
    const std::string vpp = file("vpp.jam", "VMAP \"ZELVPP\"; VECTOR 1, 0; PRINT \"first\";");
    const std::string loop = file("loop.jam", "VMAP \"ZELVPP\"; VECTOR 1, 0; L: GOTO L;");
    int calls = 0;
    // Between two files ...
    EXPECT_EQ(run({vpp, vpp}, [&calls] { return ++calls > 1; }), 11);
    EXPECT_EQ(m_out.str(), "first\n");
    EXPECT_EQ(m_err.str(), "jam: stopped; programming voltage off, JTAG chain reset\n");
    EXPECT_FALSE(m_cable.vppApplied());
    EXPECT_EQ(m_cable.state(), 0);
    // ... and inside a program.
    calls = 0;
    EXPECT_EQ(run({loop, vpp}, [&calls] { return ++calls > 3; }), 11);
    EXPECT_FALSE(m_cable.vppApplied());
    EXPECT_EQ(m_cable.state(), 0);
}

TEST_F(CommandLine, AFailureToSwitchVppOffIsReportedAndNeverEndsWithStatus0) {
    // The cable fails right after the program applied VPP.
    const std::string exits = file("exits.jam", "VMAP \"ZELVPP\"; VECTOR 1, 0; EXIT 0;");
    m_cable.failAfterWrites(2);
    EXPECT_EQ(run({exits}), 10);
    EXPECT_EQ(m_err.str(), exits +
                               ":1: cable failure: simulated cable failure; the programming voltage could not be "
                               "switched off: simulated cable failure\n");
    const std::string loops = file("loops.jam", "VMAP \"ZELVPP\"; VECTOR 1, 0; L: GOTO L;");
    m_cable = jamtest::SoftTapCable();
    m_cable.failAfterWrites(2);
    int calls = 0;
    EXPECT_EQ(run({loops}, [&calls] { return ++calls > 3; }), 11);
    EXPECT_EQ(m_err.str(),
              "jam: stopped, but the programming voltage could not be switched off: simulated cable failure\n");
}

// The close of the port saves a simulated board's state: a close that fails fails a run that
// would have ended with 0, and keeps a program's own failing exit code.
TEST_F(CommandLine, AFailedCloseOfThePortFailsTheRun) {
    m_failClose = true;
    EXPECT_EQ(run({file("ok.jam", "PRINT \"ok\";")}), 10);
    EXPECT_EQ(m_err.str(), "jam: the port could not be closed: the board's state was not saved\n");
    EXPECT_EQ(run({file("three.jam", "EXIT 3;")}), 3);
}

TEST(StopRequestReader, SeesCtrlCThenLineFeed) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"\x03\n"}, true},   {{"abc\x03", "\n"}, true},  // split across reads
        {{"\x03x\n"}, false}, {{"\n\x03"}, false},       {{""}, false},
    };
    for (const auto& [chunks, expected] : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        jamplayer::StopRequestReader reader(fds[0]);
        bool requested = false;
        for (const std::string& chunk : chunks) {
            ASSERT_EQ(::write(fds[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
            requested = reader.requested();
        }
        EXPECT_EQ(requested, expected);
        ::close(fds[1]);  // end of input is no request
        EXPECT_EQ(reader.requested(), expected);
        ::close(fds[0]);
    }
}

TEST(CommandLineRequests, HelpAndVersionAnswerOnStandardOutputWithoutTheCable) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out_begins;
        const char* err_begins;
    } cases[] = {
        {{"--help"}, 0, "usage: jam [-c] [-v] FILE...\n", ""},
        {{"--version"}, 0, "jam (orvanto) 9.8.7\n", ""},
        // Answered whatever else the command line holds, up to "--".
        {{"-c", "a.jam", "--help"}, 0, "usage: jam", ""},
        {{"--check", "--version", "a.jam"}, 0, "jam (orvanto) 9.8.7\n", ""},
        {{"--help", "--version"}, 0, "usage: jam", ""},
        {{"-h"}, 0, "usage: jam", ""},
        // Wrong usage stays on standard error with status 2; after "--" they are file names.
        {{}, 2, "", "jam: no program file given\nusage: jam [-c] [-v] FILE...\n"},
        {{"--helpme"}, 2, "", "jam: unknown option '--helpme'\nusage: jam"},
        {{"--check", "--", "--help"}, 10, "", "--help: cannot read file: "},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        int opens = 0;
        jamplayer::JamEnvironment env;
        env.out = &out;
        env.err = &err;
        env.version = "9.8.7";
        env.openCable = [&opens](bool, std::string& error) -> std::unique_ptr<jamplayer::PinDriver> {
            ++opens;
            error = "no cable in this test";
            return nullptr;
        };
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(jamplayer::runJam(c.args, env), c.status) << shown;
        EXPECT_EQ(out.str().rfind(c.out_begins, 0), 0u) << shown << ": " << out.str();
        EXPECT_EQ(err.str().rfind(c.err_begins, 0), 0u) << shown << ": " << err.str();
        EXPECT_EQ(c.status == 0 ? err.str() : out.str(), "") << shown << ": only one stream is written";
        EXPECT_EQ(opens, 0) << shown;
    }
}

TEST(CommandLineRequests, HelpNamesEveryOption) {
    std::ostringstream out;
    jamplayer::JamEnvironment env;
    env.out = &out;
    env.err = &out;
    ASSERT_EQ(jamplayer::runJam(std::vector<std::string>{"--help"}, env), 0);
    for (const char* option : {" -c ", " -v ", " --check ", " -- ", " --help ", " --version"}) {
        EXPECT_NE(out.str().find(option), std::string::npos) << option << " in\n" << out.str();
    }
}

}  // namespace
