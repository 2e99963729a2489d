// SPDX-License-Identifier: Apache-2.0
// Play through a remote_bitbang bridge: `zel-board serve --clients 0` serves the board to
// Play's cable check, then to jam, then to plessor, each one session of the board.
#include <gtest/gtest.h>

#include <sstream>

#include "bitbang_e2e_support.h"
#include "platform/platform.h"
#include "play_e2e_support.h"
#include "plessor_e2e.h"

namespace {

// Program cycle counter 1, with the new-algorithm mark a VXR1100K (silicon ID 0x15) gets.
constexpr unsigned kCounterOne = 0x401;

using namespace std::chrono_literals;
using orv::RunSound;
namespace fs = std::filesystem;

class ServedPlay : public playe2e::PlayTest {
protected:
    // Serves the board file `text` until stopped; ZEL_PORTS names the bridge.
    void Serve(const std::string& text) {
        const fs::path board = root / "board.txt";
        shelltest::WriteAll(board, text);
        server = std::make_unique<bitbange2e::Process>(
            std::vector<std::string>{std::string(ORV_BIN_DIR) + "/zel-board", "serve", board.string(), "--clients",
                                     "0"},
            root / "serve.err", std::vector<std::string>{"ZEL_SIM_STATS=" + (root / "stats.jsonl").string()});
        ASSERT_TRUE(server->started());
        const std::string line = server->readUntil("\n", 10s);
        ASSERT_NE(line.find('\n'), std::string::npos) << shelltest::ReadAll(root / "serve.err");
        ::setenv("ZEL_PORTS", ("bitbang:127.0.0.1:" + std::to_string(std::stoul(line))).c_str(), 1);
        platform::unloadDrivers();
    }
    // Stops the server by its process id; its exit status.
    std::optional<int> Stop() {
        server->kill(SIGTERM);
        return server->wait(10s);
    }
    void TearDown() override {
        output.StopChild();
        server.reset();  // killed if still running
    }

    std::unique_ptr<bitbange2e::Process> server;
};

TEST_F(ServedPlay, ValidationThenPlessorProgramTheServedBoard) {
    OpenDemo();
    Serve("cable zel\npower on\ndevice vexar VXR1100K\ndevice bypass 8\n");
    const auto fuses = plessor::test::WriteRandomJedec((work / "v1100.jed").string(), "VXR1100K", 3, 0x5C);
    SetRows({{"VXR1100K", "Program & Verify", "v1100.jed"}, {"GENERIC-BSCAN8", "Bypass Device", ""}});
    ASSERT_TRUE(doc.OnCompose()) << display.GetText();
    Play();
    const std::string text = display.GetText();
    const std::size_t validated = text.find("Daisy chain validation successful.");
    const std::size_t programmed = text.find("Programming SUCCESSFUL");
    ASSERT_NE(validated, std::string::npos) << text;
    ASSERT_NE(programmed, std::string::npos) << text;
    EXPECT_LT(validated, programmed);
    EXPECT_EQ(sounds, (std::vector<RunSound>{RunSound::beep, RunSound::beep})) << text;
    EXPECT_EQ(Stop(), 0) << shelltest::ReadAll(root / "serve.err");
    // One session per client: the cable check, jam, plessor.
    std::istringstream stats(shelltest::ReadAll(root / "stats.jsonl"));
    std::size_t sessions = 0;
    for (std::string line; std::getline(stats, line);) ++sessions;
    EXPECT_EQ(sessions, 3U);
    EXPECT_EQ(playe2e::ImageDifference(plessor::test::ReadBytes(StateFile(1).string()),
                                       plessor::test::ExpectedImage("VXR1100K", fuses, 0x5C, kCounterOne, false)),
              "")
        << "the served device holds the pattern, counter 1 (marked), no security bit";
}

}  // namespace
