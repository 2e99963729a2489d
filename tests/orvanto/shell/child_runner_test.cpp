// SPDX-License-Identifier: Apache-2.0
// CChildRunner: output in order before the end, CR LF, start failures.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvanto/shell/shell.h"
#include "shell_fixture.h"

namespace {

using orv::CChildRunner;

TEST(LineEndFilter, TurnsCrLfIntoLfAcrossChunks) {
    struct Case {
        std::vector<std::string> chunks;
        std::string expected;
    };
    const Case cases[] = {
        {{"a\r\nb\r\n"}, "a\nb\n"}, {{"a\r", "\nb"}, "a\nb"},  // the pair split between two reads
        {{"a\rb"}, "a\rb"},                                    // a lone CR stays
        {{"a\r", "b"}, "a\rb"},     {{"a\r"}, "a\r"},          // a CR at the very end stays
        {{"\r\n\r\n"}, "\n\n"},     {{"x\r\r\n"}, "x\r\n"},
    };
    for (const Case& c : cases) {
        CChildRunner::CLineEndFilter filter;
        std::string out;
        for (const std::string& chunk : c.chunks) out += filter.Filter(chunk);
        out += filter.Finish();
        EXPECT_EQ(out, c.expected);
    }
}

struct Recorder {
    std::mutex mutex;
    std::string text;
    std::vector<std::string> events;  // "text" chunks and "end N"
    bool done = false;
    orv::ChildCallback Callback() {
        return [this](const char* pszText, bool bFinished, int nExitCode) {
            std::lock_guard lock(mutex);
            if (bFinished) {
                events.push_back("end " + std::to_string(nExitCode));
                done = true;
            } else if (pszText != nullptr) {
                text += pszText;
                events.push_back("text");
            }
        };
    }
    // Up to a minute: the children are shell loops, slow on a loaded machine.
    bool WaitDone() {
        for (int i = 0; i < 2400; ++i) {
            {
                std::lock_guard lock(mutex);
                if (done) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
};

TEST(ChildRunner, DeliversAllOutputBeforeTheExitCode) {
    Recorder rec;
    CChildRunner runner;
    runner.Create(rec.Callback());
    // 200 kB through both standard output and standard error, CR LF lines.
    ASSERT_TRUE(runner.Start(
        "/bin/sh", {"sh", "-c",
                    "i=0; while [ $i -lt 4000 ]; do printf 'out %04d 0123456789012345678901234567890123\\r\\n' $i; "
                    "i=$((i+1)); done; echo err >&2; exit 5"}));
    ASSERT_TRUE(rec.WaitDone());
    EXPECT_FALSE(runner.HasChild());
    EXPECT_EQ(rec.events.back(), "end 5");
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), std::string("end 5")), 1);
    EXPECT_EQ(rec.text.find('\r'), std::string::npos);
    EXPECT_EQ(std::count(rec.text.begin(), rec.text.end(), '\n'), 4001);
    EXPECT_EQ(rec.text.substr(0, 9), "out 0000 ");
    EXPECT_EQ(rec.text.substr(rec.text.size() - 4), "err\n");
}

TEST(ChildRunner, StartFailuresAndSingleUse) {
    Recorder rec;
    CChildRunner missing;
    missing.Create(rec.Callback());
    EXPECT_FALSE(missing.Start("/nonexistent/jam", {"/nonexistent/jam", "-c"}));
    EXPECT_FALSE(missing.HasChild());

    CChildRunner runner;
    runner.Create(rec.Callback());
    ASSERT_TRUE(runner.Start("/bin/true", {"true"}));
    EXPECT_FALSE(runner.Start("/bin/true", {"true"}));  // a runner never starts a second child
    ASSERT_TRUE(rec.WaitDone());
    EXPECT_EQ(rec.events, std::vector<std::string>{"end 0"});
}

TEST(ChildRunner, StopSendsCtrlCAndLineFeed) {
    Recorder rec;
    CChildRunner runner;
    runner.Create(rec.Callback());
    ASSERT_TRUE(
        runner.Start("/bin/sh", {"sh", "-c", "IFS= read -r line; printf '%s' \"$line\" | od -An -tx1; exit 4"}));
    EXPECT_EQ(runner.Stop(), CChildRunner::StopResult::stopped);
    EXPECT_FALSE(runner.HasChild());
    ASSERT_TRUE(rec.WaitDone());
    EXPECT_NE(rec.text.find("03"), std::string::npos) << rec.text;
    EXPECT_EQ(rec.events.back(), "end 4");
    EXPECT_EQ(runner.Stop(), CChildRunner::StopResult::notRunning);
}

TEST(ChildRunner, AChildThatIgnoresTheRequestIsEndedWithItsGroup) {
    Recorder rec;
    CChildRunner runner;
    runner.SetStopTimeouts(300, 5000);
    runner.Create(rec.Callback());
    // The shell and its sleeping child share the process group.
    ASSERT_TRUE(runner.Start("/bin/sh", {"sh", "-c", "sleep 30; exit 0"}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runner.Stop(), CChildRunner::StopResult::terminated);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(rec.WaitDone());
    EXPECT_EQ(rec.events.back(), "end " + std::to_string(128 + 15));
}

TEST(ChildRunner, DestroyingTheRunnerLeavesARunningChildAlone) {
    Recorder rec;
    {
        CChildRunner runner;
        runner.Create(rec.Callback());
        ASSERT_TRUE(runner.Start("/bin/sh", {"sh", "-c", "sleep 0.3"}));
    }
    // No callback after the runner is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::lock_guard lock(rec.mutex);
    EXPECT_FALSE(rec.done);
}

}  // namespace
