// SPDX-License-Identifier: Apache-2.0
// The validation program's numbers and the failure paths of a compose run:
// what is reported, what is listed, and what is left on disk.
#include "composer_fixture.h"

#include <sys/resource.h>

#include <csignal>

using namespace composer_test;

namespace {

class ComposerRun : public ComposerDirTest {};

bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : SplitLines(text))
        if (l == line) return true;
    return false;
}

TEST_F(ComposerRun, ValidationProgramMeasuresTwiceTheInstructionBits) {
    // Instruction lengths 8 and 10: a = 36; every row counts, whatever its operation.
    const ChainRows rows = MakeRows({Other(8), Other(10)});
    EXPECT_EQ(Compose(rows), "");
    EXPECT_EQ(m_files, std::vector<std::string>{"\"board_Vrfy.jam\""});
    EXPECT_EQ(m_frame.GetOutput(), "Successfully composed file: \"board_Vrfy.jam\"\n");
    const std::string text = ReadText("board_Vrfy.jam");
    for (const char* line :
         {"BOOLEAN DATAOUT[108];", "BOOLEAN ALLONES[36] = HEX FFFFFFFFF;", "BOOLEAN ALLZEROES[36] = HEX 000000000;",
          "INTEGER SP_DEVICES = 2;", "IRSCAN 36, 0FFFFFFFFF;", "FOR I = 36 TO 71 ;", "FOR I = 72 TO 107 ;",
          "DRSCAN 36, ALLZEROES[0..35] ,CAPTURE DATAOUT[36..71] ;", "\t\t\tLET I = 108;"})
        EXPECT_TRUE(HasLine(text, line)) << line;
}

TEST_F(ComposerRun, DeviceFileThatCannotBeCreatedIsSkipped) {
    std::filesystem::create_directory("board_Dev1.jam");  // the finished file cannot take its name
    const ChainRows rows = MakeRows({Tiny("Read Silicon ID", ""), Tiny("Read Silicon ID", "")});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Compose(rows), "Error 1004: Cannot create file: board_Dev1.jam\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // the error goes to the output view only
    EXPECT_EQ(m_frame.GetOutput(),
              "Successfully composed file: \"board_Vrfy.jam\"\nError 1004: Cannot create file: board_Dev1.jam\n"
              "Successfully composed file: \"board_Dev2.jam\"\n");
    EXPECT_EQ(m_files, (std::vector<std::string>{"\"board_Vrfy.jam\"", "\"board_Dev2.jam\""}));
    EXPECT_TRUE(std::filesystem::is_directory("board_Dev1.jam"));
    EXPECT_EQ(DirectoryNames(m_dir), (std::set<std::string>{"board_Vrfy.jam", "board_Dev1.jam", "board_Dev2.jam"}));
}

TEST_F(ComposerRun, FailedFileIsNotListedAndKeepsTheEarlierFile) {
    std::ofstream("board_Dev2.jam") << "earlier good program\n";
    // No PROGRAMCOUNTER label: the file stops after the first global lines, and says why.
    const ChainRows rows = MakeRows({Other(4), {"IR10", "Erase Device", 10, "ir10.ddf", ""}});
    EXPECT_EQ(Compose(rows), "Error 1202: Device #2: The device description 'ir10.ddf' has no PROGRAMCOUNTER label.\n");
    EXPECT_EQ(m_frame.GetOutput(),
              "Successfully composed file: \"board_Vrfy.jam\"\n"
              "Error 1202: Device #2: The device description 'ir10.ddf' has no PROGRAMCOUNTER "
              "label.\n");
    EXPECT_EQ(m_files, std::vector<std::string>{"\"board_Vrfy.jam\""});
    EXPECT_EQ(ReadText("board_Dev2.jam"), "earlier good program\n");
    EXPECT_EQ(DirectoryNames(m_dir), (std::set<std::string>{"board_Vrfy.jam", "board_Dev2.jam"}));
}

