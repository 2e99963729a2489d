// SPDX-License-Identifier: Apache-2.0
// Composed Norrin programs played by jam through OpenOCD: our program, OpenOCD's Tcl server,
// its remote_bitbang adapter, `zel-board serve`, the simulated devices.
#include "bitbang_e2e_support.h"
#include "norrin_e2e_support.h"

#include "jtagengine/jtagengine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

// A port nothing listens on now (the kernel's choice for a socket bound to port 0).
unsigned freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

bool listening(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::vector<ChainRow> chainOf(const std::string& operation, const std::string& jedec) {
    return {{"GENERIC-BSCAN8", "Bypass Device", ""},
            {"NRN1070VP400", operation, jedec},
            {"GENERIC-MCU4", "Bypass Device", ""}};
}

// The board of chainOf(): Device[1] at TDI. OpenOCD declares its TAPs from TDO.
constexpr const char* kTaps =
    "jtag newtap mcu tap -irlen 4\njtag newtap nrn tap -irlen 10\njtag newtap bscan tap -irlen 8\n";

class OpenOcdChain : public ::testing::Test {
protected:
    void SetUp() override {
        if (openocdPath().empty()) GTEST_SKIP() << "openocd is not installed";
        info = &norrinParts().back();
        ASSERT_EQ(info->part, "NRN1070VP400");
        bench = std::make_unique<ChainBench>("openocd");
        jedec = bench->randomJedec(info->part, info->fuses, 5);
        bench->board({"bypass 8", "norrin " + info->part, "bypass 4"});
    }
    void TearDown() override {
        openocd.reset();
        server.reset();
    }

    // Serves the board and starts OpenOCD on it with `taps`; false (with the reason) when either
    // does not come up.
    void serve(int clients) {
        server = std::make_unique<Process>(
            std::vector<std::string>{std::string(ORV_BIN_DIR) + "/zel-board", "serve",
                                     (bench->dir() / "board.txt").string(), "--clients", std::to_string(clients)},
            bench->dir() / "serve.err");
        ASSERT_TRUE(server->started());
        const std::string line = server->readUntil("\n", 10s);
        ASSERT_NE(line.find('\n'), std::string::npos) << readFile(bench->dir() / "serve.err");
        servedPort = static_cast<unsigned>(std::stoul(line));
    }

    void start(const std::string& taps, bool served = false) {
        if (!served) serve(1);
        tclPort = freePort();
        std::ofstream(bench->dir() / "openocd.cfg")
            << "adapter driver remote_bitbang\nremote_bitbang host 127.0.0.1\nremote_bitbang port " << servedPort
            << "\ntransport select jtag\n"
            << taps << "gdb_port disabled\ntelnet_port disabled\ntcl_port " << tclPort << "\ninit\n";
        openocd = std::make_unique<Process>(
            std::vector<std::string>{openocdPath(), "-f", (bench->dir() / "openocd.cfg").string()},
            bench->dir() / "openocd.err");
        ASSERT_TRUE(openocd->started());
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!listening(tclPort) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(listening(tclPort)) << readFile(bench->dir() / "openocd.err");
    }

    RunResult play(const std::vector<std::string>& files, const std::string& vpp = "none") {
        std::vector<std::string> args{"-c"};
        args.insert(args.end(), files.begin(), files.end());
        std::map<std::string, std::string> env{{"ZEL_PORTS", "openocd:127.0.0.1:" + std::to_string(tclPort)},
                                               {"ZEL_OPENOCD_VPP", vpp}};
        return runProgram("jam", args, bench->dir(), env);
    }

    const PartInfo* info = nullptr;
    std::unique_ptr<ChainBench> bench;
    std::string jedec;
    std::unique_ptr<Process> server;
    std::unique_ptr<Process> openocd;
    unsigned tclPort = 0;
    unsigned servedPort = 0;
};

// The device is programmed on the in-process board first; its array then reads back through
// OpenOCD as the pattern, and its ID as the part's.
TEST_F(OpenOcdChain, VerifyPatternAndSiliconIdThroughOpenOcd) {
    const auto program = bench->compose(chainOf("Program & Verify", jedec));
    ASSERT_EQ(program.size(), 2U) << bench->composeOutput().output;
    const RunResult programmed = bench->play(program);
    ASSERT_EQ(programmed.status, 0) << programmed.output;

    start(kTaps);
    for (const auto& [operation, success] :
         {std::pair{"Verify Pattern", "    VERIFY PATTERN operation successful.\n"},
          std::pair{"Read Silicon ID", "    READ SILICON ID operation successful.\n"}}) {
        const auto files = bench->compose(chainOf(operation, jedec));
        ASSERT_EQ(files.size(), 2U) << bench->composeOutput().output;
        const RunResult r = play(files);
        EXPECT_EQ(r.status, 0) << operation << "\n" << r.output << readFile(bench->dir() / "openocd.err");
        EXPECT_TRUE(contains(r.output, "    Daisy chain validation successful.\n")) << r.output;
        EXPECT_TRUE(contains(r.output, success)) << r.output;
    }
}

// One device, one TAP: Program & Verify through OpenOCD leaves the image the Zel cable engine
// leaves. OpenOCD's remote_bitbang has no VPP line, so the board supplies VPP itself; a board
// file without that line skips the test.
// Disabled: through OpenOCD the TAP rests in a stable state between two commands, and the served
// board counts a stall of its own process there as pulse time; with VPP supplied by the board an
// armed row can then take the verify data (about one run in five on a loaded machine). Run them
// with --gtest_also_run_disabled_tests.
TEST_F(OpenOcdChain, DISABLED_ProgramAndVerifyLeavesTheImageTheCableLeaves) {
    const std::vector<ChainRow> rows{{"NRN1070VP400", "Program & Verify", jedec}};
    const auto files = bench->compose(rows);
    ASSERT_EQ(files.size(), 2U) << bench->composeOutput().output;
    bench->board({"norrin NRN1070VP400"});
    const RunResult cable = bench->play(files);
    ASSERT_EQ(cable.status, 0) << cable.output;
    const std::string expected = readFile(bench->dir() / "board.txt.1.state");
    fs::remove(bench->dir() / "board.txt.1.state");

    std::ofstream(bench->dir() / "board.txt") << "cable zel\npower on\nvpp external\ndevice norrin NRN1070VP400\n";
    const RunResult shown = runProgram("zel-board", {"show", "board.txt"}, bench->dir());
    if (shown.status != 0) GTEST_SKIP() << "this zel-board has no 'vpp external' line: " << shown.output;
    start("jtag newtap nrn tap -irlen 10\n");
    const RunResult r = play(files);
    EXPECT_EQ(r.status, 0) << r.output << readFile(bench->dir() / "openocd.err");
    EXPECT_TRUE(contains(r.output, "    PROGRAM & VERIFY operation successful.\n")) << r.output;
    openocd.reset();
    ASSERT_EQ(server->wait(20s), 0) << readFile(bench->dir() / "serve.err");
    EXPECT_EQ(readFile(bench->dir() / "board.txt.1.state"), expected);
}

// Two Norrin devices between bypass devices, each TAP declared to OpenOCD: both arrays end as the
// Zel cable engine leaves them.
// Disabled: through OpenOCD the TAP rests in a stable state between two commands, and the served
// board counts a stall of its own process there as pulse time; with VPP supplied by the board an
// armed row can then take the verify data (about one run in five on a loaded machine). Run them
// with --gtest_also_run_disabled_tests.
TEST_F(OpenOcdChain, DISABLED_ProgramAndVerifyTwoDevicesBetweenBypassDevices) {
    const PartInfo& small = norrinParts().front();
    const std::string smallJedec = bench->randomJedec(small.part, small.fuses, 9);
    const std::vector<ChainRow> rows{{"GENERIC-BSCAN8", "Bypass Device", ""},
                                     {info->part, "Program & Verify", jedec},
                                     {small.part, "Program & Verify", smallJedec},
                                     {"GENERIC-MCU4", "Bypass Device", ""}};
    const auto files = bench->compose(rows);
    ASSERT_EQ(files.size(), 3U) << bench->composeOutput().output;
    const std::vector<std::string> devices{"bypass 8", "norrin " + info->part, "norrin " + small.part, "bypass 4"};
    bench->board(devices);
    const RunResult cable = bench->play(files);
    ASSERT_EQ(cable.status, 0) << cable.output;
    std::vector<std::string> expected;
    for (const int device : {2, 3}) {
        const fs::path state = bench->dir() / ("board.txt." + std::to_string(device) + ".state");
        expected.push_back(readFile(state));
        fs::remove(state);
    }

    std::ofstream board(bench->dir() / "board.txt");
    board << "cable zel\npower on\nvpp external\n";
    for (const std::string& device : devices) board << "device " << device << "\n";
    board.close();
    start(
        "jtag newtap mcu tap -irlen 4\njtag newtap small tap -irlen 10\njtag newtap big tap -irlen 10\n"
        "jtag newtap bscan tap -irlen 8\n");
    const RunResult r = play(files);
    EXPECT_EQ(r.status, 0) << r.output << readFile(bench->dir() / "openocd.err");
    const std::string success = "    PROGRAM & VERIFY operation successful.\n";
    const std::size_t first = r.output.find(success);
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(success, first + 1), std::string::npos) << r.output;
    openocd.reset();
    ASSERT_EQ(server->wait(20s), 0) << readFile(bench->dir() / "serve.err");
    EXPECT_EQ(readFile(bench->dir() / "board.txt.2.state"), expected[0]);
    EXPECT_EQ(readFile(bench->dir() / "board.txt.3.state"), expected[1]);
}

