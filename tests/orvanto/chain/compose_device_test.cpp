// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
// Compose with the shipped catalogues, description files and example JEDEC
// files: device loading, the configuration file and the composer run.
#include "chain_fixture.h"

using namespace chaintest;
using orv::FrameCommand;

namespace {

const fs::path kShipped = fs::path(ORV_SOURCE_DIR) / "install";
const fs::path kExamples = fs::path(ORV_SOURCE_DIR) / "examples";

class ShippedComposeTest : public ChainTest {
protected:
    ShippedComposeTest() : ChainTest(kShipped) {}

    // Opens a chain file "board.zel" in the working directory with these rows.
    void Open(const std::vector<std::vector<std::string>>& rows, std::vector<std::int32_t> options = {0, 0, 3}) {
        WriteAll(work / "board.zel", ChainFileBytes(1, rows, options));
        ASSERT_TRUE(doc->OnFileOpen((work / "board.zel").string()));
        frame.ClearNotifications();
    }
    std::string Example(const char* name) {
        fs::copy_file(kExamples / name, work / name, fs::copy_options::overwrite_existing);
        return (work / name).string();
    }
    std::vector<std::string> WrittenFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work)) {
            std::string name = entry.path().filename().string();
            if (name != "board.zel" && entry.path().extension() != ".jed") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(ShippedComposeTest, VexarAndNorrinChainWritesTheConfigurationAndOneJamProgram) {
    std::string norrin = Example("nrn1010vp44.jed");
    std::string vexar = Example("vxr1100k.jed");
    Open({{"NRN1010VP44", "Program & Verify", norrin}, {"VXR1100K", "Program & Verify", vexar}});
    ASSERT_TRUE(doc->OnCompose());
    EXPECT_EQ(Output(), (std::vector<std::string>{
                            "Checking daisy chain description...",
                            "Warning: Play needs the Zelnova cable for row 1 and the Zel cable for row 2; play them "
                            "as two chains.",
                            "Summary: 0 error(s), 1 warning(s)",
                            "",
                            "Created Vexar configuration file: \"board_flash.cfg\"",
                            "",
                            "Composing Jam file(s)...",
                            "Successfully composed file: \"board_Vrfy.jam\"",
                            "Successfully composed file: \"board_Dev1.jam\"",
                            "Done composing Jam file(s).",
                        }));
    EXPECT_EQ(WrittenFiles(), (std::vector<std::string>{"board_Dev1.jam", "board_Vrfy.jam", "board_flash.cfg"}));
    EXPECT_TRUE(doc->IsVexarConfigWritten());
    ASSERT_EQ(doc->GetChainDevices().size(), 2u);
    EXPECT_EQ(doc->GetChainDevices()[1]->GetOperation(), "Bypass Device") << "the programmer takes the Vexar row";
    EXPECT_EQ(doc->GetChainDevices()[0]->GetOperation(), "Program & Verify");
    EXPECT_NE(doc->GetChainDevices()[0]->GetDevice(), nullptr);
    EXPECT_EQ(doc->GetChainDevices()[1]->GetDevice(), nullptr) << "Vexar devices are not loaded";
    EXPECT_EQ(doc->GetComposedFiles(), (std::vector<std::string>{"\"board_Vrfy.jam\"", "\"board_Dev1.jam\""}));
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::play));
    std::string config = ReadAll(work / "board_flash.cfg");
    EXPECT_NE(config.find("\nNRN1010VP44 10 ;\nVXR1100K p vxr1100k.jed ;\n"), std::string::npos) << config;
}

TEST_F(ShippedComposeTest, DeviceLoadingErrorsAreShownAsTheyAreAndStopCompose) {
    // A JEDEC file made for another device.
    std::string wrong = Example("nrn1020vp48.jed");
    std::string right = Example("nrn1010vp44.jed");
    Open({{"NRN1010VP44", "Program & Verify", wrong},
          {"NRN1010VP44", "Verify Pattern", right},
          {"NRN1010VP44", "Verify Pattern", wrong}});
    EXPECT_FALSE(doc->OnCompose());
    std::vector<std::string> lines = Output();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Checking daisy chain description...");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[1], lines[2]) << "each failing row reports the device's own error";
    EXPECT_EQ(lines[3], "Summary: 2 error(s), 0 warning(s)");
    EXPECT_TRUE(WrittenFiles().empty()) << "nothing is written after a loading error";
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
}

