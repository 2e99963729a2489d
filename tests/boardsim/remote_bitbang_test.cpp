// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "boardsim/boardsim.h"

namespace boardsim {
namespace {

std::unique_ptr<Board> boardOf(const std::string& text) {
    BoardLayout layout;
    std::string error;
    EXPECT_TRUE(parseBoardText(text, layout, error)) << error;
    auto board = Board::create(layout, "/nowhere/b.txt", error);
    EXPECT_TRUE(board) << error;
    return board;
}

// One clock as OpenOCD's bitbang engine sends it: TCK low with TMS/TDI, sample, TCK high.
std::string clock(bool tms, bool tdi, bool sample) {
    const char low = static_cast<char>('0' + (tms ? 2 : 0) + (tdi ? 1 : 0));
    std::string s(1, low);
    if (sample) s += 'R';
    s += static_cast<char>(low + 4);
    return s;
}

TEST(RemoteBitbang, DrivesTheChainAndAnswersTdo) {
    auto board = boardOf("device bypass 4\ndevice bypass 8\n");
    RemoteBitbang protocol(*board);
    std::string out;
    std::string in = "B";
    for (int i = 0; i < 5; ++i) in += clock(true, false, false);
    for (const bool tms : {false, true, true, false, false}) in += clock(tms, false, false);  // Shift-IR
    for (int i = 0; i < 12; ++i) in += clock(i == 11, true, true);
    in += "b";
    ASSERT_TRUE(protocol.feed(in, out));
    EXPECT_EQ(out, "100000001000") << "the IR capture values, Device[2] first";
    EXPECT_EQ(board->tapState(), TapState::exit1Ir);

    // Update-IR, then Shift-DR: the two bypass bits (0) lead the ones shifted in.
    out.clear();
    in.clear();
    for (const bool tms : {true, true, false, false}) in += clock(tms, false, false);
    for (int i = 0; i < 4; ++i) in += clock(false, true, true);
    ASSERT_TRUE(protocol.feed(in, out));
    EXPECT_EQ(out, "0011");
    EXPECT_EQ(board->tapState(), TapState::shiftDr);

    out.clear();
    EXPECT_TRUE(protocol.feed("r", out));
    EXPECT_EQ(board->tapState(), TapState::shiftDr) << "releasing TRST changes nothing";
    EXPECT_TRUE(protocol.feed("t", out));
    EXPECT_EQ(board->tapState(), TapState::testLogicReset) << "TRST resets the TAPs";
    EXPECT_FALSE(protocol.feed("Q" + clock(false, false, true), out));
    EXPECT_EQ(out, "") << "nothing after Q is handled";
    EXPECT_EQ(board->tapState(), TapState::testLogicReset);
    EXPECT_FALSE(board->vppApplied()) << "'b' removed VPP again";
}

TEST(RemoteBitbang, CapitalBAppliesVppAndSmallBRemovesIt) {
    auto board = boardOf("device bypass 4\n");
    RemoteBitbang protocol(*board);
    std::string out;
    EXPECT_FALSE(board->vppApplied()) << "a session starts without VPP";
    // Reset, then into Shift-IR with VPP applied on the way: the pins are not disturbed.
    std::string in;
    for (int i = 0; i < 5; ++i) in += clock(true, false, false);
    in += clock(false, false, false) + "B" + clock(true, false, false);
    ASSERT_TRUE(protocol.feed(in, out));
    EXPECT_TRUE(board->vppApplied());
    EXPECT_EQ(board->tapState(), TapState::selectDrScan);
    ASSERT_TRUE(protocol.feed("b" + clock(true, false, false), out));
    EXPECT_FALSE(board->vppApplied());
    EXPECT_EQ(board->tapState(), TapState::selectIrScan);
    ASSERT_TRUE(protocol.feed("BB", out));
    EXPECT_TRUE(board->vppApplied());
}

}  // namespace
}  // namespace boardsim
