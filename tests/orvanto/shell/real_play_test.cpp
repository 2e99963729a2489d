// SPDX-License-Identifier: Apache-2.0
// Play with the real `jam` and `plessor` of the build tree on a simulated
// board: the validation program, then the programmer on the Vexar device.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell_fixture.h"

namespace {

using orv::FrameCommand;
using orv::RunSound;
using shelltest::fs::path;

class RealPlayTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        const path bin = ORV_BIN_DIR;
        if (!shelltest::fs::exists(bin / "jam") || !shelltest::fs::exists(bin / "plessor"))
            GTEST_SKIP() << "jam or plessor not built";
        for (const char* program : {"jam", "plessor"})
            shelltest::fs::copy_file(bin / program, install / program, shelltest::fs::copy_options::overwrite_existing);
    }
};

TEST_F(RealPlayTest, PlayerThenProgrammerOnASimulatedBoard) {
    OpenDemo();
    UseBoard("cable zel\npower on\ndevice vexar VXR1100K\ndevice bypass 8\n");
    SetRows({{"VXR1100K", "Program & Verify", "vxr1100k.jed"}, {"GENERIC-BSCAN8", "Bypass Device", ""}});
    ASSERT_TRUE(doc.OnCompose()) << display.GetText();
    output.SetFirstOutputDelay(350);
    orv::OnPlayJamFiles(doc, frame, output);
    ASSERT_TRUE(output.IsPlayerRunning()) << display.GetText();
    ASSERT_TRUE(queue.RunUntilIdle(output, 120000));
    const std::string text = display.GetText();
    EXPECT_NE(text.find((install / "plessor").string() + " /n3 \"demo_flash.cfg\""), std::string::npos) << text;
    EXPECT_NE(text.find("Daisy chain validation successful."), std::string::npos) << text;
    EXPECT_NE(text.find("Programming SUCCESSFUL"), std::string::npos) << text;
    EXPECT_LT(text.find("Daisy chain validation successful."), text.find("Programming SUCCESSFUL"));
    ASSERT_EQ(sounds.size(), 2u) << text;
    EXPECT_EQ(sounds[0], RunSound::beep) << text;  // the validation program passed
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::play));
    // One log holds both programs' output.
    std::ifstream log(work / "demo.log");
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(logged.empty());
    EXPECT_NE(text.find(logged.substr(0, 40)), std::string::npos);
}

}  // namespace
