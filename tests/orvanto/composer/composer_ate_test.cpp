// SPDX-License-Identifier: Apache-2.0
// ATE mode beyond the golden files: what stays the same, the quit block's
// case, and the failures of the row templates and of missing labels.
#include <algorithm>

#include "composer_fixture.h"

using namespace composer_test;

namespace {

TestRow Ate(std::string operation, std::string jedec = "ate.jed") {
    return {"NRN1010ATE", std::move(operation), 4, "ate.ddf", std::move(jedec)};
}

class AteRun : public ComposerDirTest {
protected:
    // Installs a copy of the ATE test device's description with every line
    // holding `drop` removed and `from` replaced by `to`, and makes it the
    // installation directory.
    void InstallVariant(const std::string& drop, const std::string& from = "", const std::string& to = "") {
        std::string text;
        for (const std::string& line : SplitLines(ReadText(kDataDir + "/ate.ddf"))) {
            if (!drop.empty() && line.find(drop) != std::string::npos) continue;
            text += (!from.empty() && line == from ? to : line) + "\n";
        }
        std::filesystem::create_directories(m_dir / "install");
        std::ofstream(m_dir / "install" / "ate.ddf") << text;
        ::setenv("TVNZEL_DIR", (m_dir / "install").c_str(), 1);
    }

    void ClearDirectory() {
        for (const std::string& name : DirectoryNames(m_dir))
            if (name != "install") std::filesystem::remove_all(m_dir / name);
    }
};

TEST_F(AteRun, ValidationProgramDoesNotDependOnAteMode) {
    std::vector<std::string> programs;
    for (int ate : {0, 1}) {
        const ChainRows rows = MakeRows({Other(8), Ate("Program & Verify"), Other(5), Ate("Read Silicon ID", "")});
        ASSERT_EQ(Compose(rows, 0, ate), "");
        ASSERT_EQ(m_files.size(), 3u);
        programs.push_back(ReadText("board_Vrfy.jam"));
    }
    EXPECT_EQ(programs[0], programs[1]);
}

// ATE programs carry their rows as scan data, never a DATA_IN array.
TEST_F(AteRun, CompressionOptionChangesNothingInAteMode) {
    std::vector<std::string> programs;
    for (int compress : {0, 1}) {
        const ChainRows rows = MakeRows({Other(4), Ate("Program & Verify")});
        ASSERT_EQ(Compose(rows, compress, 1), "");
        ASSERT_EQ(m_files.size(), 2u);
        programs.push_back(ReadText("board_Dev2.jam"));
    }
    EXPECT_EQ(programs[0], programs[1]);
    EXPECT_EQ(programs[0].find("DATA_IN"), std::string::npos);
    EXPECT_EQ(DirectoryNames(m_dir), (std::set<std::string>{"board_Vrfy.jam", "board_Dev2.jam"}));
}

TEST_F(AteRun, ReadSiliconIdEnablesNothingAndStillDisablesInTheQuitBlock) {
    const ChainRows rows = MakeRows({Ate("Read Silicon ID", "")});
    ASSERT_EQ(Compose(rows, 0, 1), "");
    const std::vector<std::string> lines = SplitLines(ReadText("board_Dev1.jam"));
    // ZELENABLE is instruction 0010: its only scan is the one after the QUIT label, writing 0.
    std::vector<std::size_t> scans;
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (lines[k] == "IRSCAN 4, 02;") scans.push_back(k);
    ASSERT_EQ(scans.size(), 1u);
    const auto quit = std::find(lines.begin(), lines.end(), "SUB2:");
    ASSERT_NE(quit, lines.end());
    EXPECT_GT(scans[0], static_cast<std::size_t>(quit - lines.begin()));
    EXPECT_EQ(lines[scans[0] + 1], "DRSCAN 1, 00;");
}

TEST_F(AteRun, QuitBlockShowsTheOperationInLowerCaseOnlyInAteMode) {
    const struct {
        int ate;
        TestRow row;
        const char* success;
    } cases[] = {
        {1, Ate("pROGRAM & Verify"), "PRINT \"    program & verify operation successful.\";"},
        {0, Tiny("pROGRAM & Verify"), "PRINT \"    PROGRAM & VERIFY operation successful.\";"},
        {1, Ate("Initiate Power-on-Reset", ""), "PRINT \"    initiate power-on-reset operation successful.\";"},
    };
    for (const auto& c : cases) {
        const ChainRows rows = MakeRows({c.row});
        ASSERT_EQ(Compose(rows, 0, c.ate), "") << c.success;
        const std::vector<std::string> lines = SplitLines(ReadText("board_Dev1.jam"));
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.success), lines.end()) << c.success;
        // The header keeps the text as entered.
        const std::string note = "NOTE \"OPERATION\" \"" + c.row.operation + "\";";
        EXPECT_NE(std::find(lines.begin(), lines.end(), note), lines.end()) << c.success;
    }
}

