// SPDX-License-Identifier: Apache-2.0
// Chain grid rules: choice lists, pre-selection, Insert, Remove, Cut, the JEDEC check.
#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using orv::CChainGridLogic;
using orv::CChainTable;
using orv::FrameCommand;
using shelltest::ShellTest;

class GridTest : public ShellTest {
protected:
    GridTest() { doc.LoadCatalogues(); }
    CChainGridLogic grid{doc, frame};
};

TEST_F(GridTest, DeviceChoicesListMakerVexarOtherAndLeaveVexarOutInAteMode) {
    const std::string choices = grid.GetDeviceChoices();
    const auto maker = choices.find("NRN1010VP44");
    const auto vexar = choices.find("VXR1100K");
    const auto other = choices.find("GENERIC-BSCAN8");
    ASSERT_NE(maker, std::string::npos);
    ASSERT_NE(vexar, std::string::npos);
    ASSERT_NE(other, std::string::npos);
    EXPECT_LT(maker, vexar);
    EXPECT_LT(vexar, other);

    doc.OnAteJamFileGeneration();  // ATE on
    ASSERT_TRUE(doc.GetAteMode());
    const std::string ate = grid.GetDeviceChoices();
    EXPECT_EQ(ate.find("VXR"), std::string::npos);
    EXPECT_NE(ate.find("NRN1010VP44"), std::string::npos);
    EXPECT_NE(ate.find("GENERIC-BSCAN8"), std::string::npos);
}

TEST_F(GridTest, OperationCellOfAVexarRowPreselectsBypassAndOffersVexarOperations) {
    SetRows({{"VXR1100K", "", ""}, {"", "", ""}, {"NRN1010VP44", "", ""}});
    grid.OnLeftClick(1, CChainTable::kColumnOperation);
    EXPECT_EQ(doc.GetParam()->GetValue(1, CChainTable::kColumnOperation), "Bypass Device");
    EXPECT_EQ(grid.GetCurrentOperationList(), COrvantoDoc::JoinOperations(doc.GetVexarOperations()));
    EXPECT_NE(grid.GetCurrentOperationList().find("Program Security Bit"), std::string::npos);
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::removeDevice));

    // A row without a device: no pre-selection, an empty list.
    grid.OnLeftClick(2, CChainTable::kColumnOperation);
    EXPECT_EQ(doc.GetParam()->GetValue(2, CChainTable::kColumnOperation), "");
    EXPECT_EQ(grid.GetCurrentOperationList(), "");

    // An operation already chosen stays; a maker row offers the maker list.
    doc.GetParam()->SetValue(3, CChainTable::kColumnOperation, "Verify Pattern");
    grid.OnLeftClick(3, CChainTable::kColumnOperation);
    EXPECT_EQ(doc.GetParam()->GetValue(3, CChainTable::kColumnOperation), "Verify Pattern");
    EXPECT_EQ(grid.GetCurrentOperationList(), COrvantoDoc::JoinOperations(doc.GetMakerOperations()));

    // The device being edited counts, not the stored value.
    doc.GetParam()->SetCurrentCell(2, CChainTable::kColumnDevice);
    doc.GetParam()->BeginEdit("GENERIC-BSCAN8");
    EXPECT_EQ(grid.ChooseOperationList(2), "Bypass Device");
}

TEST_F(GridTest, RowHeaderClickEnablesInsertAndRemoveOtherColumnsDisable) {
    SetRows({{"", "", ""}, {"", "", ""}});
    grid.OnLeftClick(1, CChainTable::kColumnId);
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::removeDevice));
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::insertDevice));
    grid.OnLeftClick(2, CChainTable::kColumnFile);
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::removeDevice));
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::insertDevice));
    grid.OnLeftClick(2, CChainTable::kColumnId);
    grid.OnLeftClick(9, CChainTable::kColumnDevice);  // beyond the table: nothing
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::removeDevice));
}

TEST_F(GridTest, InsertAppendsOrTakesTheFirstSelectedRow) {
    SetRows({{"A", "", ""}, {"B", "", ""}, {"C", "", ""}});
    frame.SetCommandState(FrameCommand::play, true);
    EXPECT_EQ(grid.InsertDevice({}), 4);
    EXPECT_EQ(doc.GetParam()->GetRowCount(), 4);
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
    EXPECT_EQ(grid.InsertDevice({{2, 3}}), 2);
    EXPECT_EQ(doc.GetParam()->GetValue(2, CChainTable::kColumnDevice), "");
    EXPECT_EQ(doc.GetParam()->GetValue(3, CChainTable::kColumnDevice), "B");
    EXPECT_EQ(grid.InsertDevice({{0, 0}}), 1);  // a position of 0 becomes 1
    EXPECT_EQ(doc.GetParam()->GetValue(2, CChainTable::kColumnDevice), "A");
}

