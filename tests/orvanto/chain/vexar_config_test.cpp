// SPDX-License-Identifier: Apache-2.0
#include "chain_fixture.h"
#include "plessor/plessor.h"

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
                  {"VXR1100K", "Test Silicon ID", ""}});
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
              "VXR1100K n ;\n");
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

namespace {

struct ProgrammerReading {
    int result;
    std::vector<plessor::ChainEntry> chain;
};

// The written file as the programmer reads it (its device-line checks).
ProgrammerReading ReadAsTheProgrammer(const std::string& text) {
    struct Quiet : plessor::LogSink {
        void LogLine(std::string_view) override {}
        void LogAndConsole(std::string_view) override {}
        void Console(std::string_view) override {}
        void Progress(std::string_view) override {}
        void Detail(std::string_view) override {}
    } quiet;
    ProgrammerReading reading;
    reading.result = plessor::ParseConfiguration(text, reading.chain, quiet);
    return reading;
}

}  // namespace

// What the writer writes, the programmer reads back as it was meant: a long name under the
// chain's folder is written relative to it and fits.
TEST_F(VexarConfigTest, TheProgrammerReadsBackWhatIsWritten) {
    const std::string deep = (work / std::string(40, 'd') / "a.jed").string();
    const std::string dotted = (work / "sub" / ".." / "b.jed").string();
    OpenWithJobs({{"VXR1100K", "Program & Verify", deep},
                  {"VXR1100K", "Read Device", dotted},
                  {"NRN1010VP44", "Erase Device", ""},
                  {"OTHER8", "Bypass Device", ""}});
    ASSERT_TRUE(doc->WriteVexarConfig()) << ::testing::PrintToString(Output());
    const ProgrammerReading reading = ReadAsTheProgrammer(ReadAll(work / "vx_flash.cfg"));
    ASSERT_EQ(reading.result, 0);
    ASSERT_EQ(reading.chain.size(), 4u);
    EXPECT_EQ(fs::path(work / reading.chain[0].jedec_file), fs::path(deep).lexically_normal());
    EXPECT_EQ(reading.chain[1].jedec_file, "b.jed");
    EXPECT_EQ(reading.chain[2].operation, "10");
    EXPECT_EQ(reading.chain[3].operation, "8");
}

// Rows the programmer would refuse or read differently are refused at Compose, with their
// number, and no file is written.
TEST_F(VexarConfigTest, RowsTheProgrammerCannotReadAreRefused) {
    const std::string outside = "/elsewhere/" + std::string(50, 'x') + ".jed";
    const struct {
        std::vector<std::vector<std::string>> rows;
        int length;  // the instruction length given to the last row; -1: as the catalogue says
        std::string message;
    } cases[] = {
        {{{"VXR1100K", "Read Device", "notes;readback.jed"}},
         -1,
         "Error 1060: Device #1: Plessor cannot read the file name 'notes;readback.jed': it holds a blank or a ';'."},
        {{{"VXR1100K", "Erase Device", ""}, {"VXR1100K", "Program & Verify", "my file.jed"}},
         -1,
         "Error 1060: Device #2: Plessor cannot read the file name 'my file.jed': it holds a blank or a ';'."},
        {{{"VXR1100K", "Verify Pattern", outside}},
         -1,
         "Error 1061: Device #1: Plessor cannot read the file name '" + outside +
             "': it is longer than 52 characters (names under the chain's folder count from there)."},
        {{{"VXR1100K", "Program & Verify", "a.JED"}},
         -1,
         "Error 1062: Device #1: Plessor needs a JEDEC file name ending in \".jed\": 'a.JED'."},
        {{{"VXR1100K", "Read Device", "r.jed"}, {"VXR1100K", "Read Device", "./r.jed"}},
         -1,
         "Error 1063: Device #2: The file './r.jed' is also used by device #1; the file a device is read into must "
         "be used by that row alone."},
        {{{"VXR1100K", "Program & Verify", "r.jed"}, {"VXR1100K", "Read Device", "r.jed"}},
         -1,
         "Error 1063: Device #2: The file 'r.jed' is also used by device #1; the file a device is read into must "
         "be used by that row alone."},
        {{{"VXR1100K", "Erase Device", ""}, {"OTHER8", "Bypass Device", ""}},
         101,
         "Error 1065: Device #2: Plessor takes instruction lengths from 0 to 100, not 101."},
        {{{"VXR1100K", "Erase Device", ""}, {"OTHER8", "Bypass Device", ""}},
         512,
         "Error 1065: Device #2: Plessor takes instruction lengths from 0 to 100, not 512."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove(work / "vx_flash.cfg");
        OpenWithJobs(c.rows);
        for (std::size_t i = 0; i < c.rows.size(); ++i) doc->GetChainDevices()[i]->SetJedecFile(c.rows[i][2]);
        if (c.length >= 0) doc->GetChainDevices().back()->SetInstructionLength(c.length);
        const int nErrors = doc->GetErrors();
        EXPECT_FALSE(doc->WriteVexarConfig());
        EXPECT_FALSE(doc->IsVexarConfigWritten());
        EXPECT_EQ(doc->GetVexarConfig(), "");
        EXPECT_EQ(doc->GetErrors(), nErrors + 1);
        EXPECT_EQ(Output().back(), c.message);
        EXPECT_FALSE(fs::exists(work / "vx_flash.cfg"));
    }
}