TEST_F(ShippedComposeTest, WarningDoesNotStopComposeAndAteModeWritesNoConfiguration) {
    std::string norrin = Example("nrn1010vp44.jed");
    Open({{"GENERIC-BSCAN8", "Bypass Device", "/x.jed"}, {"NRN1010VP44", "Program & Verify", norrin}}, {1, 1, 3});
    ASSERT_TRUE(doc->OnCompose());
    EXPECT_EQ(Output()[1], "Warning: Device #1: File not required for the specified operation.");
    EXPECT_EQ(Output()[2], "Summary: 0 error(s), 1 warning(s)");
    std::vector<std::string> written = WrittenFiles();
    EXPECT_EQ(std::count(written.begin(), written.end(), "board_flash.cfg"), 0);
    EXPECT_EQ(std::count(written.begin(), written.end(), "board_Vrfy.jam"), 1);
    EXPECT_FALSE(doc->IsVexarConfigWritten());
}

TEST_F(ShippedComposeTest, AComposerFailureFailsComposeAndLeavesNoFileListToPlay) {
    std::string norrin = Example("nrn1010vp44.jed");
    Open({{"NRN1010VP44", "Verify Pattern", norrin}, {"GENERIC-BSCAN8", "Bypass Device", ""}});
    ASSERT_TRUE(doc->OnCompose());
    ASSERT_EQ(doc->GetComposedFiles().size(), 2u);
    // Row 3's program cannot be written: a directory holds its name.
    Open({{"NRN1010VP44", "Verify Pattern", norrin},
          {"GENERIC-BSCAN8", "Bypass Device", ""},
          {"NRN1010VP44", "Verify Pattern", norrin}});
    fs::create_directory(work / "board_Dev3.jam");
    EXPECT_FALSE(doc->OnCompose());
    const std::vector<std::string> lines = Output();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Error 1004: Cannot create file: board_Dev3.jam") << frame.GetOutput();
    EXPECT_EQ(lines.back(), "Error 1081: Composing Jam file(s) failed; Play stays disabled until a Compose succeeds.");
    EXPECT_TRUE(doc->GetComposedFiles().empty()) << "no partial list for Play";
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
    EXPECT_FALSE(fs::exists(work / "board_Dev3.jam.part"));
}

TEST_F(ShippedComposeTest, AConfigurationThatCannotBeWrittenFailsCompose) {
    std::string vexar = Example("vxr1100k.jed");
    Open({{"VXR1100K", "Program & Verify", vexar}});
    fs::create_directory(work / "board_flash.cfg");
    EXPECT_FALSE(doc->OnCompose());
    EXPECT_EQ(Output().back(),
              "Error 1081: Composing Jam file(s) failed; Play stays disabled until a Compose succeeds.");
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
    EXPECT_TRUE(doc->GetComposedFiles().empty());
}

TEST_F(ShippedComposeTest, StalePartialProgramsOfTheChainAreRemoved) {
    std::string norrin = Example("nrn1010vp44.jed");
    Open({{"NRN1010VP44", "Verify Pattern", norrin}});
    for (const char* name : {"board_Dev7.jam.part", "board_Vrfy.jam.part", "other_Dev1.jam.part"})
        WriteAll(work / name, "partial");
    ASSERT_TRUE(doc->OnCompose());
    EXPECT_FALSE(fs::exists(work / "board_Dev7.jam.part"));
    EXPECT_FALSE(fs::exists(work / "board_Vrfy.jam.part"));
    EXPECT_TRUE(fs::exists(work / "other_Dev1.jam.part")) << "another chain's files are left alone";
}

TEST_F(ShippedComposeTest, ReadDeviceLoadsTheDeviceWithoutItsFutureJedecFile) {
    // The shipped Norrin list has no read; a catalogue that offers it.
    std::string catalogue = ReadAll(install / "tvdev.lst");
    catalogue.replace(catalogue.find("end operations"), 0, "\"Read Device\" 1;\n");
    WriteAll(install / "tvdev.lst", catalogue);
    std::string target = (work / "readback.jed").string();
    Open({{"NRN1010VP44", "Read Device", target}});
    ASSERT_TRUE(doc->OnCompose()) << frame.GetOutput();
    EXPECT_EQ(WrittenFiles(), (std::vector<std::string>{"board_Dev1.jam", "board_Vrfy.jam"}));
    EXPECT_EQ(doc->GetChainDevices()[0]->GetJedecFile(), target) << "the job still names the file to create";
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ShippedComposeTest, ComposeAgainReplacesJobsAndComposer) {
    std::string norrin = Example("nrn1010vp44.jed");
    Open({{"NRN1010VP44", "Program & Verify", norrin}});
    ASSERT_TRUE(doc->OnCompose());
    doc->OnJamDataCompression();
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
    ASSERT_TRUE(doc->OnCompose());
    EXPECT_EQ(doc->GetComposedFiles().size(), 2u);
    EXPECT_EQ(doc->GetChainDevices().size(), 1u);
    EXPECT_EQ(Output().front(), "Checking daisy chain description...") << "each Compose clears the output view";
}
