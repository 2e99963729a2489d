// SPDX-License-Identifier: Apache-2.0
#include "orvanto/support/support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(Paths, FileNameOfPath) {
    struct Case {
        const char* path;
        const char* name;
        const char* dir;
    } cases[] = {
        {"C:\\chains\\board.zel", "board", "C:\\chains"},
        {"C:\\board.zel", "board", "C:"},
        {"/home/u/chains/board.zel", "board", "/home/u/chains"},
        {"chains/sub\\board.v1.zel", "board.v1", "chains/sub"},
        {"board", "board", ""},
        {"board.zel", "board", ""},
        {"C:board.zel", "board", "C:"},
        {"C:\\dir\\\\", "", "C:\\dir"},
        {"/x", "x", ""},
        {".hidden", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileNameOfPath(c.path), c.name) << c.path;
        EXPECT_EQ(GetDirectoryOfPath(c.path), c.dir) << c.path;
    }
}

TEST(Paths, CreateDirectoryTreeAndPathExists) {
    TempDir dir;
    std::string base = dir.path().string();
    std::string deep = base + "/a/b/c";
    EXPECT_FALSE(PathExists(deep));
    EXPECT_TRUE(CreateDirectoryTree(deep));
    EXPECT_TRUE(PathExists(base + "/a/b"));
    EXPECT_TRUE(CreateDirectoryTree(deep));  // already there
    EXPECT_TRUE(CreateDirectoryTree(deep + "/"));

    std::string file = dir.Write("plain", "x");
    EXPECT_TRUE(PathExists(file));
    EXPECT_TRUE(PathExists(base));
    EXPECT_FALSE(CreateDirectoryTree(file + "/sub/leaf"));  // the parent is a file
    EXPECT_FALSE(CreateDirectoryTree(file));                // a file is no directory
    EXPECT_FALSE(PathExists(file + "/sub"));
    EXPECT_FALSE(CreateDirectoryTree(""));
}

TEST(Paths, InstallDirectory) {
    const char* saved = std::getenv("TVNZEL_DIR");
    std::string keep = saved ? saved : "";
    ::setenv("TVNZEL_DIR", "/opt/zel/", 1);
    EXPECT_EQ(GetInstallDirectory(), "/opt/zel");
    ::setenv("TVNZEL_DIR", "", 1);
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(GetInstallDirectory(), std::string(exe).substr(0, std::string(exe).rfind('/')));
    if (saved)
        ::setenv("TVNZEL_DIR", keep.c_str(), 1);
    else
        ::unsetenv("TVNZEL_DIR");
}

TEST(FormatStringTest, SubstitutesNumberedArguments) {
    EXPECT_EQ(FormatString("Error 1007: Device #%1: Cannot find file '%2'; it must exist.", {"3", "a.jed"}),
              "Error 1007: Device #3: Cannot find file 'a.jed'; it must exist.");
    EXPECT_EQ(FormatString("%2-%1-%2", {"a", "b"}), "b-a-b");
    EXPECT_EQ(FormatString("100% %0 %x %", {"a"}), "100% %0 %x %");
    EXPECT_EQ(FormatString("%3 and %1", {"a"}), "? and a");
    EXPECT_EQ(FormatString("%1", {"%2"}), "%2");  // arguments are not rescanned
    std::vector<std::string> args{"x", "y"};
    EXPECT_EQ(FormatString("%1%2", args), "xy");
}

// Runs argv through Pc_spawnvp with standard output and error on a pipe; returns what it wrote.
std::string RunCaptured(const std::vector<const char*>& args, int* status = nullptr, const char* input = "/dev/null") {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    int in = ::open(input, O_RDONLY | O_CLOEXEC);
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    PcHandle pid = 0;
    EXPECT_EQ(Pc_spawnvp(argv[0], argv.data(), pid, false, in, fds[1]), 0);
    ::close(fds[1]);
    ::close(in);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int code = Pc_WaitChild(pid);
    if (status) *status = code;
    return out;
}

