// SPDX-License-Identifier: Apache-2.0
// The device description language: statements, their messages in check order, loading.
#include "device_test_files.h"
#include "orvanto/device/device.h"

namespace {

class DdfTest : public DeviceFilesTest {
protected:
    void SetUp() override {
        DeviceFilesTest::SetUp();
        UseAsInstallDirectory();
    }
    // Loads ddf text (and a JEDEC file when fuses are given) into m_device.
    bool Load(const std::string& ddf, const std::vector<int>* fuses = nullptr, const std::string& device = "D") {
        Write("t.ddf", ddf);
        std::string jedec = fuses != nullptr ? Write("t.jed", MakeJedec(*fuses, device)) : "";
        return m_device.Initialize(device, jedec, "t.ddf");
    }
    // The message prefix of a ddf error at line.
    std::string At(int line) const { return PathOf("t.ddf") + ": line " + std::to_string(line) + ": "; }

    CDevice m_device;
};

TEST_F(DdfTest, ReadsVariablesRegistersInstructionsAndLabels) {
    ASSERT_TRUE(
        Load("# a comment\n;\nset instructionlength = 4; SET BLANKBIT = 1; SET DATALENGTH = 10;\n"
             "SET DATAXOVERPOINT = 3; SET PALADDRLOCS = 1; SET JEDLASTADDR = 7; SET ADDRLENGTH = 10;\n"
             "SET JEDFUSES = 123; SET BLANKBIT = 0;\n"
             "REGISTER TRIM = 15; register trim = 7; REGISTER DEVICEID = 32;\n"
             "INSTRUCTION BYPASS = \"1111\"; INSTRUCTION bulkerase = \"0001\"; INSTRUCTION BULKERASE = \"0010\";\n"
             "LABELBITS PROGRAMCOUNTER = [[5:0, 3]];\n"
             "LABELBITS SECURITYBIT = [[24, 8], [2:3, 9]]; LABELBITS SecurityBit = [[1, 1]];\n"))
        << m_device.GetError();
    EXPECT_EQ(m_device.GetInstructionLength(), 4);
    EXPECT_EQ(m_device.GetBlankBit(), 0);  // set twice, the last value counts
    EXPECT_EQ(m_device.GetDataLength(), 10);
    EXPECT_EQ(m_device.GetDataXoverPoint(), 3);
    EXPECT_EQ(m_device.GetPalAddrLocs(), 1);
    EXPECT_EQ(m_device.GetJedLastAddr(), 7);
    EXPECT_EQ(m_device.GetAddrLength(), 10);
    EXPECT_EQ(m_device.GetJedFuses(), 123);            // any value without a JEDEC file
    EXPECT_EQ(m_device.GetRegisterLength("Trim"), 7);  // the last register of the name
    EXPECT_EQ(m_device.GetRegisterLength("DEVICEID"), 32);
    EXPECT_EQ(m_device.GetRegisterLength("NONE"), 0);
    std::string bits;
    ASSERT_TRUE(m_device.GetInstruction("BULKERASE", bits));
    EXPECT_EQ(bits, "0010");
    EXPECT_FALSE(m_device.GetInstruction("bulkerase", bits));  // exact name lookup
    const CLabelBits* counter = m_device.FindLabel("programcounter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->GetBitCount(), 6);
    const CLabelBits* security = m_device.FindLabel("SECURITYBIT");
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security->GetBitCount(), 3);
    std::size_t pos = 0;
    const CBitRange* range = security->GetFirstRange(pos);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->m_nA, 8);  // the first label of the name, ranges in file order
    range = security->GetNextRange(pos);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->m_nD1, 2);
    EXPECT_EQ(range->m_nD2, 3);
    EXPECT_EQ(security->GetNextRange(pos), nullptr);
    EXPECT_FALSE(m_device.HasBitArray());
}

TEST_F(DdfTest, StatementLevelErrors) {
    EXPECT_TRUE(Load("# comments and empty statements only\n;;\n  ; # more\n")) << m_device.GetError();
    EXPECT_FALSE(Load(";\n\n5;"));
    EXPECT_EQ(m_device.GetError(), "Error 2021: " + At(3) + "unknown statement");
    EXPECT_FALSE(Load("\"SET\";"));
    EXPECT_EQ(m_device.GetError(), "Error 2021: " + At(1) + "unknown statement");
    EXPECT_FALSE(Load("SET ADDRLENGTH = 5;\nfoo = 1;"));
    EXPECT_EQ(m_device.GetError(), "Error 2022: " + At(2) + "FOO: unrecognized statement");
}

