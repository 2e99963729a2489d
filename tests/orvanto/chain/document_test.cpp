// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include "chain_fixture.h"

using namespace chaintest;
using orv::FrameCommand;
using Note = orv::CRecordingFrame::Notification;

namespace {

std::vector<Note> States(std::initializer_list<std::pair<int, int>> states) {
    std::vector<Note> notes;
    for (auto [number, value] : states) notes.push_back({number, value, {}});
    return notes;
}

const Note kClear{2240, -1, {}};

class DocumentTest : public ChainTest {
protected:
    DocumentTest() : view(*doc) {}
    CChainTableView view;
};

}  // namespace

TEST_F(DocumentTest, NewCreatesTheChainFileWithTheDialogsRows) {
    prompts.newChainAnswers.push_back(orv::NewChainValues{3, "board", work.string()});
    doc->OnFileNew();

    fs::path path = work / "board.zel";
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(doc->GetPathName(), path.string());
    EXPECT_EQ(doc->GetTitle(), "board.zel");
    EXPECT_EQ(doc->GetWorkDir(), work.string());
    EXPECT_EQ(doc->GetChainName(), "board");
    EXPECT_EQ(fs::current_path(), work);
    EXPECT_FALSE(doc->IsModified());
    ASSERT_NE(doc->GetParam(), nullptr);
    EXPECT_EQ(doc->GetParam()->GetRowCount(), 3);
    EXPECT_EQ(ReadAll(path), ChainFileBytes(1, {{"", "", ""}, {"", "", ""}, {"", "", ""}}, {0, 0, 3}));

    std::vector<Note> expected =
        States({{2230, 0}, {2231, 0}, {2233, 0}, {2234, 0}, {2236, 0}, {2237, 0}, {2241, 0}, {2243, 0}, {2242, 0}});
    expected.push_back(kClear);
    for (const Note& n : States({{2230, 1}, {2231, 1}, {2236, 1}, {2241, 1}, {2243, 1}, {2242, 1}}))
        expected.push_back(n);
    EXPECT_EQ(frame.GetNotifications(), expected);
}

TEST_F(DocumentTest, NewAppendsTheExtensionEvenWhenTheNameHasIt) {
    prompts.newChainAnswers.push_back(orv::NewChainValues{1, "board.zel", work.string()});
    doc->OnFileNew();
    EXPECT_TRUE(fs::exists(work / "board.zel.zel"));
    EXPECT_EQ(doc->GetChainName(), "board.zel");
}

TEST_F(DocumentTest, NewCancelledOrFailingLeavesAnEmptyDocument) {
    doc->OnFileNew();  // the dialog is cancelled
    EXPECT_TRUE(doc->GetPathName().empty());
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::save));
    EXPECT_EQ(doc->GetParam()->GetRowCount(), 0);

    fs::path missing = work / "no" / "such";
    prompts.newChainAnswers.push_back(orv::NewChainValues{2, "x", missing.string()});
    doc->OnFileNew();
    EXPECT_EQ(Output(), std::vector<std::string>{"Error 1004: Cannot create file: " + (missing / "x.zel").string()});
    EXPECT_TRUE(doc->GetPathName().empty());
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::compose));
}

TEST_F(DocumentTest, FirstNewAtStartUpShowsNoDialog) {
    doc->SetStartingUp(true);
    prompts.newChainAnswers.push_back(orv::NewChainValues{2, "x", work.string()});
    doc->OnFileNew();
    EXPECT_EQ(prompts.newChainAnswers.size(), 1u) << "the dialog was not asked";
    EXPECT_FALSE(doc->IsStartingUp());
    EXPECT_TRUE(frame.GetNotifications().empty());
}

TEST_F(DocumentTest, NewOnAModifiedChainAsksAndACancelStops) {
    doc->SetModifiedFlag();
    prompts.messageAnswers.push_back(orv::MessageResult::cancel);
    prompts.newChainAnswers.push_back(orv::NewChainValues{2, "x", work.string()});
    doc->OnFileNew();
    EXPECT_EQ(prompts.shownMessages.size(), 1u);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(prompts.newChainAnswers.size(), 1u);
}

