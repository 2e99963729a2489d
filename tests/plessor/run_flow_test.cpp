// SPDX-License-Identifier: Apache-2.0
// The command line and the grouping of devices.
#include <gtest/gtest.h>

#include "test_support.h"

namespace plessor::test {
namespace {

TEST(CommandLineTest, OptionsAndTheirRefusals) {
    const struct {
        std::vector<std::string> args;
        CommandLine verdict;
        bool display_all = false, detailed = false, force = false, vpp = false;
        int x = 3;
    } cases[] = {
        {{"a.cfg"}, CommandLine::run, false, false, false, false, 3},
        {{"/d", "/n5", "a.cfg"}, CommandLine::run, true, false, false, false, 5},
        {{"/tvnmode", "a.cfg"}, CommandLine::run, false, true, false, false, 3},
        {{"/bit11", "/n1", "a.cfg"}, CommandLine::run, false, true, true, false, 1},
        {{"/VPP"}, CommandLine::run, false, false, false, true, 3},
        {{"/vpp"}, CommandLine::run, false, false, false, true, 3},
        {{"/Vpp"}, CommandLine::run, false, false, false, false, 3},  // a configuration file named /Vpp
        {{}, CommandLine::usage},
        {{"/d", "/d", "/d", "a.cfg"}, CommandLine::usage},
        {{"/x", "a.cfg"}, CommandLine::illegal_option},
        {{"/D", "a.cfg"}, CommandLine::illegal_option},
        {{"/d", "/vpp", "a.cfg"}, CommandLine::illegal_option},
        {{"/n0", "a.cfg"}, CommandLine::illegal_count},
        {{"/n", "a.cfg"}, CommandLine::illegal_count},
        {{"x/n4", "a.cfg"}, CommandLine::illegal_count},  // the value after the first two characters
    };
    for (const auto& c : cases) {
        RunSettings s;
        const std::string joined = c.args.empty() ? "(none)" : c.args.front() + "...";
        ASSERT_EQ(ParseCommandLine(c.args, s), c.verdict) << joined;
        if (c.verdict != CommandLine::run) continue;
        EXPECT_EQ(s.display_all, c.display_all) << joined;
        EXPECT_EQ(s.detailed, c.detailed) << joined;
        EXPECT_EQ(s.force_new_mark, c.force) << joined;
        EXPECT_EQ(s.vpp_mode, c.vpp) << joined;
        EXPECT_EQ(s.group_size, c.x) << joined;
        EXPECT_EQ(s.log_file, c.vpp ? "zelvpp.log" : LogFileName(c.args.back()));
    }
}

TEST(CommandLineTest, LogNameCutsTheFileNameAtItsFirstDot) {
    EXPECT_EQ(LogFileName("my.chain.cfg"), "my.log");
    EXPECT_EQ(LogFileName("/w/demo_flash.cfg"), "/w/demo_flash.log");
    EXPECT_EQ(LogFileName("noext"), "noext.log");
    // A dot in a directory neither moves the log elsewhere nor hides it.
    EXPECT_EQ(LogFileName("/w/v1.2/a.cfg"), "/w/v1.2/a.log");
    EXPECT_EQ(LogFileName("./demo_flash.cfg"), "./demo_flash.log");
    EXPECT_EQ(LogFileName("../a.b/c"), "../a.b/c.log");
    EXPECT_EQ(LogFileName("C:\\x.y\\chain_flash.cfg"), "C:\\x.y\\chain_flash.log");
}

TEST(CommandLineTest, RefusalBlocksEndAsTheirCauseSays) {
    const std::string first = CommandLineText(CommandLine::illegal_option);
    const std::string second = CommandLineText(CommandLine::illegal_count);
    EXPECT_TRUE(
        first.ends_with("           /nx     Number of devices to be simultaneously programmed\n"
                        "                          0 < x \n\ndefault: Display error and warning messages only, "
                        "and x = 3\n\n"));
    EXPECT_TRUE(
        second.ends_with("           /nx     Number of devices to be simultaneously programmed\n"
                         "                          0 < x\n\ndefault: Display error and warning messages only, "
                         "and x = 3\n\n"));
}

std::vector<ChainEntry> Chain(const std::vector<std::pair<std::string, int>>& ops) {
    std::vector<ChainEntry> chain;
    for (const auto& [op, new_algo] : ops) {
        ChainEntry e;
        e.operation = op;
        e.bypass = op == "8" ? 1 : 0;
        e.new_algo = new_algo;
        chain.push_back(e);
    }
    return chain;
}

std::vector<int> Groups(const std::vector<ChainEntry>& chain) {
    std::vector<int> out;
    for (const ChainEntry& e : chain) out.push_back(e.group);
    return out;
}

TEST(GroupingTest, CategoriesFillGroupsInOrder) {
    const struct {
        std::vector<std::pair<std::string, int>> ops;
        int x;
        std::vector<int> groups;
        int count;
    } cases[] = {
        // p(old), p(old), p(new), v, e with x = 3: {1, 2}, {3, 5, 4}.
        {{{"p", 0}, {"p", 0}, {"p", 1}, {"v", 0}, {"e", 0}}, 3, {1, 1, 2, 2, 2}, 2},
        {{{"p", 0}, {"p", 0}, {"p", 1}, {"v", 0}, {"e", 0}}, 1, {1, 2, 3, 5, 4}, 5},
        {{{"p", 0}, {"p", 0}, {"p", 1}, {"v", 0}, {"e", 0}}, 10, {1, 1, 2, 2, 2}, 2},
        {{{"p", 1}, {"r", 0}, {"d", 0}, {"8", 0}, {"s", 1}}, 10, {1, 1, 1, 1, 1}, 1},
        {{{"p", 0}, {"e", 1}}, 3, {1, 1}, 1},  // no new-algorithm programming: no split
        {{{"u", 0}, {"p", 1}, {"p", 1}, {"p", 0}}, 2, {3, 2, 2, 1}, 3},
    };
    for (const auto& c : cases) {
        std::vector<ChainEntry> chain = Chain(c.ops);
        EXPECT_EQ(AssignGroups(chain, c.x), c.count);
        EXPECT_EQ(Groups(chain), c.groups);
    }
}

}  // namespace
}  // namespace plessor::test
