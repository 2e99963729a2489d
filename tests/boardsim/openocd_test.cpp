// SPDX-License-Identifier: Apache-2.0
// An outside JTAG client against the served board: OpenOCD's remote_bitbang adapter must find
// both TAPs with their instruction lengths and see the bypass bits in its scans.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "boardsim_test_support.h"
#include "process_support.h"

namespace boardsim {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::TempDir;

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

TEST(OpenOcd, SeesTheServedChain) {
    const std::string openocd = findProgram("openocd");
    if (openocd.empty())
        GTEST_SKIP() << "openocd is not installed (Debian package openocd; scripts/bootstrap installs it)";
    TempDir dir;
    // Device[1] (IR 4) at TDI, Device[2] (IR 8) at TDO.
    const auto board = dir.write("b.txt", "cable zel\ndevice bypass 4\ndevice bypass 8\n");
    Child server({std::string(ORV_BIN_DIR) + "/zel-board", "serve", board.string()},
                 (dir.path() / "serve.err").string());
    ASSERT_TRUE(server.started());
    const auto port = server.readLine(10s);
    ASSERT_TRUE(port) << TempDir::read(dir.path() / "serve.err");

    // OpenOCD lists TAPs from TDO towards TDI. irscan comes before any drscan: a drscan needs
    // the TAP out of BYPASS. Every TAP here has only its one-bit bypass register, so a scan
    // of n bits returns what went in delayed by the two bypass bits.
    const std::vector<std::string> commands = {
        "adapter driver remote_bitbang",
        "remote_bitbang host 127.0.0.1",
        "remote_bitbang port " + *port,
        "transport select jtag",
        "jtag newtap tdo tap -irlen 8 -expected-id 0",
        "jtag newtap tdi tap -irlen 4 -expected-id 0",
        "init",
        "scan_chain",
        "irscan tdi.tap 0x2",
        "echo \"DR-TDI [drscan tdi.tap 4 0xa]\"",
        "irscan tdo.tap 0x5",
        "echo \"DR-TDO [drscan tdo.tap 8 0xff]\"",
        "shutdown",
    };
    std::vector<std::string> args = {openocd};
    for (const auto& command : commands) {
        args.push_back("-c");
        args.push_back(command);
    }
    const auto log = dir.path() / "openocd.log";
    Child client(args, log.string());
    ASSERT_TRUE(client.started());
    const std::string out = client.readAll(30s);
    const auto status = client.wait(30s);
    const std::string all = out + TempDir::read(log);
    ASSERT_TRUE(status.has_value()) << "openocd did not end within 30 s\n" << all;

    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    // scan_chain rows: number, name, enabled, ids, IR length, IR capture, mask.
    EXPECT_NE(all.find(" 0 tdo.tap                Y     0x00000000 0x00000000     8 0x01  0x03"), std::string::npos)
        << all;
    EXPECT_NE(all.find(" 1 tdi.tap                Y     0x00000000 0x00000000     4 0x01  0x03"), std::string::npos)
        << all;
    // 0xa in, the two captured bypass zeros first: 0b1000.
    EXPECT_NE(all.find("DR-TDI 08"), std::string::npos) << all;
    EXPECT_NE(all.find("DR-TDO fc"), std::string::npos) << all;

    // OpenOCD's shutdown sends 'Q', which ends the server; stop it by its PID in any case.
    ::kill(server.pid(), SIGTERM);
    EXPECT_EQ(server.wait(10s), 0) << TempDir::read(dir.path() / "serve.err");
}

// OpenOCD's own scans program a Vexar cell on a board whose fixture supplies VPP (`vpp external`):
// the remote_bitbang adapter has no VPP line of ours.
TEST(OpenOcd, ProgramsAVexarCellWithAnExternalVpp) {
    const std::string openocd = findProgram("openocd");
    if (openocd.empty())
        GTEST_SKIP() << "openocd is not installed (Debian package openocd; scripts/bootstrap installs it)";
    TempDir dir;
    const auto board = dir.write("b.txt", "cable zel\nvpp external\ndevice vexar VXR1400K\n");
    Child server({std::string(ORV_BIN_DIR) + "/zel-board", "serve", board.string()},
                 (dir.path() / "serve.err").string());
    ASSERT_TRUE(server.started());
    const auto port = server.readLine(10s);
    ASSERT_TRUE(port) << TempDir::read(dir.path() / "serve.err");
    const std::vector<std::string> commands = {
        "adapter driver remote_bitbang",
        "remote_bitbang host 127.0.0.1",
        "remote_bitbang port " + *port,
        "transport select jtag",
        "jtag newtap vx tap -irlen 4 -expected-id 0",
        "init",
        "irscan vx.tap 0x5",          // load program
        "drscan vx.tap 22 0x0000a5",  // data 0xA5 at address 0
        "irscan vx.tap 0xa",          // program pulse
        "runtest 10",
        "sleep 5",
        "runtest 10",
        "irscan vx.tap 0x4",  // read
        "drscan vx.tap 22 0",
        "echo \"CELL [drscan vx.tap 22 0]\"",
        "shutdown",
    };
    std::vector<std::string> args = {openocd};
    for (const auto& command : commands) {
        args.push_back("-c");
        args.push_back(command);
    }
    const auto log = dir.path() / "openocd.log";
    Child client(args, log.string());
    ASSERT_TRUE(client.started());
    const std::string out = client.readAll(30s);
    const auto status = client.wait(30s);
    const std::string all = out + TempDir::read(log);
    ASSERT_TRUE(status.has_value()) << all;
    // Reads give the complement of the cell: 0xA5 programmed reads 0x5a.
    EXPECT_NE(all.find("CELL 00005a"), std::string::npos) << all;
    ::kill(server.pid(), SIGTERM);
    EXPECT_EQ(server.wait(10s), 0) << TempDir::read(dir.path() / "serve.err");
    Child image(
        {std::string(ORV_BIN_DIR) + "/zel-board", "image", board.string(), "1", (dir.path() / "image").string()});
    EXPECT_EQ(image.wait(10s), 0);
    EXPECT_EQ(TempDir::read(dir.path() / "image").substr(0, 1), "\xA5");
}

}  // namespace
}  // namespace boardsim
