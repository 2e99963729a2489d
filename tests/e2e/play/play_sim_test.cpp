// SPDX-License-Identifier: Apache-2.0
// Compose then Play on simulated boards (sim:), with the build's real jam and plessor: a
// Norrin chain is played by jam alone on a Zelnova board, a Vexar chain by jam (validation)
// then plessor on a Zel board, and a chain on the wrong cable runs nothing.
#include <gtest/gtest.h>

#include "play_e2e_support.h"
#include "plessor_e2e.h"

namespace {

// Program cycle counter 1, with the new-algorithm mark a VXR1100K (silicon ID 0x15) gets.
constexpr unsigned kCounterOne = 0x401;

using orv::RunSound;
using playe2e::Contains;
namespace fs = std::filesystem;

using NorrinPlay = playe2e::PlayTest;

TEST_F(NorrinPlay, ProgramAndVerifyBetweenBypassDevicesRunsOnlyThePlayer) {
    OpenDemo();
    UseBoard("cable zelnova\npower on\ndevice bypass 8\ndevice norrin NRN1010VP44\ndevice bypass 5\n");
    SetRows({{"GENERIC-BSCAN8", "Bypass Device", ""},
             {"NRN1010VP44", "Program & Verify", "nrn1010vp44.jed"},
             {"GENERIC-BSCAN5", "Bypass Device", ""}});
    ASSERT_TRUE(doc.OnCompose()) << display.GetText();
    ASSERT_FALSE(doc.IsVexarConfigWritten());
    Play();
    const std::string text = display.GetText();
    EXPECT_TRUE(Contains(text, "Daisy chain validation successful.")) << text;
    EXPECT_TRUE(Contains(text, "PROGRAM & VERIFY operation successful.")) << text;
    EXPECT_FALSE(Contains(text, "plessor")) << "no programmer for a chain without Vexar devices: " << text;
    EXPECT_EQ(sounds, std::vector<RunSound>{RunSound::beep}) << text;
    const std::string logged = Log();
    EXPECT_TRUE(Contains(logged, "PROGRAM & VERIFY operation successful.")) << logged;

    const std::vector<std::string> expected = NorrinPattern("NRN1010VP44", "nrn1010.ddf", "nrn1010vp44.jed");
    const std::vector<std::string> rows = NorrinRows(2);
    ASSERT_FALSE(expected.empty());
    ASSERT_GE(rows.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(rows[r], expected[r]) << "row " << r;
}

using VexarPlay = playe2e::PlayTest;

TEST_F(VexarPlay, ValidationThenPlessorWithTheConcurrencyAndTheConfiguration) {
    OpenDemo();
    UseBoard("cable zel\npower on\ndevice bypass 8\ndevice vexar VXR1100K\n");
    const auto fuses = plessor::test::WriteRandomJedec((work / "v1100.jed").string(), "VXR1100K", 7, 0x3A);
    SetRows({{"GENERIC-BSCAN8", "Bypass Device", ""}, {"VXR1100K", "Program & Verify", "v1100.jed"}});
    prompts.concurrencyAnswers = {2};
    doc.OnVexarConcurrentProgramming();
    ASSERT_TRUE(doc.OnCompose()) << display.GetText();
    ASSERT_TRUE(doc.IsVexarConfigWritten());
    Play();
    const std::string text = display.GetText();
    const std::size_t validated = text.find("Daisy chain validation successful.");
    const std::size_t programmer = text.find((install / "plessor").string() + " /n2 \"" + doc.GetVexarConfig() + "\"");
    const std::size_t programmed = text.find("Programming SUCCESSFUL");
    ASSERT_NE(validated, std::string::npos) << text;
    ASSERT_NE(programmer, std::string::npos) << text;
    ASSERT_NE(programmed, std::string::npos) << text;
    EXPECT_LT(validated, programmer);
    EXPECT_LT(programmer, programmed);
    EXPECT_EQ(sounds, (std::vector<RunSound>{RunSound::beep, RunSound::beep})) << text;
    // One log holds both programs' output.
    const std::string logged = Log();
    EXPECT_TRUE(Contains(logged, "Daisy chain validation successful.")) << logged;
    EXPECT_TRUE(Contains(logged, "Programming SUCCESSFUL")) << logged;
    EXPECT_EQ(playe2e::ImageDifference(plessor::test::ReadBytes(StateFile(2).string()),
                                       plessor::test::ExpectedImage("VXR1100K", fuses, 0x3A, kCounterOne, false)),
              "")
        << "the pattern, counter 1 (marked), no security bit";
}

using WrongCable = playe2e::PlayTest;

// The cable rule of Play: a maker device with "VP" in its name needs the Zelnova cable, a
// Vexar device the Zel cable; every Norrin name has "VP", so a chain with both never passes.
TEST_F(WrongCable, RefusesWithError1074AndRunsNothing) {
    const std::string needZelnova =
        "Error 1074: Wrong cable connected to the parallel port. Found: Zel cable, required: Zelnova cable\n";
    const std::string needZel =
        "Error 1074: Wrong cable connected to the parallel port. Found: Zelnova cable, required: Zel cable\n";
    const std::vector<Row> norrin = {{"NRN1010VP44", "Program & Verify", "nrn1010vp44.jed"}};
    const std::vector<Row> both = {{"NRN1010VP44", "Program & Verify", "nrn1010vp44.jed"},
                                   {"VXR1100K", "Program & Verify", "vxr1100k.jed"}};
    struct Case {
        const char* cable;
        std::vector<Row> rows;
        std::string refusal;
    };
    const Case cases[] = {{"zel", norrin, needZelnova}, {"zel", both, needZelnova}, {"zelnova", both, needZel}};
    OpenDemo();
    const std::size_t patternRows = NorrinPattern("NRN1010VP44", "nrn1010.ddf", "nrn1010vp44.jed").size();
    ASSERT_GT(patternRows, 0U);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cable) + " cable, " + std::to_string(c.rows.size()) + " device(s)");
        UseBoard("cable " + std::string(c.cable) + "\npower on\ndevice norrin NRN1010VP44\ndevice vexar VXR1100K\n");
        SetRows(c.rows);
        ASSERT_TRUE(doc.OnCompose()) << display.GetText();
        sounds.clear();
        orv::OnPlayJamFiles(doc, frame, output);
        EXPECT_FALSE(output.HasChild());
        EXPECT_EQ(display.GetText(), c.refusal);
        EXPECT_TRUE(sounds.empty());
        EXPECT_FALSE(fs::exists(work / "demo.log"));
        // The cable check claims the board once; the Norrin device's pattern rows stay erased.
        const std::vector<std::string> rows = NorrinRows(1);
        ASSERT_GE(rows.size(), patternRows);
        for (std::size_t r = 0; r < patternRows; ++r) EXPECT_EQ(rows[r].find('0'), std::string::npos) << "row " << r;
    }
}

