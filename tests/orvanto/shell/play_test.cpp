// SPDX-License-Identifier: Apache-2.0
// Play with the fake player and programmer: the run order, exit codes, the
// log, the stop request, the close prompts and the cable pre-check.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "zellib/zellib.h"
#include "shell_fixture.h"

namespace {

using orv::FrameCommand;
using orv::MessageResult;
using orv::RunSound;
using shelltest::ReadAll;
using shelltest::ShellTest;

class PlayTest : public ShellTest {
protected:
    // A Vexar device to program beside a bypassed non-maker device: fits the
    // Zel cable of the default board.
    void ComposeVexarChain() {
        OpenDemo();
        SetRows({{"VXR1100K", "Program & Verify", "vxr1100k.jed"}, {"GENERIC-BSCAN8", "Bypass Device", ""}});
        ASSERT_TRUE(doc.OnCompose()) << display.GetText();
        ASSERT_TRUE(doc.IsVexarConfigWritten());
    }
    // A Norrin device to verify beside a bypassed non-maker device: no programmer
    // run, and the Zelnova cable the Norrin device needs.
    void ComposeNorrinChain() {
        OpenDemo();
        UseBoard("cable zelnova\ndevice bypass 8\n");
        SetRows({{"NRN1010VP44", "Verify Pattern", "nrn1010vp44.jed"}, {"GENERIC-BSCAN8", "Bypass Device", ""}});
        ASSERT_TRUE(doc.OnCompose()) << display.GetText();
        ASSERT_FALSE(doc.IsVexarConfigWritten());
    }
    std::string Jam() const { return (install / "jam").string(); }
    std::string Plessor() const { return (install / "plessor").string(); }
};

TEST_F(PlayTest, PlayerAloneWhenNoVexarConfigurationWasWritten) {
    ComposeNorrinChain();
    frame.ClearNotifications();
    orv::OnPlayJamFiles(doc, frame, output);
    EXPECT_TRUE(output.IsPlayerRunning());
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::compose));
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
    EXPECT_EQ(frame.GetWaitCursorDepth(), 1);  // the run's wait cursor
    RunToIdle();
    const std::string text = display.GetText();
    // The echo, then the player's output; CR LF shows as one line break.
    EXPECT_EQ(text.rfind(Jam() + " -c -- \"demo_Vrfy.jam\" \"demo_Dev1.jam\" \n", 0), 0u) << text;
    EXPECT_NE(text.find("jam args: [-c] [--] [demo_Vrfy.jam] [demo_Dev1.jam]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("line one\nline two\n"), std::string::npos);
    EXPECT_NE(text.find("cwd " + shelltest::fs::canonical(work).string() + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("plessor"), std::string::npos);
    EXPECT_EQ(sounds, std::vector<RunSound>{RunSound::beep});
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::compose));
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::play));
    EXPECT_EQ(frame.GetWaitCursorDepth(), 0);
    EXPECT_FALSE(output.IsPlayerRunning());
}