TEST(Spawn, PassesArgumentsWithoutAShell) {
    // The echoed command line shows three words; the child still receives the two elements.
    const char* argv[] = {"/bin/sh", "a b", "c", nullptr};
    EXPECT_EQ(Pc_CommandLine(argv), "/bin/sh a b c");
    int status = -2;
    std::string out =
        RunCaptured({"/bin/sh", "-c", "printf '%s|' \"$@\"; echo err >&2", "sh", "a b", "$HOME;x"}, &status);
    EXPECT_EQ(out, "a b|$HOME;x|err\n");
    EXPECT_EQ(status, 0);
}

TEST(Spawn, StandardInputComesFromTheInputHandle) {
    TempDir dir;
    std::string file = dir.Write("in.txt", "line one\nline two\n");
    EXPECT_EQ(RunCaptured({"/bin/cat"}, nullptr, file.c_str()), "line one\nline two\n");
}

TEST(Spawn, RedirectedChildGetsItsOwnProcessGroup) {
    std::string out = RunCaptured({"/bin/sh", "-c", "ps -o pgid= -p $$ | tr -d ' '; echo $$"});
    auto nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(out.substr(0, nl), out.substr(nl + 1, out.size() - nl - 2));  // group leader
    EXPECT_NE(std::stol(out.substr(0, nl)), static_cast<long>(::getpgrp()));
}

TEST(Spawn, WaitGivesExitStatus) {
    const char* exit3[] = {"/bin/sh", "-c", "exit 3", nullptr};
    PcHandle code = -2;
    ASSERT_EQ(Pc_spawnvp("/bin/sh", exit3, code, true), 0);
    EXPECT_EQ(code, 3);
    const char* killed[] = {"/bin/sh", "-c", "kill -9 $$", nullptr};
    ASSERT_EQ(Pc_spawnvp("/bin/sh", killed, code, true), 0);
    EXPECT_EQ(code, 128 + 9);
}

TEST(Spawn, FailsWithoutStarting) {
    const char* argv[] = {"nope", nullptr};
    PcHandle out = 77;
    EXPECT_EQ(Pc_spawnvp("/nonexistent/nope", argv, out, true), -1);
    EXPECT_EQ(Pc_spawnvp("sh", argv, out, true), -1);  // a bare name is not searched for
    const char* empty[] = {nullptr};
    EXPECT_EQ(Pc_spawnvp("/bin/sh", empty, out, true), -1);
    EXPECT_EQ(out, 77);
    EXPECT_EQ(Pc_WaitChild(999999999), -1);
}

}  // namespace

namespace {

// Only what is registered at the time goes: files, then directories with their files.
TEST(RemoveOnStop, RemovesWhatIsRegisteredAtTheTime) {
    TempDir dir;
    const std::string kept = dir.Write("kept", "a");
    const std::string file = dir.Write("file", "b");
    const std::string sub = (dir.path() / "sub").string();
    std::filesystem::create_directory(sub);
    dir.Write("sub/inner", "c");
    { CRemoveOnStop released(kept); }
    CRemoveOnStop fileEntry(file);
    CRemoveOnStop dirEntry(sub, CRemoveOnStop::PathKind::directory);
    RemoveRegisteredPaths();
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(sub));
}

TEST(ScratchDirectory, IsPrivateAndGoesWithItsFiles) {
    TempDir dir;
    std::string path;
    {
        CScratchDirectory first;
        CScratchDirectory second;
        ASSERT_TRUE(first.Create(dir.path().string(), ".run-"));
        ASSERT_TRUE(second.Create(dir.path().string(), ".run-"));
        EXPECT_NE(first.GetPath(), second.GetPath());  // and the live first survives the second's cleanup
        EXPECT_TRUE(std::filesystem::is_directory(first.GetPath()));
        ASSERT_TRUE(WriteWholeFile(first.File("data"), std::string(100000, 'x')));
        std::string back;
        ASSERT_TRUE(ReadWholeFile(first.File("data"), back));
        EXPECT_EQ(back, std::string(100000, 'x'));
        path = first.GetPath();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
