// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "boardsim/boardsim.h"
#include "boardsim_test_support.h"

namespace boardsim {
namespace {

using testing::TempDir;

TEST(BoardFile, ParsesEveryDirectiveAndOption) {
    const std::string text =
        "# a board\r\n"
        "cable zelnova   # five volt\n"
        "\n"
        "power off\n"
        "device bypass 8\n"
        "device vexar vxr1400k id=0x43 state=v.img stuck=0x100:0x01 stuck=5:128 noready\n"
        "\tdevice norrin NRN1070VP400 state=/abs/n.state\n";
    BoardLayout layout;
    std::string error;
    ASSERT_TRUE(parseBoardText(text, layout, error)) << error;
    EXPECT_EQ(layout.cable, Cable::zelnova);
    EXPECT_FALSE(layout.powered);
    ASSERT_EQ(layout.devices.size(), 3U);
    EXPECT_EQ(layout.devices[0].model, "bypass");
    EXPECT_EQ(layout.devices[0].irLength, 8U);
    EXPECT_EQ(layout.devices[0].line, 5);
    const DeviceLine& vexar = layout.devices[1];
    EXPECT_EQ(vexar.part, "VXR1400K");  // the table's spelling
    EXPECT_EQ(vexar.id, 0x43U);
    EXPECT_EQ(vexar.stateFile, "v.img");
    EXPECT_EQ(vexar.stuck, (std::vector<StuckCell>{{0x100, 0x01}, {5, 128}}));
    EXPECT_TRUE(vexar.noReady);
    EXPECT_EQ(layout.devices[2].part, "NRN1070VP400");
    EXPECT_FALSE(layout.devices[2].id.has_value());

    BoardLayout empty;
    ASSERT_TRUE(parseBoardText("", empty, error));
    EXPECT_EQ(empty.cable, Cable::zel);
    EXPECT_TRUE(empty.powered);
    EXPECT_TRUE(empty.devices.empty());
}

TEST(BoardFile, RejectsBadLinesNamingTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"cabel zel\n", "line 1: unknown directive 'cabel' (expected cable, power or device)"},
        {"cable usb\n", "line 1: cable must be zel, zelnova or none, not 'usb'"},
        {"cable\n", "line 1: cable must be zel, zelnova or none, not ''"},
        {"cable zel\ncable zel\n", "line 2: 'cable' is given twice"},
        {"power maybe\n", "line 1: power must be on or off, not 'maybe'"},
        {"power on off\n", "line 1: unexpected 'off' after 'on'"},
        {"device\n", "line 1: device needs a model (bypass, vexar or norrin)"},
        {"device jtag 4\n", "line 1: unknown device model 'jtag' (expected bypass, vexar or norrin)"},
        {"device bypass\n", "line 1: bypass device needs its instruction length"},
        {"device bypass 0\n", "line 1: instruction length must be 1 to 512, not '0'"},
        {"device bypass 513\n", "line 1: instruction length must be 1 to 512, not '513'"},
        {"device bypass -4\n", "line 1: instruction length must be 1 to 512, not '-4'"},
        {"device bypass 4 id=1\n", "line 1: option 'id' does not apply to bypass devices"},
        {"device vexar\n", "line 1: vexar device needs its device name"},
        {"device vexar VXR9999K\n",
         "line 1: 'VXR9999K' is not a vexar device (VXR1100K, VXR1200K, VXR1300K, VXR1400K, VXR1500K)"},
        {"device vexar VXR1400K id=0x1FFFFFFFF\n", "line 1: '0x1FFFFFFFF' is not a number for id"},
        {"device vexar VXR1400K id=\n", "line 1: '' is not a number for id"},
        {"device vexar VXR1400K id=1 id=2\n", "line 1: option 'id' is given twice"},
        {"device vexar VXR1400K stuck=12\n", "line 1: stuck needs ADDR:MASK with two numbers, not '12'"},
        {"device vexar VXR1400K stuck=x:1\n", "line 1: stuck needs ADDR:MASK with two numbers, not 'x:1'"},
        {"device vexar VXR1400K state=\n", "line 1: state needs a file name"},
        {"device vexar VXR1400K noready=1\n", "line 1: unknown device option 'noready=1'"},
        {"device vexar VXR1400K fast\n", "line 1: unknown device option 'fast'"},
        {"device norrin NRN1070VP400 noready\n", "line 1: option 'noready' does not apply to norrin devices"},
        {"device norrin NRN/1\n", "line 1: 'NRN/1' is not a device name"},
    };
    for (const Case& c : cases) {
        BoardLayout layout;
        layout.cable = Cable::none;
        std::string error;
        EXPECT_FALSE(parseBoardText(c.text, layout, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(layout.cable, Cable::none) << "a failed parse leaves the board layout alone: " << c.text;
    }
    BoardLayout layout;
    std::string error;
    EXPECT_FALSE(parseBoardText(std::string("cable zel\n\0", 11), layout, error));
    EXPECT_EQ(error, "not a board file (it holds a NUL byte)");
}

TEST(BoardFile, ChainLengthIsBounded) {
    std::string text;
    for (std::size_t i = 0; i < kMaxDevices; ++i) text += "device bypass 1\n";
    BoardLayout layout;
    std::string error;
    ASSERT_TRUE(parseBoardText(text, layout, error)) << error;
    EXPECT_FALSE(parseBoardText(text + "device bypass 1\n", layout, error));
    EXPECT_EQ(error, "line 257: too many devices (at most 256)");
}

TEST(BoardFile, FormatReadsBackToTheSameBoard) {
    BoardLayout layout;
    std::string error;
    ASSERT_TRUE(
        parseBoardText("cable none\npower off\ndevice bypass 512\n"
                       "device vexar VXR1100K id=21 state=a.st stuck=0:255 noready\n"
                       "device norrin NRN1070VP400 stuck=4294967295:18446744073709551615\n",
                       layout, error));
    const std::string text = formatBoardText(layout);
    BoardLayout again;
    ASSERT_TRUE(parseBoardText(text, again, error)) << error << "\n" << text;
    EXPECT_EQ(again, layout) << text;
    EXPECT_NE(text.find("device vexar VXR1100K id=0x15 state=a.st stuck=0x0:0xFF noready\n"), std::string::npos)
        << text;
}

TEST(BoardFile, StateFilesSitBesideTheBoard) {
    DeviceLine plain;
    DeviceLine named;
    named.stateFile = "sub/dev.state";
    DeviceLine absolute;
    absolute.stateFile = "/var/tmp/x.state";
    const std::filesystem::path board = "/boards/b.txt";
    EXPECT_EQ(stateFilePath(board, plain, 0), "/boards/b.txt.1.state");
    EXPECT_EQ(stateFilePath(board, plain, 11), "/boards/b.txt.12.state");
    EXPECT_EQ(stateFilePath(board, named, 3), "/boards/sub/dev.state");
    EXPECT_EQ(stateFilePath(board, absolute, 3), "/var/tmp/x.state");
}

TEST(BoardFile, ReadErrorsNameTheFile) {
    TempDir dir;
    BoardLayout layout;
    std::string error;
    const auto bad = dir.write("bad.txt", "cable zel\ndevice bypass x\n");
    EXPECT_FALSE(readBoardFile(bad, layout, error));
    EXPECT_EQ(error, bad.string() + ":2: instruction length must be 1 to 512, not 'x'");
    EXPECT_FALSE(readBoardFile(dir.path() / "missing.txt", layout, error));
    EXPECT_EQ(error, (dir.path() / "missing.txt").string() + ": cannot read: No such file or directory");
    EXPECT_FALSE(readBoardFile(dir.path(), layout, error));
    EXPECT_EQ(error, dir.path().string() + ": cannot read: Is a directory");
}

TEST(AtomicWrite, ReplacesWholeOrLeavesTheOldFile) {
    TempDir dir;
    const auto file = dir.write("state", "old");
    ::chmod(file.c_str(), 0600);
    const std::vector<std::uint8_t> bytes = {'n', 'e', 'w', 0, 1};
    std::string error;
    ASSERT_TRUE(writeFileAtomically(file, bytes, error)) << error;
    EXPECT_EQ(TempDir::read(file), std::string("new\0\1", 5));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U) << "the replaced file keeps its mode";

    // A directory in the way: the rename fails, the directory stays, no temporary is left.
    const auto blocker = dir.path() / "blocker";
    std::filesystem::create_directory(blocker);
    std::filesystem::create_directory(blocker / "inside");
    EXPECT_FALSE(writeFileAtomically(blocker, bytes, error));
    EXPECT_NE(error.find(blocker.string() + ": cannot write: "), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_directory(blocker / "inside"));
    EXPECT_FALSE(writeFileAtomically(dir.path() / "no" / "dir" / "x", bytes, error));
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2U) << "only the state file and the blocker remain";
}

}  // namespace
}  // namespace boardsim