TEST_F(PlayTest, ProgrammerFollowsUnlessThePlayerExitsWithSeven) {
    struct Case {
        const char* exitCode;
        bool programmerFollows;
        std::vector<RunSound> sounds;
    };
    const Case cases[] = {
        {"0", true, {RunSound::beep, RunSound::beep}},
        {"5", true, {RunSound::error, RunSound::beep}},
        {"7", false, {RunSound::error}},
        {"10", false, {RunSound::error}},  // the player could not run its files
        {"2", false, {RunSound::error}},   // a usage error of the player
    };
    ComposeVexarChain();
    for (const Case& c : cases) {
        ::setenv("FAKE_JAM", c.exitCode, 1);
        sounds.clear();
        orv::OnPlayJamFiles(doc, frame, output);
        RunToIdle();
        const std::string text = display.GetText();
        const std::string programmerEcho = Plessor() + " /n3 \"demo_flash.cfg\" \n";
        EXPECT_EQ(text.find(programmerEcho) != std::string::npos, c.programmerFollows) << text;
        if (c.programmerFollows) {
            // One argument for the configuration file, found in the chain's directory;
            // the programmer's output continues below the player's.
            EXPECT_NE(text.find("plessor args: [/n3] [demo_flash.cfg]\nconfiguration present\n"), std::string::npos);
            EXPECT_LT(text.find("line two"), text.find(programmerEcho));
            const std::string log = ReadAll(work / "demo.log");
            EXPECT_NE(log.find("jam args:"), std::string::npos);
            EXPECT_NE(log.find("plessor args:"), std::string::npos);
            EXPECT_EQ(log.find(Jam() + " -c"), std::string::npos);  // echoes are not logged
        }
        EXPECT_EQ(sounds, c.sounds) << c.exitCode;
        EXPECT_TRUE(frame.IsEnabled(FrameCommand::compose));
        EXPECT_TRUE(frame.IsEnabled(FrameCommand::play));
        EXPECT_FALSE(output.IsPlayerRunning());
        EXPECT_FALSE(output.IsProgrammerRunning());
    }
}

TEST_F(PlayTest, AChainNamedLikeAnOptionReachesThePlayerAsFiles) {
    OpenDemo();
    shelltest::fs::copy_file(work / "demo.zel", work / "-c.zel");
    ASSERT_TRUE(doc.OnFileOpen((work / "-c.zel").string()));
    UseBoard("cable zelnova\ndevice bypass 8\n");
    SetRows({{"NRN1010VP44", "Verify Pattern", "nrn1010vp44.jed"}, {"GENERIC-BSCAN8", "Bypass Device", ""}});
    ASSERT_TRUE(doc.OnCompose()) << display.GetText();
    orv::OnPlayJamFiles(doc, frame, output);
    RunToIdle();
    EXPECT_NE(display.GetText().find("jam args: [-c] [--] [-c_Vrfy.jam] [-c_Dev1.jam]\n"), std::string::npos)
        << display.GetText();
    EXPECT_NE(display.GetText().find(" -c -- \"-c_Vrfy.jam\" \"-c_Dev1.jam\" \n"), std::string::npos);
}

TEST_F(PlayTest, ConcurrencyReachesTheProgrammer) {
    ComposeVexarChain();
    prompts.concurrencyAnswers.push_back(5);
    doc.OnVexarConcurrentProgramming();
    ASSERT_EQ(doc.GetConcurrent(), 5);
    output.RunPlayer(orv::BuildPlayerArguments(doc), true);
    RunToIdle();
    EXPECT_NE(display.GetText().find("plessor args: [/n5] [demo_flash.cfg]"), std::string::npos);
}

TEST_F(PlayTest, AMissingPlayerIsReportedAndNothingRuns) {
    ComposeNorrinChain();
    shelltest::fs::remove(install / "jam");
    frame.SetCommandState(FrameCommand::play, true);
    orv::OnPlayJamFiles(doc, frame, output);
    EXPECT_FALSE(output.IsPlayerRunning());
    ASSERT_EQ(prompts.shownMessages.size(), 1u);
    EXPECT_EQ(prompts.shownMessages[0].text, "Error 1200: Can't run program " + Jam());
    EXPECT_EQ(prompts.shownMessages[0].buttons, orv::MessageButtons::ok);
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::play));  // Compose and Play keep their state
    EXPECT_EQ(frame.GetWaitCursorDepth(), 0);
}

TEST_F(PlayTest, AMissingProgrammerIsReportedAfterThePlayer) {
    ComposeVexarChain();
    shelltest::fs::remove(install / "plessor");
    orv::OnPlayJamFiles(doc, frame, output);
    RunToIdle();
    ASSERT_EQ(prompts.shownMessages.size(), 1u);
    EXPECT_EQ(prompts.shownMessages[0].text, "Error 1200: Can't run program " + Plessor());
    EXPECT_FALSE(output.IsProgrammerRunning());
}