// Each refusal comes before the program touches the chain, and names the program's line.
TEST_F(OpenOcdChain, WhatCannotPlayIsRefusedAtTheStartWithTheLine) {
    const auto files = bench->compose(chainOf("Read Silicon ID", jedec));
    ASSERT_EQ(files.size(), 2U) << bench->composeOutput().output;

    // Nothing listens: the address is named, and the exit is the player's "no cable".
    tclPort = freePort();
    RunResult r = play(files);
    EXPECT_EQ(r.status, 10) << r.output;
    EXPECT_TRUE(contains(r.output, "no OpenOCD answers at 127.0.0.1:" + std::to_string(tclPort))) << r.output;

    start(kTaps);
    // VPP neither switchable nor supplied: the validation program's VPP line is named.
    r = play(files, "");
    EXPECT_EQ(r.status, 10) << r.output;
    EXPECT_TRUE(contains(r.output, "_Vrfy.jam:17: the OpenOCD engine cannot switch VPP")) << r.output;
    // A VPP command OpenOCD does not know fails as the engine opens (VPP is switched off first),
    // with OpenOCD's own text.
    r = play(files, "no_such_vpp_switch");
    EXPECT_EQ(r.status, 10) << r.output;
    EXPECT_TRUE(contains(r.output,
                         "jam: cannot open the cable: OpenOCD: invalid command name "
                         "\"no_such_vpp_switch\" (command: no_such_vpp_switch 0)"))
        << r.output;
    // An error OpenOCD answers mid-run ends the program with its line and OpenOCD's text: this VPP
    // command divides by zero when VPP goes on.
    r = play(files, "expr 1 / !");
    EXPECT_EQ(r.status, 10) << r.output;
    EXPECT_TRUE(contains(r.output, "_Vrfy.jam:17: cable failure: OpenOCD: ")) << r.output;
    EXPECT_TRUE(contains(r.output, "(command: expr 1 / ! 1)")) << r.output;
    openocd.reset();
    server.reset();

    // A TAP declared with the wrong instruction length: the device's program shifts fewer bits
    // than the TAPs declared (the validation's longer scan still fits).
    start("jtag newtap mcu tap -irlen 4\njtag newtap nrn tap -irlen 12\njtag newtap bscan tap -irlen 8\n");
    r = play(files);
    EXPECT_EQ(r.status, 10) << r.output;
    EXPECT_TRUE(contains(r.output, "_Dev2.jam:107: this program's instruction scans shift 22 bits")) << r.output;
    EXPECT_TRUE(contains(r.output, "(mcu.tap 4, nrn.tap 12, bscan.tap 8) have 24 instruction bits")) << r.output;
    EXPECT_FALSE(contains(r.output, "READ SILICON ID")) << r.output;
}

