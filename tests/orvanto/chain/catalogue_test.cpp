// SPDX-License-Identifier: Apache-2.0
#include "chain_fixture.h"

using namespace chaintest;

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    bool bOk;
    std::size_t nDevices;
    std::size_t nOperations;
    const char* message;  // with PATH for the file's path
};

const ParseCase kParseCases[] = {
    {"lower-case keywords", "begin devices ;\n\"A\" \"1\" \"a.ddf\" 8 ;\nend devices;\n", true, 1, 0, ""},
    {"only empty statements and comments", "; # nothing here\n;;\n# more\n", true, 0, 0, ""},
    {"sections repeat in any order",
     "BEGIN OPERATIONS; \"Erase Device\" 0; END OPERATIONS;\nBEGIN DEVICES; \"A\" \"\" \"\" 1; END DEVICES;\n"
     "BEGIN DEVICES; \"B\" \"\" \"\" 2; END DEVICES;",
     true, 2, 1, ""},
    {"single-quoted device name", "BEGIN DEVICES;\n'A' \"1\" \"a.ddf\" 8;\nEND DEVICES;", false, 0, 0,
     "Internal Error: Syntax error: PATH(2):"},
    {"devices closed by END OPERATIONS", "BEGIN DEVICES;\n\"A\" \"1\" \"a.ddf\" 8;\nEND OPERATIONS;\n", false, 0, 0,
     "Internal Error: Syntax error: PATH(3):"},
    {"statement starting with a number", "BEGIN DEVICES; END DEVICES;\n\n42 ;\n", false, 0, 0,
     "Internal Error : Syntax error: PATH(3):"},
    {"statement starting with a string", "\"A\";", false, 0, 0, "Internal Error : Syntax error: PATH(1):"},
    {"unknown section", "BEGIN PINS;", false, 0, 0, "Internal Error: Syntax error: PATH(1):"},
    {"file ends inside a section", "BEGIN OPERATIONS;\n\"Erase Device\" 0;\n", false, 0, 0,
     "Internal Error: Syntax error: PATH(3):"},
    {"missing terminator", "BEGIN OPERATIONS;\n\"Erase Device\" 0\nEND OPERATIONS;", false, 0, 0,
     "Internal Error: Syntax error: PATH(3):"},
    {"length is not an integer", "BEGIN DEVICES;\n\"A\" \"1\" \"a.ddf\" \"8\";\nEND DEVICES;", false, 0, 0,
     "Internal Error: Syntax error: PATH(2):"},
};

class CatalogueParseTest : public ChainTest, public ::testing::WithParamInterface<ParseCase> {};

}  // namespace

