// SPDX-License-Identifier: Apache-2.0
// The JEDEC reader: record syntax, fill rule, notes, checksum, every message.
#include "device_test_files.h"
#include "orvanto/device/device.h"

#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {

class JedecFileTest : public DeviceFilesTest {
protected:
    // Reads text as a file; the warnings land in m_warnings.
    int ReadText(const std::string& text) {
        m_jedec.SetWarningStream(&m_warnings);
        return m_jedec.ReadFile(Write("t.jed", text));
    }
    std::string Fuses() const {
        std::string out;
        for (int i = 0; i < m_jedec.GetFuseCount(); ++i) out += static_cast<char>('0' + m_jedec.GetFuse(i));
        return out;
    }
    std::string Property(const std::string& key) const {
        std::string value = "<absent>";
        m_jedec.GetProperty(key, value);
        return value;
    }

    CJedecFile m_jedec;
    std::ostringstream m_warnings;
};

TEST_F(JedecFileTest, ReadsFieldsFillsDefaultsAndPassesTheChecksum) {
    ASSERT_NE(ReadText("\x02header*\nQF100*\nF0*\nL0 1011*\nC000D*\n\x03"
                       "ABCD"),
              0)
        << m_jedec.GetError();
    EXPECT_EQ(m_jedec.GetFuseCount(), 100);
    EXPECT_EQ(Fuses(), "1011" + std::string(96, '0'));
    EXPECT_EQ(Property("FUSES"), "100");
    EXPECT_EQ(Property("DEFAULT"), "0");
    EXPECT_EQ(Property("FCHECKSUM"), "13");
    EXPECT_EQ(m_warnings.str(), "");
}

TEST_F(JedecFileTest, FuseDigitsMayBeSeparatedByBlanks) {
    ASSERT_NE(ReadText("\x02h*QF100*F0*L0 1 0\n1 1*C000D*\x03"), 0) << m_jedec.GetError();
    EXPECT_EQ(Fuses().substr(0, 5), "10110");
}

TEST_F(JedecFileTest, ChecksumOfZeroIsNeverCheckedAndAWrongOneFails) {
    ASSERT_NE(ReadText("\x02h*QF8*F1*C0*\x03"), 0) << m_jedec.GetError();
    EXPECT_EQ(ReadText("\x02h*QF100*F0*L0 1011*C000E*\x03"), 0);
    EXPECT_EQ(m_jedec.GetError(),
              "Error 1176: Bad checksum in Jedec file '" + PathOf("t.jed") + "'. Expected: 0xe, Computed value: 0xd");
}

TEST_F(JedecFileTest, ChecksumCountsOnlyFusesGivenBeforeIt) {
    // Fuses 8..15 all 1 give byte 0xFF; set after C they would not count.
    ASSERT_NE(ReadText("\x02h*QF16*F0*L8 11111111*C00FF*L0 1*\x03"), 0) << m_jedec.GetError();
    EXPECT_EQ(ReadText("\x02h*QF16*F0*L0 1*C0001*L9 1*C0002*\x03"), 0);
    EXPECT_NE(m_jedec.GetError().find("Computed value: 0x3"), std::string::npos);
}

TEST_F(JedecFileTest, FillRuleAppliesWhenCountAndDefaultAreBothKnown) {
    // Without QF the count is one past the highest fuse set.
    ASSERT_NE(ReadText("\x02h*L5 11*\x03"), 0);
    EXPECT_EQ(Fuses(), "0000011");
    // F after the L fields resets them; F1 sets every fuse.
    ASSERT_NE(ReadText("\x02h*QF6*L0 101*F1*\x03"), 0);
    EXPECT_EQ(Fuses(), "111111");
    ASSERT_NE(ReadText("\x02h*QF6*F0*L0 101*\x03"), 0);
    EXPECT_EQ(Fuses(), "101000");
    // Any nonzero default fills with 1.
    ASSERT_NE(ReadText("\x02h*QF4*F2*L0 0*\x03"), 0);
    EXPECT_EQ(Fuses(), "0111");
    EXPECT_EQ(m_jedec.GetDefault(), 2);
}

// A damaged fuse list is refused with the file and the line of the damage, never read as fuses.
TEST_F(JedecFileTest, FuseDataOtherThanZeroAndOneIsAnError) {
    const struct {
        std::string text;
        std::string error;  // after "Error 118x: <path>: "
    } cases[] = {
        {"\x02h*QF4*F0*L0 0x*\x03", "line 1: fuse data must be 0 or 1, not 'x'"},
        {"\x02h*\nQF4*\nF0*\nL0 01\n 2*\x03", "line 5: fuse data must be 0 or 1, not '2'"},
        {std::string("\x02h*QF4*F0*L0 1\0*\x03", 17), "line 1: fuse data must be 0 or 1, not 0x00"},
        {"\x02h*QF4*F0*L0 1\xff*\x03", "line 1: fuse data must be 0 or 1, not 0xFF"},
        {"\x02h*QF99*F0*\nL0x64 1*\x03", "line 2: fuse number '0x64' is not a decimal number"},
        {"\x02h*L-3 1*\x03", "line 1: fuse number '-3' is not a decimal number"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadText(c.text), 0) << c.error;
        const std::string& error = m_jedec.GetError();
        EXPECT_EQ(error.substr(error.find(": ") + 2), PathOf("t.jed") + ": " + c.error);
    }
}

