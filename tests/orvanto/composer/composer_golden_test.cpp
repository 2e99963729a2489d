// SPDX-License-Identifier: Apache-2.0
// Whole compose runs compared with reviewed golden files, one folder per
// chain under tests/data/composer/golden. Set ORV_WRITE_GOLDENS=1 only to
// write a new case's files for review; never to make a failing case pass.
#include <algorithm>
#include <cstdlib>

#include "composer_fixture.h"
#include "orvanto/support/support.h"

using namespace composer_test;

namespace {

struct GoldenCase {
    const char* name;
    std::vector<TestRow> rows;
    int compress;
    std::vector<std::string> files;  // expected file list, in order
    int ate = 0;
    bool shipped = false;  // device descriptions from install/ instead of the test data
};

// A row of the small ATE-capable test device (6 addresses of 48 bits, programs rows 3 and 2).
TestRow Ate(std::string operation, std::string jedec = "ate.jed") {
    return {"NRN1010ATE", std::move(operation), 4, "ate.ddf", std::move(jedec)};
}

// The largest shipped device, with its example fuse file and a 32-bit ID.
TestRow Nrn1070(std::string operation) {
    return {"NRN1070VP400",
            std::move(operation),
            10,
            "nrn1070.ddf",
            "../../../examples/nrn1070vp400.jed",
            "00000001000001110000000101101011"};
}

std::vector<GoldenCase> Cases() {
    return {
        {"single", {Tiny("Program & Verify")}, 0, {"board_Vrfy.jam", "board_Dev1.jam"}},
        {"middle", {Other(8), Tiny("Read Silicon ID", ""), Other(5)}, 0, {"board_Vrfy.jam", "board_Dev2.jam"}},
        {"recipes",
         {Tiny("Erase Device", ""), Tiny("program & verify"), Tiny("Initiate Power-on-Reset", ""), Other(6),
          Tiny("Verify Pattern"), Tiny("Read Silicon ID", ""), Tiny("Program Security Bit", ""), Tiny("Read Device")},
         0,
         {"board_Vrfy.jam", "board_Dev1.jam", "board_Dev2.jam", "board_Dev3.jam", "board_Dev5.jam", "board_Dev6.jam",
          "board_Dev7.jam", "board_Dev8.jam"}},
        {"trim",
         {{"NRN1050TINY", "Program & Verify", 4, "tiny.ddf", "trim.jed"}, Other(4)},
         0,
         {"board_Vrfy.jam", "board_Dev1.jam"}},
        {"compressed",
         {{"NRN1010WIDE", "Program & Verify", 4, "wide.ddf", ""}},
         1,
         {"board_Vrfy.jam", "board_Dev1.jam"}},
        // ATE mode.
        {"ate_single", {Ate("Program & Verify")}, 0, {"board_Vrfy.jam", "board_Dev1.jam"}, 1},
        {"ate_middle", {Other(8), Ate("Program & Verify"), Other(5)}, 0, {"board_Vrfy.jam", "board_Dev2.jam"}, 1},
        {"ate_recipes",
         {Ate("Erase Device", ""), Ate("program & verify"), Ate("Initiate Power-on-Reset", ""), Other(6),
          Ate("Verify Pattern"), Ate("Read Silicon ID", ""), Ate("Program Security Bit", ""), Ate("Read Device")},
         0,
         {"board_Vrfy.jam", "board_Dev1.jam", "board_Dev2.jam", "board_Dev3.jam", "board_Dev5.jam", "board_Dev6.jam",
          "board_Dev7.jam", "board_Dev8.jam"},
         1},
        {"ate_after", {Ate("Verify Pattern"), Other(4)}, 0, {"board_Vrfy.jam", "board_Dev1.jam"}, 1},
        {"ate_short",
         {{"NRN1010SHORT", "Program & Verify", 4, "ate_short.ddf", "ate_short.jed"}},
         0,
         {"board_Vrfy.jam", "board_Dev1.jam"},
         1},
        {"ate_nrn1070_single", {Nrn1070("Program & Verify")}, 0, {"board_Vrfy.jam", "board_Dev1.jam"}, 1, true},
        {"ate_nrn1070_middle",
         {Other(8), Nrn1070("Program & Verify"), Other(5)},
         0,
         {"board_Vrfy.jam", "board_Dev2.jam"},
         1,
         true},
    };
}

class ComposerGolden : public ComposerDirTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ComposerGolden, MatchesReviewedFiles) {
    const GoldenCase golden = Cases()[GetParam()];
    if (golden.shipped) ::setenv("TVNZEL_DIR", (std::string(ORV_SOURCE_DIR) + "/install").c_str(), 1);
    const ChainRows rows = MakeRows(golden.rows);
    const std::string diag = Compose(rows, golden.compress, golden.ate);
    EXPECT_EQ(diag, "");