using SamplePlay = playe2e::PlayTest;

// The shipped samples, opened as shipped, play in the window's Play on their shipped boards: each
// Norrin or Vexar device ends programmed, the bypass device between them passes its bits on.
TEST_F(SamplePlay, EachSamplePlaysOnItsBoard) {
    struct Sample {
        const char* name;
        std::vector<std::string> results;  // in the order the programs print them
    };
    const Sample samples[] = {
        {"norrin",
         {"Daisy chain validation successful.", "Device[1]: NRN1010VP44", "PROGRAM & VERIFY operation successful.",
          "Device[3]: NRN1020VP48", "PROGRAM & VERIFY operation successful."}},
        {"vexar",
         {"Daisy chain validation successful.", "Device[1]: VXR1100K", "Programming SUCCESSFUL", "Device[3]: VXR1400K",
          "Programming SUCCESSFUL"}},
    };
    const fs::path examples = fs::path(ORV_SOURCE_DIR) / "examples";
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        const std::string name = sample.name;
        for (const auto& entry : fs::directory_iterator(examples))
            fs::copy_file(entry.path(), work / entry.path().filename(), fs::copy_options::overwrite_existing);
        for (int device : {1, 3}) fs::remove(StateFile(device));
        UseBoard(shelltest::ReadAll(examples / (name + "_board.txt")));
        display.ClearOutput();
        ASSERT_TRUE(doc.OnFileOpen((work / (name + ".zel")).string()));
        ASSERT_TRUE(doc.OnCompose()) << display.GetText();
        Play();
        const std::string text = display.GetText();
        EXPECT_FALSE(Contains(text, "Error")) << text;
        std::size_t at = 0;
        for (const std::string& result : sample.results) {
            at = text.find(result, at);
            ASSERT_NE(at, std::string::npos) << result << " in\n" << text;
            ++at;
        }
        for (int device : {1, 3}) EXPECT_TRUE(fs::exists(StateFile(device))) << "device " << device;
    }
}

}  // namespace
