// SPDX-License-Identifier: Apache-2.0
// Main frame rules: geometry, command flags, menu tables.
#include <gtest/gtest.h>

#include "orvanto/shell/shell.h"

namespace {

using orv::CFrameState;
using orv::FrameCommand;
namespace cmd = orv::cmd;

TEST(FrameGeometry, WindowSizeAndPlaceFollowTheScreenHeight) {
    struct Case {
        int screenWidth, screenHeight;
        orv::Rect expected;
    };
    const Case cases[] = {
        {640, 480, {2, 2, 636, 476}},                                   // small screen: 476 high
        {800, 596, {82, 60, 636, 476}}, {800, 597, {82, 1, 636, 596}},  // from 597 pixels on: 596 high
        {800, 600, {82, 2, 636, 596}},  {1920, 1080, {642, 242, 636, 596}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orv::ComputeFrameRect(c.screenWidth, c.screenHeight), c.expected) << c.screenHeight;
}

TEST(FrameGeometry, UpperPaneIsFortyPercentTruncated) {
    EXPECT_EQ(orv::ComputeUpperPaneHeight(500), 200);
    EXPECT_EQ(orv::ComputeUpperPaneHeight(499), 199);
    EXPECT_EQ(orv::ComputeUpperPaneHeight(3), 1);
    EXPECT_EQ(orv::ComputeUpperPaneHeight(0), 0);
}

TEST(FrameGeometry, ColumnWidthsLeaveOnePixel) {
    EXPECT_EQ(orv::ComputeColumnWidths(1000), (std::vector<int>{60, 240, 250, 300, 149}));
    for (int w : {0, 1, 37, 613, 1919}) {
        const std::vector<int> widths = orv::ComputeColumnWidths(w);
        int sum = 0;
        for (int x : widths) sum += x;
        EXPECT_EQ(sum, w - 1) << w;
    }
}

TEST(FrameState, OnlyTheFrameworkCommandsAreAvailableAtStart) {
    const CFrameState state;
    for (int c : {cmd::kSave, cmd::kSaveAs, cmd::kPrint, cmd::kRemoveDevice, cmd::kInsertDevice, cmd::kCompose,
                  cmd::kPlay, cmd::kCompression, cmd::kConcurrent, cmd::kAteMode, cmd::kRecentFile})
        EXPECT_FALSE(state.IsCommandEnabled(c)) << c;
    for (int c : {cmd::kNew, cmd::kOpen, cmd::kExit, cmd::kPrintSetup, cmd::kAbout, cmd::kEditOtherDevices})
        EXPECT_TRUE(state.IsCommandEnabled(c)) << c;
}

TEST(FrameState, NotificationsStoreTheirFlag) {
    CFrameState state;
    EXPECT_TRUE(state.OnNotification(2230, 1));
    EXPECT_TRUE(state.IsCommandEnabled(cmd::kSave));
    EXPECT_TRUE(state.IsCommandEnabled(cmd::kPrint));  // 2230 governs Save and Print
    EXPECT_FALSE(state.IsCommandEnabled(cmd::kSaveAs));
    EXPECT_TRUE(state.OnNotification(2237, 1));
    EXPECT_TRUE(state.IsCommandEnabled(cmd::kPlay));
    EXPECT_TRUE(state.OnNotification(2237, 0));
    EXPECT_FALSE(state.IsCommandEnabled(cmd::kPlay));
    // Numbers without a flag: 2232, 2235, 2238 (append), 2240 (clear).
    for (int n : {2229, 2232, 2235, 2238, 2239, 2240, 2244}) EXPECT_FALSE(state.OnNotification(n, 1)) << n;
}

TEST(FrameMenus, EveryGovernedCommandIsInTheMenuAndTheToolbarOrder) {
    int nItems = 0;
    for (const orv::Menu& menu : orv::GetMainMenu())
        for (const orv::MenuItem& item : menu.items) nItems += item.nCommand != 0;
    EXPECT_EQ(nItems, 8 + 5 + 3 + 3 + 1);
    EXPECT_EQ(orv::GetToolbarCommands(),
              (std::vector<int>{cmd::kNew, cmd::kOpen, cmd::kSave, 0, cmd::kCut, cmd::kCopy, cmd::kPaste, 0,
                                cmd::kCompose, cmd::kPlay, 0, cmd::kPrint, cmd::kAbout}));
    EXPECT_EQ(orv::GetCommandPrompt(cmd::kAteMode), "Generates ATE compliant Jam Files ");
}

}  // namespace