TEST_F(PlayTest, AnUnwritableLogStillShowsTheOutput) {
    ComposeNorrinChain();
    shelltest::fs::create_directory(work / "demo.log");  // cannot be opened as a file
    orv::OnPlayJamFiles(doc, frame, output);
    RunToIdle();
    EXPECT_NE(display.GetText().find("line two"), std::string::npos);
}

TEST_F(PlayTest, StopRequestAndTheClosePrompts) {
    ComposeVexarChain();
    ::setenv("FAKE_JAM", "wait", 1);
    orv::OnPlayJamFiles(doc, frame, output);
    ASSERT_TRUE(output.IsPlayerRunning());

    // No keeps the window and the run.
    prompts.messageAnswers = {MessageResult::no};
    EXPECT_FALSE(orv::QueryStopRuns(output, prompts));
    EXPECT_TRUE(output.HasChild());
    ASSERT_EQ(prompts.shownMessages.size(), 1u);
    EXPECT_EQ(prompts.shownMessages[0].text, "Do you want to stop the Jam player?");
    EXPECT_EQ(prompts.shownMessages[0].buttons, orv::MessageButtons::yesNo);
    EXPECT_EQ(prompts.shownMessages[0].icon, orv::MessageIcon::question);

    // Yes sends Ctrl+C and a line feed; the child ends and the programmer does not follow.
    prompts.messageAnswers = {MessageResult::yes};
    EXPECT_TRUE(orv::QueryStopRuns(output, prompts));
    EXPECT_FALSE(output.HasChild());
    EXPECT_FALSE(output.IsPlayerRunning());
    RunToIdle();
    EXPECT_NE(display.GetText().find("stop request 03\n"), std::string::npos) << display.GetText();
    EXPECT_EQ(display.GetText().find("plessor args"), std::string::npos);
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::play));
    EXPECT_EQ(frame.GetWaitCursorDepth(), 0);
    EXPECT_TRUE(orv::QueryStopRuns(output, prompts));  // idle: no prompt
    EXPECT_EQ(prompts.shownMessages.size(), 2u);
}

TEST_F(PlayTest, AChildIgnoringTheStopRequestIsEndedAndReported) {
    ComposeNorrinChain();
    ::setenv("FAKE_JAM", "ignore", 1);
    output.SetStopTimeouts(300, 5000);
    orv::OnPlayJamFiles(doc, frame, output);
    ASSERT_TRUE(output.HasChild());
    output.StopChild();
    EXPECT_FALSE(output.HasChild());
    RunToIdle();
    EXPECT_NE(display.GetText().find("Warning: The program did not stop within 10 seconds; its process group was "),
              std::string::npos)
        << display.GetText();
}