TEST_F(GridTest, InsertBeyondTheRowLimitSaysWhy) {
    SetRows(std::vector<Row>(CChainTable::kMaxRows, Row{"A", "", ""}));
    frame.ClearNotifications();
    EXPECT_EQ(grid.InsertDevice({}), 0);
    EXPECT_EQ(doc.GetParam()->GetRowCount(), 1024);
    ASSERT_EQ(frame.GetNotifications().size(), 1u);
    EXPECT_EQ(frame.GetNotifications()[0].text, "Error 1082: The chain has 1025 devices; a chain holds at most 1024.");
}

TEST_F(GridTest, BrowseStoresAFileUnderTheChainsFolderRelativeToIt) {
    OpenDemo();
    SetRows({{"NRN1010VP44", "Verify Pattern", ""}});
    doc.GetParam()->SetCurrentCell(1, CChainTable::kColumnFile);
    grid.SetCurrentRowFile((work / "sub" / "x.jed").string());
    EXPECT_EQ(doc.GetParam()->GetValue(1, CChainTable::kColumnFile), "sub/x.jed");
    grid.SetCurrentRowFile((root / "x.jed").string());
    EXPECT_EQ(doc.GetParam()->GetValue(1, CChainTable::kColumnFile), (root / "x.jed").string());
}

TEST_F(GridTest, RemoveNeedsExactlyOneRange) {
    SetRows({{"A", "", ""}, {"B", "", ""}, {"C", "", ""}, {"D", "", ""}});
    EXPECT_FALSE(grid.RemoveDevice({{1, 1}, {3, 3}}));
    EXPECT_FALSE(grid.RemoveDevice({}));
    EXPECT_EQ(doc.GetParam()->GetRowCount(), 4);
    frame.SetCommandState(FrameCommand::insertDevice, true);
    EXPECT_TRUE(grid.RemoveDevice({{2, 3}}));
    EXPECT_EQ(doc.GetParam()->GetRowCount(), 2);
    EXPECT_EQ(doc.GetParam()->GetValue(2, CChainTable::kColumnDevice), "D");
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::insertDevice));
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::removeDevice));
    // Whole rows through the row headers reach past the table: cut to it.
    EXPECT_TRUE(grid.RemoveDevice({{1, 1000}}));
    EXPECT_EQ(doc.GetParam()->GetRowCount(), 0);
}

TEST_F(GridTest, CutEmptiesTheCurrentCellAndModifyingDisablesPlay) {
    SetRows({{"VXR1100K", "Program & Verify", "vxr1100k.jed"}});
    doc.GetParam()->SetCurrentCell(1, CChainTable::kColumnFile);
    EXPECT_EQ(grid.CutCurrentCell(), "vxr1100k.jed");
    EXPECT_EQ(doc.GetParam()->GetValue(1, CChainTable::kColumnFile), "");
    doc.GetParam()->SetCurrentCell(1, CChainTable::kColumnBrowse);
    EXPECT_EQ(grid.CutCurrentCell(), "");
    EXPECT_EQ(doc.GetParam()->GetValue(1, CChainTable::kColumnDevice), "VXR1100K");

    frame.SetCommandState(FrameCommand::play, true);
    grid.OnCellModified();
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(GridTest, JedecFileCheck) {
    shelltest::WriteAll(root / "a.JED", "x");
    shelltest::WriteAll(root / "b.txt", "x");
    shelltest::WriteAll(root / "jed", "x");
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::string mustExist = "File name must exist to be selected.  You may press CANCEL to exit.";
    const std::string needJed = "A JEDEC file must have a .jed file extension. The named file cannot be selected.";
    const Case cases[] = {
        {"", ""},
        {(root / "a.JED").string(), ""},
        {(root / "missing.jed").string(), mustExist},
        {(root / "b.txt").string(), needJed},
        {(root / "jed").string(), needJed},
        {root.string(), needJed},  // a directory is no JEDEC file
    };
    for (const Case& c : cases) EXPECT_EQ(orv::CheckJedecFileName(c.path), c.expected) << c.path;
    EXPECT_EQ(orv::GetJedecDialogCaption(), "Select JEDEC File");
}

}  // namespace
