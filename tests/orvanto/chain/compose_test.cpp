// SPDX-License-Identifier: Apache-2.0
// Compose up to the device loading: validation, the summary, jobs and options.
#include "chain_fixture.h"

using namespace chaintest;
using orv::FrameCommand;

namespace {

class ComposeTest : public ChainTest {
protected:
    ComposeTest() {
        doc->LoadCatalogues();
        WriteAll(work / "there.jed", "x");
        existing = (work / "there.jed").string();
    }
    std::string existing;
};

struct RuleCase {
    const char* name;
    Row row;
    const char* line;  // "" when the row gives no line
    bool bWarning;
};

// Each row is checked in a chain with one further good row, so the
// all-bypass rule never masks the row's own result.
const RuleCase kRules[] = {
    {"device empty", {"", "Erase Device", ""}, "Error 1040: Device #1: Device name not entered.", false},
    {"device unknown",
     {"NRN9999", "Erase Device", ""},
     "Error 1043: Device #1: Device 'NRN9999' is not supported.",
     false},
    {"operation empty", {"NRN1010VP44", "", ""}, "Error 1041: Device #1: Operation not entered.", false},
    {"operation not offered",
     {"NRN1010VP44", "Test Silicon ID", ""},
     "Error 1044: Device #1: The device does not support 'Test Silicon ID' operation.",
     false},
    {"non-maker offers bypass only",
     {"OTHER8", "Erase Device", ""},
     "Error 1044: Device #1: The device does not support 'Erase Device' operation.",
     false},
    {"file required, not entered",
     {"NRN1010VP44", "Program & Verify", ""},
     "Error 1042: Device #1: Filename not entered; it is required.",
     false},
    {"vexar file required",
     {"VXR1100K", "program & verify", ""},
     "Error 1042: Device #1: Filename not entered; it is required.",
     false},
    {"file missing",
     {"NRN1010VP44", "Verify Pattern", "/no/such.jed"},
     "Error 1007: Device #1: Cannot find file '/no/such.jed'; it must exist.",
     false},
    {"read device may name a missing file", {"NRN1010VP44", "read device", "/no/such.jed"}, "", false},
    {"file not required",
     {"OTHER8", "Bypass Device", "/x.jed"},
     "Warning: Device #1: File not required for the specified operation.",
     true},
    {"all good", {"NRN1010VP44", "Erase Device", ""}, "", false},
    {"device name case-insensitive", {"nrn1010vp44", "ERASE DEVICE", ""}, "", false},
};

class ValidationRuleTest : public ComposeTest, public ::testing::WithParamInterface<RuleCase> {};

}  // namespace

TEST_P(ValidationRuleTest, EachRuleGivesItsLine) {
    const RuleCase& c = GetParam();
    SetRows({c.row, {"NRN1070VP400", "Erase Device", ""}});
    bool bValid = doc->ValidateChain();
    std::vector<std::string> expected;
    if (*c.line) expected.push_back(c.line);
    EXPECT_EQ(Output(), expected);
    bool bError = *c.line && !c.bWarning;
    EXPECT_EQ(bValid, !bError);
    EXPECT_EQ(doc->GetErrors(), bError ? 1 : 0);
    EXPECT_EQ(doc->GetWarnings(), c.bWarning ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rules, ValidationRuleTest, ::testing::ValuesIn(kRules), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST_F(ComposeTest, RuleFiveRequiresAFileThatExists) {
    SetRows({{"NRN1010VP44", "Program & Verify", existing}});
    EXPECT_TRUE(doc->ValidateChain());
    EXPECT_TRUE(Output().empty());
}

TEST_F(ComposeTest, AllBypassGivesError1045AndTheSummary) {
    SetRows({{"NRN1010VP44", "Bypass Device", ""}});
    EXPECT_FALSE(doc->OnCompose());
    EXPECT_EQ(Output(), (std::vector<std::string>{
                            "Checking daisy chain description...",
                            "Error 1045: All the devices are in Bypass operation. At least one of the devices "
                            "should be in non-Bypass operation.",
                            "Summary: 1 error(s), 0 warning(s)",
                            "",
                        }));
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
}

TEST_F(ComposeTest, TwoBadRowsReportInRowOrderAndStopBeforeWriting) {
    SetRows({{"NRN1010VP44", "Erase Device", ""}, {"BAD1", "Erase Device", ""}, {"", "", ""}});
    frame.SetCommandState(FrameCommand::play, true);
    EXPECT_FALSE(doc->OnCompose());
    EXPECT_EQ(Output(), (std::vector<std::string>{
                            "Checking daisy chain description...",
                            "Error 1043: Device #2: Device 'BAD1' is not supported.",
                            "Error 1040: Device #3: Device name not entered.",
                            "Summary: 2 error(s), 0 warning(s)",
                            "",
                        }));
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play)) << "every Compose disables Play";
    EXPECT_TRUE(doc->GetChainDevices().empty()) << "no jobs after failed checks";
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1) << "nothing was written";
}