TEST_F(DocumentTest, NewOnAModifiedChainAnsweredNoDiscardsItAndGoesOn) {
    doc->SetModifiedFlag();
    prompts.messageAnswers.push_back(orv::MessageResult::no);
    prompts.newChainAnswers.push_back(orv::NewChainValues{2, "fresh", work.string()});
    doc->OnFileNew();
    EXPECT_EQ(prompts.shownMessages.size(), 1u);
    EXPECT_TRUE(prompts.newChainAnswers.empty()) << "the New Device Chain dialog was asked";
    EXPECT_TRUE(fs::exists(work / "fresh.zel"));
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocumentTest, SaveAndReopenRestoresRowsAndOptions) {
    prompts.newChainAnswers.push_back(orv::NewChainValues{3, "trip", work.string()});
    doc->OnFileNew();
    orv::CChainTable& table = *doc->GetParam();
    table.SetValue(1, 1, "NRN1010VP44");
    table.SetValue(1, 2, "Program & Verify");
    table.SetValue(1, 3, "/some/where/a.jed");
    table.SetValue(2, 1, "OTHER8");
    table.SetValue(2, 2, "Bypass Device");
    table.SetValue(3, 1, "VXR1100K");
    // A value still being typed is saved too.
    table.SetCurrentCell(3, 2);
    table.BeginEdit("Erase Device");
    doc->OnJamDataCompression();
    prompts.concurrencyAnswers.push_back(5);
    doc->OnVexarConcurrentProgramming();
    doc->OnAteJamFileGeneration();
    ASSERT_TRUE(doc->OnFileSave());

    orv::CRecordingFrame frame2;
    orv::CScriptedPrompts prompts2;
    COrvantoDoc reopened(frame2, prompts2);
    CChainTableView view2(reopened);
    ASSERT_TRUE(reopened.OnFileOpen((work / "trip.zel").string()));
    const orv::CChainTable& copy = *reopened.GetParam();
    ASSERT_EQ(copy.GetRowCount(), 3);
    EXPECT_EQ(copy.GetValue(1, 1), "NRN1010VP44");
    EXPECT_EQ(copy.GetValue(1, 2), "Program & Verify");
    EXPECT_EQ(copy.GetValue(1, 3), "/some/where/a.jed");
    EXPECT_EQ(copy.GetValue(2, 1), "OTHER8");
    EXPECT_EQ(copy.GetValue(3, 2), "Erase Device");
    EXPECT_EQ(reopened.GetCompress(), 1);
    EXPECT_EQ(reopened.GetAteMode(), 1);
    EXPECT_EQ(reopened.GetConcurrent(), 5);
    EXPECT_FALSE(reopened.IsModified());
    // An ATE chain opens with compression and concurrency off.
    EXPECT_EQ(frame2.GetNotifications(), (std::vector<Note>{{2230, 1, {}},
                                                            {2231, 1, {}},
                                                            {2233, 0, {}},
                                                            {2234, 0, {}},
                                                            {2236, 1, {}},
                                                            {2237, 0, {}},
                                                            {2241, 0, {}},
                                                            {2242, 0, {}},
                                                            {2243, 1, {}},
                                                            kClear}));
}

TEST_F(DocumentTest, SchemaZeroFileOpensWithAteModeOff) {
    WriteAll(work / "old.zel", ChainFileBytes(0, {{"NRN1010VP44", "Erase Device", ""}}, {1, 4}));
    ASSERT_TRUE(doc->OnFileOpen((work / "old.zel").string()));
    EXPECT_EQ(doc->GetCompress(), 1);
    EXPECT_EQ(doc->GetAteMode(), 0);
    EXPECT_EQ(doc->GetConcurrent(), 4);
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::compression));
}

TEST_F(DocumentTest, OpeningFromAnotherDirectoryMakesItTheWorkingDirectory) {
    fs::path other = root / "elsewhere";
    fs::create_directories(other);
    WriteAll(other / "far.zel", ChainFileBytes(1, {{"NRN1010VP44", "Erase Device", ""}}, {0, 0, 3}));
    ASSERT_TRUE(doc->OnFileOpen((other / "far.zel").string()));
    EXPECT_EQ(doc->GetWorkDir(), other.string());
    EXPECT_EQ(doc->GetChainName(), "far");
    EXPECT_EQ(fs::current_path(), other);
}

