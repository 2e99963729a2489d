// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "boardsim_test_support.h"
#include "process_support.h"

namespace boardsim {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::TempDir;
const auto connectTo = orvtest::connectLoopback;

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
    // Command-line errors are usage errors (status 2) naming the argument; a file that cannot be
    // read is a failure (status 1).
    const Case cases[] = {
        {{"new", board, "--device", "bypass:999"},
         2,
         "zel-board: --device bypass:999: instruction length must be 1 to 512, not '999'\n"},
        {{"new", board, "--device", "vexar:VXR1400K,bogus"},
         2,
         "zel-board: --device vexar:VXR1400K,bogus: unknown device option 'bogus'\n"},
        {{"new", board, "--cable", "usb"}, 2, "zel-board: cable must be zel, zelnova or none, not 'usb'\n"},
        {{"new", board, "--vpp", "usb"}, 2, "zel-board: vpp must be cable or external, not 'usb'\n"},
        {{"new", board, "--device"}, 2, "zel-board: option '--device' needs a value\n"},
        {{"new", board, "--colour"}, 2, "zel-board: unknown option '--colour'\n"},
        {{"new"}, 2, "zel-board: new needs a board file\n"},
        {{"show", board}, 1, "zel-board: " + board + ": cannot read: No such file or directory\n"},
        {{"show"}, 2, "zel-board: show needs a board file\n"},
        {{"show", board, "extra"}, 2, "zel-board: unexpected argument 'extra'\n"},
        {{"image", board}, 2, "zel-board: image needs a board file and a device number\n"},
        {{"image", board, "1", "out", "more"}, 2, "zel-board: unexpected argument 'more'\n"},
        {{"serve", board, "--port", "70000"}, 2, "zel-board: '70000' is not a port number (0 to 65535)\n"},
        {{"serve", board, "--clients", "-1"}, 2, "zel-board: '-1' is not a number of clients (0 to 4294967295)\n"},
        {{"serve", board, "--clients"}, 2, "zel-board: option '--clients' needs a value\n"},
        {{"serve", board, "--idle-timeout", "x"}, 2, "zel-board: 'x' is not a number of seconds (0 to 86400)\n"},
        {{"serve"}, 2, "zel-board: serve needs a board file\n"},
        {{"frob"}, 2, "zel-board: unknown command 'frob' (expected new, show, image or serve)\n"},
        {{"--bogus"}, 2, "zel-board: unknown option '--bogus'\n"},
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
    const ToolRun late = zelBoard(dir, {"new", "b.txt", "--help"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out, help.out) << "--help anywhere shows the usage and does nothing else";
    EXPECT_FALSE(std::filesystem::exists("b.txt"));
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

// On a terminal the image is a hex dump, never raw bytes.
TEST(ZelBoard, ImageOnATerminalIsAHexDump) {
    TempDir dir;
    const auto vexar = dir.write("v.txt", "device vexar VXR1100K\n");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
    std::vector<std::string> args = {kTool, "image", vexar.string(), "1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string out;
    int status = -1;
    for (int round = 0; round < 1000; ++round) {
        pollfd p{.fd = master, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 10) > 0) {
            char chunk[4096];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n > 0) out.append(chunk, static_cast<std::size_t>(n));
            if (n > 0) continue;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out.rfind("000000 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\r\n", 0), 0U) << out.substr(0, 80);
    EXPECT_EQ(out.find('\0'), std::string::npos) << "no raw bytes on the terminal";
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

// A client that asks for answers and never reads them: sends 'R' until the socket takes nothing
// for `quietMs` or the server drops the connection (the server's answers fill the path back).
// Returns the socket, still open.
int wedge(unsigned port, int quietMs) {
    const int fd = connectTo(port);
    if (fd < 0) return fd;
    const std::string chunk(1 << 16, 'R');
    for (int i = 0; i < 4000; ++i) {
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
        if (::poll(&p, 1, quietMs) <= 0) break;
    }
    return fd;
}

TEST_F(Serve, ABoardInUseIsNotReplaced) {
    start({"--clients", "0"});
    const std::string before = TempDir::read(board);
    const ToolRun run = zelBoard(dir, {"new", board.string(), "--force", "--device", "bypass:2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zel-board: " + board.string() + ": the board is in use by another program\n");
    EXPECT_EQ(TempDir::read(board), before);
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    EXPECT_EQ(server->wait(5s), 0);
    EXPECT_EQ(zelBoard(dir, {"new", board.string(), "--force", "--device", "bypass:2"}).status, 0) << "free again";
}

// The board records VPP and the TAP state as they change: a killed session leaves them on record,
// shown by `show` and reported by the next session; a clean end records the state it ended in.
TEST_F(Serve, AKilledSessionLeavesItsVppAndTapOnRecord) {
    start({"--clients", "0"});
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "B04R", 1), "1");  // VPP applied, Run-Test/Idle
    ToolRun show = zelBoard(dir, {"show", board.string()});
    EXPECT_NE(show.out.find("\nin use: VPP applied, TAP Run-Test/Idle\n"), std::string::npos) << show.out;
    ASSERT_EQ(::kill(server->pid(), SIGKILL), 0);
    server->wait(5s);
    ::close(fd);
    show = zelBoard(dir, {"show", board.string()});
    EXPECT_NE(show.out.find("\nlast session: killed, VPP applied, TAP Run-Test/Idle\n"), std::string::npos) << show.out;

    start({"--clients", "1"});
    const int next = connectTo(port);
    ASSERT_GE(next, 0);
    EXPECT_EQ(exchange(next, "b0R", 1), "1");
    ::close(next);
    EXPECT_EQ(server->wait(5s), 0);
    EXPECT_EQ(TempDir::read(dir.path() / "serve.err"),
              "zel-board: the last session ended with VPP applied (it was killed; the TAP was in Run-Test/Idle)\n");
    show = zelBoard(dir, {"show", board.string()});
    EXPECT_NE(show.out.find("\nlast session: ended, VPP off, TAP Test-Logic-Reset\n"), std::string::npos) << show.out;
}

TEST_F(Serve, AStopSignalEndsAServerThatAClientWedged) {
    start({"--clients", "0"});
    const int fd = wedge(port, 1000);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    EXPECT_EQ(server->wait(5s), 0) << TempDir::read(dir.path() / "serve.err");
    ::close(fd);
    EXPECT_EQ(statsLines(stats, 1).size(), 1U) << "the session was saved";
}

TEST_F(Serve, SilentAndWedgedClientsAreDroppedAfterTheIdleTime) {
    start({"--clients", "0", "--idle-timeout", "1"});
    const int silent = connectTo(port);
    ASSERT_GE(silent, 0);
    session(port, 2);                      // waits in the backlog until the silent client is dropped
    const int wedged = wedge(port, 5000);  // until the server gives up on it
    ASSERT_GE(wedged, 0);
    session(port, 3);
    ASSERT_EQ(::kill(server->pid(), SIGINT), 0);
    EXPECT_EQ(server->wait(5s), 0);
    ::close(silent);
    ::close(wedged);
    const std::string err = TempDir::read(dir.path() / "serve.err");
    EXPECT_NE(err.find("zel-board: the client sent nothing for 1 s: session ended\n"), std::string::npos) << err;
    EXPECT_NE(err.find("zel-board: the client takes no answers (1 s): session ended\n"), std::string::npos) << err;
    EXPECT_EQ(statsLines(stats, 4).size(), 4U) << "every session was saved";
}

}  // namespace
}  // namespace boardsim