TEST_F(ComposeTest, EmptyTableGivesOnlyTheSummary) {
    doc->EnsureParam();
    EXPECT_FALSE(doc->OnCompose());
    EXPECT_EQ(Output(), (std::vector<std::string>{"Checking daisy chain description...",
                                                  "Summary: 0 error(s), 0 warning(s)", ""}));
}

TEST_F(ComposeTest, CellBeingEditedIsReadFromItsEditor) {
    SetRows({{"NRN1010VP44", "Bypass Device", ""}});
    doc->GetParam()->SetCurrentCell(1, orv::CChainTable::kColumnOperation);
    doc->GetParam()->BeginEdit("Erase Device");
    EXPECT_TRUE(doc->ValidateChain());
}

TEST_F(ComposeTest, BuildJobsCarriesTheCatalogueFacts) {
    SetRows({{"NRN1010VP44", "Program & Verify", existing},
             {"VXR1400K", "Erase Device", "/ignored.jed"},
             {"OTHER8", "Bypass Device", "/x.jed"},
             {"UNKNOWN", "Bypass Device", ""}});
    doc->BuildJobs();
    const ChainRows& jobs = doc->GetChainDevices();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0]->GetDeviceName(), "NRN1010VP44");
    EXPECT_EQ(jobs[0]->GetJedecFile(), existing);
    EXPECT_EQ(jobs[0]->GetDdfFile(), "nrn1010.ddf");
    EXPECT_EQ(jobs[0]->GetId(), "00000001000000010000000011011101");
    EXPECT_EQ(jobs[0]->GetInstructionLength(), 10);
    EXPECT_TRUE(jobs[0]->IsMakerDevice());
    EXPECT_TRUE(jobs[0]->IsNorrin());
    EXPECT_EQ(jobs[0]->GetDevicesBefore(), 0);
    EXPECT_EQ(jobs[0]->GetDevicesAfter(), 3);

    EXPECT_TRUE(jobs[1]->IsVexar());
    EXPECT_TRUE(jobs[1]->IsMakerDevice());
    EXPECT_EQ(jobs[1]->GetJedecFile(), "") << "Erase Device needs no file";
    EXPECT_EQ(jobs[1]->GetInstructionLength(), 4);

    EXPECT_FALSE(jobs[2]->IsMakerDevice());
    EXPECT_FALSE(jobs[2]->IsVexar());
    EXPECT_FALSE(jobs[2]->IsNorrin());
    EXPECT_EQ(jobs[2]->GetJedecFile(), "");
    EXPECT_EQ(jobs[2]->GetId(), "NULL");
    EXPECT_EQ(jobs[3]->GetInstructionLength(), -1);
    EXPECT_EQ(jobs[3]->GetDevicesBefore(), 3);
    EXPECT_EQ(jobs[3]->GetDevicesAfter(), 0);
}

TEST_F(ComposeTest, AteModeDropsTheVexarCatalogue) {
    SetRows({{"VXR1100K", "Erase Device", ""}, {"NRN1010VP44", "Erase Device", ""}});
    doc->OnAteJamFileGeneration();
    EXPECT_EQ(doc->GetAteMode(), 1);
    EXPECT_TRUE(doc->GetVexarDevices().empty());
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::compression));
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::concurrent));
    EXPECT_FALSE(doc->OnCompose());
    EXPECT_EQ(Output()[1], "Error 1043: Device #1: Device 'VXR1100K' is not supported.");
    EXPECT_FALSE(fs::exists(work / "_flash.cfg"));

    doc->OnAteJamFileGeneration();
    EXPECT_EQ(doc->GetAteMode(), 0);
    EXPECT_EQ(doc->GetVexarDevices().size(), 2u) << "flashdev.lst read again";
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::compression));
    EXPECT_TRUE(frame.IsEnabled(FrameCommand::concurrent));
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
}

TEST_F(ComposeTest, OptionCommandsLeaveTheDocumentUnmodified) {
    frame.SetCommandState(FrameCommand::play, true);
    doc->OnJamDataCompression();
    EXPECT_EQ(doc->GetCompress(), 1);
    EXPECT_FALSE(frame.IsEnabled(FrameCommand::play));
    doc->OnJamDataCompression();
    EXPECT_EQ(doc->GetCompress(), 0);

    prompts.concurrencyAnswers = {std::nullopt, 1};
    doc->OnVexarConcurrentProgramming();
    EXPECT_EQ(doc->GetConcurrent(), 3) << "Cancel changes nothing";
    doc->OnVexarConcurrentProgramming();
    EXPECT_EQ(doc->GetConcurrent(), 1);
    EXPECT_FALSE(doc->IsModified());
}