TEST_F(PlayTest, CablePreCheck) {
    struct Case {
        std::string board;
        std::vector<Row> rows;
        std::string expected;  // "" = passes
    };
    const std::vector<Row> vexar = {{"VXR1100K", "Erase Device", ""}};
    const std::vector<Row> vpMaker = {{"NRN1010VP44", "Verify Pattern", "x.jed"}};
    const std::vector<Row> other = {{"GENERIC-BSCAN8", "Bypass Device", ""}};
    const std::string wrongZel =
        "Error 1074: Wrong cable connected to the parallel port. Found: Zel cable, required: Zelnova cable";
    const std::string wrongZelnova =
        "Error 1074: Wrong cable connected to the parallel port. Found: Zelnova cable, required: Zel cable";
    // A failure the user can mend carries the port library's remedy on a second line.
    const std::string noCable = "Error 1071: Cannot find Zel or Zelnova cable on parallel port LPT1, LPT2 or LPT3.\n" +
                                std::string(ZELGetRemedyText(ZEL_ERR_NO_CABLE));
    const Case cases[] = {
        {"cable zel\n", vexar, ""},
        {"cable zel\n", other, ""},
        {"cable zel\n", vpMaker, wrongZel},
        {"cable zelnova\n", vpMaker, ""},
        {"cable zelnova\n", vexar, wrongZelnova},
        {"cable none\n", other, noCable},
        {"cable zel\npower off\n", other,
         "Error 1073:Board not connected or power supply not connected.\n" +
             std::string(ZELGetRemedyText(ZEL_ERR_NO_BOARD))},
    };
    doc.LoadCatalogues();
    for (const Case& c : cases) {
        UseBoard(c.board + "device bypass 8\n");
        SetRows(c.rows);
        frame.ClearNotifications();
        EXPECT_EQ(orv::CheckCableForChain(doc, frame), c.expected.empty()) << c.board << c.rows[0].device;
        const auto& lines = frame.GetNotifications();
        if (c.expected.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, c.expected);
        }
        // The pre-check releases the port: a second open succeeds.
        EXPECT_EQ(orv::CheckCableForChain(doc, frame), c.expected.empty());
    }
    // No port at all: the message names the port that failed (no Windows driver file) and the
    // remedy names what to set, the ppdev device and the group to join.
    ::setenv("ZEL_PORTS", "sim:/nonexistent/board.txt", 1);
    platform::unloadDrivers();
    frame.ClearNotifications();
    EXPECT_FALSE(orv::CheckCableForChain(doc, frame));
    ASSERT_EQ(frame.GetNotifications().size(), 1u);
    const std::string noDriver = frame.GetNotifications()[0].text;
    EXPECT_EQ(noDriver.substr(0, noDriver.find('\n')),
              "Error 1070: Unable to open the port driver for the port that ZEL_PORTS names "
              "(sim:/nonexistent/board.txt)");
    const std::string remedy = noDriver.substr(noDriver.find('\n') + 1);
    for (const char* word : {"ZEL_PORTS", "/dev/parport", "'lp'"})
        EXPECT_NE(remedy.find(word), std::string::npos) << word << " in " << remedy;
    EXPECT_EQ(remedy.find('\n'), std::string::npos) << "one line of remedy";
    // Unset, every ppdev device is a source; with none on this machine that is what failed.
    bool bHasParport = false;
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        bHasParport = bHasParport || entry.path().filename().string().starts_with("parport");
    if (!bHasParport) {
        ::unsetenv("ZEL_PORTS");
        platform::unloadDrivers();
        frame.ClearNotifications();
        EXPECT_FALSE(orv::CheckCableForChain(doc, frame));
        ASSERT_EQ(frame.GetNotifications().size(), 1u);
        EXPECT_EQ(frame.GetNotifications()[0].text,
                  "Error 1070: Unable to open the port driver for /dev/parport* (ZEL_PORTS is not set)\n" +
                      std::string(ZELGetRemedyText(ZEL_ERR_NO_DRIVER)));
    }

    // An OpenOCD engine has no cable type to read: one line says so and the
    // chain's own checks decide, for any chain.
    ::setenv("ZEL_PORTS", "openocd:127.0.0.1:1", 1);
    for (const auto& rows : {vexar, vpMaker}) {
        SetRows(rows);
        frame.ClearNotifications();
        EXPECT_TRUE(orv::CheckCableForChain(doc, frame));
        ASSERT_EQ(frame.GetNotifications().size(), 1u);
        EXPECT_EQ(frame.GetNotifications()[0].text,
                  "Warning: ZEL_PORTS names an OpenOCD engine: the cable type was not checked; the chain's own check "
                  "decides.");
    }
}

TEST_F(PlayTest, AFailedCableCheckStartsNothing) {
    ComposeNorrinChain();
    UseBoard("cable none\n");
    orv::OnPlayJamFiles(doc, frame, output);
    EXPECT_FALSE(output.IsPlayerRunning());
    EXPECT_EQ(display.GetText(), "Error 1071: Cannot find Zel or Zelnova cable on parallel port LPT1, LPT2 or LPT3.\n" +
                                     std::string(ZELGetRemedyText(ZEL_ERR_NO_CABLE)) + "\n");
}

}  // namespace
