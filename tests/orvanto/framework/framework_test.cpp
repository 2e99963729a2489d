// SPDX-License-Identifier: Apache-2.0
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "orvanto/framework/framework.h"

namespace fs = std::filesystem;
using orv::CArchive;
using orv::CChainTable;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "orvfw-XXXXXX").string();
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

}  // namespace

TEST(Archive, WordsAndStringsAreLittleEndianAndRoundTrip) {
    CArchive out;
    out.WriteU32(0x01020304u);
    out.WriteI32(-2);
    out.WriteString("ab");
    const std::vector<std::uint8_t> expected = {4, 3, 2, 1, 0xfe, 0xff, 0xff, 0xff, 2, 0, 0, 0, 'a', 'b'};
    EXPECT_EQ(out.GetBytes(), expected);

    CArchive in(out.GetBytes());
    std::uint32_t u = 0;
    std::int32_t i = 0;
    std::string s;
    EXPECT_TRUE(in.ReadU32(u));
    EXPECT_TRUE(in.ReadI32(i));
    EXPECT_TRUE(in.ReadString(s));
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_FALSE(in.ReadU32(u)) << "reading past the end fails";
    EXPECT_TRUE(in.IsFailed());
}

TEST(Archive, StringLongerThanTheRestFailsWithoutReading) {
    // Length 0xFFFFFFFF with two bytes behind it.
    CArchive in(std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff, 'x', 'y'});
    std::string s = "kept";
    EXPECT_FALSE(in.ReadString(s));
    EXPECT_EQ(s, "kept");
    std::uint32_t u = 0;
    EXPECT_FALSE(in.ReadU32(u)) << "a failed archive stays failed";
}

TEST(ChainTable, CellTextsHeaderRowNumbersAndBeyondTheTable) {
    CChainTable table;
    ASSERT_TRUE(table.InsertRows(1, 2));
    ASSERT_TRUE(table.SetValue(2, CChainTable::kColumnDevice, "NRN1010VP44"));
    EXPECT_EQ(table.GetCellText(0, 1), "Device");
    EXPECT_EQ(table.GetCellText(0, 4), "Browse");
    EXPECT_EQ(table.GetCellText(2, 0), "2");
    EXPECT_EQ(table.GetCellText(2, 1), "NRN1010VP44");
    EXPECT_EQ(table.GetCellText(3, 1), "") << "a row beyond the table reads empty";
    EXPECT_EQ(table.GetCellText(1, 7), "");
    EXPECT_FALSE(table.SetValue(3, 1, "x"));
    EXPECT_FALSE(table.SetValue(1, CChainTable::kColumnBrowse, "x")) << "the button column stores nothing";
    EXPECT_FALSE(table.InsertRows(5, 1));
    EXPECT_TRUE(table.RemoveRows(1, 1));
    EXPECT_EQ(table.GetCellText(1, 1), "NRN1010VP44");
}

TEST(ChainTable, TheCellBeingEditedReadsItsEditorUntilStored) {
    CChainTable table;
    table.InsertRows(1, 1);
    table.SetValue(1, CChainTable::kColumnOperation, "Erase Device");
    table.SetCurrentCell(1, CChainTable::kColumnOperation);
    table.BeginEdit("Erase Device");
    table.SetEditorText("Read Device");
    EXPECT_EQ(table.GetCellText(1, 2), "Read Device");
    EXPECT_EQ(table.GetValue(1, 2), "Erase Device");
    EXPECT_TRUE(table.StoreCurrentEdit());
    EXPECT_FALSE(table.IsEditing());
    EXPECT_EQ(table.GetValue(1, 2), "Read Device");
}

