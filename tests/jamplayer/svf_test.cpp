// SPDX-License-Identifier: Apache-2.0
// Programs written as SVF: the text for small programs, the refusals with their lines, the
// command line's --svf and the composer's ATE programs.
#include "jam_test_util.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

jamplayer::PlayResult svfOf(const std::string& source, std::string& svf) {
    const jamplayer::ParseResult parsed = jamplayer::parseProgram(source);
    if (!parsed.program) {
        ADD_FAILURE() << "parse error at line " << parsed.errors.at(0).line << ": " << parsed.errors.at(0).text;
        return {};
    }
    std::ostringstream out;
    const jamplayer::PlayResult result = jamplayer::writeSvf(*parsed.program, out);
    svf = out.str();
    return result;
}

TEST(SvfText, SmallPrograms) {
    struct Case {
        const char* what;
        const char* program;
        const char* svf;
    };
    const Case cases[] = {
        {"padding, end states, a COMPARE as TDO and MASK, a branch on it that goes on",
         "BOOLEAN OK;\n"
         "PADDING 2, 1, 1, 0;\n"
         "IRSTOP IRPAUSE;\n"
         "IRSCAN 4, #0110;\n"
         "DRSCAN 6, #101101, COMPARE #110011, #111100, OK;\n"
         "IF !OK THEN EXIT 1;\n"
         "PADDING 0, 0, 1, 0;\n"
         "IRSCAN 4, #0001;\n",
         "STATE RESET;\n"
         "HIR 2 TDI (3);\n"
         "TIR 1 TDI (1);\n"
         "ENDIR IRPAUSE;\n"
         "SIR 4 TDI (6);\n"
         "HDR 1 TDI (0);\n"
         "TDR 0;\n"
         "ENDDR IDLE;\n"
         "SDR 6 TDI (2D) TDO (30) MASK (3C);\n"
         "HIR 0;\n"
         "TIR 0;\n"
         "SIR 4 TDI (1);\n"},
        {"moves, waits joined into one RUNTEST, cycles in a pause state, the voltage",
         "VMAP \"ZELVPP\";\n"
         "VECTOR #1, #0;\n"
         "STATE IDLE;\n"
         "WAIT 100 CYCLES, 2000 USEC;\n"
         "WAIT 30000 USEC;\n"
         "WAIT DRPAUSE, 5 CYCLES, IDLE;\n"
         "WAIT 7 CYCLES;\n"
         "STATE RESET;\n",
         "! programming voltage on\n"
         "STATE RESET;\n"
         "STATE IDLE;\n"
         "RUNTEST IDLE 100 TCK 32000E-6 SEC ENDSTATE IDLE;\n"
         "STATE DRPAUSE;\n"
         "RUNTEST DRPAUSE 5 TCK ENDSTATE DRPAUSE;\n"
         "STATE IDLE;\n"
         "RUNTEST IDLE 7 TCK ENDSTATE IDLE;\n"
         "STATE RESET;\n"
         "! programming voltage off\n"},
        {"a capture nobody reads, a captured element written again, a scan longer than a word",
         "BOOLEAN D[40];\n"
         "DRSCAN 40, $0000000000, CAPTURE D;\n"
         "LET D[3] = 1;\n"
         "IF D[3] THEN DRSCAN 5, #10001;\n",
         "STATE RESET;\n"
         "HDR 0;\n"
         "TDR 0;\n"
         "ENDDR IDLE;\n"
         "SDR 40 TDI (0000000000);\n"
         "SDR 5 TDI (11);\n"},
    };
    for (const Case& c : cases) {
        std::string svf;
        const jamplayer::PlayResult result = svfOf(c.program, svf);
        EXPECT_EQ(result.status, jamplayer::PlayStatus::exited) << c.what << ": " << result.error;
        EXPECT_EQ(svf, c.svf) << c.what;
    }
}

TEST(SvfText, RefusesWhatSvfCannotHoldWithTheLine) {
    struct Case {
        const char* program;
        int line;
        const char* text;
    };
    const Case cases[] = {
        {"BOOLEAN D[8];\nDRSCAN 8, $00, CAPTURE D;\nIF D[3] THEN EXIT 1;\n", 3, "captured value of 'D'"},
        {"BOOLEAN D[8];\nDRSCAN 8, $00, CAPTURE D;\nLET D[0] = 0;\nDRSCAN 8, D;\n", 4, "captured value of 'D'"},
        {"BOOLEAN D[8];\nBOOLEAN E[8];\nDRSCAN 8, $00, CAPTURE D;\nLET E[0..7] = D[0..7];\nIF E[7] THEN EXIT 0;\n", 5,
         "captured value of 'E'"},
        // A COMPARE result used as data: with every compare matching, the path fails.
        {"BOOLEAN R;\nINTEGER N = 0;\nDRSCAN 2, #00, COMPARE #01, #11, R;\nIF R THEN LET N = N + 1;\n"
         "IF N == 0 THEN GOTO GOOD;\nEXIT 5;\nGOOD: EXIT 0;\n",
         5, "exit with code 5"},
        {"PRINT \"fails\";\nEXIT 2;\n", 2, "exits with code 2"},
        {"STATE DRSHIFT;\n", 1, "not to DRSHIFT"},
    };
    for (const Case& c : cases) {
        std::string svf;
        const jamplayer::PlayResult result = svfOf(c.program, svf);
        EXPECT_EQ(result.status, jamplayer::PlayStatus::error) << c.program;
        EXPECT_EQ(result.errorLine, c.line) << c.program << result.error;
        EXPECT_NE(result.error.find(c.text), std::string::npos) << c.program << result.error;
        EXPECT_EQ(result.error.rfind("cannot be written as SVF", 0), 0u) << result.error;
    }
}

class SvfCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("jam_svf_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string file(const std::string& name, const std::string& text) {
        const fs::path path = m_dir / name;
        std::ofstream(path) << text;
        return path.string();
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int run(std::vector<std::string> args) {
        m_err.str("");
        jamplayer::JamEnvironment env;
        env.out = &m_out;
        env.err = &m_err;
        env.openCable = [this](bool, std::string& error) -> std::unique_ptr<jamplayer::PinDriver> {
            ++m_opens;
            error = "no cable in this test";
            return nullptr;
        };
        return jamplayer::runJam(args, env);
    }

    fs::path m_dir;
    std::ostringstream m_out;
    std::ostringstream m_err;
    int m_opens = 0;
};

TEST_F(SvfCommandLine, WritesTheFileOrLeavesTheOldOneWhole) {
    const std::string out = (m_dir / "out.svf").string();
    const std::string good = file("good.jam", "PRINT \"hello\";\nIRSCAN 2, #01;\n");
    EXPECT_EQ(run({"--svf", out, good}), 0) << m_err.str();
    EXPECT_EQ(read(out), "STATE RESET;\nHIR 0;\nTIR 0;\nENDIR IDLE;\nSIR 2 TDI (1);\n");
    EXPECT_EQ(m_out.str(), "");  // PRINT output stays out of it all

    const std::string bad = file("bad.jam", "BOOLEAN D[2];\nDRSCAN 2, #00, CAPTURE D;\nIF D[0] THEN EXIT 1;\n");
    EXPECT_EQ(run({"--svf", out, bad}), jamplayer::kExitError);
    EXPECT_NE(m_err.str().find(bad + ":3: cannot be written as SVF"), std::string::npos) << m_err.str();
    EXPECT_EQ(read(out), "STATE RESET;\nHIR 0;\nTIR 0;\nENDIR IDLE;\nSIR 2 TDI (1);\n");

    EXPECT_EQ(run({"--svf", (m_dir / "no/such/dir.svf").string(), good}), jamplayer::kExitError);
    EXPECT_NE(m_err.str().find("cannot write"), std::string::npos) << m_err.str();

    EXPECT_EQ(run({"--svf", out, good, good}), jamplayer::kExitUsage);
    EXPECT_EQ(run({good, "--svf"}), jamplayer::kExitUsage);
    EXPECT_NE(m_err.str().find("--svf needs"), std::string::npos) << m_err.str();
    EXPECT_EQ(m_opens, 0);
    for (const auto& entry : fs::directory_iterator(m_dir)) EXPECT_NE(entry.path().extension(), ".part");
}

// The composer's ATE programs: operations without a data-dependent path export; Program &
// Verify and Verify Pattern read the margin bits and check their parity, and the validation
// program counts the devices from captured data, which SVF cannot do.
TEST(SvfText, ComposedAteOperations) {
    const fs::path dir = fs::path(ORV_SOURCE_DIR) / "tests/data/composer/golden/ate_recipes";
    if (!fs::exists(dir)) GTEST_SKIP() << "no composer golden files";
    struct Case {
        const char* file;
        int refusedAt;  // 0: exported
    };
    const Case cases[] = {{"board_Dev1.jam", 0},  {"board_Dev2.jam", 235}, {"board_Dev3.jam", 0},
                          {"board_Dev5.jam", 92}, {"board_Dev6.jam", 0},   {"board_Vrfy.jam", 39}};
    for (const Case& c : cases) {
        std::ifstream in(dir / c.file);
        std::ostringstream text;
        text << in.rdbuf();
        std::string svf;
        const jamplayer::PlayResult result = svfOf(text.str(), svf);
        if (c.refusedAt == 0) {
            EXPECT_EQ(result.status, jamplayer::PlayStatus::exited)
                << c.file << ":" << result.errorLine << ": " << result.error;
            EXPECT_NE(svf.find(" TDO ("), std::string::npos) << c.file;
        } else {
            EXPECT_EQ(result.status, jamplayer::PlayStatus::error) << c.file;
            EXPECT_EQ(result.errorLine, c.refusedAt) << c.file << ": " << result.error;
        }
    }
}

}  // namespace