    std::vector<std::string> quoted;
    std::string reports;
    for (const std::string& file : golden.files) {
        quoted.push_back("\"" + file + "\"");
        reports += "Successfully composed file: \"" + file + "\"\n";
    }
    EXPECT_EQ(m_files, quoted);
    EXPECT_EQ(m_frame.GetOutput(), reports);
    // Only the listed programs remain: no scratch or partial file.
    EXPECT_EQ(DirectoryNames(m_dir), std::set<std::string>(golden.files.begin(), golden.files.end()));

    const std::filesystem::path dir = kDataDir + "/golden/" + golden.name;
    const bool write = std::getenv("ORV_WRITE_GOLDENS") != nullptr;
    for (const std::string& file : golden.files) {
        const std::string text = ReadText(file);
        if (write) {
            std::filesystem::create_directories(dir);
            std::ofstream(dir / file, std::ios::binary) << text;
            continue;
        }
        const std::vector<std::string> got = SplitLines(text);
        const std::vector<std::string> want = SplitLines(ReadText(dir / file));
        for (std::size_t k = 0; k < std::min(got.size(), want.size()); ++k) {
            if (got[k] != want[k]) {
                ADD_FAILURE() << file << ":" << k + 1 << "\n  got:  " << got[k] << "\n  want: " << want[k];
                break;
            }
        }
        EXPECT_EQ(got.size(), want.size()) << file;
        EXPECT_TRUE(text == ReadText(dir / file)) << file;
    }
}

// The ACA text of a compressed program holds exactly the bits of the BIN form.
class ComposerCompression : public ComposerDirTest {};

TEST_F(ComposerCompression, CompressedArrayDecodesToTheSameBits) {
    auto dataIn = [](const std::string& text, const std::string& format) {
        const std::string head = "BOOLEAN DATA_IN[2432] = " + format + " ";
        const std::size_t start = text.find(head);
        EXPECT_NE(start, std::string::npos) << format;
        const std::size_t end = text.find(';', start);
        return text.substr(start + head.size(), end - start - head.size());
    };
    std::vector<std::string> forms;
    for (int compress : {0, 1}) {
        const ChainRows rows = MakeRows({{"NRN1010WIDE", "Program & Verify", 4, "wide.ddf", ""}});
        ASSERT_EQ(Compose(rows, compress), "");
        forms.push_back(ReadText("board_Dev1.jam"));
    }
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> packed;
    std::string error;
    ASSERT_TRUE(DecodeArrayText(ArrayFormat::Bin, dataIn(forms[0], "BIN"), plain, error)) << error;
    ASSERT_TRUE(DecodeArrayText(ArrayFormat::Aca, dataIn(forms[1], "ACA"), packed, error)) << error;
    EXPECT_EQ(plain.size(), 2432u / 8);
    EXPECT_EQ(packed, plain);
}

INSTANTIATE_TEST_SUITE_P(Chains, ComposerGolden, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Cases()[info.param].name);
                         });

}  // namespace
