// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
// orvanto-cli end to end: the program from the build tree on the shipped
// installation data and example JEDEC files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliTest : public ::testing::Test {
protected:
    CliTest() {
        std::string tmpl = (fs::temp_directory_path() / "orvcli-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        for (const char* name : {"nrn1010vp44.jed", "vxr1100k.jed", "nrn1020vp48.jed"})
            fs::copy_file(fs::path(ORV_SOURCE_DIR) / "examples" / name, dir / name);
    }
    ~CliTest() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    struct Options {
        std::string tvnzel;            // TVNZEL_DIR (empty: unset, so the program uses its own directory)
        std::vector<std::string> env;  // further NAME=VALUE entries
        bool bNoFileSpace = false;     // RLIMIT_FSIZE 0: every write that grows a file fails
        pid_t* pAsync = nullptr;       // set: start the program and return at once with its id
    };

    // Runs orvanto-cli in dir with the given arguments.
    Result Run(std::vector<std::string> args, const std::string& tvnzel = "") {
        Options options;
        options.tvnzel = tvnzel;
        return Run(std::move(args), options);
    }
    Result Run(std::vector<std::string> args, const Options& options) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TVNZEL_DIR=", 0) != 0 && std::string(*e).rfind("ZEL_PORTS=", 0) != 0)
                env.emplace_back(*e);
        if (!options.tvnzel.empty()) env.push_back("TVNZEL_DIR=" + options.tvnzel);
        env.insert(env.end(), options.env.begin(), options.env.end());
        std::string program = std::string(ORV_BIN_DIR) + "/orvanto-cli";
        args.insert(args.begin(), program);

        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (options.bNoFileSpace) return RunWithoutFileSpace(program, argv, envp);

        fs::path out = dir / ".out";
        fs::path err = dir / ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        Result result;
        if (options.pAsync) {
            if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
            posix_spawn_file_actions_destroy(&actions);
            *options.pAsync = pid;
            return result;
        }
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        return Collect(result);
    }
    // The program with RLIMIT_FSIZE 0, so every write that grows a file fails
    // as on a full disk; its output comes through pipes, which the limit spares.
    Result RunWithoutFileSpace(const std::string& program, std::vector<char*>& argv, std::vector<char*>& envp) {
        Result result;
        int outPipe[2];
        int errPipe[2];
        if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return result;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(outPipe[1], 1);
            ::dup2(errPipe[1], 2);
            for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
            const rlimit limit{0, 0};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int nOpen = 2;
        while (nOpen > 0 && ::poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --nOpen;
                }
            }
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }
    Result Collect(Result result) {
        result.out = ReadAll(dir / ".out");
        result.err = ReadAll(dir / ".err");
        fs::remove(dir / ".out");
        fs::remove(dir / ".err");
        return result;
    }
    // A chain of the rows given as (device, operation, file).
    void MakeChain(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
        ASSERT_EQ(Run({"new", name, "--devices", std::to_string(rows.size())}).status, 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<std::string> args = {"set",         name,      std::to_string(i + 1), "--device", rows[i][0],
                                             "--operation", rows[i][1]};
            if (rows[i].size() > 2) args.insert(args.end(), {"--file", rows[i][2]});
            Result r = Run(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // Partial programs and temporary chain files, and a compose run's private scratch folder.
            if (name.find(".part") != std::string::npos || name.find(".tmp") != std::string::npos ||
                name.rfind(".orvanto-compose-", 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    fs::path dir;
};

}  // namespace

TEST_F(CliTest, NewSetOptionsShowAndComposeAChain) {
    Result r = Run({"new", "demo.zel", "--devices", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "New shows nothing in the output view";
    EXPECT_TRUE(fs::exists(dir / "demo.zel"));
    EXPECT_EQ(Run({"set", "demo.zel", "1", "--device", "NRN1010VP44", "--operation", "Program & Verify", "--file",
                   "nrn1010vp44.jed"})
                  .status,
              0);
    EXPECT_EQ(Run({"set", "demo.zel", "2", "--device", "VXR1100K", "--operation", "Program & Verify", "--file",
                   "vxr1100k.jed"})
                  .status,
              0);
    EXPECT_EQ(Run({"set", "demo.zel", "3", "--device", "GENERIC-BSCAN8", "--operation", "Bypass Device"}).status, 0);
    EXPECT_EQ(Run({"options", "demo.zel", "--compress", "1", "--concurrent", "2"}).status, 0);

    r = Run({"show", "demo.zel"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Chain: " + (dir / "demo.zel").string() +
                         "\n"
                         "Device #1: NRN1010VP44 | Program & Verify | nrn1010vp44.jed\n"
                         "Device #2: VXR1100K | Program & Verify | vxr1100k.jed\n"
                         "Device #3: GENERIC-BSCAN8 | Bypass Device | \n"
                         "Jam Data Compression: on\n"
                         "ATE Jam File Generation: off\n"
                         "Vexar Concurrent Programming: 2\n");

    r = Run({"compose", "demo.zel"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Checking daisy chain description...\n"
              "Warning: Play needs the Zelnova cable for row 1 and the Zel cable for row 2; play them as two "
              "chains.\n"
              "Summary: 0 error(s), 1 warning(s)\n\n"
              "Created Vexar configuration file: \"demo_flash.cfg\"\n\n"
              "Composing Jam file(s)...\n"
              "Successfully composed file: \"demo_Vrfy.jam\"\n"
              "Successfully composed file: \"demo_Dev1.jam\"\n"
              "Done composing Jam file(s).\n");
    EXPECT_TRUE(fs::exists(dir / "demo_Vrfy.jam"));
    EXPECT_TRUE(fs::exists(dir / "demo_Dev1.jam"));
    EXPECT_NE(ReadAll(dir / "demo_flash.cfg").find("VXR1100K p vxr1100k.jed ;\nNONTALVERN 8 ;\n"), std::string::npos);
}

TEST_F(CliTest, ComposeStoppedByErrorsExitsWithOne) {
    ASSERT_EQ(Run({"new", "bad.zel", "--devices", "2"}).status, 0);
    ASSERT_EQ(
        Run({"set", "bad.zel", "1", "--device", "NRN1010VP44", "--operation", "Verify Pattern", "--file", "gone.jed"})
            .status,
        2)
        << "a missing file is refused at once";
    fs::copy_file(dir / "nrn1010vp44.jed", dir / "gone.jed");
    ASSERT_EQ(
        Run({"set", "bad.zel", "1", "--device", "NRN1010VP44", "--operation", "Verify Pattern", "--file", "gone.jed"})
            .status,
        0);
    fs::remove(dir / "gone.jed");
    Result r = Run({"compose", "bad.zel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Checking daisy chain description...\n"
              "Error 1007: Device #1: Cannot find file 'gone.jed'; it must exist.\n"
              "Error 1040: Device #2: Device name not entered.\n"
              "Summary: 2 error(s), 0 warning(s)\n\n");
    EXPECT_EQ(r.err,
              "Error 1007: Device #1: Cannot find file 'gone.jed'; it must exist.\n"
              "Error 1040: Device #2: Device name not entered.\n");
}

TEST_F(CliTest, AComposerFailureIsAFailedCompose) {
    MakeChain("n.zel", {{"NRN1010VP44", "Verify Pattern", "nrn1010vp44.jed"},
                        {"GENERIC-BSCAN8", "Bypass Device"},
                        {"NRN1010VP44", "Verify Pattern", "nrn1010vp44.jed"}});
    fs::create_directory(dir / "n_Dev3.jam");
    Result r = Run({"compose", "n.zel"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("Error 1004: Cannot create file: n_Dev3.jam\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Error 1004: Cannot create file: n_Dev3.jam\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Done composing"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Error 1081: "), std::string::npos);
    // play composes first and plays nothing after the failure.
    r = Run({"play", "n.zel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("/jam "), std::string::npos) << r.out;
}

TEST_F(CliTest, NewSaysWhyItRefusesABlankName) {
    for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
             {"   ", "The filename holds only blanks, which name no file. Enter the filename."},
             {"sub/", "Enter the filename"}}) {
        Result r = Run({"new", name, "--devices", "2"});
        EXPECT_EQ(r.status, 1) << "'" << name << "'";
        EXPECT_NE(r.err.find(message), std::string::npos) << "'" << name << "': " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "sub"));
    EXPECT_FALSE(fs::exists(dir / "   .zel"));
}

TEST_F(CliTest, EveryFailedWriteIsAFailedCommandAndKeepsTheEarlierFile) {
    Options full;
    full.bNoFileSpace = true;
    Result r = Run({"new", "full.zel", "--devices", "2"}, full);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir / "full.zel")) << "no empty chain file is left";
    EXPECT_NE(r.err.find("full.zel"), std::string::npos) << r.err;

    MakeChain("c.zel", {{"NRN1010VP44", "Verify Pattern", "nrn1010vp44.jed"}});
    const std::string before = ReadAll(dir / "c.zel");
    r = Run({"set", "c.zel", "1", "--device", "NRN1010VP44", "--operation", "Erase Device"}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadAll(dir / "c.zel"), before);
    EXPECT_EQ(Run({"options", "c.zel", "--compress", "1"}, full).status, 1);
    EXPECT_EQ(ReadAll(dir / "c.zel"), before);
    r = Run({"compose", "c.zel"}, full);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("Done composing"), std::string::npos) << r.out;
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CliTest, SetRefusesWhatComposeWouldRefuseWithTheNearestNames) {
    ASSERT_EQ(Run({"new", "g.zel", "--devices", "1"}).status, 0);
    const std::string before = ReadAll(dir / "g.zel");
    const struct {
        std::vector<std::string> args;
        const char* says;
    } kCases[] = {
        {{"--device", "NRN1010VP4", "--operation", "Erase Device"},
         "--device: 'NRN1010VP4' is in no catalogue; did you mean NRN1010VP44?"},
        {{"--device", "NRN1010VP44", "--operation", "Program and Verify", "--file", "nrn1010vp44.jed"},
         "--operation: 'Program and Verify' is not an operation of NRN1010VP44; did you mean Program & Verify?"},
        {{"--device", "NRN1010VP44", "--operation", "Program & Verify", "--file", "nosuch.jed"},
         "--file: cannot find 'nosuch.jed'"},
        {{"--device", "VXR1100K", "--operation", "Verify Pattern"}, "--file: 'Verify Pattern' needs a JEDEC file"},
        {{"--device", "GENERIC-BSCAN8", "--operation", "Erase Device"},
         "--operation: 'Erase Device' is not an operation of GENERIC-BSCAN8; did you mean Bypass Device?"},
        {{"--device", "XYZZY", "--operation", "Erase Device"}, "--device: 'XYZZY' is in no catalogue"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = {"set", "g.zel", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = Run(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_EQ(r.err, std::string("orvanto-cli: ") + c.says + "\n");
    }
    EXPECT_EQ(Run({"set", "g.zel", "2", "--device", "NRN1010VP44", "--operation", "Erase Device"}).err,
              "orvanto-cli: ROW: the chain has 1 row(s); there is no row 2\n");
    EXPECT_EQ(ReadAll(dir / "g.zel"), before) << "a refused row changes nothing";

    Result r = Run({"devices"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("NRN1010VP44 "), std::string::npos);
    EXPECT_NE(r.out.find("VXR1100K "), std::string::npos);
    EXPECT_NE(r.out.find("GENERIC-BSCAN8 "), std::string::npos);
    r = Run({"operations", "VXR1100K"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Program & Verify\t(needs --file JEDEC)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Read User Code\n"), std::string::npos) << r.out;
    r = Run({"operations", "vxr1100"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("did you mean VXR1100K?"), std::string::npos) << r.err;
    // Devices without a description file say what they are.
    r = Run({"device", "VXR1100K"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("NULL"), std::string::npos) << r.out;
}

TEST_F(CliTest, FilesUnderTheChainsFolderMoveWithIt) {
    fs::create_directories(dir / "board" / "jed");
    fs::copy_file(dir / "nrn1010vp44.jed", dir / "board" / "jed" / "n.jed");
    ASSERT_EQ(Run({"new", "board/m.zel", "--devices", "2"}).status, 0);
    ASSERT_EQ(Run({"set", "board/m.zel", "1", "--device", "NRN1010VP44", "--operation", "Verify Pattern", "--file",
                   "board/jed/n.jed"})
                  .status,
              0);
    ASSERT_EQ(Run({"set", "board/m.zel", "2", "--device", "NRN1010VP44", "--operation", "Verify Pattern", "--file",
                   "nrn1010vp44.jed"})
                  .status,
              0);
    Result r = Run({"show", "board/m.zel"});
    EXPECT_NE(r.out.find("| Verify Pattern | jed/n.jed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("| Verify Pattern | " + (dir / "nrn1010vp44.jed").string() + "\n"), std::string::npos)
        << "a file elsewhere keeps its absolute path";
    fs::rename(dir / "board", dir / "moved");
    r = Run({"compose", "moved/m.zel"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir / "moved" / "m_Dev1.jam"));
}

TEST_F(CliTest, InterruptedCommandsLeaveNoFilesOfTheirOwn) {
    // Leftovers of earlier interrupted saves: the old naming, and a process that has ended.
    ASSERT_EQ(Run({"new", "c.zel", "--devices", "1"}).status, 0);
    pid_t gone = 0;
    Options options;
    options.pAsync = &gone;
    Run({"--version"}, options);
    ::waitpid(gone, nullptr, 0);
    Collect({});
    for (const std::string& name : {std::string("c.zel.tmpAb12Cd"), "c.zel.tmp." + std::to_string(gone) + ".x1Y2z3"})
        std::ofstream(dir / name) << "partial";
    std::ofstream(dir / "c.zel.tmp.mine") << "not ours";
    ASSERT_EQ(Run({"set", "c.zel", "1", "--device", "NRN1010VP44", "--operation", "Erase Device"}).status, 0);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"c.zel.tmp.mine"});
    fs::remove(dir / "c.zel.tmp.mine");

    // SIGINT while Compose writes its programs.
    std::vector<std::vector<std::string>> rows(40, {"NRN1070VP400", "Program & Verify", "nrn1070vp400.jed"});
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "examples" / "nrn1070vp400.jed", dir / "nrn1070vp400.jed");
    MakeChain("big.zel", rows);
    pid_t pid = 0;
    options.pAsync = &pid;
    Run({"compose", "big.zel"}, options);
    ASSERT_GT(pid, 0);
    bool bSeen = false;
    int status = 0;
    for (int i = 0; i < 120000 && !bSeen; ++i) {  // up to a minute on a loaded machine
        bSeen = !Leftovers().empty();
        if (!bSeen) ::usleep(500);
    }
    if (bSeen) ::kill(pid, SIGINT);
    ::waitpid(pid, &status, 0);
    Collect({});
    ASSERT_TRUE(bSeen) << "no partial program seen while composing";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
}

TEST_F(CliTest, AnInterruptedPlaySendsTheStopRequestAndRunsNothingMore) {
    // An installation whose player waits for the stop request.
    const fs::path install = dir / "install";
    fs::create_directory(install);
    for (const auto& entry : fs::directory_iterator(fs::path(ORV_SOURCE_DIR) / "install"))
        if (entry.path().extension() == ".lst" || entry.path().extension() == ".ddf")
            fs::copy_file(entry.path(), install / entry.path().filename());
    for (const char* program : {"jam", "plessor"}) {
        std::ofstream(install / program) << "#!/bin/sh\necho " << program
                                         << " running\nIFS= read -r line\n"
                                            "printf 'stop request %s\\n' \"$(printf '%s' \"$line\" | od -An -tx1 | "
                                            "tr -d ' ')\"\nexit 11\n";
        fs::permissions(install / program, fs::perms::owner_all);
    }
    std::ofstream(dir / "zel.board") << "cable zel\npower on\ndevice vexar VXR1100K\n";
    MakeChain("s.zel", {{"VXR1100K", "Erase Device"}});
    pid_t pid = 0;
    Options options;
    options.tvnzel = install.string();
    options.env = {"ZEL_PORTS=sim:" + (dir / "zel.board").string(), "ZEL_EVENT_LOG=/dev/null"};
    options.pAsync = &pid;
    Run({"play", "s.zel"}, options);
    ASSERT_GT(pid, 0);
    // Up to a minute on a loaded machine; the stop goes out once the player runs.
    bool bRunning = false;
    for (int i = 0; i < 12000 && !bRunning; ++i) {
        bRunning = ReadAll(dir / ".out").find("jam running") != std::string::npos;
        if (!bRunning) ::usleep(5000);
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r = Collect({});
    ASSERT_TRUE(bRunning) << "the player never started: " << r.out << r.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << r.out << r.err;
    EXPECT_NE(r.out.find("stop request 03\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("plessor running"), std::string::npos) << "the programmer does not follow a stop";
}

TEST_F(CliTest, PlayDoesWhatTheWindowsPlayDoes) {
    if (!fs::exists(fs::path(ORV_BIN_DIR) / "jam") || !fs::exists(fs::path(ORV_BIN_DIR) / "plessor"))
        GTEST_SKIP() << "jam or plessor not built";
    std::ofstream(dir / "zel.board") << "cable zel\npower on\ndevice vexar VXR1100K\ndevice bypass 8\n";
    Options zel;
    zel.env = {"ZEL_PORTS=sim:" + (dir / "zel.board").string(), "ZEL_EVENT_LOG=/dev/null"};
    MakeChain("v.zel", {{"VXR1100K", "Program & Verify", "vxr1100k.jed"}, {"GENERIC-BSCAN8", "Bypass Device"}});
    Result r = Run({"play", "v.zel"}, zel);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("/jam -c -- \"v_Vrfy.jam\" \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/plessor /n3 \"v_flash.cfg\" \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Programming SUCCESSFUL"), std::string::npos) << r.out;
    const std::string log = ReadAll(dir / "v.log");
    EXPECT_NE(log.find("Programming SUCCESSFUL"), std::string::npos) << "one log holds both programs' output";

    // A chain Play's cable rule refuses: Compose warns, Play refuses as the window does.
    MakeChain("mix.zel", {{"NRN1010VP44", "Verify Pattern", "nrn1010vp44.jed"}, {"VXR1100K", "Erase Device"}});
    r = Run({"play", "mix.zel"}, zel);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Warning: Play needs the Zelnova cable for row 1 and the Zel cable for row 2; play them as "
                         "two chains.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Error 1074: Wrong cable connected to the parallel port. Found: Zel cable, required: "
                         "Zelnova cable\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("/jam "), std::string::npos) << "nothing runs";
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> kBad = {
        {},
        {"frobnicate"},
        {"new", "x.zel"},
        {"new", "x.zel", "--devices", "129"},
        {"new", "x.zel", "--devices"},
        {"options", "x.zel", "--concurrent", "6"},
        {"options", "x.zel", "--compress", "yes"},
        {"set", "x.zel", "one", "--device", "A", "--operation", "B"},
        {"show", "x.zel", "--verbose", "1"},
        {"device", "NRN1010VP44", "--bits", "hex", "out"},
    };
    for (const auto& args : kBad) {
        Result r = Run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]) << ": " << r.err;
        EXPECT_NE(r.err.find("orvanto-cli: "), std::string::npos);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
    // The message names the argument at fault.
    EXPECT_NE(Run({"new"}).err.find("missing argument CHAIN.zel"), std::string::npos);
    EXPECT_NE(Run({"show", "a.zel", "b.zel"}).err.find("unexpected argument 'b.zel'"), std::string::npos);
    EXPECT_NE(Run({"set", "a.zel", "x", "--device", "A", "--operation", "B"}).err.find("ROW 'x'"), std::string::npos);
    for (const char* command :
         {"new", "set", "options", "show", "compose", "play", "devices", "operations", "jedec", "device"}) {
        Result r = Run({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("Usage: orvanto-cli ") + command, 0), 0u) << r.out;
    }
    EXPECT_EQ(Run({"--help"}).status, 0);
}

TEST_F(CliTest, OpenFailuresAndMissingCataloguesAreClear) {
    std::ofstream(dir / "junk.zel") << "not a chain";
    Result r = Run({"show", "junk.zel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("junk.zel"), std::string::npos);

    ASSERT_EQ(Run({"new", "c.zel", "--devices", "1"}).status, 0);
    r = Run({"new", "c.zel", "--devices", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error 1006"), std::string::npos);

    r = Run({"show", "c.zel"}, (dir / "no-install").string());
    EXPECT_EQ(r.status, 255) << "a missing maker catalogue ends the program";
    EXPECT_NE(r.err.find("Device List: Application closing !"), std::string::npos) << r.err;
}

TEST_F(CliTest, JedecAndDeviceReadTheFilesAsComposeDoes) {
    Result r = Run({"jedec", "nrn1010vp44.jed"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nFuses: "), std::string::npos);
    EXPECT_NE(r.out.find("\nFuse checksum: "), std::string::npos);
    std::ofstream(dir / "broken.jed") << "\x02QF12*";
    r = Run({"jedec", "broken.jed"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("orvanto-cli: broken.jed: ", 0), 0u) << "the error names the file: " << r.err;
    r = Run({"jedec", "nosuch.jed"});
    EXPECT_EQ(r.err, "orvanto-cli: nosuch.jed: No such file or directory\n");

    r = Run({"device", "NRN1010VP44", "--jedec", "nrn1010vp44.jed", "--bits", "text", "bits.txt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ADDRLENGTH "), std::string::npos);
    EXPECT_NE(r.out.find("\nINSTRUCTION "), std::string::npos);
    std::string bits = ReadAll(dir / "bits.txt");
    EXPECT_FALSE(bits.empty());
    EXPECT_EQ(bits.find_first_not_of("01;\n"), std::string::npos);

    r = Run({"device", "NRN1010VP44", "--jedec", "nrn1020vp48.jed"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error 1046"), std::string::npos) << r.err;
    EXPECT_EQ(Run({"device", "NO-SUCH-DEVICE"}).status, 1);
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
    const struct {
        std::vector<std::string> args;
        const char* begins;
    } kCases[] = {
        {{"--help"}, "Usage: orvanto-cli COMMAND [ARGUMENTS]\n"},
        {{"-h"}, "Usage: orvanto-cli COMMAND [ARGUMENTS]\n"},
        {{"--version"}, "orvanto-cli (orvanto) "},
    };
    for (const auto& c : kCases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << c.args[0] << ": " << r.out;
        EXPECT_EQ(r.err, "") << c.args[0];
    }
    const std::string version = Run({"--version"}).out;
    EXPECT_EQ(version.find('\n'), version.size() - 1) << "one line: " << version;
    EXPECT_GT(version.size(), std::string("orvanto-cli (orvanto) \n").size()) << "names a version";
    // --version is no option of a command.
    EXPECT_EQ(Run({"show", "x.zel", "--version"}).status, 2);
}
