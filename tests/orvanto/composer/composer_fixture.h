// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the composer tests: a scratch working directory, chain rows
// built from the test devices of tests/data/composer, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "jam_writer.h"
#include "orvanto/composer/composer.h"
#include "orvanto/device/device.h"
#include "orvanto/framework/framework.h"

namespace composer_test {

inline const std::string kDataDir = std::string(ORV_SOURCE_DIR) + "/tests/data/composer";
inline const char* const kDate = "Mon Jan  5 09:07:03 1998";

// The options of a compose run as the tests give them, with the fixed date.
inline ComposeOptions Options(int compress, int ate) {
    return {.compression = compress ? Compression::aca : Compression::off,
            .style = ate ? ProgramStyle::ate : ProgramStyle::player,
            .dateText = kDate};
}

// Error texts as lines.
inline std::string Joined(const std::vector<std::string>& errors) {
    std::string text;
    for (const std::string& error : errors) text += error + "\n";
    return text;
}

struct TestRow {
    std::string device;     // device name
    std::string operation;  // operation text as entered
    int irLength = 4;       // catalogue instruction length
    std::string ddf;        // "" = non-maker device without a description
    std::string jedec;      // file name in tests/data/composer, or ""
    std::string id = "11010000";
};

// A non-maker bypass row with the given instruction length.
inline TestRow Other(int irLength) {
    return {"OTHERDEV", "Bypass Device", irLength, "", "", ""};
}
// A row of the tiny test device.
inline TestRow Tiny(std::string operation, std::string jedec = "tiny.jed") {
    return {"NRN1010TINY", std::move(operation), 4, "tiny.ddf", std::move(jedec)};
}

inline ChainRows MakeRows(const std::vector<TestRow>& testRows) {
    ChainRows rows;
    const int n = static_cast<int>(testRows.size());
    for (int i = 0; i < n; ++i) {
        const TestRow& testRow = testRows[static_cast<std::size_t>(i)];
        auto row = std::make_unique<CChainDevice>();
        row->SetDeviceName(testRow.device);
        row->SetOperation(testRow.operation);
        row->SetInstructionLength(testRow.irLength);
        row->SetId(testRow.id);
        row->SetDdfFile(testRow.ddf);
        row->SetJedecFile(testRow.jedec.empty() || testRow.jedec[0] == '/' ? testRow.jedec
                                                                           : kDataDir + "/" + testRow.jedec);
        row->SetDevicesBefore(i);
        row->SetDevicesAfter(n - i - 1);
        row->SetMakerDevice(!testRow.ddf.empty());
        row->SetKind(testRow.ddf.empty() ? "NONTVN" : "Norrin DEVICE");
        if (!testRow.ddf.empty()) {
            const bool loaded = row->CreateDevice();
            EXPECT_TRUE(loaded) << row->GetDevice()->GetError();
        }
        // The NOTE "DESIGN" line shows the name as entered; keep it free of the checkout's path.
        row->SetJedecFile(testRow.jedec);
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::set<std::string> DirectoryNames(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Runs each test in a fresh directory of its own under the system's temporary
// directory, made current as the document does with the chain's working directory.
class ComposerDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldDir = std::filesystem::current_path();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        m_dir = std::filesystem::temp_directory_path() / ("orv_composer_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
        ::setenv("TVNZEL_DIR", kDataDir.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::current_path(m_oldDir);
        if (m_dir.filename().string().rfind("orv_composer_", 0) == 0) std::filesystem::remove_all(m_dir);
    }

    // Composes the chain "board" and returns the error lines.
    std::string Compose(const ChainRows& rows, int compress = 0, int ate = 0) {
        m_frame.ClearOutput();
        CJamComposer composer(rows, "board", Options(compress, ate));
        composer.SetFrame(&m_frame);
        m_files = composer.Compose();
        EXPECT_EQ(composer.Succeeded(), composer.GetErrors().empty());
        return Joined(composer.GetErrors());
    }

    std::filesystem::path m_oldDir;
    std::filesystem::path m_dir;
    orv::CRecordingFrame m_frame;
    std::vector<std::string> m_files;
};

}  // namespace composer_test