TEST_F(JedecFileTest, NotesSetDevicePackagePropertiesAndPins) {
    ASSERT_NE(ReadText("\x02h*N DEVICE nrn1010vp44*NOTE Package vp44 *N PROPERTY Speed fast*"
                       "N PINS TCK:1 TMS:2 plain TDO:4 *N anything else*QP44*G1*U7*\x03"),
              0)
        << m_jedec.GetError();
    EXPECT_EQ(Property("DEVICE"), "NRN1010VP44");
    EXPECT_EQ(Property("PACKAGE"), "VP44");
    EXPECT_EQ(Property("Speed"), "fast");
    EXPECT_EQ(Property("PINS"), "44");
    EXPECT_EQ(Property("SECURITY"), "1");
    EXPECT_EQ(Property("USER"), "7");
    EXPECT_EQ(Property("nothing"), "<absent>");
    EXPECT_EQ(m_jedec.GetPins(), (std::map<std::string, std::string>{{"1", "TCK"}, {"2", "TMS"}, {"4", "TDO"}}));
}

TEST_F(JedecFileTest, UnknownRecordWarnsOnceAndReadingGoesOn) {
    ASSERT_NE(ReadText("\x02h*V0001 C0X*QF2*F0*L0 11*\x03"), 0) << m_jedec.GetError();
    EXPECT_EQ(m_warnings.str(), "Warning: unknown record type 'V' in jedec.\n");
    EXPECT_EQ(Fuses(), "11");
}

TEST_F(JedecFileTest, WarningGoesToStandardOutputUnlessRedirected) {
    CJedecFile jedec;
    ::testing::internal::CaptureStdout();
    int ok = jedec.ReadFile(Write("w.jed", "\x02h*X1*\x03"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Warning: unknown record type 'X' in jedec.\n");
    EXPECT_NE(ok, 0);
}

struct BadJedec {
    const char* name;
    const char* text;
    const char* error;
};

class JedecErrorTest : public JedecFileTest, public ::testing::WithParamInterface<BadJedec> {};

TEST_P(JedecErrorTest, FailsWithItsMessage) {
    EXPECT_EQ(ReadText(GetParam().text), 0);
    EXPECT_EQ(m_jedec.GetError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, JedecErrorTest,
    ::testing::Values(
        BadJedec{"NoStart", "QF10*\x03", "Error 1170: Jedec start record not found - illegal jedec file"},
        BadJedec{"UnknownQ", "\x02h*QV5*\x03", "Error 1172: Unknown key in Q statement 'V'"},
        BadJedec{"NoEtx", "\x02h*QF10*", "Error 1173: Unexpected EOF in jedec file"},
        BadJedec{"BlanksAfterLastStar", "\x02h*QF10*  \n\t ", "Error 1173: Unexpected EOF in jedec file"},
        BadJedec{"EndAfterQ", "\x02h*Q", "Error 1173: Unexpected EOF in jedec file"},
        BadJedec{"UnknownRecordUnended", "\x02h*Xabc", "Error 1173: Unexpected EOF in jedec file"},
        BadJedec{"NoteUnended", "\x02h*N comment", "Error 1173: Unexpected EOF in jedec file"},
        BadJedec{"NumberAtEnd", "\x02h*G", "Error 1173: Unexpected EOF in jedec file"},
        BadJedec{"FuseDataUnended", "\x02h*L0 101", "Error 1175: Unexpected EOF reading fuse data"},
        BadJedec{"TwoDeviceWords", "\x02h*N DEVICE NRN1010 VP44*\x03",
                 "Error 1177: Expected end of record character '*'"},
        BadJedec{"JunkAfterNumber", "\x02h*F0 1*\x03", "Error 1177: Expected end of record character '*'"},
        BadJedec{"NoStarAtEnd", "\x02h*QF10", "Error 1177: Expected end of record character '*'"},
        // A fuse number beyond QF, or near 2^32 without QF, no longer grows the array to it.
        BadJedec{"FuseBeyondQf", "\x02h*QF3*F0*L2 11*\x03", "Error 1178: Fuse number out of range in jedec file"},
        BadJedec{"HugeFuseNumber", "\x02h*L4294967290 1*\x03", "Error 1178: Fuse number out of range in jedec file"},
        BadJedec{"HugeQf", "\x02h*QF99999999999999999999*F0*\x03",
                 "Error 1179: Fuse count out of range in jedec file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JedecFileTest, MissingFileAndBadDescriptor) {
    EXPECT_EQ(m_jedec.ReadFile(PathOf("missing.jed")), 0);
    EXPECT_EQ(m_jedec.GetError(), "No such file or directory");
    EXPECT_EQ(m_jedec.GetPath(), PathOf("missing.jed"));
    EXPECT_EQ(m_jedec.Read(-1), 0);
    EXPECT_EQ(m_jedec.GetError(), "Error 2040: Illegal file descriptor passed to ReadFile.");
}

TEST_F(JedecFileTest, ReadsFromADescriptorAndLeavesItOpen) {
    int fd = ::open(Write("d.jed", "\x02h*QF4*F0*L1 1*\x03").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(m_jedec.Read(fd), 0) << m_jedec.GetError();
    EXPECT_EQ(Fuses(), "0100");
    EXPECT_EQ(::close(fd), 0);
}

}  // namespace
