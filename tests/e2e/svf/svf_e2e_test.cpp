// SPDX-License-Identifier: Apache-2.0
// ATE programs written as SVF by orvanto-cli, played by OpenOCD's svf command through its
// remote_bitbang adapter into `zel-board serve`.
#include "bitbang_e2e_support.h"
#include "norrin_e2e_support.h"

namespace {

using bitbange2e::Process;
using bitbange2e::readFile;
using namespace norrin_e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string openocdPath() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        const fs::path path = fs::path(dir) / "openocd";
        if (fs::exists(path)) return path.string();
    }
    return {};
}

class SvfThroughOpenOcd : public ::testing::Test {
protected:
    void SetUp() override {
        if (openocdPath().empty()) GTEST_SKIP() << "openocd is not installed";
        bench = std::make_unique<ChainBench>("svf");
    }

    // Composes one NRN1070VP400 row in ATE mode with --svf 1; the compose's output.
    RunResult compose(const std::string& operation, const std::string& jedec = "") {
        const fs::path dir = bench->dir();
        fs::remove(dir / "c.zel");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"new", "c.zel", "--devices", "1"},
              jedec.empty()
                  ? std::vector<std::string>{"set", "c.zel", "1", "--device", "NRN1070VP400", "--operation", operation}
                  : std::vector<std::string>{"set", "c.zel", "1", "--device", "NRN1070VP400", "--operation", operation,
                                             "--file", jedec},
              std::vector<std::string>{"options", "c.zel", "--ate", "1"}}) {
            const RunResult r = runProgram("orvanto-cli", args, dir);
            EXPECT_EQ(r.status, 0) << r.output;
        }
        return runProgram("orvanto-cli", {"compose", "c.zel", "--svf", "1"}, dir);
    }

    // Serves a board of one device (the fixture applies VPP) and lets OpenOCD play `svf` into
    // it; OpenOCD's exit status, its output in `output`.
    int playSvf(const std::string& device, const std::string& svf, std::string& output) {
        const fs::path dir = bench->dir();
        std::ofstream(dir / "board.txt") << "cable zel\npower on\nvpp external\ndevice " << device << "\n";
        Process server(
            {std::string(ORV_BIN_DIR) + "/zel-board", "serve", (dir / "board.txt").string(), "--clients", "1"},
            dir / "serve.err");
        EXPECT_TRUE(server.started());
        const std::string line = server.readUntil("\n", 10s);
        if (line.find('\n') == std::string::npos) {
            output = readFile(dir / "serve.err");
            return -1;
        }
        std::ofstream(dir / "openocd.cfg")
            << "adapter driver remote_bitbang\nremote_bitbang host 127.0.0.1\n"
            << "remote_bitbang port " << std::stoul(line) << "\ntransport select jtag\njtag newtap nrn tap -irlen 10\n"
            << "gdb_port disabled\ntelnet_port disabled\ntcl_port disabled\n";
        Process openocd({openocdPath(), "-f", (dir / "openocd.cfg").string(), "-c",
                         "init; svf -quiet " + (dir / svf).string() + "; shutdown"},
                        dir / "openocd.err");
        EXPECT_TRUE(openocd.started());
        const int status = openocd.wait(120s).value_or(-1);
        output = readFile(dir / "openocd.err");
        EXPECT_EQ(server.wait(20s), 0) << readFile(dir / "serve.err");
        return status;
    }

    std::unique_ptr<ChainBench> bench;
};

// Read Silicon ID and Erase export and play; the ID check is the TDO of its scan, so a device
// with another ID fails OpenOCD's run. Program & Verify reads the margin bits and checks their
// parity, which SVF cannot do: it is refused with the line.
TEST_F(SvfThroughOpenOcd, AteProgramsPlayInOpenOcdAndAMismatchFailsIt) {
    RunResult r = compose("Read Silicon ID");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("SVF: c_Dev1.svf\n"), std::string::npos) << r.output;
    fs::rename(bench->dir() / "c_Dev1.svf", bench->dir() / "id.svf");
    std::string output;
    EXPECT_EQ(playSvf("norrin NRN1070VP400", "id.svf", output), 0) << output;
    EXPECT_NE(playSvf("norrin NRN1070VP400 id=0x0107116B", "id.svf", output), 0) << output;
    EXPECT_NE(output.find("tdo check error"), std::string::npos) << output;

    r = compose("Erase Device");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(playSvf("norrin NRN1070VP400", "c_Dev1.svf", output), 0) << output;

    const std::string jedec = bench->randomJedec("NRN1070VP400", norrinParts().back().fuses, 3);
    fs::remove(bench->dir() / "c_Dev1.svf");
    r = compose("Program & Verify", jedec);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("c_Dev1.jam:235: cannot be written as SVF"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(bench->dir() / "c_Dev1.svf"));
}

}  // namespace