TEST_F(DocumentTest, DamagedOrForeignFilesFailAndKeepThePreviousChain) {
    WriteAll(work / "good.zel", ChainFileBytes(1, {{"NRN1010VP44", "Erase Device", ""}}, {1, 0, 2}));
    ASSERT_TRUE(doc->OnFileOpen((work / "good.zel").string()));
    const orv::CChainTable* pShown = doc->GetParam();

    std::string good = ChainFileBytes(1, {{"A", "B", "C"}}, {0, 0, 3});
    std::string huge = good;
    huge[4] = huge[5] = huge[6] = huge[7] = '\xff';  // four billion rows
    const std::pair<const char*, std::string> kBad[] = {
        {"schema 2", ChainFileBytes(2, {{"A", "B", "C"}}, {0, 0, 3})},
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 2)},
        {"huge row count", huge},
        {"string longer than the file", good.substr(0, 12) + "\xff\xff\xff\x7f"},
        {"text file", "begin devices ;\n"},
    };
    for (const auto& [name, bytes] : kBad) {
        SCOPED_TRACE(name);
        prompts.shownMessages.clear();
        frame.ClearNotifications();
        WriteAll(work / "bad.zel", bytes);
        EXPECT_FALSE(doc->OnFileOpen((work / "bad.zel").string()));
        EXPECT_EQ(doc->GetParam(), pShown) << "the previous chain stays on screen";
        EXPECT_EQ(doc->GetParam()->GetValue(1, 1), "NRN1010VP44");
        EXPECT_EQ(doc->GetTitle(), "Untitled");
        EXPECT_TRUE(doc->GetPathName().empty());
        EXPECT_EQ(doc->GetCompress(), 0);
        EXPECT_EQ(doc->GetConcurrent(), 3);
        ASSERT_EQ(prompts.shownMessages.size(), 1u);
        EXPECT_EQ(prompts.shownMessages[0].icon, orv::MessageIcon::error);
        EXPECT_EQ(frame.GetNotifications(), (std::vector<Note>{{2230, 0, {}},
                                                               {2231, 0, {}},
                                                               {2233, 0, {}},
                                                               {2234, 0, {}},
                                                               {2236, 0, {}},
                                                               {2237, 0, {}},
                                                               {2241, 0, {}},
                                                               {2243, 0, {}},
                                                               {2242, 0, {}},
                                                               kClear}));
    }
    EXPECT_FALSE(doc->OnFileOpen((work / "missing.zel").string()));
}

TEST_F(DocumentTest, ACancelledOpenKeepsTheChainAndItsModifiedFlag) {
    WriteAll(work / "d.zel", ChainFileBytes(1, {{"NRN1010VP44", "Erase Device", ""}}, {0, 0, 3}));
    WriteAll(work / "e.zel", ChainFileBytes(1, {{"NRN1070VP400", "Erase Device", ""}}, {0, 0, 3}));
    prompts.pathAnswers = {(work / "d.zel").string(), std::nullopt, (work / "e.zel").string()};
    ASSERT_TRUE(doc->OnFileOpen());
    EXPECT_EQ(doc->GetChainName(), "d");
    doc->GetParam()->SetValue(1, 2, "Verify Pattern");
    doc->SetModifiedFlag();

    EXPECT_FALSE(doc->OnFileOpen()) << "file dialog cancelled";
    EXPECT_TRUE(doc->IsModified());
    prompts.messageAnswers.push_back(orv::MessageResult::cancel);
    EXPECT_FALSE(doc->OnFileOpen()) << "\"Save changes?\" cancelled";
    EXPECT_EQ(prompts.shownMessages.size(), 1u);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetChainName(), "d");
    EXPECT_EQ(doc->GetParam()->GetValue(1, 2), "Verify Pattern");
    // Closing still asks, so the edit is not lost.
    prompts.messageAnswers.push_back(orv::MessageResult::cancel);
    EXPECT_FALSE(doc->CanCloseFrame());
    EXPECT_FALSE(doc->GetMakerDevices().empty());
}