// Damaged descriptions: a data layout with fewer rows than the templates read
// (the last row needed is missing from "jamarray.jam"), and a blank value that
// is no bit (its rows are longer than DATALENGTH).
TEST_F(AteRun, DamagedArrayFileIsAReadError) {
    const struct {
        const char* from;
        const char* to;
        const char* operation;
    } cases[] = {
        {"SET JEDLASTADDR = 3;", "SET JEDLASTADDR = 5;", "Program & Verify"},
        {"SET JEDLASTADDR = 3;", "SET JEDLASTADDR = 5;", "Verify Pattern"},
        {"SET BLANKBIT = 1;", "SET BLANKBIT = 10;", "Program & Verify"},
        {"SET BLANKBIT = 1;", "SET BLANKBIT = 10;", "Verify Pattern"},
    };
    for (const auto& [from, to, operation] : cases) {
        InstallVariant("", from, to);
        ClearDirectory();
        std::ofstream("board_Dev1.jam") << "earlier good program\n";
        const ChainRows rows = MakeRows({Ate(operation, "")});
        EXPECT_EQ(Compose(rows, 0, 1), "Error 1002: Error reading filejamarray.jam\n") << to << " " << operation;
        EXPECT_EQ(m_files, std::vector<std::string>{"\"board_Vrfy.jam\""}) << to << " " << operation;
        EXPECT_EQ(ReadText("board_Dev1.jam"), "earlier good program\n") << to << " " << operation;
        EXPECT_EQ(DirectoryNames(m_dir), (std::set<std::string>{"board_Vrfy.jam", "board_Dev1.jam", "install"}))
            << to << " " << operation;
    }
}

TEST_F(AteRun, MissingLabelsStopTheFileWithAMessage) {
    const struct {
        const char* label;
        const char* operation;
    } cases[] = {
        {"PROGRAMCOUNTER", "Erase Device"},  {"PROGRAMCOUNTER", "Program & Verify"},
        {"LOWMARGINBITS", "Verify Pattern"}, {"SECURITYBIT", "Program Security Bit"},
        {"TRIMBITS", "Program & Verify"},    {"TRIMBITS", "Verify Pattern"},
    };
    for (const auto& c : cases) {
        InstallVariant(std::string("LABELBITS ") + c.label + " ");
        ClearDirectory();
        const ChainRows rows = MakeRows({Ate(c.operation)});
        EXPECT_EQ(Compose(rows, 0, 1), std::string("Error 1202: Device #1: The device description 'ate.ddf' has no ") +
                                           c.label + " label.\n")
            << c.operation;
        EXPECT_EQ(m_files, std::vector<std::string>{"\"board_Vrfy.jam\""}) << c.label << " " << c.operation;
        EXPECT_EQ(DirectoryNames(m_dir), (std::set<std::string>{"board_Vrfy.jam", "install"}))
            << c.label << " " << c.operation;
    }
}

// Without a bit array nothing is written to "jamarray.jam"; a file of that
// name left by an earlier run must not be taken for the device's rows.
TEST_F(AteRun, DeviceWithoutBitArrayNeverReadsAnOlderArrayFile) {
    InstallVariant("MAPJED");
    std::string stale;
    for (int k = 0; k < 5; ++k) stale += std::string(48, '0') + (k == 4 ? ";\n" : "\n");
    for (const char* operation : {"Program & Verify", "Verify Pattern"}) {
        ClearDirectory();
        std::ofstream("jamarray.jam") << stale;
        const ChainRows rows = MakeRows({Ate(operation, "")});
        EXPECT_EQ(Compose(rows, 0, 1), "Error 1001: Cannot open filejamarray.jam\n") << operation;
        EXPECT_EQ(m_files, std::vector<std::string>{"\"board_Vrfy.jam\""}) << operation;
        EXPECT_FALSE(std::filesystem::exists("board_Dev1.jam")) << operation;
        EXPECT_EQ(ReadText("jamarray.jam"), stale) << operation;
    }
}

// The margin verify compares every row that was programmed, JEDLASTADDR down
// to PALADDRLOCS + 1, and keeps the other devices' bypass bits out of the
// compare and out of the address walk.
TEST_F(AteRun, MarginVerifyComparesEveryProgrammedRowAcrossTheChain) {
    const ChainRows rows = MakeRows({Other(8), Ate("Verify Pattern"), Other(5)});
    ASSERT_EQ(Compose(rows, 0, 1), "");
    const std::vector<std::string> lines = SplitLines(ReadText("board_Dev2.jam"));
    std::vector<std::string> compares;
    for (const std::string& line : lines)
        if (line.rfind("DRSCAN 50, ", 0) == 0) compares.push_back(line);
    // Rows 3 and 2 for each margin; ones over all 50 chain bits (the bypass
    // registers capture 0) but the three columns ending at the first trim bit (20).
    ASSERT_EQ(compares.size(), 4u);
    for (const std::string& line : compares)
        EXPECT_EQ(line.substr(0, 35), "DRSCAN 50, 03FFFFFFC7FFFF, COMPARE ") << line;
}

}  // namespace
