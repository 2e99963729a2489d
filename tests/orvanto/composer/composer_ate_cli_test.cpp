// SPDX-License-Identifier: Apache-2.0
// ATE mode end to end: orvanto-cli turns the option on and composes a chain
// of shipped devices; our player parses every program written.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = ORV_BIN_DIR;

using composer_test::ProgramRun;

// Runs program with args in dir, with the installation data of the build's bin directory.
ProgramRun Execute(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
    return composer_test::RunProgram(program, args, dir.string(), {{"TVNZEL_DIR", ""}});
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AteCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access((kBin + "/orvanto-cli").c_str(), X_OK) != 0) GTEST_SKIP() << "no orvanto-cli in " << kBin;
        std::string pattern = (fs::temp_directory_path() / "orv_ate_cli_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        for (const char* name : {"nrn1010vp44.jed", "nrn1070vp400.jed"})
            fs::copy_file(fs::path(ORV_SOURCE_DIR) / "examples" / name, m_dir / name);
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }

    ProgramRun Cli(const std::vector<std::string>& args) { return Execute(kBin + "/orvanto-cli", args, m_dir); }

    fs::path m_dir;
};

TEST_F(AteCli, OptionThenComposeWritesAteProgramsThePlayerParses) {
    ASSERT_EQ(Cli({"new", "ate.zel", "--devices", "4"}).status, 0);
    const std::vector<std::vector<std::string>> rows = {
        {"1", "--device", "NRN1010VP44", "--operation", "Program & Verify", "--file", "nrn1010vp44.jed"},
        {"2", "--device", "GENERIC-BSCAN8", "--operation", "Bypass Device"},
        {"3", "--device", "NRN1070VP400", "--operation", "Verify Pattern", "--file", "nrn1070vp400.jed"},
        {"4", "--device", "NRN1010VP44", "--operation", "Read Silicon ID"},
    };
    for (std::vector<std::string> row : rows) {
        row.insert(row.begin(), {"set", "ate.zel"});
        const ProgramRun set = Cli(row);
        ASSERT_EQ(set.status, 0) << set.output;
    }
    const ProgramRun options = Cli({"options", "ate.zel", "--ate", "1"});
    ASSERT_EQ(options.status, 0) << options.output;
    EXPECT_NE(Cli({"show", "ate.zel"}).output.find("ATE Jam File Generation: on\n"), std::string::npos);

    const ProgramRun compose = Cli({"compose", "ate.zel"});
    ASSERT_EQ(compose.status, 0) << compose.output;
    const char* const programs[] = {"ate_Vrfy.jam", "ate_Dev1.jam", "ate_Dev3.jam", "ate_Dev4.jam"};
    for (const char* name : programs)
        EXPECT_NE(compose.output.find(std::string("Successfully composed file: \"") + name + "\"\n"), std::string::npos)
            << name << "\n"
            << compose.output;
    // No scratch file stays behind.
    EXPECT_FALSE(fs::exists(m_dir / "jamarray.jam"));
    EXPECT_FALSE(fs::exists(m_dir / "aca.jam"));

    const struct {
        const char* name;
        const char* quit;
    } devices[] = {
        {"ate_Dev1.jam", "    program & verify operation successful."},
        {"ate_Dev3.jam", "    verify pattern operation successful."},
        {"ate_Dev4.jam", "    read silicon id operation successful."},
    };
    for (const auto& d : devices) {
        const std::string text = ReadText(m_dir / d.name);
        EXPECT_NE(text.find(d.quit), std::string::npos) << d.name;
        EXPECT_EQ(text.find("DATA_IN"), std::string::npos) << d.name;
    }

    if (::access((kBin + "/jam").c_str(), X_OK) != 0) GTEST_SKIP() << "no player in " << kBin;
    for (const char* name : programs) {
        const ProgramRun check = Execute(kBin + "/jam", {"--check", name}, m_dir);
        EXPECT_EQ(check.status, 0) << name << "\n" << check.output;
        EXPECT_EQ(check.output, "") << name;
    }
}

}  // namespace
