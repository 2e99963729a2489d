// SPDX-License-Identifier: Apache-2.0
// The composer's golden programs: every one parses, and plays to its own end on a chain of
// bypass devices (the device programs stop at their silicon ID check, the validation succeeds).
#include "jam_test_util.h"

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ComposedPrograms, PlayOnABypassChain) {
    const fs::path root = fs::path(ORV_SOURCE_DIR) / "tests/data/composer/golden";
    if (!fs::exists(root)) GTEST_SKIP() << "no composer golden files";
    int played = 0;
    for (const auto& dir : fs::directory_iterator(root)) {
        const fs::path vrfy = dir.path() / "board_Vrfy.jam";
        if (!fs::exists(vrfy)) continue;
        const std::string vrfyText = readText(vrfy);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(vrfyText, m, std::regex("SP_DEVICES = ([0-9]+)"))) << vrfy;
        const int rows = std::stoi(m[1]);
        ASSERT_TRUE(std::regex_search(vrfyText, m, std::regex("IRSCAN ([0-9]+),"))) << vrfy;
        const int irTotal = std::stoi(m[1]) / 2;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().extension() != ".jam") continue;
            std::vector<jamtest::SoftDevice> chain;
            for (int i = 0; i < rows; ++i) {
                const int length = i + 1 < rows ? irTotal / rows : irTotal - (rows - 1) * (irTotal / rows);
                chain.push_back(jamtest::registerDevice(length, 0xFFFF, 1));
            }
            jamtest::SoftTapCable cable(chain);
            const jamtest::Run run = jamtest::play(readText(entry.path()), cable);
            EXPECT_EQ(run.result.status, jamplayer::PlayStatus::exited)
                << entry.path() << ":" << run.result.errorLine << ": " << run.result.error;
            const bool validation = entry.path() == vrfy;
            if (validation) {
                EXPECT_EQ(run.result.exitCode, 0) << run.output;
                EXPECT_NE(run.output.find("Daisy chain validation successful."), std::string::npos) << run.output;
            }
            EXPECT_FALSE(cable.vppApplied());
            ++played;
        }
    }
    EXPECT_GT(played, 0);
}

}  // namespace
