// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
// orvanto-cli end to end: the program from the build tree on the shipped
// installation data and example JEDEC files.
#include <fcntl.h>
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

    // Runs orvanto-cli in dir with the given arguments; TVNZEL_DIR as given
    // (empty: unset, so the program uses its own directory).
    Result Run(std::vector<std::string> args, const std::string& tvnzel = "") {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TVNZEL_DIR=", 0) != 0) env.emplace_back(*e);
        if (!tvnzel.empty()) env.push_back("TVNZEL_DIR=" + tvnzel);
        std::string program = std::string(ORV_BIN_DIR) + "/orvanto-cli";
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        fs::path out = dir / ".out";
        fs::path err = dir / ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        Result result;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = ReadAll(out);
        result.err = ReadAll(err);
        fs::remove(out);
        fs::remove(err);
        return result;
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
                         "Device #1: NRN1010VP44 | Program & Verify | " +
                         (dir / "nrn1010vp44.jed").string() +
                         "\n"
                         "Device #2: VXR1100K | Program & Verify | " +
                         (dir / "vxr1100k.jed").string() +
                         "\n"
                         "Device #3: GENERIC-BSCAN8 | Bypass Device | \n"
                         "Jam Data Compression: on\n"
                         "ATE Jam File Generation: off\n"
                         "Vexar Concurrent Programming: 2\n");

    r = Run({"compose", "demo.zel"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Checking daisy chain description...\n"
              "Summary: 0 error(s), 0 warning(s)\n\n"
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
    ASSERT_EQ(Run({"set", "bad.zel", "1", "--device", "NRN9999", "--operation", "Erase Device"}).status, 0);
    Result r = Run({"compose", "bad.zel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Checking daisy chain description...\n"
              "Error 1043: Device #1: Device 'NRN9999' is not supported.\n"
              "Error 1040: Device #2: Device name not entered.\n"
              "Summary: 2 error(s), 0 warning(s)\n\n");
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
    for (const char* command : {"new", "set", "options", "show", "compose", "jedec", "device"}) {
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
    EXPECT_FALSE(r.out.empty());

    r = Run({"device", "NRN1010VP44", "--jedec", "nrn1010vp44.jed", "--bits", "text", "bits.txt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ADDRLENGTH "), std::string::npos);
    EXPECT_NE(r.out.find("\nINSTRUCTION "), std::string::npos);
    std::string bits = ReadAll(dir / "bits.txt");
    EXPECT_FALSE(bits.empty());
    EXPECT_EQ(bits.find_first_not_of("01;\n"), std::string::npos);

    r = Run({"device", "NRN1010VP44", "--jedec", "nrn1020vp48.jed"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.out.empty());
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