TEST(ChainTable, SerializeRoundTripAndHostileRowCounts) {
    CChainTable table;
    table.InsertRows(1, 3);
    table.SetValue(1, 1, "A");
    table.SetValue(2, 2, "Bypass Device");
    table.SetValue(3, 3, "/x/y.jed");
    CArchive out;
    ASSERT_TRUE(table.Serialize(out));

    CArchive in(out.GetBytes());
    CChainTable copy;
    ASSERT_TRUE(copy.Serialize(in));
    ASSERT_EQ(copy.GetRowCount(), 3);
    EXPECT_EQ(copy.GetValue(1, 1), "A");
    EXPECT_EQ(copy.GetValue(2, 2), "Bypass Device");
    EXPECT_EQ(copy.GetValue(3, 3), "/x/y.jed");

    // Four billion rows claimed by a few bytes: refused before anything is allocated.
    CArchive huge(std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0});
    CChainTable victim;
    victim.InsertRows(1, 1);
    EXPECT_FALSE(victim.Serialize(huge));
    EXPECT_EQ(victim.GetRowCount(), 1) << "a failed read leaves the table as it was";

    // Truncated in the middle of a row.
    std::vector<std::uint8_t> cut = out.GetBytes();
    cut.resize(cut.size() - 3);
    CArchive truncated(cut);
    EXPECT_FALSE(victim.Serialize(truncated));
    EXPECT_EQ(victim.GetRowCount(), 1);
}

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporary) {
    TempDir dir;
    fs::path target = dir.path() / "chain.zel";
    std::ofstream(target) << "old";
    std::string error;
    ASSERT_TRUE(orv::WriteFileAtomically(target, "new content", error)) << error;
    EXPECT_EQ(ReadAll(target), "new content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AWriteCutShortKeepsThePreviousFile) {
    TempDir dir;
    fs::path target = dir.path() / "chain.zel";
    std::ofstream(target) << "old";
    // A file size limit cuts the write short, as a full disk would (root included).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    bool bWritten = orv::WriteFileAtomically(target, std::string(4096, 'n'), error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(bWritten);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";
}

namespace {
// A document whose content is one string.
class TextDoc : public orv::CDocumentBase {
public:
    std::string content;
    bool Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteString(content);
            return true;
        }
        return ar.ReadString(content);
    }
};
}  // namespace

TEST(DocumentBase, SaveOpenTitlesRecentFilesAndOpenFailure) {
    TempDir dir;
    orv::CScriptedPrompts prompts;
    TextDoc doc;
    doc.SetPrompts(&prompts);
    EXPECT_EQ(doc.GetTitle(), "Untitled");

    std::string path = (dir.path() / "a.zel").string();
    doc.content = "hello";
    doc.SetModifiedFlag();
    prompts.pathAnswers.push_back(path);
    ASSERT_TRUE(doc.DoFileSave()) << "no path yet: Save runs Save As";
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetTitle(), "a.zel");
    EXPECT_EQ(doc.GetRecentFiles(), std::vector<std::string>{path});

    TextDoc other;
    other.SetPrompts(&prompts);
    ASSERT_TRUE(other.OnOpenDocument(path));
    EXPECT_EQ(other.content, "hello");

    std::ofstream(dir.path() / "bad.zel") << "\x05";
    EXPECT_FALSE(other.OnOpenDocument((dir.path() / "bad.zel").string()));
    ASSERT_EQ(prompts.shownMessages.size(), 1u);
    EXPECT_EQ(prompts.shownMessages[0].icon, orv::MessageIcon::error);

    // A file beyond the size bound is refused unread (sparse: no disk used).
    fs::path big = dir.path() / "big.zel";
    { std::ofstream(big) << "x"; }
    fs::resize_file(big, orv::CDocumentBase::kMaxDocumentBytes + 1);
    EXPECT_FALSE(other.OnOpenDocument(big.string()));
    EXPECT_FALSE(other.OnOpenDocument((dir.path() / "absent.zel").string()));

    for (int i = 0; i < 6; ++i) doc.SetPathName("/p" + std::to_string(i));
    EXPECT_EQ(doc.GetRecentFiles().size(), orv::CDocumentBase::kRecentFiles);
    EXPECT_EQ(doc.GetRecentFiles().front(), "/p5");
}

TEST(DocumentBase, SaveModifiedFollowsTheAnswer) {
    orv::CScriptedPrompts prompts;
    TextDoc doc;
    doc.SetPrompts(&prompts);
    EXPECT_TRUE(doc.SaveModified()) << "an unmodified document asks nothing";
    EXPECT_TRUE(prompts.shownMessages.empty());
    doc.SetModifiedFlag();
    prompts.messageAnswers = {orv::MessageResult::cancel, orv::MessageResult::no};
    EXPECT_FALSE(doc.SaveModified());
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_EQ(prompts.shownMessages.size(), 2u);
}

TEST(RecordingFrame, KeepsFlagsOutputAndOrder) {
    orv::CRecordingFrame frame;
    frame.SetCommandState(orv::FrameCommand::compose, true);
    frame.AppendLine("one");
    frame.AppendLine("two\n");
    EXPECT_TRUE(frame.IsEnabled(orv::FrameCommand::compose));
    EXPECT_FALSE(frame.IsEnabled(orv::FrameCommand::play));
    EXPECT_EQ(frame.GetOutput(), "one\ntwo\n\n");
    EXPECT_EQ(frame.GetOutputLines(), (std::vector<std::string>{"one", "two", ""}));
    frame.ClearOutput();
    EXPECT_EQ(frame.GetOutput(), "");
    ASSERT_EQ(frame.GetNotifications().size(), 4u);
    EXPECT_EQ(frame.GetNotifications()[0].number, 2236);
    EXPECT_EQ(frame.GetNotifications()[3].number, 2240);
}
