// SPDX-License-Identifier: Apache-2.0
#include "chain_fixture.h"

using namespace chaintest;

namespace {

class VexarConfigTest : public ChainTest {
protected:
    // Opens a chain file holding these rows so that the chain name and the
    // working directory are set, then builds the jobs.
    void OpenWithJobs(const std::vector<std::vector<std::string>>& rows) {
        WriteAll(work / "vx.zel", ChainFileBytes(1, rows, {0, 0, 3}));
        ASSERT_TRUE(doc->OnFileOpen((work / "vx.zel").string()));
        doc->BuildJobs();
    }
    // The file without its two comment lines.
    std::string Body() {
        std::string text = ReadAll(work / "vx_flash.cfg");
        std::size_t second = text.find('\n', text.find('\n') + 1);
        return text.substr(second + 1);
    }
};

}  // namespace

TEST_F(VexarConfigTest, OneLinePerJobInChainOrder) {
    OpenWithJobs({{"VXR1100K", "Program & Verify", "a.jed"},
                  {"NRN1010VP44", "Erase Device", ""},
                  {"vxr1400k", "ERASE DEVICE", ""},
                  {"OTHER8", "Bypass Device", ""},
                  {"VXR1100K", "Read Device", "out.jed"},
                  {"VXR1100K", "Bypass Device", ""},
                  {"VXR1100K", "Test Silicon ID", ""},
                  {"UNLISTED", "Bypass Device", ""}});
    ASSERT_TRUE(doc->WriteVexarConfig());
    EXPECT_TRUE(doc->IsVexarConfigWritten());
    EXPECT_EQ(doc->GetVexarConfig(), "vx_flash.cfg");
    std::string text = ReadAll(work / "vx_flash.cfg");
    EXPECT_EQ(text.rfind("; This file was automatically created by Orvanto program\n; Creation Date: ", 0), 0u);
    EXPECT_EQ(Body(),
              "VXR1100K p a.jed ;\n"
              "NRN1010VP44 10 ;\n"
              "vxr1400k e ;\n"
              "NONTALVERN 8 ;\n"
              "VXR1100K r out.jed ;\n"
              "VXR1100K n ;\n"
              "NONTALVERN -1 ;\n");
}

TEST_F(VexarConfigTest, EveryVexarOperationHasItsLetter) {
    const std::pair<const char*, const char*> kLines[] = {
        {"Erase Device", "X e ;\n"},
        {"Program & Verify", "X p f.jed ;\n"},
        {"Initiate Power-on-Reset", "X i ;\n"},
        {"Verify Pattern", "X v f.jed ;\n"},
        {"Read Silicon ID", "X d ;\n"},
        {"Program Security Bit", "X s ;\n"},
        {"Read User Code", "X u ;\n"},
        {"Read Device", "X r f.jed ;\n"},
    };
    for (const auto& [operation, line] : kLines) {
        SCOPED_TRACE(operation);
        OpenWithJobs({{"VXR1100K", operation, "f.jed"}});
        // Only operations that need a file carry one in the job.
        doc->GetChainDevices()[0]->SetJedecFile("f.jed");
        ASSERT_TRUE(doc->WriteVexarConfig());
        std::string expected = line;
        expected.replace(0, 1, "VXR1100K");
        EXPECT_EQ(Body(), expected);
    }
}

TEST_F(VexarConfigTest, NothingToProgramLeavesNoFile) {
    WriteAll(work / "vx_flash.cfg", "stale");
    OpenWithJobs({{"VXR1100K", "Bypass Device", ""}, {"NRN1010VP44", "Erase Device", ""}});
    ASSERT_TRUE(doc->WriteVexarConfig());
    EXPECT_FALSE(doc->IsVexarConfigWritten());
    EXPECT_EQ(doc->GetVexarConfig(), "");
    EXPECT_FALSE(fs::exists(work / "vx_flash.cfg"));
}

TEST_F(VexarConfigTest, UnwritableDirectoryReportsError1004) {
    OpenWithJobs({{"VXR1100K", "Erase Device", ""}});
    fs::create_directory(work / "vx_flash.cfg");  // a directory cannot be replaced by the file
    EXPECT_FALSE(doc->WriteVexarConfig());
    EXPECT_FALSE(doc->IsVexarConfigWritten());
    EXPECT_EQ(Output().back(), "Error 1004: Cannot create file: vx_flash.cfg");
}

TEST_F(VexarConfigTest, FilesInsideTheWorkingDirectoryAreNamedRelativeToIt) {
    // The programmer runs in the working directory and keeps 52 characters of a name.
    std::string inside = (work / "deep" / "a.jed").string();
    OpenWithJobs({{"VXR1100K", "Program & Verify", inside},
                  {"VXR1100K", "Read Device", "/elsewhere/b.jed"},
                  {"VXR1100K", "Program & Verify", work.string() + "x/c.jed"}});
    ASSERT_TRUE(doc->WriteVexarConfig());
    EXPECT_EQ(Body(),
              "VXR1100K p deep/a.jed ;\nVXR1100K r /elsewhere/b.jed ;\nVXR1100K p " + work.string() + "x/c.jed ;\n");
}