// A write that fails part way (here the file size limit, as a full disk would) is reported, the
// file is not listed, nothing partial is left and the earlier good file stays.
TEST_F(ComposerRun, WriteFailureKeepsTheEarlierFile) {
    std::ofstream("board_Dev1.jam") << "earlier good program\n";
    const ChainRows rows = MakeRows({Tiny("Program & Verify")});
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;  // the validation program fits, the device program does not
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string diag = Compose(rows);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(diag, "Error 1004: Cannot create file: board_Dev1.jam\n");
    EXPECT_EQ(m_files, std::vector<std::string>{"\"board_Vrfy.jam\""});
    EXPECT_EQ(ReadText("board_Dev1.jam"), "earlier good program\n");
    EXPECT_EQ(DirectoryNames(m_dir), (std::set<std::string>{"board_Vrfy.jam", "board_Dev1.jam"}));
}

TEST_F(ComposerRun, DiagnosticsOfUncomposableRows) {
    const struct {
        const char* what;
        std::vector<TestRow> rows;
        int ate;
        const char* diag;
    } cases[] = {
        {"empty data path", {{"IR10", "Erase Device", 10, "ir10.ddf", ""}}, 0, "Internal Error\n"},
        {"no labels, no bit array: one error",
         {Other(4), {"IR10", "Program & Verify", 10, "ir10.ddf", ""}},
         0,
         "Error 1202: Device #2: The device description 'ir10.ddf' has no PROGRAMCOUNTER label.\n"},
        {"absurd address count", {{"HUGE", "Erase Device", 4, "huge.ddf", ""}}, 0, "Internal Error\n"},
        {"device in no catalogue before", {Other(-1), Tiny("Erase Device", "")}, 0, nullptr},
        {"ATE device in no catalogue before", {Other(-1), Tiny("Read Silicon ID", "")}, 1, nullptr},
    };
    for (const auto& c : cases) {
        for (const std::string& name : DirectoryNames(m_dir)) std::filesystem::remove(m_dir / name);
        const ChainRows rows = MakeRows(c.rows);
        if (c.diag == nullptr) {
            // Catalogue lengths that no chain can have: not even the validation program is written.
            EXPECT_EQ(Compose(rows, 0, c.ate), "Internal Error\n") << c.what;
            EXPECT_TRUE(m_files.empty()) << c.what;
            EXPECT_TRUE(DirectoryNames(m_dir).empty()) << c.what;
            continue;
        }
        EXPECT_EQ(Compose(rows, 0, c.ate), c.diag) << c.what;
        EXPECT_EQ(m_files, std::vector<std::string>{"\"board_Vrfy.jam\""}) << c.what;
        EXPECT_EQ(DirectoryNames(m_dir), std::set<std::string>{"board_Vrfy.jam"}) << c.what;
    }
}

TEST_F(ComposerRun, SelectedRowWithoutDeviceObjectIsSkipped) {
    ChainRows rows = MakeRows({Tiny("Read Silicon ID", ""), Other(4), Tiny("Read Silicon ID", "")});
    rows[1]->SetMakerDevice(true);  // a Vexar row left active: no device object
    rows[1]->SetOperation("Program & Verify");
    EXPECT_EQ(Compose(rows), "Device #2: no device description loaded; no Jam file composed\n");
    EXPECT_EQ(m_files, (std::vector<std::string>{"\"board_Vrfy.jam\"", "\"board_Dev1.jam\"", "\"board_Dev3.jam\""}));
}

TEST_F(ComposerRun, ValidationProgramThatCannotBeWrittenStopsTheRun) {
    std::filesystem::create_directory("board_Vrfy.jam");
    const ChainRows rows = MakeRows({Tiny("Read Silicon ID", "")});
    EXPECT_EQ(Compose(rows), "Error 1004: Cannot create file: board_Vrfy.jam\n");
    EXPECT_TRUE(m_files.empty());
    EXPECT_EQ(DirectoryNames(m_dir), std::set<std::string>{"board_Vrfy.jam"});
}