TEST_F(DdfTest, MissingDdfNamesThePathAndTheSystemError) {
    EXPECT_FALSE(m_device.Initialize("D", "", "none.ddf"));
    EXPECT_EQ(m_device.GetError(), PathOf("none.ddf") + ": No such file or directory");
}

struct BadDdf {
    const char* name;
    const char* text;
    const char* message;  // after "<path>: line 1: "
};

class DdfErrorTest : public DdfTest, public ::testing::WithParamInterface<BadDdf> {};

TEST_P(DdfErrorTest, FailsWithItsMessage) {
    EXPECT_FALSE(
        Load(std::string("SET DATALENGTH = 10; SET ADDRLENGTH = 10; SET INSTRUCTIONLENGTH = 4; ") + GetParam().text));
    EXPECT_EQ(m_device.GetError(), At(1) + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DdfErrorTest,
    ::testing::Values(
        BadDdf{"SetNoName", "SET ;", "variable name expected after 'set' statement."},
        BadDdf{"SetNoEquals", "SET X 5;", "expected '=' after the variable name 'X'."},
        BadDdf{"SetEqualsBeforeName", "SET FOO 5;", "expected '=' after the variable name 'FOO'."},
        BadDdf{"SetUnknown", "SET FOO = 5;", "unidentified keyword 'FOO'."},
        BadDdf{"SetNoInteger", "SET BLANKBIT = one;", "integer value expected for variable 'BLANKBIT'."},
        BadDdf{"SetNoSemicolon", "SET BLANKBIT = 1 SET", "expected ';' after the end of the statement."},
        BadDdf{"RegNoName", "REGISTER = 5;", "variable name expected after 'register' statement."},
        BadDdf{"RegNoEquals", "REGISTER R \"x\";", "'=' expected after the register name 'R'."},
        BadDdf{"RegNoInteger", "REGISTER R = ;", "integer value expected after '='."},
        BadDdf{"RegNoSemicolon", "REGISTER R = 5 6", "expected ';' after the end of the statement."},
        BadDdf{"InsNoName", "INSTRUCTION ;", "a variable name expected after 'instruction' keyword."},
        BadDdf{"InsNoEquals", "INSTRUCTION A ;", "'=' expected after the instruction name 'A'."},
        BadDdf{"InsNoString", "INSTRUCTION A = 0101;", "string value expected after '='."},
        BadDdf{"InsShort", "INSTRUCTION A = \"101\";", "instruction length should be equal to 4."},
        BadDdf{"InsNoSemicolon", "INSTRUCTION A = \"0101\"",
               "syntax error, the statement should be terminated by ';'."},
        BadDdf{"MapNoInteger", "MAPJED ;", "integer value expected after 'mapjed' statement."},
        BadDdf{"MapBadAfterL1", "MAPJED 0 , 0 0;", "';' expected after integer L1."},
        BadDdf{"MapNoL2", "MAPJED 0: ;", "integer value L2 expected after ':'."},
        BadDdf{"MapNoD1", "MAPJED 0:9 ;", "integer value expected for D1."},
        BadDdf{"MapBadAfterD1", "MAPJED 0:9 0, 0;", "';' expected after integer D1."},
        BadDdf{"MapNoD2", "MAPJED 0:9 0: ;", "integer value D2 expected after ':'."},
        BadDdf{"MapNoA1", "MAPJED 0:9 0:9 ;", "integer value expected for A1."},
        BadDdf{"MapNoA2", "MAPJED 0:9 0:9 0: ;", "integer value A2 expected after ':'."},
        BadDdf{"MapNoSemicolon", "MAPJED 0:9 0:9 0:0 5;", "syntax error."},
        BadDdf{"MapLOrder", "MAPJED 9:0 0 0;", "L2 should be greater than L1"},
        BadDdf{"MapNegativeL", "MAPJED -1:0 0:1 0;", "L number is out of range. Max = 16777215"},
        BadDdf{"MapDOrder", "MAPJED 0:0 5:4 0;", "D2 should be greater than D1"},
        BadDdf{"MapDRange", "MAPJED 0:0 10 0;", "D number is out of range. Max = 9"},
        BadDdf{"MapNegativeD", "MAPJED 0:1 -1:0 0;", "D number is out of range. Max = 9"},
        BadDdf{"MapAOrder", "MAPJED 0:0 0 3:2;", "A2 should be greater than A1"},
        BadDdf{"MapARange", "MAPJED 0:0 0 10;", "A number is out of range. Max = 9"},
        BadDdf{"MapNegativeA", "MAPJED 0:0 0 -1;", "A number is out of range. Max = 9"},
        BadDdf{"MapCount", "MAPJED 0:98 0:9 0:9;",
               "the number of bits in the range L1:L2 don't match with D1:D2 A1:A2 range."},
        BadDdf{"LabNoName", "LABELBITS ;", "label name expected after 'labelbits' statement."},
        BadDdf{"LabNoEquals", "LABELBITS L [", "'=' expected after the label 'L'."},
        BadDdf{"LabNoOpen", "LABELBITS L = 5", "syntax error, '[' expected after '='."},
        BadDdf{"LabNoPairOpen", "LABELBITS L = [5", "syntax error, '[' expected before a 'D#, A#' pair."},
        BadDdf{"LabNoD1", "LABELBITS L = [[x", "syntax error, integer value expected for D1."},
        BadDdf{"LabNothingAfterD1", "LABELBITS L = [[5 6", "syntax error, ':' or ',' expected after integer '5'."},
        BadDdf{"LabNoD2", "LABELBITS L = [[5: ,", "syntax error, integer value expected for D2."},
        BadDdf{"LabNothingAfterD2", "LABELBITS L = [[5:6 7", "syntax error, ',' expected after integer '6'."},
        BadDdf{"LabMissingComma", "LABELBITS L = [[5;", "syntax error, missing ',' after D-range."},
        BadDdf{"LabNoA", "LABELBITS L = [[5, ]", "syntax error, integer value expected after '5 ,'."},
        BadDdf{"LabNoClose", "LABELBITS L = [[5, 3 4", "syntax error, ']' expected after integer '3'."},
        BadDdf{"LabNoCloseOrComma", "LABELBITS L = [[5, 3] 4", "syntax error, ']' or ',' expected after '3 ]'."},
        BadDdf{"LabNoSemicolon", "LABELBITS L = [[5, 3]] 4",
               "syntax error, ';' expected at the end of the statement."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DdfTest, MessagesGiveTheLineOfTheStatementOrOfTheLabelPair) {
    EXPECT_FALSE(Load("SET ADDRLENGTH = 4;\n\nSET BLANKBIT =\n x;"));
    EXPECT_EQ(m_device.GetError(), At(3) + "integer value expected for variable 'BLANKBIT'.");
    EXPECT_FALSE(Load("LABELBITS L = [[1, 2],\n[3, 4],\n\n  [x, 5]];"));
    EXPECT_EQ(m_device.GetError(), At(4) + "syntax error, integer value expected for D1.");
    // A label is kept only once its statement is complete; statements before the failure stay.
    EXPECT_EQ(m_device.FindLabel("L"), nullptr);
}

TEST_F(DdfTest, JedFusesMustMatchTheJedecFile) {
    std::vector<int> fuses(12, 1);
    EXPECT_TRUE(Load("SET JEDFUSES = 12;", &fuses)) << m_device.GetError();
    CDevice other;
    Write("u.ddf", "SET JEDFUSES = 13;");
    EXPECT_FALSE(other.Initialize("D", PathOf("t.jed"), "u.ddf"));
    EXPECT_EQ(other.GetError(), PathOf("u.ddf") + ": line 1: JEDFUSES # does not match with QF # in the JEDEC file.");
    EXPECT_EQ(other.GetJedFuses(), 13);  // stored before the check
}

TEST_F(DdfTest, MapJedCopiesFusesDataBitOuterAddressInner) {
    std::vector<int> fuses(100, 0);
    fuses[0] = fuses[9] = fuses[10] = fuses[99] = 1;
    ASSERT_TRUE(Load("SET DATALENGTH = 12; SET ADDRLENGTH = 11; SET BLANKBIT = 1; MAPJED 0:99 0:9 0:9;", &fuses))
        << m_device.GetError();
    auto bit = [&](int d, int a) {
        int value = -1;
        EXPECT_TRUE(m_device.GetBit(d, a, value));
        return value;
    };
    EXPECT_EQ(bit(0, 0), 1);
    EXPECT_EQ(bit(0, 9), 1);
    EXPECT_EQ(bit(1, 0), 1);
    EXPECT_EQ(bit(9, 9), 1);
    EXPECT_EQ(bit(0, 1), 0);
    EXPECT_EQ(bit(1, 9), 0);
    EXPECT_EQ(bit(10, 0), 1);  // unmapped cells keep BLANKBIT
    EXPECT_EQ(bit(11, 10), 1);
    int value = -1;
    EXPECT_FALSE(m_device.GetBit(12, 0, value));
    EXPECT_FALSE(m_device.GetBit(0, 11, value));
    EXPECT_FALSE(m_device.GetBit(-1, 0, value));
    EXPECT_EQ(value, -1);

    EXPECT_FALSE(Load("SET DATALENGTH = 12; SET ADDRLENGTH = 11; MAPJED 90:100 0 0:10;", &fuses));
    EXPECT_EQ(m_device.GetError(), At(1) + "L number is out of range. Max = 99");
}

TEST_F(DdfTest, LabelRangesOutsideTheArrayAreRefusedByTheAccessors) {
    ASSERT_TRUE(
        Load("SET DATALENGTH = 8; SET ADDRLENGTH = 4; MAPJED 0:0 0 0;\n"
             "LABELBITS IN = [[0:7, 3], [2, 0]]; LABELBITS OUT = [[6:8, 1]]; LABELBITS FAR = [[-1, 70000]];"))
        << m_device.GetError();
    EXPECT_TRUE(m_device.IsInBitArray(*m_device.FindLabel("IN")));
    EXPECT_FALSE(m_device.IsInBitArray(*m_device.FindLabel("OUT")));
    const CLabelBits* far = m_device.FindLabel("FAR");
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->GetRanges()[0].m_nD1, 65535);  // kept as unsigned 16-bit numbers
    EXPECT_EQ(far->GetRanges()[0].m_nA, 70000 - 65536);
    EXPECT_FALSE(m_device.IsInBitArray(*far));
}

TEST_F(DdfTest, AnArrayTooLargeToAllocateFailsCleanly) {
    EXPECT_FALSE(Load("SET DATALENGTH = 2000000000; SET ADDRLENGTH = 2000000000; MAPJED 0:0 0 0;"));
    EXPECT_EQ(m_device.GetError(), "Error 2020: Out of memory in CDevice::InitDeviceBitArray()");
    EXPECT_FALSE(m_device.HasBitArray());
}

struct NameCheck {
    const char* chainName;
    const char* jedecName;
    bool accepted;
};

class DeviceNameTest : public DdfTest, public ::testing::WithParamInterface<NameCheck> {};

TEST_P(DeviceNameTest, ChecksTheJedecDeviceNoteThroughThePackageTable) {
    std::vector<int> fuses(4, 1);
    bool loaded = Load(";", &fuses, GetParam().chainName);
    if (std::string(GetParam().jedecName) != GetParam().chainName) {
        // Rewrite the JEDEC file with the note under test (Load wrote the chain name).
        Write("t.jed", MakeJedec(fuses, GetParam().jedecName));
        CDevice device;
        loaded = device.Initialize(GetParam().chainName, PathOf("t.jed"), "t.ddf");
        if (!GetParam().accepted) {
            EXPECT_EQ(device.GetError(), std::string("Error 1046: The specified device '") + GetParam().chainName +
                                             "' does not match with the device name in the JEDEC file '" +
                                             PathOf("t.jed") + "'.");
        }
    }
    EXPECT_EQ(loaded, GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, DeviceNameTest,
    ::testing::Values(NameCheck{"NRN1030VP100-FBGA", "nrn1030vp160", true},
                      NameCheck{"NRN1020VP48-FBGA", "NRN1020VP48", true},
                      NameCheck{"NRN1050VP256-FBGA", "NRN1050VP256", true},
                      NameCheck{"NRN1070VP400-FBGA", "NRN1070VP400", true},
                      NameCheck{"NRN1030VP100-FBGA", "NRN1030VP100-FBGA", false},
                      NameCheck{"nrn1030vp100-fbga", "NRN1030VP160", false},  // the table is case-sensitive
                      NameCheck{"NRN1010VP44", "nrn1010vp44", true}, NameCheck{"NRN1010VP44", "NRN1010VP48", false}));

}  // namespace