// A stop in the middle of a run: VPP goes off through the engine's VPP command (here a Tcl
// variable of OpenOCD's, read back afterwards) and the TAP is reset.
TEST_F(OpenOcdChain, AStopLeavesVppOffAndTheTapReset) {
    start(kTaps);
    std::ofstream(bench->dir() / "loop.jam") << "VMAP \"ZELVPP\";\nVECTOR 1, 0;\nPRINT \"applied\";\n"
                                                "STATE IDLE;\nLOOP:\nWAIT 1000 USEC;\nGOTO LOOP;\n";
    auto jam = std::make_unique<Process>(
        std::vector<std::string>{std::string(ORV_BIN_DIR) + "/jam", (bench->dir() / "loop.jam").string()},
        bench->dir() / "jam.err",
        std::vector<std::string>{"ZEL_PORTS=openocd:127.0.0.1:" + std::to_string(tclPort),
                                 "ZEL_OPENOCD_VPP=set orv_vpp", "ZEL_OPENOCD_TRACE=1"});
    ASSERT_TRUE(jam->started());
    ASSERT_NE(jam->readUntil("applied\n", 20s).find("applied"), std::string::npos)
        << readFile(bench->dir() / "jam.err");
    std::string error;
    auto client = jtagengine::OpenOcdClient::connect("127.0.0.1", static_cast<std::uint16_t>(tclPort), error);
    ASSERT_TRUE(client) << error;
    bool ok = false;
    std::string vpp;
    ASSERT_TRUE(client->run("set orv_vpp", ok, vpp) && ok) << vpp;
    EXPECT_EQ(vpp, "1");
    jam->kill(SIGINT);
    EXPECT_EQ(jam->wait(20s), 11) << readFile(bench->dir() / "jam.err");
    ASSERT_TRUE(client->run("set orv_vpp", ok, vpp) && ok) << vpp;
    EXPECT_EQ(vpp, "0");
    const std::string trace = readFile(bench->dir() / "jam.err");
    const std::size_t off = trace.rfind("openocd: set orv_vpp 0");
    ASSERT_NE(off, std::string::npos) << trace;
    EXPECT_NE(trace.find("openocd: jtag_reset 1 0; jtag_reset 0 0", off), std::string::npos) << trace;
    EXPECT_NE(trace.find("stopped; programming voltage off, JTAG chain reset"), std::string::npos) << trace;
}