TEST_P(CatalogueParseTest, GrammarAndMessages) {
    const ParseCase& c = GetParam();
    fs::path path = root / "cat.lst";
    WriteAll(path, c.text);
    CDeviceArray devices;
    COperationArray operations;
    // Entries already present stay in front (each file appends), except on error.
    devices.push_back(std::make_unique<CDeviceEntry>());
    CatalogueParse result = ParseCatalogueFile(path.string(), devices, operations);
    if (c.bOk) {
        EXPECT_EQ(result.status, CatalogueParse::Status::ok) << result.strMessage;
        EXPECT_EQ(devices.size(), c.nDevices + 1);
        EXPECT_EQ(operations.size(), c.nOperations);
    } else {
        EXPECT_EQ(result.status, CatalogueParse::Status::syntaxError);
        std::string expected = c.message;
        expected.replace(expected.find("PATH"), 4, path.string());
        EXPECT_EQ(result.strMessage, expected);
        EXPECT_TRUE(devices.empty());
        EXPECT_TRUE(operations.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogueParseTest, ::testing::ValuesIn(kParseCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST_F(ChainTest, LoadCataloguesFillsTheSixArraysAndLookupsTakeTheFirstMatch) {
    doc->LoadCatalogues();
    EXPECT_TRUE(fatalExits.empty());
    EXPECT_EQ(doc->GetMakerDevices().size(), 3u);
    EXPECT_EQ(doc->GetVexarDevices().size(), 2u);
    EXPECT_EQ(doc->GetOtherDevices().size(), 1u);
    EXPECT_EQ(doc->GetMakerOperations().size(), 6u);
    EXPECT_EQ(doc->GetOtherOperations().size(), 1u);

    EXPECT_TRUE(doc->IsMakerDevice("nrn1010vp44"));
    EXPECT_TRUE(doc->IsVexarDevice("VXR1100K"));
    EXPECT_FALSE(doc->IsMakerDevice("VXR1100K"));
    EXPECT_TRUE(doc->IsKnownDevice("other8"));
    EXPECT_FALSE(doc->IsKnownDevice("NRN9999"));
    // The duplicate NRN1010VP44 line is never reached.
    EXPECT_EQ(doc->FindDdfFile("NRN1010VP44"), "nrn1010.ddf");
    EXPECT_EQ(doc->FindInstructionLength("NRN1010VP44"), 10);
    EXPECT_EQ(doc->FindDeviceId("NRN1010VP44"), "00000001000000010000000011011101");
    EXPECT_EQ(doc->FindDeviceId("VXR1400K"), "10000100");
    EXPECT_EQ(doc->FindDeviceId("OTHER8"), "NULL");
    EXPECT_EQ(doc->FindDdfFile("VXR1100K"), "NULL");
    EXPECT_EQ(doc->FindDdfFile(""), "");
    EXPECT_EQ(doc->FindInstructionLength(""), -1);
    EXPECT_EQ(doc->FindInstructionLength("NRN9999"), -1);
    EXPECT_EQ(doc->FindInstructionLength("OTHER8"), 8);
    EXPECT_TRUE(COrvantoDoc::IsOperationSupported("program & VERIFY", doc->GetMakerOperations()));
    EXPECT_FALSE(COrvantoDoc::IsOperationSupported("Test Silicon ID", doc->GetMakerOperations()));
    EXPECT_EQ(COrvantoDoc::IsFileRequired("Read Device", doc->GetMakerOperations()), 1);
    EXPECT_EQ(COrvantoDoc::IsFileRequired("Test Silicon ID", doc->GetMakerOperations()), 0);
}

TEST_F(ChainTest, MissingMakerCatalogueShowsTheBoxAndEndsTheProgram) {
    fs::remove(install / "tvdev.lst");
    doc->LoadCatalogues();
    ASSERT_EQ(prompts.shownMessages.size(), 1u);
    const auto& box = prompts.shownMessages[0];
    EXPECT_EQ(box.caption, "Device List ");
    EXPECT_EQ(box.icon, orv::MessageIcon::error);
    EXPECT_EQ(box.text, "Application closing !  No such file or directory:  " + (install / "tvdev.lst").string() +
                            "\nMake sure that the environment variable TVNZEL_DIR is set to the \n"
                            "ZEL software installation directory.");
    EXPECT_EQ(fatalExits, std::vector<int>{-1});
}

TEST_F(ChainTest, SyntaxErrorInTheVexarCatalogueIsFatalInTheNonMakerOneNot) {
    WriteAll(install / "nontvdev.lst", "begin devices ;\n\"X\" 1;\n");
    doc->LoadCatalogues();
    EXPECT_TRUE(fatalExits.empty());
    EXPECT_TRUE(doc->GetOtherDevices().empty());
    ASSERT_EQ(prompts.shownMessages.size(), 1u);
    EXPECT_EQ(prompts.shownMessages[0].text,
              "Internal Error: Syntax error: " + (install / "nontvdev.lst").string() + "(2):");

    WriteAll(install / "flashdev.lst", "begin devices ;\nend operations ;\n");
    doc->LoadCatalogues();
    EXPECT_EQ(fatalExits, std::vector<int>{-1});
}

TEST_F(ChainTest, MissingNonMakerCatalogueIsSilentAndAteModeSkipsTheVexarOne) {
    fs::remove(install / "nontvdev.lst");
    fs::remove(install / "flashdev.lst");
    WriteAll(work / "ate.zel", ChainFileBytes(1, {{"NRN1010VP44", "Erase Device", ""}}, {0, 1, 3}));
    ASSERT_TRUE(doc->OnFileOpen((work / "ate.zel").string()));
    EXPECT_EQ(doc->GetAteMode(), 1);
    EXPECT_TRUE(fatalExits.empty()) << "flashdev.lst is not read in ATE mode";
    EXPECT_TRUE(prompts.shownMessages.empty());
    EXPECT_TRUE(doc->GetOtherDevices().empty());
    EXPECT_TRUE(doc->GetVexarDevices().empty());
    EXPECT_FALSE(doc->GetMakerDevices().empty());
}

TEST(CatalogueDeath, MissingMakerCatalogueExitsWithStatus255) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("TVNZEL_DIR", "/nonexistent-orvanto-install", 1);
            orv::CRecordingFrame frame;
            orv::CScriptedPrompts prompts;
            COrvantoDoc doc(frame, prompts);
            doc.LoadCatalogues();
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(ChainTest, WrittenNonMakerCatalogueIsByteExactAndReadsBack) {
    std::string error;
    ASSERT_TRUE(WriteOtherCatalogue(install.string(), {{"XC9536", "8"}, {"Other Maker", "512"}}, error)) << error;
    EXPECT_EQ(ReadAll(install / "nontvdev.lst"),
              "begin devices ;\n"
              "#device         ID ddf-file     instruction length\n"
              "\"XC9536\"    \"NULL\"     \"NULL\"     8;\n"
              "\"Other Maker\"    \"NULL\"     \"NULL\"     512;\n"
              "end devices ;\n"
              "begin operations ;\n"
              "# name                  file required or not\n"
              "\"Bypass Device\"\t0; \n"
              "end operations ;\n");
    doc->LoadCatalogues();
    ASSERT_EQ(doc->GetOtherDevices().size(), 2u);
    const CDeviceEntry& entry = *doc->GetOtherDevices()[1];
    EXPECT_EQ(entry.m_strName, "Other Maker");
    EXPECT_EQ(entry.m_strId, "NULL");
    EXPECT_EQ(entry.m_strDdfFile, "NULL");
    EXPECT_EQ(entry.m_nInstructionLength, 512);
    ASSERT_EQ(doc->GetOtherOperations().size(), 1u);
    EXPECT_EQ(doc->GetOtherOperations()[0]->m_strName, "Bypass Device");
    EXPECT_EQ(doc->GetOtherOperations()[0]->m_nFileRequired, 0);
}

TEST_F(ChainTest, NamesTheCatalogueCannotHoldAreRefusedAndNothingIsWritten) {
    std::string before = ReadAll(install / "nontvdev.lst");
    for (const char* bad : {"say \"hi\"", "two\nlines", "tab\tname", "cr\r"}) {
        std::string error;
        EXPECT_FALSE(WriteOtherCatalogue(install.string(), {{"GOOD", "8"}, {bad, "8"}}, error)) << bad;
        EXPECT_NE(error.find("cannot be stored"), std::string::npos) << error;
        EXPECT_EQ(ReadAll(install / "nontvdev.lst"), before);
    }
}

TEST(DeviceEditorModel, SetAndDeleteFollowTheDialogRules) {
    CDeviceEditorModel model(std::vector<orv::DeviceEditorItem>{{"zeta", "4"}, {"Alpha", "8"}});
    EXPECT_EQ(model.GetItems().front().strName, "Alpha") << "kept sorted";
    using R = CDeviceEditorModel::SetResult;
    EXPECT_EQ(model.Set("  ALPHA ", "16"), R::changed) << "case and blanks do not make a new item";
    EXPECT_EQ(model.GetItems()[0], (orv::DeviceEditorItem{"Alpha", "16"}));
    EXPECT_EQ(model.Set(" beta ", "512"), R::added);
    EXPECT_EQ(model.GetItems()[1], (orv::DeviceEditorItem{"beta", "512"}));
    EXPECT_EQ(model.Set("", "4"), R::incomplete);
    EXPECT_EQ(model.Set("x", " "), R::incomplete);
    EXPECT_EQ(model.Set("x", "0"), R::badLength);
    EXPECT_EQ(model.Set("x", "513"), R::badLength);
    EXPECT_EQ(model.Set("x", "8a"), R::badLength);
    EXPECT_EQ(model.Set(std::string(256, 'n'), "8"), R::nameTooLong);
    EXPECT_EQ(model.Set("a\"b", "8"), R::badName);
    EXPECT_FALSE(model.GetLastMessage().empty());
    EXPECT_EQ(model.GetItems().size(), 3u);
    EXPECT_TRUE(model.Delete(0));
    EXPECT_FALSE(model.Delete(5));
    EXPECT_EQ(model.GetItems().front().strName, "beta");
}

TEST_F(ChainTest, EditNonMakerListWritesAndReloadsTheCatalogue) {
    doc->LoadCatalogues();
    prompts.deviceListAnswers.push_back(std::vector<orv::DeviceEditorItem>{{"NEWDEV", "5"}});
    doc->OnEditOtherDeviceList();
    EXPECT_EQ(prompts.lastDeviceList, (std::vector<orv::DeviceEditorItem>{{"OTHER8", "8"}}));
    ASSERT_EQ(doc->GetOtherDevices().size(), 1u);
    EXPECT_EQ(doc->GetOtherDevices()[0]->m_strName, "NEWDEV");
    EXPECT_EQ(doc->GetOtherDevices()[0]->m_nInstructionLength, 5);

    // Cancel changes nothing.
    doc->OnEditOtherDeviceList();
    EXPECT_EQ(doc->GetOtherDevices()[0]->m_strName, "NEWDEV");
}

TEST_F(ChainTest, GridChoiceListsFollowTheCatalogues) {
    doc->LoadCatalogues();
    EXPECT_EQ(doc->BuildDeviceChoices(), "NRN1010VP44\nNRN1070VP400\nNRN1010VP44\nVXR1100K\nVXR1400K\nOTHER8");
    EXPECT_EQ(COrvantoDoc::JoinOperations(doc->GetOtherOperations()), "Bypass Device");
    EXPECT_EQ(doc->FindOperationList(""), nullptr);
    EXPECT_EQ(doc->FindOperationList("NRN1070"), &doc->GetMakerOperations()) << "a part of a name matches";
    EXPECT_EQ(doc->FindOperationList("VXR"), &doc->GetVexarOperations());
    EXPECT_EQ(doc->FindOperationList("OTHER8"), &doc->GetOtherOperations());
    EXPECT_EQ(doc->FindOperationList("nrn1070"), nullptr) << "the match is case-sensitive";
    doc->OnAteJamFileGeneration();
    EXPECT_EQ(doc->BuildDeviceChoices(), "NRN1010VP44\nNRN1070VP400\nNRN1010VP44\nOTHER8");
}
