// SPDX-License-Identifier: Apache-2.0
// The jam program on a simulated board (bypass devices) through the port library.
#include "jam_test_util.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>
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

}  // namespace
