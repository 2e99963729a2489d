// SPDX-License-Identifier: Apache-2.0
// The jam program on a simulated board (bypass devices) through the port library.
#include "jam_test_util.h"

#include "boardsim/boardsim.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Child {
    pid_t pid = -1;
    int in = -1;   // the child's standard input
    int out = -1;  // its standard output and standard error
};

Child spawnJam(const std::vector<std::string>& args, const std::string& ports, const std::string& stats) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(in[1]);
        ::close(out[0]);
        ::setenv("ZEL_PORTS", ports.c_str(), 1);
        ::setenv("ZEL_SIM_STATS", stats.c_str(), 1);
        ::unsetenv("ZEL_VERBOSE");
        const std::string program = std::string(ORV_BIN_DIR) + "/jam";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    return {pid, in[1], out[0]};
}

// Reads until `marker` appears (or the end of output when empty).
std::string readOutput(int fd, const std::string& marker = {}) {
    std::string text;
    char buffer[4096];
    for (;;) {
        if (!marker.empty() && text.find(marker) != std::string::npos) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

int waitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class JamOnBoard : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("jam_e2e_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(m_dir / name) << text;
        return (m_dir / name).string();
    }
    std::string board(const std::vector<int>& irLengths) {
        std::string text = "cable zel\npower on\n";
        for (int length : irLengths) text += "device bypass " + std::to_string(length) + "\n";
        return "sim:" + file("board.txt", text);
    }
    struct Result {
        int status;
        std::string output;
    };
    Result run(const std::vector<std::string>& args, const std::string& ports, const std::string& input = {}) {
        Child child = spawnJam(args, ports, stats());
        if (!input.empty()) {
            EXPECT_EQ(::write(child.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        }
        const std::string output = readOutput(child.out);
        ::close(child.in);
        ::close(child.out);
        return {waitStatus(child.pid), output};
    }
    std::string stats() const { return (m_dir / "stats.json").string(); }
    // A number from the last statistics line the board appended.
    long stat(const std::string& key) {
        std::ifstream in(stats());
        std::string line;
        std::string last;
        while (std::getline(in, line)) last = line;
        const auto at = last.find("\"" + key + "\":");
        return at == std::string::npos ? -1 : std::atol(last.c_str() + at + key.size() + 3);
    }

    fs::path m_dir;
};

TEST_F(JamOnBoard, ValidatesTheDaisyChain) {
    const std::string vrfy = file("chain_Vrfy.jam", jamtest::validationProgram(2, 18));
    const std::string next = file("next.jam", "PRINT \"next program\";");
    Result ok = run({"-c", vrfy, next}, board({8, 10}));
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_NE(ok.output.find("    Daisy chain validation successful.\n"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("next program"), std::string::npos);
    // One port write per TCK edge and nothing more than a handful besides.
    const long cycles = stat("tck_cycles");
    EXPECT_GT(cycles, 100);
    EXPECT_LE(stat("port_writes"), 2 * cycles + 16);

    Result fewer = run({"-c", vrfy, next}, board({8}));
    EXPECT_EQ(fewer.status, 7) << fewer.output;
    EXPECT_NE(fewer.output.find("Error 1131"), std::string::npos) << fewer.output;
    EXPECT_EQ(fewer.output.find("next program"), std::string::npos);
}

TEST_F(JamOnBoard, StopsOnTheStopRequestAndOnSigterm) {
    const std::string loop = file("loop.jam", "VMAP \"ZELVPP\"; VECTOR 1, 0; PRINT \"running\"; L: GOTO L;");
    const std::string ports = board({4});
    Result stopped = run({loop}, ports, "\x03\n");
    EXPECT_EQ(stopped.status, 11) << stopped.output;
    EXPECT_NE(stopped.output.find("jam: stopped"), std::string::npos) << stopped.output;

    Child child = spawnJam({loop}, ports, stats());
    const std::string started = readOutput(child.out, "running\n");
    ASSERT_NE(started.find("running"), std::string::npos) << started;
    ::kill(child.pid, SIGTERM);
    const std::string rest = readOutput(child.out);
    ::close(child.in);
    ::close(child.out);
    EXPECT_EQ(waitStatus(child.pid), 11) << rest;
    EXPECT_NE(rest.find("jam: stopped"), std::string::npos) << rest;
}

TEST_F(JamOnBoard, ReportsAMissingCable) {
    const std::string program = file("p.jam", "EXIT 0;");
    std::ofstream(m_dir / "nocable.txt") << "cable none\npower on\ndevice bypass 4\n";
    Result r = run({program}, "sim:" + (m_dir / "nocable.txt").string());
    EXPECT_EQ(r.status, 10);
    EXPECT_NE(r.output.find("jam: cannot open the cable: No Zel cable found"), std::string::npos) << r.output;
}

TEST_F(JamOnBoard, NamesTheSuiteVersion) {
    // No cable is needed to answer; the port list names none.
    Result r = run({"--version"}, "");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::regex_match(r.output, std::regex("jam \\(orvanto\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.output;
    r = run({"--help"}, "");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind("usage: jam", 0), 0u) << r.output;
}

// A remote_bitbang bridge in this process over a simulated board, for one client: its waits
// take real time on the client's side, and the test sees the board as the player leaves it.
class Bridge {
public:
    explicit Bridge(const fs::path& boardFile) {
        std::string error;
        m_board = boardsim::Board::open(boardFile, error);
        EXPECT_TRUE(m_board) << error;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listener, 1), 0);
        EXPECT_EQ(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_port = ntohs(address.sin_port);
    }
    ~Bridge() {
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
    }
    std::string source() const { return "bitbang:127.0.0.1:" + std::to_string(m_port); }
    // Serves on a thread of its own; call after the client process has been started.
    void start() {
        m_thread = std::thread([this] { serve(); });
    }
    // What the session showed, once the client has gone.
    struct Seen {
        bool served = false;
        bool vppApplied = false;    // at some time
        bool vppAtLastEdge = true;  // at the last rising TCK edge
        boardsim::TapState end{};
    };
    Seen seen() {
        if (m_thread.joinable()) m_thread.join();
        return m_seen;
    }

private:
    void serve() {
        pollfd p{.fd = m_listener, .events = POLLIN, .revents = 0};
        if (!m_board || ::poll(&p, 1, 30000) != 1) return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        std::string error;
        if (client < 0 || !m_board->attach(error)) return;
        boardsim::RemoteBitbang protocol(*m_board);
        char buffer[65536];
        std::string answers;
        bool more = true;
        ssize_t n = 0;
        while (more && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
            answers.clear();
            for (ssize_t i = 0; i < n && more; ++i) {
                const char c = buffer[i];
                more = protocol.feed(std::string_view(&c, 1), answers);
                if (c >= '4' && c <= '7') m_seen.vppAtLastEdge = m_board->vppApplied();
                m_seen.vppApplied = m_seen.vppApplied || m_board->vppApplied();
            }
            if (!answers.empty() && ::send(client, answers.data(), answers.size(), MSG_NOSIGNAL) < 0) break;
        }
        m_seen.end = m_board->tapState();
        m_seen.served = true;
        m_board->detach(error);
        ::close(client);
    }

    std::unique_ptr<boardsim::Board> m_board;
    int m_listener = -1;
    unsigned m_port = 0;
    std::thread m_thread;
    Seen m_seen;
};

TEST_F(JamOnBoard, ASignalStopsALongWaitOrScanAtOnceWithVppOffAndTheTapReset) {
    using namespace std::chrono;
    const char* programs[] = {
        "VMAP \"ZELVPP\"; VECTOR 1, 0; PRINT \"started\"; WAIT 120000000 USEC; PRINT \"done\";",
        "VMAP \"ZELVPP\"; VECTOR 1, 0; BOOLEAN A[8000000]; PRINT \"started\";\n"
        "DRSCAN 8000000, A, CAPTURE A; PRINT \"done\";",
    };
    for (const char* text : programs) {
        Bridge bridge(file("board.txt", "cable zel\npower on\ndevice bypass 4\n"));
        Child child = spawnJam({file("long.jam", text)}, bridge.source(), stats());
        bridge.start();
        const std::string started = readOutput(child.out, "started\n");
        ASSERT_NE(started.find("started"), std::string::npos) << started;
        std::this_thread::sleep_for(300ms);  // well inside the wait or the scan
        const auto signalled = steady_clock::now();
        ::kill(child.pid, SIGINT);
        // Bounded: a player that misses the stop is killed after 20 s.
        std::thread watchdog([pid = child.pid, fd = child.out] {
            pollfd p{.fd = fd, .events = POLLHUP, .revents = 0};
            if (::poll(&p, 1, 20000) == 0) ::kill(pid, SIGKILL);
        });
        const std::string rest = readOutput(child.out);
        const int status = waitStatus(child.pid);
        const auto took = duration_cast<milliseconds>(steady_clock::now() - signalled);
        watchdog.join();
        ::close(child.in);
        ::close(child.out);
        EXPECT_EQ(status, 11) << text << "\n" << rest;
        EXPECT_LT(took.count(), 1000) << text;  // a stop goes within a wait slice or a few hundred bits
        EXPECT_EQ(rest.find("done"), std::string::npos) << rest;
        EXPECT_NE(rest.find("jam: stopped; programming voltage off, JTAG chain reset"), std::string::npos) << rest;
        const Bridge::Seen seen = bridge.seen();
        ASSERT_TRUE(seen.served);
        EXPECT_TRUE(seen.vppApplied);
        EXPECT_FALSE(seen.vppAtLastEdge) << "VPP is switched off before the TAP is reset";
        EXPECT_EQ(seen.end, boardsim::TapState::testLogicReset);
    }
}

TEST_F(JamOnBoard, AMissingFileDoesNotOpenThePort) {
    // The board's statistics line is written only when a session opened the port.
    const std::string good = file("good.jam", "EXIT 0;");
    Result r = run({good, (m_dir / "missing.jam").string()}, board({4}));
    EXPECT_EQ(r.status, 10) << r.output;
    EXPECT_NE(r.output.find("missing.jam: cannot read file"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(stats())) << "the port was opened";
    EXPECT_EQ(run({good}, board({4})).status, 0);
    EXPECT_TRUE(fs::exists(stats()));
}

}  // namespace