// Detect Chain through the Zel cable engine (remote_bitbang), then OpenOCD's own probe of the same
// served board: the same devices, IDCODEs and instruction lengths (OpenOCD lists them from TDO).
TEST_F(OpenOcdChain, DetectAgreesWithOpenOcdsScanChain) {
    bench->board({"bypass 8", "norrin NRN1070VP400", "norrin NRN1010VP44", "bypass 4"});
    serve(2);
    const RunResult detected =
        runProgram("orvanto-cli", {"detect", "found.zel"}, bench->dir(),
                   {{"ZEL_PORTS", "bitbang:127.0.0.1:" + std::to_string(servedPort)}, {"ZEL_EVENT_LOG", "/dev/null"}});
    ASSERT_EQ(detected.status, 0) << detected.output;
    EXPECT_TRUE(contains(detected.output,
                         "Device[1]: no IDCODE GENERIC-BSCAN8 (IR 8)\n"
                         "Device[2]: 0x0107016B NRN1070VP400 (IR 10)\n"
                         "Device[3]: 0x0101016B NRN1010VP44 (IR 10)\n"
                         "Device[4]: no IDCODE GENERIC-MCU4 (IR 4)\n"))
        << detected.output;
    const RunResult shown = runProgram("orvanto-cli", {"show", "found.zel"}, bench->dir());
    EXPECT_TRUE(contains(shown.output, "Device #2: NRN1070VP400 | Bypass Device"));
    EXPECT_TRUE(contains(shown.output, "Device #4: GENERIC-MCU4 | Bypass Device"));

    start("", true);
    std::string error;
    auto client = jtagengine::OpenOcdClient::connect("127.0.0.1", static_cast<std::uint16_t>(tclPort), error);
    ASSERT_TRUE(client) << error;
    bool ok = false;
    std::string table;
    ASSERT_TRUE(client->run("scan_chain", ok, table) && ok) << table;
    // " 0 auto0.tap  Y  0x00000000 0x00000000  4 0x01 0x03": from TDO, as Device[4] to Device[1].
    std::vector<std::string> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string index, name, enabled, id, expected, ir;
        if (words >> index >> name >> enabled >> id >> expected >> ir &&
            std::isdigit(static_cast<unsigned char>(index[0])))
            rows.push_back(id + " IR " + ir);
    }
    EXPECT_EQ(rows,
              (std::vector<std::string>{"0x00000000 IR 4", "0x0101016b IR 10", "0x0107016b IR 10", "0x00000000 IR 8"}))
        << table;
    // And detect through the OpenOCD engine reads the same chain.
    const RunResult throughOpenOcd = runProgram("orvanto-cli", {"detect"}, bench->dir(),
                                                {{"ZEL_PORTS", "openocd:127.0.0.1:" + std::to_string(tclPort)}});
    EXPECT_EQ(throughOpenOcd.status, 0) << throughOpenOcd.output;
    EXPECT_TRUE(contains(detected.output, throughOpenOcd.output)) << throughOpenOcd.output;
}

}  // namespace

