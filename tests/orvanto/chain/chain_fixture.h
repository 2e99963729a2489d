// SPDX-License-Identifier: Apache-2.0
// A chain document over a private installation and working directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvanto/chain/chain.h"

namespace chaintest {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path);
void WriteAll(const fs::path& path, std::string_view text);
// The bytes of a chain file: schema, rows (device, operation, file), options.
std::string ChainFileBytes(std::uint32_t nSchema, const std::vector<std::vector<std::string>>& rows,
                           std::vector<std::int32_t> options);

struct Row {
    std::string device;
    std::string operation;
    std::string file;
};

class ChainTest : public ::testing::Test {
protected:
    // installFrom: a folder whose catalogues (and ddf files) are copied into
    // the private installation directory.
    explicit ChainTest(fs::path installFrom = fs::path(ORV_SOURCE_DIR) / "tests/data/chain/install");
    ~ChainTest() override;

    // Fills the document's table with these rows (no file involved).
    void SetRows(const std::vector<Row>& rows);
    std::vector<std::string> Output() const { return frame.GetOutputLines(); }

    fs::path root;
    fs::path install;
    fs::path work;
    orv::CRecordingFrame frame;
    orv::CScriptedPrompts prompts;
    std::vector<int> fatalExits;
    std::unique_ptr<COrvantoDoc> doc;

private:
    fs::path m_previousDir;
    std::string m_previousTvnzel;
    bool m_bHadTvnzel = false;
};

}  // namespace chaintest
