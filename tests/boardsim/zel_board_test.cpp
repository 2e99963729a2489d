// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <sstream>

#include "boardsim_test_support.h"
#include "process_support.h"

namespace boardsim {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::TempDir;

const std::string kTool = std::string(ORV_BIN_DIR) + "/zel-board";

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun zelBoard(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string errFile = (dir.path() / "stderr.txt").string();
    Child child(argv, errFile);
    ToolRun run;
    run.out = child.readAll(10s);
    run.status = child.wait(10s).value_or(-1);
    run.err = TempDir::read(errFile);
    return run;
}

TEST(ZelBoard, NewWritesABoardThatShowReads) {
    TempDir dir;
    const std::string board = (dir.path() / "b.txt").string();
    ToolRun run = zelBoard(
        dir, {"new", board, "--cable", "zelnova", "--device", "bypass:8", "--device",
              "vexar:vxr1400k,id=0x43,stuck=0x100:0x01,noready", "--device", "norrin:NRN1070VP400,state=n.st"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TempDir::read(board),
              "# Simulated board: devices from TDI (Device[1]) to TDO\n"
              "cable zelnova\npower on\ndevice bypass 8\n"
              "device vexar VXR1400K id=0x43 stuck=0x100:0x1 noready\n"
              "device norrin NRN1070VP400 state=n.st\n");
    run = zelBoard(dir, {"show", board});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "board: " + board +
                           "\ncable: zelnova\npower: on\nchain (TDI to TDO): 3 device(s)\n"
                           "  1: bypass 8\n"
                           "  2: vexar VXR1400K id=0x43 stuck=0x100:0x1 noready\n"
                           "       state " +
                           board +
                           ".2.state (not yet written)\n"
                           "  3: norrin NRN1070VP400 state=n.st\n"
                           "       state " +
                           (dir.path() / "n.st").string() + " (not yet written)\n");

    // An existing board is kept unless --force is given.
    run = zelBoard(dir, {"new", board, "--device", "bypass:4"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zel-board: " + board + " already exists (use --force to replace it)\n");
    run = zelBoard(dir, {"new", board, "--force", "--power", "off", "--cable", "none"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TempDir::read(board), "# Simulated board: devices from TDI (Device[1]) to TDO\ncable none\npower off\n");
}

TEST(ZelBoard, BadArgumentsSayWhatIsWrong) {
    TempDir dir;
    const std::string board = (dir.path() / "b.txt").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"new", board, "--device", "bypass:999"},
         1,
         "zel-board: --device bypass:999: instruction length must be 1 to 512, not '999'\n"},
        {{"new", board, "--device", "vexar:VXR1400K,bogus"},
         1,
         "zel-board: --device vexar:VXR1400K,bogus: unknown device option 'bogus'\n"},
        {{"new", board, "--cable", "usb"}, 1, "zel-board: cable must be zel, zelnova or none, not 'usb'\n"},
        {{"new", board, "--device"}, 1, "zel-board: option '--device' needs a value\n"},
        {{"new", board, "--colour"}, 1, "zel-board: unknown option '--colour'\n"},
        {{"show", board}, 1, "zel-board: " + board + ": cannot read: No such file or directory\n"},
        {{"serve", board, "--port", "70000"}, 1, "zel-board: '70000' is not a port number (0 to 65535)\n"},
        {{"serve", board, "--clients", "-1"}, 1, "zel-board: '-1' is not a number of clients (0 to 4294967295)\n"},
        {{"serve", board, "--clients"}, 1, "zel-board: option '--clients' needs a value\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = zelBoard(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(board)) << "nothing is written on a failure";
    }
    const ToolRun none = zelBoard(dir, {});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: zel-board new BOARD"), std::string::npos);
}

TEST(ZelBoard, HelpAndVersionAnswerOnStandardOutput) {
    TempDir dir;
    const ToolRun help = zelBoard(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: zel-board new BOARD", 0), 0U) << help.out;
    const ToolRun version = zelBoard(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zel-board (orvanto) ", 0), 0U) << version.out;
}

TEST(ZelBoard, ImageNeedsADeviceThatKeepsState) {
    TempDir dir;
    const auto bypass = dir.write("b.txt", "device bypass 4\n");
    const auto vexar = dir.write("v.txt", "device vexar VXR1400K\n");
    ToolRun run = zelBoard(dir, {"image", bypass.string(), "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zel-board: device 1 (bypass) keeps no state\n");
    run = zelBoard(dir, {"image", bypass.string(), "2"});
    EXPECT_EQ(run.err, "zel-board: '2' is not a device of this board (1 to 1)\n");
    run = zelBoard(dir, {"image", vexar.string(), "1", (dir.path() / "out").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "out"), 16384U) << "a Vexar device's state is its array image";
}

int connectTo(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string exchange(int fd, const std::string& request, std::size_t answers) {
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string got;
    while (got.size() < answers) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        char chunk[256];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

class Serve : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra = {}) {
        board = dir.write("b.txt", "device bypass 4\ndevice bypass 8\n");
        stats = dir.path() / "stats.jsonl";
        std::vector<std::string> args = {kTool, "serve", board.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<Child>(args, (dir.path() / "serve.err").string(),
                                         std::vector<std::string>{"ZEL_SIM_STATS=" + stats.string()});
        ASSERT_TRUE(server->started());
        const auto line = server->readLine(10s);
        ASSERT_TRUE(line) << TempDir::read(dir.path() / "serve.err");
        port = static_cast<unsigned>(std::stoul(*line));
        ASSERT_GT(port, 0U);
    }

    TempDir dir;
    std::filesystem::path board;
    std::filesystem::path stats;
    std::unique_ptr<Child> server;
    unsigned port = 0;
};

TEST_F(Serve, AnswersAClientAndEndsWhenItCloses) {
    start({"--port", "0"});
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    // Reset, Shift-IR, then read the 12 captured IR bits.
    std::string request = "B";
    for (int i = 0; i < 5; ++i) request += "26";
    request += "0426260404";
    for (int i = 0; i < 12; ++i) request += "1R5";
    EXPECT_EQ(exchange(fd, request, 12), "100000001000");
    ::close(fd);
    EXPECT_EQ(server->wait(10s), 0) << TempDir::read(dir.path() / "serve.err");
    const std::string line = TempDir::read(stats);
    EXPECT_NE(line.find("\"tck_cycles\":22,"), std::string::npos) << line;
}

TEST_F(Serve, StopsCleanlyOnSigterm) {
    start();
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "0R", 1), "1");
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    EXPECT_EQ(server->wait(10s), 0) << TempDir::read(dir.path() / "serve.err");
    ::close(fd);
    EXPECT_NE(TempDir::read(stats).find("\"port_reads\":1,"), std::string::npos) << "the session was closed";
}

TEST_F(Serve, StopsOnSigintBeforeAnyClient) {
    start();
    ASSERT_EQ(::kill(server->pid(), SIGINT), 0);
    EXPECT_EQ(server->wait(10s), 0);
    EXPECT_TRUE(std::filesystem::exists(stats));
}

// The lines of the stats file once it has `count` of them (bounded wait): one per session.
std::vector<std::string> statsLines(const std::filesystem::path& stats, std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 400 && lines.size() < count; ++i) {
        if (i > 0) std::this_thread::sleep_for(10ms);
        lines.clear();
        std::istringstream in(TempDir::read(stats));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

// One client's session: `reads` TDO reads, then the client closes.
void session(unsigned port, int reads) {
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    std::string request;
    for (int i = 0; i < reads; ++i) request += "0R";
    EXPECT_EQ(exchange(fd, request, static_cast<std::size_t>(reads)),
              std::string(static_cast<std::size_t>(reads), '1'));
    ::close(fd);
}

TEST_F(Serve, ServesTheGivenNumberOfClientsEachOneSession) {
    start({"--clients", "2"});
    session(port, 1);
    // The first session is saved when its client leaves, while the server waits for the next.
    EXPECT_EQ(statsLines(stats, 1).size(), 1U);
    session(port, 3);  // refused if the server had ended after one client
    EXPECT_EQ(server->wait(10s), 0) << TempDir::read(dir.path() / "serve.err");
    const std::vector<std::string> lines = statsLines(stats, 2);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[0].find("\"port_reads\":1,"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"port_reads\":3,"), std::string::npos) << "counters restart per session: " << lines[1];
}

TEST_F(Serve, ClientsZeroServesUntilStopped) {
    start({"--clients", "0"});
    for (int i = 1; i <= 3; ++i) session(port, i);
    EXPECT_EQ(statsLines(stats, 3).size(), 3U);
    // Stopped between clients: nothing is attached, and the server ends cleanly.
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    EXPECT_EQ(server->wait(10s), 0) << TempDir::read(dir.path() / "serve.err");
    EXPECT_EQ(statsLines(stats, 3).size(), 3U) << "no session without a client";
}

TEST_F(Serve, StopsInTheMiddleOfALaterSession) {
    start({"--clients", "0"});
    session(port, 1);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "0R0R", 2), "11");
    ASSERT_EQ(::kill(server->pid(), SIGINT), 0);
    EXPECT_EQ(server->wait(10s), 0) << TempDir::read(dir.path() / "serve.err");
    ::close(fd);
    const std::vector<std::string> lines = statsLines(stats, 2);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[1].find("\"port_reads\":2,"), std::string::npos) << "the open session was saved: " << lines[1];
}

}  // namespace
}  // namespace boardsim