TEST_F(DocumentTest, OpenFailuresSayTheSystemsReasonAndTheFile) {
    fs::create_directory(work / "dir.zel");
    const fs::path locked = work / "locked.zel";
    WriteAll(locked, ChainFileBytes(1, {{"A", "B", ""}}, {0, 0, 3}));
    fs::permissions(locked, fs::perms::none);
    const bool bRoot = ::geteuid() == 0;
    const std::pair<fs::path, std::string> kCases[] = {
        {work / "missing.zel", "No such file or directory"},
        {work / "dir.zel", "Is a directory"},
        {locked, bRoot ? "" : "Permission denied"},
    };
    for (const auto& [path, reason] : kCases) {
        if (reason.empty()) continue;
        prompts.shownMessages.clear();
        EXPECT_FALSE(doc->OnFileOpen(path.string()));
        ASSERT_EQ(prompts.shownMessages.size(), 1u);
        EXPECT_EQ(prompts.shownMessages[0].text, "Cannot open file: " + path.string() + "\n" + reason);
    }
}

TEST_F(DocumentTest, OptionWordsOutOfRangeReadAsTheDefaultsWithAWarning) {
    WriteAll(work / "o.zel", ChainFileBytes(1, {{"NRN1010VP44", "Erase Device", ""}}, {2, -1, -3}));
    ASSERT_TRUE(doc->OnFileOpen((work / "o.zel").string()));
    EXPECT_EQ(doc->GetCompress(), 0);
    EXPECT_EQ(doc->GetAteMode(), 0);
    EXPECT_EQ(doc->GetConcurrent(), 3);
    EXPECT_EQ(Output(),
              (std::vector<std::string>{
                  "Warning: The chain file's Jam Data Compression value 2 is out of range; 0 is used instead.",
                  "Warning: The chain file's ATE Jam File Generation value -1 is out of range; 0 is used "
                  "instead.",
                  "Warning: The chain file's Vexar Concurrent Programming value -3 is out of range; 3 is "
                  "used instead.",
              }));
    WriteAll(work / "p.zel", ChainFileBytes(1, {{"NRN1010VP44", "Erase Device", ""}}, {1, 1, 5}));
    ASSERT_TRUE(doc->OnFileOpen((work / "p.zel").string()));
    EXPECT_EQ(doc->GetConcurrent(), 5);
    EXPECT_TRUE(Output().empty()) << "values in range say nothing";
}

TEST_F(DocumentTest, RowCountIsCappedWithANumberedError) {
    std::vector<std::vector<std::string>> rows(orv::CChainTable::kMaxRows, {"OTHER8", "Bypass Device", ""});
    WriteAll(work / "max.zel", ChainFileBytes(1, rows, {0, 0, 3}));
    ASSERT_TRUE(doc->OnFileOpen((work / "max.zel").string()));
    EXPECT_EQ(doc->GetParam()->GetRowCount(), 1024);
    EXPECT_FALSE(doc->GetParam()->InsertRows(1, 1));
    rows.push_back(rows.back());
    WriteAll(work / "long.zel", ChainFileBytes(1, rows, {0, 0, 3}));
    EXPECT_FALSE(doc->OnFileOpen((work / "long.zel").string()));
    ASSERT_FALSE(prompts.shownMessages.empty());
    EXPECT_EQ(prompts.shownMessages.back().text, "Cannot open file: " + (work / "long.zel").string() +
                                                     "\nError 1082: The chain has 1025 devices; a chain holds at "
                                                     "most 1024.");
}

TEST_F(DocumentTest, DeviceEditorBeforeAnyNewOrOpenStartsFromTheInstalledList) {
    ASSERT_FALSE(doc->AreCataloguesLoaded());
    doc->OnEditOtherDeviceList();  // the editor is cancelled
    EXPECT_FALSE(prompts.lastDeviceList.empty()) << "the editor shows the installed non-maker devices";
}

