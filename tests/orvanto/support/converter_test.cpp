// SPDX-License-Identifier: Apache-2.0
#include "orvanto/support/support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct ConvertRun {
    int result;
    std::string messages;
};

ConvertRun Convert(ArrayDirection direction, const char* option, const std::string& in, const char* out) {
    ::testing::internal::CaptureStderr();
    int result = ConvertArrayFile(direction, option, in.c_str(), out);
    return {result, ::testing::internal::GetCapturedStderr()};
}

std::string FuseLikeData(std::size_t size) {
    std::mt19937 rng(11);
    std::string data(size, '\xFF');
    for (std::size_t i = 0; i < size; i += 1 + rng() % 40) data[i] = static_cast<char>(~(1u << (rng() % 8)));
    return data;
}

std::size_t FilesIn(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(ConvertArrayFile, RoundTripsThroughFiles) {
    TempDir dir;
    std::string data = FuseLikeData(3000);
    std::string bin = dir.Write("array.bin", data);
    for (const char* option : {"BIN", "hex", "Rlc", "aca"}) {
        std::string text = (dir.path() / "array.txt").string();
        std::string back = (dir.path() / "back.bin").string();
        ConvertRun enc = Convert(ArrayDirection::Encode, option, bin, text.c_str());
        ASSERT_EQ(enc.result, 0) << option << enc.messages;
        EXPECT_EQ(enc.messages, "");
        ConvertRun dec = Convert(ArrayDirection::Decode, option, text, back.c_str());
        ASSERT_EQ(dec.result, 0) << option << dec.messages;
        EXPECT_EQ(TempDir::ReadFile(back), data) << option;
    }
    EXPECT_EQ(FilesIn(dir.path()), 3u);  // no temporary files left behind
}

TEST(ConvertArrayFile, ErrorsAreReportedAndLoseNothing) {
    TempDir dir;
    std::string bin = dir.Write("array.bin", FuseLikeData(100));
    std::string badRlc = dir.Write("bad.rlc", "AGF0");
    std::string small = dir.Write("small.bin", "abcd");
    std::string good = dir.Write("good.bin", "keep me");
    std::string missing = (dir.path() / "missing.bin").string();
    std::string noDir = (dir.path() / "no" / "out.txt").string();

    struct Case {
        ArrayDirection direction;
        const char* option;
        std::string in;
        std::string out;
        std::string messages;
    } cases[] = {
        {ArrayDirection::Encode, "XYZ", bin, good, "Error 2034: unknown format option: \"XYZ\"\n"},
        {ArrayDirection::Encode, "ACA", missing, good, "Error 1001: Cannot open file: " + missing + "\n"},
        {ArrayDirection::Encode, "ACA", dir.path().string(), good,
         "Error 1002: Error reading file: " + dir.path().string() + "\n"},
        {ArrayDirection::Encode, "ACA", bin, noDir, "Error 1001: Cannot open file: " + noDir + "\n"},
        {ArrayDirection::Decode, "RLC", badRlc, good, "Error 2030: Invalid RLC block key character\n"},
        {ArrayDirection::Encode, "ACA", small, good, "Error 2033: ACA compression failed\n"},
        {ArrayDirection::Decode, "ACA", bin, good, "Error 2032: ACA decompression failed\n"},
    };
    for (const Case& c : cases) {
        ConvertRun run = Convert(c.direction, c.option, c.in, c.out.c_str());
        EXPECT_EQ(run.result, 1) << c.messages;
        EXPECT_EQ(run.messages, c.messages);
        EXPECT_EQ(TempDir::ReadFile(good), "keep me") << c.messages;
    }
    EXPECT_EQ(FilesIn(dir.path()), 4u);
}

// jamconv, run as users run it.
struct Output {
    int status;
    std::string text;
};

Output Jamconv(std::vector<const char*> args) {
    std::string program = std::string(ORV_BIN_DIR) + "/jamconv";
    args.insert(args.begin(), program.c_str());
    args.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    PcHandle pid = 0;
    EXPECT_EQ(Pc_spawnvp(program.c_str(), args.data(), pid, false, kPcNoHandle, fds[1]), 0);
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return {Pc_WaitChild(pid), text};
}

TEST(Jamconv, EncodesToStandardOutputAndRoundTrips) {
    TempDir dir;
    std::string zeros = dir.Write("zeros.bin", std::string(64, '\0'));
    Output hex = Jamconv({"encode", "HEX", zeros.c_str()});
    EXPECT_EQ(hex.status, 0);
    EXPECT_EQ(hex.text, std::string(72, '0') + "\n" + std::string(56, '0') + "\n");

    std::string data = FuseLikeData(20000);
    std::string bin = dir.Write("fuses.bin", data);
    for (const char* format : {"BIN", "HEX", "RLC", "ACA"}) {
        std::string text = (dir.path() / "fuses.txt").string();
        std::string back = (dir.path() / "back.bin").string();
        EXPECT_EQ(Jamconv({"encode", format, bin.c_str(), text.c_str()}).status, 0) << format;
        EXPECT_EQ(Jamconv({"decode", format, text.c_str(), back.c_str()}).status, 0) << format;
        EXPECT_EQ(TempDir::ReadFile(back), data) << format;
    }
}

TEST(Jamconv, ReportsFailures) {
    TempDir dir;
    std::string small = dir.Write("small.bin", "abcd");
    Output aca = Jamconv({"encode", "ACA", small.c_str()});
    EXPECT_EQ(aca.status, 1);
    EXPECT_EQ(aca.text, "Error 2033: ACA compression failed\n");
    // Usage errors name the argument at fault, then give the usage line; status 2.
    const std::string usage = "usage: jamconv encode|decode BIN|HEX|RLC|ACA INPUT [OUTPUT]\n";
    const struct {
        std::vector<const char*> args;
        std::string message;
    } usageErrors[] = {
        {{}, ""},
        {{"encode", "ACA"}, "jamconv: 'encode' needs a format and an input file\n"},
        {{"pack", "ACA", "x"}, "jamconv: unknown command 'pack' (encode or decode)\n"},
        {{"encode", "ACA", "a", "b", "c"}, "jamconv: unexpected argument 'c'\n"},
        {{"encode", "ZIP", small.c_str()}, "Error 2034: unknown format option: \"ZIP\"\n"},
        {{"encode", "HEX", "--force", small.c_str()}, "jamconv: unknown option '--force'\n"},
    };
    for (const auto& c : usageErrors) {
        Output run = Jamconv(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.text, c.message + usage);
    }
}

// jamconv with its standard output and standard error kept apart.
struct Streams {
    int status = -1;
    std::string out;
    std::string err;
};

Streams JamconvStreams(std::vector<std::string> args) {
    TempDir dir;
    const std::string out = (dir.path() / "out").string();
    const std::string err = (dir.path() / "err").string();
    args.insert(args.begin(), std::string(ORV_BIN_DIR) + "/jamconv");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Streams run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = TempDir::ReadFile(out);
    run.err = TempDir::ReadFile(err);
    return run;
}

TEST(Jamconv, AnswersHelpAndVersionOnStandardOutput) {
    const std::string usage = "usage: jamconv encode|decode BIN|HEX|RLC|ACA INPUT [OUTPUT]\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out_begins;
        std::string err;
    } cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--version"}, 0, "jamconv (orvanto) ", ""},
        // Wrong usage goes to standard error with status 2.
        {{"--help", "x"}, 2, "", "jamconv: unexpected argument 'x'\n" + usage},
        {{"--verbose"}, 2, "", "jamconv: unknown option '--verbose'\n" + usage},
        {{"encode"}, 2, "", "jamconv: 'encode' needs a format and an input file\n" + usage},
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(c.args);
        const Streams run = JamconvStreams(c.args);
        EXPECT_EQ(run.status, c.status) << shown;
        EXPECT_EQ(run.out.rfind(c.out_begins, 0), 0u) << shown << ": " << run.out;
        EXPECT_EQ(run.err, c.err) << shown;
        if (c.status != 0) {
            EXPECT_EQ(run.out, "") << shown;
        }
    }
    const std::string version = JamconvStreams({"--version"}).out;
    EXPECT_TRUE(std::regex_match(version, std::regex("jamconv \\(orvanto\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version;
    EXPECT_NE(JamconvStreams({"--help"}).out.find("--version"), std::string::npos);
}

}  // namespace
