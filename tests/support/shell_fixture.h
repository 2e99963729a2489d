// SPDX-License-Identifier: Apache-2.0
// A chain document with a private installation directory holding the
// shipped catalogues and test-only fake `jam` and `plessor` scripts, and a
// working directory with the sample chain's files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvanto/chain/chain.h"
#include "orvanto/framework/framework.h"
#include "orvanto/shell/shell.h"

namespace shelltest {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path);
void WriteAll(const fs::path& path, std::string_view text);
void WriteScript(const fs::path& path, std::string_view body);

class ShellTest : public ::testing::Test {
protected:
    ShellTest();
    ~ShellTest() override;

    // Opens a copy of the sample chain (the current directory becomes its directory).
    void OpenDemo();
    // Replaces the table's rows.
    struct Row {
        std::string device;
        std::string operation;
        std::string file;
    };
    void SetRows(const std::vector<Row>& rows);
    // Runs to the end of every child (player and a following programmer).
    // A generous bound: the children run on a loaded machine too.
    void RunToIdle() { ASSERT_TRUE(queue.RunUntilIdle(output, 60000)); }
    // Uses a board file for the cable check (ZEL_PORTS=sim:FILE).
    void UseBoard(std::string_view boardText);

    fs::path root;
    fs::path install;
    fs::path work;
    fs::path oldCwd;
    orv::CStringOutput display;
    orv::CShellFrame frame{display};
    orv::CScriptedPrompts prompts;
    COrvantoDoc doc{frame, prompts};
    CChainTableView tableView{doc};
    orv::CMessageQueue queue;
    orv::COutputModel output{doc, frame, prompts, display, queue};
    std::vector<orv::RunSound> sounds;
};

}  // namespace shelltest
