// SPDX-License-Identifier: Apache-2.0
// The composer's helpers: hex text, the name table, bypass padding, the
// address scan and the instruction scan, and the worked examples.
#include "composer_fixture.h"

using namespace composer_test;

namespace {

TEST(BinToHex, ConvertsMostSignificantFirstWithLeadingZero) {
    ChainRows rows;
    CJamWriter composer(rows, "x", Options(0, 0));
    const struct {
        const char* bits;
        const char* hex;
    } cases[] = {
        {"", ""},
        {"0", "00"},
        {"1", "01"},
        {"0000", "00"},
        {"1111", "0F"},
        {"00000001", "01"},
        {"100000", "020"},
        {"1010", "0A"},
        {"11111111110000000011", "0FFC03"},
        {"0001001000110100", "01234"},
    };
    for (const auto& c : cases) EXPECT_EQ(composer.BinToHex(c.bits), c.hex) << c.bits;

    // Long strings, read eight characters at a time, against the rule digit by digit: four
    // bits from the right, the leftmost digit takes the rest, a character other than '1' is 0.
    unsigned seed = 7;
    for (std::size_t n = 1; n < 80; ++n) {
        std::string bits;
        for (std::size_t k = 0; k < n; ++k) {
            seed = seed * 1103515245u + 12345u;
            bits += "0110x1"[(seed >> 16) % 6];
        }
        std::string expected;
        for (std::size_t end = n; end > 0; end = end >= 4 ? end - 4 : 0) {
            int digit = 0;
            for (std::size_t k = end >= 4 ? end - 4 : 0; k < end; ++k) digit = digit * 2 + (bits[k] == '1');
            expected.insert(expected.begin(), "0123456789ABCDEF"[digit]);
        }
        if (expected[0] != '0' || expected.size() == 1) expected.insert(expected.begin(), '0');
        EXPECT_EQ(composer.BinToHex(bits), expected) << bits;
    }
}

// Opens device file i of the chain, runs body, closes the file and returns its text.
template <typename Body>
std::string WriteWith(const ChainRows& rows, int i, Body body) {
    CJamWriter composer(rows, "t", Options(0, 0));
    composer.OpenDeviceFile(i);
    body(composer);
    const std::string name = composer.GetFileName();
    composer.CloseDeviceFile();
    return ReadText(name);
}

class ComposerHelpers : public ComposerDirTest {};

TEST_F(ComposerHelpers, NameTableKeepsFirstShortNameAndRestartsPerFile) {
    const ChainRows rows = MakeRows({Tiny("Erase Device", ""), Tiny("Erase Device", "")});
    CJamWriter composer(rows, "t", Options(0, 0));
    composer.OpenDeviceFile(0);
    composer.DeclareVariable("X", VarType::integer);
    composer.DeclareVariable("X", VarType::boolean, "4", VarInit{"BIN", "0101"});  // already declared: nothing
    composer.DeclareVariable("B", VarType::boolean, "14", VarInit{"BIN", "00100000000000"});
    composer.DeclareVariable("C", VarType::boolean, std::nullopt, VarInit{std::nullopt, "0"});
    composer.DeclareVariable("E", VarType::boolean, "0", VarInit{"BIN", ""});  // an empty value is still written
    composer.CountTemplateUse("T");
    composer.MakeLabel("L", "T");
    composer.CountTemplateUse("T");
    composer.MakeLabel("M", "T");
    composer.MakeLabel("L", "T");
    composer.MakeRoutineName("R");
    composer.MakeRoutineName("R");
    EXPECT_EQ(composer.Var("X"), "IN1");
    EXPECT_EQ(composer.Label("L"), "LAB1_1");
    EXPECT_EQ(composer.Label("M"), "LAB2_2");
    EXPECT_EQ(composer.Routine("R"), "SUB1");
    EXPECT_EQ(composer.Var("nothing"), "");
    const std::string first = composer.GetFileName();
    composer.CloseDeviceFile();
    EXPECT_EQ(ReadText(first),
              "INTEGER IN1;\nBOOLEAN A1[14] = BIN 00100000000000;\nBOOLEAN A2 = 0;\nBOOLEAN A3[0] = BIN ;\n");

    composer.OpenDeviceFile(1);
    EXPECT_EQ(composer.Var("X"), "");
    composer.DeclareVariable("Y", VarType::integer);
    composer.CountTemplateUse("T");
    composer.MakeLabel("L", "T");
    composer.MakeRoutineName("R");
    EXPECT_EQ(composer.Var("Y"), "IN1");
    EXPECT_EQ(composer.Label("L"), "LAB1_1");
    EXPECT_EQ(composer.Routine("R"), "SUB1");
    composer.CloseDeviceFile();
    EXPECT_EQ(composer.GetFileList(), (std::vector<std::string>{"\"t_Dev1.jam\"", "\"t_Dev2.jam\""}));
}

// Far more names than a file of the shipped devices declares: the table grows past its first
// room, a short name handed out early stays valid, names differing only in their last bytes or
// length stay apart, and the next file starts empty again.
TEST_F(ComposerHelpers, NameTableGrowsAndKeepsShortNamesInPlace) {
    const ChainRows rows = MakeRows({Tiny("Erase Device", ""), Tiny("Erase Device", "")});
    CJamWriter composer(rows, "t", Options(0, 0));
    auto name = [](int k) { return "NAME_WITH_A_LONG_COMMON_PREFIX_" + std::to_string(k); };
    composer.OpenDeviceFile(0);
    composer.DeclareVariable("V", VarType::integer);
    const std::string& early = composer.Var("V");
    for (int k = 0; k < 1000; ++k) {
        composer.DeclareVariable(name(k), k % 2 ? VarType::integer : VarType::boolean);
        composer.MakeLabel(name(k), "T");
    }
    // Equal first and last eight bytes, different middles.
    for (char middle : {'a', 'b', 'c'})
        composer.DeclareVariable(std::string("FIRST_8_") + middle + "_LAST_8_", VarType::integer);
    composer.DeclareVariable("V", VarType::boolean);
    EXPECT_EQ(early, "IN1");
    EXPECT_EQ(composer.Var("FIRST_8_a_LAST_8_"), "IN502");
    EXPECT_EQ(composer.Var("FIRST_8_c_LAST_8_"), "IN504");
    EXPECT_EQ(composer.Var("FIRST_8_d_LAST_8_"), "");
    EXPECT_EQ(composer.Var(name(0)), "A1");
    EXPECT_EQ(composer.Var(name(999)), "IN501");
    EXPECT_EQ(composer.Var(name(998)), "A500");
    EXPECT_EQ(composer.Label(name(777)), "LAB778_");
    EXPECT_EQ(composer.Var("NAME_WITH_A_LONG_COMMON_PREFIX_"), "");
    EXPECT_EQ(composer.Var("NAME_WITH_A_LONG_COMMON_PREFIX_1000"), "");
    composer.CloseDeviceFile();

    composer.OpenDeviceFile(1);
    EXPECT_EQ(composer.Var(name(5)), "");
    EXPECT_EQ(composer.Label(name(5)), "");
    composer.DeclareVariable(name(5), VarType::integer);
    EXPECT_EQ(composer.Var(name(5)), "IN1");
    composer.CloseDeviceFile();
}

TEST_F(ComposerHelpers, GlobalsOfOneDeviceAreIn1To7AndA1To17) {
    const ChainRows rows = MakeRows({Tiny("Erase Device", "")});
    CJamWriter composer(rows, "t", Options(0, 0));
    composer.OpenDeviceFile(0);
    composer.DeclareGlobals();
    ASSERT_FALSE(composer.IsStopped());
    EXPECT_EQ(composer.Var("STATUS_FLAG"), "IN1");
    EXPECT_EQ(composer.Var("FAILEDDATA"), "IN7");
    EXPECT_EQ(composer.Var("VFYPASS"), "A1");
    EXPECT_EQ(composer.Var("FALSE"), "A17");
    EXPECT_EQ(composer.Var("PREDATA"), "");
    EXPECT_EQ(composer.Var("POSTDATA"), "");
    const std::string name = composer.GetFileName();
    composer.CloseDeviceFile();
    const std::string text = ReadText(name);
    EXPECT_NE(text.find("BOOLEAN A3[6] = BIN 000011;\n"), std::string::npos) << text;  // PCMASK: addresses 4 and 5
    EXPECT_NE(text.find("BOOLEAN A5[8] = HEX FF;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("BOOLEAN A12[8] = BIN 00001011;\n"), std::string::npos) << text;  // ID reversed
    EXPECT_NE(text.find("BOOLEAN A13[15];\n"), std::string::npos) << text;
}

// The bypass padding of WritePaddedCopy and WriteDataSlice for 0, 1 and 2
// devices before and after the composed one.
TEST_F(ComposerHelpers, PaddingCopiesBypassBitsAroundTheDevice) {
    const struct {
        int before;
        int after;
        const char* paddedCopy;  // A100 stands for the source array
        const char* slice0;
        const char* slice1;
    } cases[] = {
        {0, 0, "LET A4[0..3] = A100[0..3];\n", "LET A4[0..7] = DATA_IN[IN3 * 8..IN3 * 8 + 7];\n",
         "LET A4[0..7] = DATA_IN[(IN3 + 1) * 8..((IN3 + 1) * 8 + 7)];\n"},
        {1, 1, "LET A4[0] = 0;\nLET A4[1..4] = A100[0..3];\nLET A4[5] = 0;\n",
         "LET A4[0] = 0;\nLET A4[1..8] = DATA_IN[IN3 * 8..IN3 * 8 + 7];\nLET A4[9] = 0;\n", nullptr},
        {2, 2, "LET A4[0..1] = A8[0..1];\nLET A4[2..5] = A100[0..3];\nLET A4[6..7] = A7[0..1];\n",
         "LET A4[0..1] = A8[0..1];\nLET A4[2..9] = DATA_IN[IN3 * 8..IN3 * 8 + 7];\nLET A4[10..11] = A7[0..1];\n",
         nullptr},
        {2, 0, "LET A4[0..3] = A100[0..3];\nLET A4[4..5] = A7[0..1];\n", nullptr, nullptr},
        {0, 1, "LET A4[0] = 0;\nLET A4[1..4] = A100[0..3];\n", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<TestRow> testRows;
        for (int k = 0; k < c.before; ++k) testRows.push_back(Other(3));
        testRows.push_back(Tiny("Erase Device", ""));
        for (int k = 0; k < c.after; ++k) testRows.push_back(Other(5));
        const ChainRows rows = MakeRows(testRows);
        auto run = [&](auto write) {
            return WriteWith(rows, c.before, [&](CJamWriter& composer) {
                composer.DeclareGlobals();
                ASSERT_FALSE(composer.IsStopped());
                composer.DeclareVariable("HIGHMARGINBITS", VarType::boolean, "4");
                write(composer);
            });
        };
        // What the helper wrote after the declarations.
        auto tail = [](const std::string& text) {
            const std::string marker = "[4];\n";
            return text.substr(text.find(marker) + marker.size());
        };
        SCOPED_TRACE(std::to_string(c.before) + " before, " + std::to_string(c.after) + " after");
        std::string expected = c.paddedCopy;
        const std::string source = "A" + std::to_string(18 + (c.before > 0) + (c.after > 0));
        expected.replace(expected.find("A100"), 4, source);
        EXPECT_EQ(tail(run([](CJamWriter& m) { m.WritePaddedCopy("HIGHMARGINBITS", 4, "PROGRAMDATA"); })), expected);
        if (c.slice0) {
            EXPECT_EQ(tail(run([](CJamWriter& m) { m.WriteDataSlice(0, "PROGRAMDATA"); })), c.slice0);
        }
        if (c.slice1) {
            EXPECT_EQ(tail(run([](CJamWriter& m) { m.WriteDataSlice(1, "PROGRAMDATA"); })), c.slice1);
        }
    }
}

TEST_F(ComposerHelpers, AddressScanIsOneHotReversedWithBypassBits) {
    // ADDRLENGTH 6, PALADDRLOCS 1: address a also sets a - 3 (its crossed twin).
    const struct {
        int before;
        int after;
        int address;
        const char* line;
    } cases[] = {
        {0, 0, 5, "DRSCAN 6, 024;\n"},  // 100100
        {0, 0, 2, "DRSCAN 6, 04;\n"},   // 000100
        {1, 1, 5, "DRSCAN 8, 048;\n"},  // 0 100100 0
        {2, 0, 4, "DRSCAN 8, 012;\n"},  // 00 010010
    };
    for (const auto& c : cases) {
        std::vector<TestRow> testRows(static_cast<std::size_t>(c.before), Other(4));
        testRows.push_back(Tiny("Erase Device", ""));
        for (int k = 0; k < c.after; ++k) testRows.push_back(Other(4));
        const ChainRows rows = MakeRows(testRows);
        EXPECT_EQ(WriteWith(rows, c.before, [&](CJamWriter& m) { m.WriteAddressScan(c.address); }), c.line)
            << c.before << " " << c.address;
    }
}

TEST_F(ComposerHelpers, InstructionScanPadsOtherDevicesWithOnes) {
    // A 10-bit instruction 0000000011 with one 10-bit device before and none after.
    ChainRows rows = MakeRows({Other(10), {"IR10", "Erase Device", 10, "ir10.ddf", ""}});
    EXPECT_EQ(WriteWith(rows, 1, [](CJamWriter& m) { m.Writeinstruction("X"); }), "IRSCAN 20, 0FFC03;\n");
    // Alone, the scan is as long as the instruction register; a missing instruction leaves only the padding.
    rows = MakeRows({Tiny("Erase Device", ""), Other(3)});
    EXPECT_EQ(WriteWith(rows, 0, [](CJamWriter& m) { m.Writeinstruction("BULKERASE"); }), "IRSCAN 7, 04F;\n");
    EXPECT_EQ(WriteWith(rows, 0, [](CJamWriter& m) { m.Writeinstruction("NOSUCH"); }), "IRSCAN 7, 07;\n");
}

TEST_F(ComposerHelpers, SiliconIdCompareCoversTheIdBitsOnly) {
    // A 32-bit ID with one device before: a 33-bit scan whose mask is one 0 and 32 ones.
    TestRow tiny = Tiny("Read Silicon ID", "");
    tiny.id = "00000001000001110000000101101011";
    const ChainRows rows = MakeRows({Other(4), tiny});
    EXPECT_EQ(WriteWith(rows, 1, [](CJamWriter& m) { m.CompareNorrinIDCode(); }),
              "'" + std::string(70, '*') +
                  "\nBOOLEAN A1;\nINTEGER IN1;\nIRSCAN 8, 0F1;\n"
                  "DRSCAN 33, 000000000 , COMPARE 00107016B, 0FFFFFFFF, A1;\n"
                  "IF A1 THEN GOTO LAB1_1;\nLET IN1 = 2;\nPRINT \"    Error 1133: Failed Silicon ID check.\";\n"
                  "GOTO SUB1;\nLAB1_1:\nPRINT \"    Passed Silicon ID check.\";\n");
}

TEST_F(ComposerHelpers, TrimDevicesAreNamedByTheirFirstSevenCharacters) {
    const struct {
        const char* name;
        int trim;
    } cases[] = {{"NRN1050VP256", 1}, {"NRN1040", 1},      {"NRN1050", 1}, {"NRN105", 0},
                 {"nrn1050VP256", 0}, {"NRN1030VP160", 0}, {"", 0}};
    for (const auto& c : cases) {
        const ChainRows rows = MakeRows({{c.name, "Erase Device", 4, "tiny.ddf", ""}});
        CJamWriter composer(rows, "t", Options(0, 0));
        composer.OpenDeviceFile(0);
        EXPECT_EQ(composer.IsTrimDevice(), c.trim != 0) << c.name;
        composer.CloseDeviceFile();
    }
}

}  // namespace

namespace {

// Rows of the same inputs share one device, and a JEDEC file is read once: here it is gone
// before the second device that uses it is loaded. A failed load is shared with its error.
TEST_F(ComposerHelpers, DeviceCacheReadsEachInputOnce) {
    std::filesystem::copy_file(kDataDir + "/tiny.jed", "copy.jed");
    std::ofstream("warn.jed") << ReadText(kDataDir + "/tiny.jed").insert(3, "X unknown record*\n");
    CDeviceCache cache;
    bool loaded = false;
    const auto first = cache.Load("NRN1010TINY", "copy.jed", "tiny.ddf", loaded);
    ASSERT_TRUE(loaded) << first->GetError();
    std::filesystem::remove("copy.jed");
    EXPECT_EQ(cache.Load("NRN1010TINY", "copy.jed", "tiny.ddf", loaded), first);
    const auto trim = cache.Load("NRN1050TINY", "copy.jed", "tiny.ddf", loaded);
    EXPECT_FALSE(loaded);  // the name check runs per device name, on the file read before
    EXPECT_NE(trim->GetError().find("Error 1046"), std::string::npos) << trim->GetError();

    const auto missing = cache.Load("NRN1010TINY", "missing.jed", "tiny.ddf", loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(missing->GetError(), "No such file or directory");
    EXPECT_EQ(cache.Load("NRN1010TINY", "missing.jed", "tiny.ddf", loaded), missing);
    EXPECT_FALSE(loaded);

    cache.Load("NRN1010TINY", "warn.jed", "tiny.ddf", loaded);
    cache.Load("NRN1010TINY", "warn.jed", "tiny.ddf", loaded);
    EXPECT_EQ(cache.GetWarnings(), std::vector<std::string>{"Warning: unknown record type 'X' in jedec."});

    // Rows through the cache: one object for both.
    ChainRows rows = MakeRows({Other(4), Other(4)});
    for (auto& row : rows) {
        row->SetDeviceName("NRN1010TINY");
        row->SetDdfFile("tiny.ddf");
        row->SetJedecFile("warn.jed");
        EXPECT_TRUE(row->CreateDevice(&cache));
    }
    EXPECT_EQ(rows[0]->GetDevice(), rows[1]->GetDevice());
    EXPECT_TRUE(rows[0]->CreateDevice(&cache, CChainDevice::JedecUse::none));
    EXPECT_NE(rows[0]->GetDevice(), rows[1]->GetDevice());
}

}  // namespace
