// SPDX-License-Identifier: Apache-2.0
// The Norrin device's state file, its board-line options and their errors.
#include <gtest/gtest.h>

#include "norrin_bench.h"

namespace boardsim {
namespace {

using testing::NorrinBench;
using testing::TempDir;

TEST(NorrinState, SessionKeepsEveryRowInTheStateFile) {
    TempDir dir;
    const auto board = dir.write("b.txt", "device bypass 4\ndevice norrin NRN1030VP160\n");
    const auto statePath = board.string() + ".2.state";
    std::string error;
    {
        auto sim = Board::open(board, error);
        ASSERT_TRUE(sim) << error;
        ASSERT_TRUE(sim->attach(error)) << error;
        auto& norrin = dynamic_cast<NorrinDevice&>(sim->device(1));
        EXPECT_EQ(norrin.cell(39, 0), true) << "a new device: the factory row as shipped";
        norrin.setCell(0, 0, false);
        norrin.setCell(38, 24, false);
        norrin.setCell(37, 63, false);
        ASSERT_TRUE(sim->detach(error)) << error;
    }
    const std::string saved = TempDir::read(statePath);
    EXPECT_EQ(saved.rfind("norrin NRN1030 40 64\n", 0), 0U);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 41);
    {
        auto sim = Board::open(board, error);
        ASSERT_TRUE(sim && sim->attach(error)) << error;
        auto& norrin = dynamic_cast<NorrinDevice&>(sim->device(1));
        EXPECT_FALSE(norrin.cell(0, 0));
        EXPECT_TRUE(norrin.secured());
        EXPECT_FALSE(norrin.cell(37, 63));
        EXPECT_TRUE(norrin.cell(37, 62));
        ASSERT_TRUE(sim->detach(error));
    }
    EXPECT_EQ(TempDir::read(statePath), saved);
}

TEST(NorrinState, ForeignOrDamagedImagesAreRefusedAndKept) {
    NorrinBench bench;  // NRN1010: 14 rows of 48
    const auto good = bench.norrin->saveState();
    std::string goodText(good.begin(), good.end());
    std::string shortRow = goodText;
    shortRow.erase(shortRow.find('\n') + 5, 1);
    std::string badDigit = goodText;
    badDigit[goodText.find('\n') + 3] = '2';
    const std::string cases[] = {
        "",
        "norrin NRN1020 24 56\n" + goodText.substr(goodText.find('\n') + 1),
        goodText.substr(0, goodText.size() - 49),
        goodText + "111\n",
        shortRow,
        badDigit,
        std::string("\0\1\2", 3),
    };
    bench.norrin->setCell(3, 3, false);
    for (const std::string& image : cases) {
        std::string error;
        const std::vector<std::uint8_t> bytes(image.begin(), image.end());
        EXPECT_FALSE(bench.norrin->loadState(bytes, error)) << image.substr(0, 30);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(bench.norrin->cell(3, 3)) << "the device is unchanged";
    }
    std::string error;
    EXPECT_TRUE(bench.norrin->loadState(good, error)) << error;
    EXPECT_TRUE(bench.norrin->cell(3, 3));
}

TEST(NorrinState, BoardLineOptions) {
    DeviceLine device;
    std::string error;
    ASSERT_TRUE(parseDeviceWords("norrin nrn1050vp256 id=7 stuck=5:0x10 weak=9:0x3 weak=0:1", device, error)) << error;
    EXPECT_EQ(findNorrinDie(device.part), &norrinDies()[3]) << "names are matched without case";
    EXPECT_EQ(device.weak, (std::vector<StuckCell>{{9, 3}, {0, 1}}));
    DeviceLine again;
    ASSERT_TRUE(parseDeviceWords(formatDeviceWords(device), again, error)) << error;
    EXPECT_EQ(again, device);

    const struct {
        const char* words;
        const char* message;  // part of the error
    } refused[] = {
        {"norrin NRN1010VP44 weak=3", "weak needs ROW:MASK"},
        {"norrin NRN1010VP44 noready", "does not apply"},
        {"vexar VXR1100K weak=1:1", "does not apply"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(parseDeviceWords(c.words, device, error)) << c.words;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }

    // Unknown names and cells outside the array are refused when the board is built.
    const struct {
        const char* words;
        const char* message;
    } outside[] = {
        {"norrin NRN1010", "'NRN1010' is not a Norrin device (NRN1010VP44, NRN1020VP48, "},
        {"norrin NRN1010VP44 stuck=14:1", "stuck=14:0x1: the device has rows 0..13 of 48 cells"},
        {"norrin NRN1010VP44 weak=2:0x1000000000000", "weak=2:0x1000000000000"},
    };
    for (const auto& c : outside) {
        ASSERT_TRUE(parseDeviceWords(c.words, device, error)) << error;
        EXPECT_EQ(createNorrinDevice(device, error), nullptr);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    ASSERT_TRUE(parseDeviceWords("norrin NRN1070VP400 stuck=119:0xFFFFFFFFFFFFFFFF", device, error));
    EXPECT_NE(createNorrinDevice(device, error), nullptr) << "192-bit rows take any 64-bit mask";
}

}  // namespace
}  // namespace boardsim