namespace {

// Vexar parts between Norrin parts have no IDCODE: detect names them from their silicon IDs
// (the VXR1400K here is earlier silicon, 0x42), while a bypass device of the same instruction
// length stays a non-maker row. OpenOCD sees the same TAPs.
TEST_F(OpenOcdChain, DetectNamesVexarPartsBySiliconId) {
    bench->board({"norrin NRN1010VP44", "vexar VXR1200K", "bypass 4", "vexar VXR1400K", "norrin NRN1070VP400"});
    serve(2);
    const std::string expected =
        "Device[1]: 0x0101016B NRN1010VP44 (IR 10)\n"
        "Device[2]: silicon ID 0x22 VXR1200K (IR 4)\n"
        "Device[3]: no IDCODE GENERIC-MCU4 (IR 4)\n"
        "Device[4]: silicon ID 0x42 VXR1400K (IR 4)\n"
        "Device[5]: 0x0107016B NRN1070VP400 (IR 10)\n";
    const RunResult detected =
        runProgram("orvanto-cli", {"detect", "found.zel"}, bench->dir(),
                   {{"ZEL_PORTS", "bitbang:127.0.0.1:" + std::to_string(servedPort)}, {"ZEL_EVENT_LOG", "/dev/null"}});
    ASSERT_EQ(detected.status, 0) << detected.output;
    EXPECT_TRUE(contains(detected.output, expected)) << detected.output;
    const RunResult shown = runProgram("orvanto-cli", {"show", "found.zel"}, bench->dir());
    EXPECT_TRUE(contains(shown.output, "Device #2: VXR1200K | Bypass Device")) << shown.output;
    EXPECT_TRUE(contains(shown.output, "Device #4: VXR1400K | Bypass Device")) << shown.output;

    start("", true);
    std::string error;
    auto client = jtagengine::OpenOcdClient::connect("127.0.0.1", static_cast<std::uint16_t>(tclPort), error);
    ASSERT_TRUE(client) << error;
    bool ok = false;
    std::string table;
    ASSERT_TRUE(client->run("scan_chain", ok, table) && ok) << table;
    std::vector<jtagengine::OpenOcdTap> taps;
    ASSERT_TRUE(jtagengine::parseScanChain(table, taps)) << table;
    std::vector<std::pair<std::uint32_t, std::size_t>> rows;
    for (const auto& tap : taps) rows.emplace_back(tap.idcode, tap.irLength);
    EXPECT_EQ(rows, (std::vector<std::pair<std::uint32_t, std::size_t>>{
                        {0x0107016Bu, 10}, {0, 4}, {0, 4}, {0, 4}, {0x0101016Bu, 10}}))
        << table;
    const RunResult throughOpenOcd = runProgram("orvanto-cli", {"detect"}, bench->dir(),
                                                {{"ZEL_PORTS", "openocd:127.0.0.1:" + std::to_string(tclPort)}});
    EXPECT_EQ(throughOpenOcd.status, 0) << throughOpenOcd.output;
    EXPECT_TRUE(contains(throughOpenOcd.output, expected)) << throughOpenOcd.output;
}

}  // namespace