TEST_F(DocumentTest, OpenDuringStartUpEnablesTheCommandsAtTheFirstDraw) {
    WriteAll(work / "s.zel", ChainFileBytes(1, {{"NRN1010VP44", "Erase Device", ""}}, {0, 0, 3}));
    doc->SetStartingUp(true);
    ASSERT_TRUE(doc->OnFileOpen((work / "s.zel").string()));
    EXPECT_TRUE(doc->GetEnableOnFirstDraw());
    EXPECT_FALSE(doc->IsStartingUp());
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::compose));
    doc->OnFirstDraw();
    EXPECT_FALSE(doc->GetEnableOnFirstDraw());
    EXPECT_EQ(frame.GetNotifications(), (std::vector<Note>{{2230, 1, {}},
                                                           {2231, 1, {}},
                                                           {2233, 0, {}},
                                                           {2234, 0, {}},
                                                           {2236, 1, {}},
                                                           {2237, 0, {}},
                                                           {2241, 1, {}},
                                                           {2243, 1, {}},
                                                           {2242, 1, {}},
                                                           kClear}));
    frame.ClearNotifications();
    doc->OnFirstDraw();
    EXPECT_TRUE(frame.GetNotifications().empty()) << "only the first paint";
}

TEST_F(DocumentTest, SaveAsKeepsTheWorkingDirectoryAndChainName) {
    prompts.newChainAnswers.push_back(orv::NewChainValues{1, "first", work.string()});
    doc->OnFileNew();
    fs::path copy = root / "copy.zel";
    prompts.pathAnswers.push_back(copy.string());
    ASSERT_TRUE(doc->OnFileSaveAs());
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(doc->GetPathName(), copy.string());
    EXPECT_EQ(doc->GetChainName(), "first");
    EXPECT_EQ(doc->GetWorkDir(), work.string());
}

TEST_F(ChainTest, NewChainDialogChecks) {
    orv::NewChainValues values{2, " /x/y/name.zel ", (work / "made" / "deep/").string()};
    prompts.messageAnswers.push_back(orv::MessageResult::yes);
    ASSERT_TRUE(CheckNewChainValues(values, prompts));
    EXPECT_EQ(values.strFileName, "name");
    EXPECT_EQ(values.strWorkDir, (work / "made" / "deep").string());
    EXPECT_TRUE(fs::is_directory(work / "made" / "deep"));

    WriteAll(work / "taken.zel", "");
    orv::NewChainValues taken{2, "taken", work.string()};
    EXPECT_FALSE(CheckNewChainValues(taken, prompts));
    EXPECT_EQ(prompts.shownMessages.back().text, "Error 1006: File " + (work / "taken.zel").string() +
                                                     " already exists. \nPlease select a new file name.");

    // Every refusal of a field says why (the command line has no dialog that would).
    const struct {
        std::string name, dir, message;
    } kRefused[] = {
        {"", work.string(), "Enter the filename"},
        {"  \t ", work.string(), "The filename holds only blanks, which name no file. Enter the filename."},
        {"n", "   ", "The working directory holds only blanks, which name no directory. Enter Working Directory."},
        {"sub/", work.string(), "The filename names a directory or an extension only, not a file. Enter the filename."},
    };
    for (const auto& c : kRefused) {
        orv::NewChainValues blank{2, c.name, c.dir};
        const std::size_t nShown = prompts.shownMessages.size();
        EXPECT_FALSE(CheckNewChainValues(blank, prompts)) << "'" << c.name << "' in '" << c.dir << "'";
        ASSERT_EQ(prompts.shownMessages.size(), nShown + 1) << "'" << c.name << "' in '" << c.dir << "'";
        EXPECT_EQ(prompts.shownMessages.back().text, c.message);
    }
    orv::NewChainValues tooMany{129, "n", work.string()};
    EXPECT_FALSE(CheckNewChainValues(tooMany, prompts));
    orv::NewChainValues declined{2, "n", (work / "nope").string()};
    prompts.messageAnswers.push_back(orv::MessageResult::no);
    EXPECT_FALSE(CheckNewChainValues(declined, prompts));
    EXPECT_FALSE(fs::exists(work / "nope"));
}