// A folder the composer cannot write into gives the open error of the first file.
TEST_F(ComposerRun, UnwritableFolderStopsTheRun) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const ChainRows rows = MakeRows({Tiny("Read Silicon ID", "")});
    const std::string diag = Compose(rows);
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all);
    EXPECT_EQ(diag, "Error 1001: Cannot open fileboard_Vrfy.jam\n");
    EXPECT_TRUE(m_files.empty());
    EXPECT_TRUE(DirectoryNames(m_dir).empty());
}

TEST_F(ComposerRun, ChainNameWithDirectoryIsRefused) {
    const ChainRows rows = MakeRows({Tiny("Read Silicon ID", "")});
    CJamComposer composer(rows, "../board");
    EXPECT_TRUE(composer.Compose().empty());
    EXPECT_FALSE(composer.Succeeded());
    EXPECT_EQ(Joined(composer.GetErrors()), "Error 1001: Cannot open file../board_Vrfy.jam\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir.parent_path() / "board_Vrfy.jam.part"));
}

TEST_F(ComposerRun, FailedCompressionNamesTheDevice) {
    // Data that does not compress (a tiny random pattern).
    const ChainRows tiny = MakeRows({Other(4), Tiny("Program & Verify")});
    EXPECT_EQ(Compose(tiny, 1), "Error 1201: Device #2: Failed data compression\n");
    EXPECT_EQ(m_files, std::vector<std::string>{"\"board_Vrfy.jam\""});
    EXPECT_EQ(DirectoryNames(m_dir), std::set<std::string>{"board_Vrfy.jam"});
}

TEST_F(ComposerRun, LocationValueOfWrongLengthIsAnInternalError) {
    const ChainRows rows = MakeRows({Tiny("Program Security Bit", "")});
    CJamWriter composer(rows, "board", Options(0, 0));
    composer.OpenDeviceFile(0);
    composer.DeclareGlobals();
    composer.WriteLocationTemplate("SECURITYBIT", "00", LocationWrite::givenBits);
    EXPECT_TRUE(composer.IsStopped());
    EXPECT_EQ(Joined(composer.GetErrors()), "Internal Error\n");
    composer.CloseDeviceFile();
    EXPECT_TRUE(composer.GetFileList().empty());
}

// The verify voltages of a location write go through NEXTDATA, so PROGRAMDATA
// still holds the programmed bits when the three read-backs are compared.
TEST_F(ComposerRun, LocationWriteComparesAgainstTheProgrammedBits) {
    const ChainRows rows = MakeRows({Other(4), Other(4), Tiny("Program Security Bit", "")});
    EXPECT_EQ(Compose(rows), "");
    const std::vector<std::string> lines = SplitLines(ReadText("board_Dev3.jam"));
    const std::string programData = "A4";
    const std::string nextData = "A11";  // after PREDATA (A7)
    std::size_t programmed = 0;
    std::size_t compare = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].rfind("LET " + programData + "[IN", 0) == 0 && programmed == 0) programmed = k;
        if (lines[k].rfind("IF " + programData + "[IN", 0) == 0 && compare == 0) compare = k;
    }
    ASSERT_GT(programmed, 0u);
    ASSERT_GT(compare, programmed);
    int marginCopies = 0;
    for (std::size_t k = programmed + 1; k < compare; ++k) {
        EXPECT_NE(lines[k].rfind("LET " + programData + "[", 0), 0u) << "line " << k + 1 << ": " << lines[k];
        if (lines[k].rfind("LET " + nextData + "[", 0) == 0) ++marginCopies;
    }
    EXPECT_EQ(marginCopies, 2 * 2);  // per margin voltage: the margin bits and the two devices before
}

}  // namespace
