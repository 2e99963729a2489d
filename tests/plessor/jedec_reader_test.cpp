// SPDX-License-Identifier: Apache-2.0
#include "test_support.h"

#include <gtest/gtest.h>

namespace plessor {
namespace {

using test::RecordingSink;

constexpr const char* kName = "t.jed";

ChainEntry Vxr(const char* name = "VXR1400K") {
    ChainEntry e;
    e.name = name;
    e.operation = "p";
    e.jedec_file = kName;
    e.table = FindVexarDeviceTable(name);
    return e;
}

// STX, a header, the fields, ETX and a transmission checksum.
std::string Jedec(const std::string& fields, const std::string& tail = "0000") {
    return "\x02header text\n*\n" + fields + "\x03" + tail;
}

struct Read {
    int rc;
    ChainEntry entry;
    JedecRunValues run;
    RecordingSink log;
};

Read ReadText(const std::string& text, ChainEntry entry = Vxr(), JedecRunValues run = {}) {
    Read r{0, std::move(entry), run, {}};
    r.rc = ReadJedecText(r.entry, 3, text, r.run, r.log);
    return r;
}

TEST(JedecReader, FusesChecksumsAndNoWarnings) {
    // Fuses 1, 3 and 8: bytes 0x0A and 0x01, checksum 0x000b.
    Read r = ReadText(Jedec("QF57604*\nN note*\nF0*\nL00000 0101\n0000 1*\nC000B*\nV ignored*\n"));
    ASSERT_EQ(r.rc, 0) << r.log.All();
    EXPECT_TRUE(r.log.lines.empty()) << r.log.All();
    ASSERT_EQ(r.entry.fuses.size(), 57604u);
    EXPECT_EQ(r.entry.fuses[1], 1);
    EXPECT_EQ(r.entry.fuses[3], 1);
    EXPECT_EQ(r.entry.fuses[8], 1);
    EXPECT_EQ(std::count(r.entry.fuses.begin(), r.entry.fuses.end(), 1), 3);
    EXPECT_EQ(r.entry.jedec_checksum, 0x000B);
    EXPECT_EQ(r.entry.data_checksum, 0x000B);
}

TEST(JedecReader, DefaultFuseStateAndOrder) {
    Read before = ReadText(Jedec("F1*L10 00*\n"));
    ASSERT_EQ(before.rc, 0);
    EXPECT_EQ(std::count(before.entry.fuses.begin(), before.entry.fuses.end(), 0), 2);
    EXPECT_EQ(before.entry.fuses[10], 0);
    EXPECT_EQ(before.entry.fuses[9], 1);
    EXPECT_EQ(before.run.default_fuse, 1);

    Read after = ReadText(Jedec("L10 00*F1 \n*X1*G1*"));
    ASSERT_EQ(after.rc, 0);
    EXPECT_EQ(std::count(after.entry.fuses.begin(), after.entry.fuses.end(), 1), 57604);
    EXPECT_EQ(after.run.x_value, '1');
    EXPECT_EQ(after.entry.security, 1);
}

TEST(JedecReader, ChecksumWarnings) {
    // No C field: the warning comes unless the fuses sum to 0.
    Read zero = ReadText(Jedec("L0 0000*"));
    EXPECT_TRUE(zero.log.lines.empty());
    Read none = ReadText(Jedec("L0 1*"));
    ASSERT_EQ(none.rc, 0);
    ASSERT_EQ(none.log.lines.size(), 1u);
    EXPECT_EQ(none.log.lines[0].kind, "both");
    EXPECT_EQ(none.log.lines[0].text, "Warning: Device[3], Jedec Checksum does not match 't.jed'");
    EXPECT_EQ(none.entry.jedec_checksum, 1);
    EXPECT_EQ(none.entry.data_checksum, 0);
    // Only the low 16 bits of the given checksum count.
    Read wide = ReadText(Jedec("L0 1*C10001*"));
    EXPECT_TRUE(wide.log.lines.empty()) << wide.log.All();
    Read wrong = ReadText(Jedec("L0 1*C0002*"));
    EXPECT_EQ(wrong.rc, 0);
    EXPECT_EQ(wrong.entry.data_checksum, 2);
    EXPECT_EQ(wrong.log.All(), "Warning: Device[3], Jedec Checksum does not match 't.jed'\n");
}

TEST(JedecReader, WarningsThatDoNotStopReading) {
    Read r = ReadText(Jedec("QF57604*A x*D*P 1 2*R0*S0*T0*QP24*QV0*L0 1*C1*"));
    ASSERT_EQ(r.rc, 0) << r.log.All();
    ASSERT_EQ(r.log.lines.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.log.lines[i].kind, "log");
        EXPECT_EQ(r.log.lines[i].text, "Warning: Device[3], unsupported field ignored in 't.jed'");
    }
    EXPECT_EQ(r.entry.fuses[0], 1);
}

// A file of another device (its fuse count differs) is refused, not programmed with a warning.
TEST(JedecReader, AnotherDevicesFuseCountIsAnError) {
    for (const char* qf : {"QF100*", "QF57732*", "QF0*"}) {
        Read r = ReadText(Jedec(std::string(qf) + "L0 1*C1*"));
        EXPECT_EQ(r.rc, 1) << qf;
        EXPECT_EQ(r.log.All(), "Error058: Device[3], fuse count in 't.jed' does not match the device\n") << qf;
    }
}

TEST(JedecReader, UserField) {
    Read r = ReadText(Jedec("L0 0*U10000000*"));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.run.user_byte, 0x01);
    ASSERT_EQ(r.log.lines.size(), 1u);
    EXPECT_EQ(r.log.lines[0].kind, "detail");
    // Shown as the device reads it back: its column 0 (the first character) is the highest bit.
    EXPECT_EQ(r.log.lines[0].text, "UserID from .jed = 80");

    ChainEntry small = Vxr("VXR1100K");
    small.silicon_id = 0x15;
    Read s = ReadText(Jedec("U10000000*"), small);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.run.user_byte, 0x80);
    EXPECT_EQ(s.log.lines[0].text, "UserID from .jed = 80");

    // The user byte of an earlier file never carries over; F and X do.
    JedecRunValues carried;
    carried.user_byte = 0x55;
    carried.default_fuse = 1;
    carried.x_value = '1';
    Read next = ReadText(Jedec("L0 0*"), Vxr(), carried);
    EXPECT_EQ(next.run.user_byte, 0);
    EXPECT_EQ(next.run.default_fuse, 1);
    EXPECT_EQ(next.run.x_value, '1');
    EXPECT_EQ(next.entry.fuses[1], 0);  // an F of an earlier file sets no fuse here
}

TEST(JedecReader, KFieldCarriesFourFusesPerDigit) {
    Read r = ReadText(Jedec("K8 A1 z*"));
    ASSERT_EQ(r.rc, 0) << r.log.All();
    ASSERT_FALSE(r.log.lines.empty());
    EXPECT_EQ(r.log.lines[0].kind, "console");
    EXPECT_EQ(r.log.lines[0].text, "FUSE:  8          \n");
    const int expected[] = {1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r.entry.fuses[8 + i], expected[i]) << i;

    // 13274 fuses: the last digit's padding bits past the end are dropped.
    Read last = ReadText(Jedec("K13272 F*"), Vxr("VXR1100K"));
    ASSERT_EQ(last.rc, 0) << last.log.All();
    EXPECT_EQ(last.entry.fuses[13273], 1);
    Read beyond = ReadText(Jedec("K13272 FF*"), Vxr("VXR1100K"));
    EXPECT_EQ(beyond.rc, 1);
    EXPECT_EQ(beyond.log.lines.back().text, "Error063: Device[3], fuse location error in 't.jed'");
}

TEST(JedecReader, ErrorsAndTheirMessages) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"no start at all*", "Error052: Device[3], error in 't.jed' header start"},
        {"\x02 header without end", "Error053: Device[3], error in 't.jed' header end"},
        {Jedec("QX*"), "Error054: Device[3], unknown Q field in jedec file 't.jed'"},
        {"\x02*Q", "Error056: Device[3], error in 't.jed' Q field"},
        {Jedec("QF*"), "Error057: Device[3], error in 't.jed' QF field"},
        {Jedec("QF12a*"), "Error057: Device[3], error in 't.jed' QF field"},
        {Jedec("QF0000000000057604*"), "Error057: Device[3], error in 't.jed' QF field"},
        {Jedec("F2*"), "Error061: Device[3], error in 't.jed' F field"},
        {Jedec("F0 1*"), "Error055: Device[3], unexpected End-Of-File in 't.jed'"},
        {Jedec("G*"), "Error072: Device[3], error in 't.jed' G field"},
        {Jedec("X7*"), "Error071: Device[3], error in 't.jed' X field"},
        {Jedec("L57604 0*"), "Error063: Device[3], fuse location error in 't.jed'"},
        {Jedec("L57603 01*"), "Error063: Device[3], fuse location error in 't.jed'"},
        {Jedec("L 01*"), "Error063: Device[3], fuse location error in 't.jed'"},
        {Jedec("L0000000000000 1*"), "Error063: Device[3], fuse location error in 't.jed'"},
        {Jedec("L0 0120*"), "Error065: Device[3], fuse data error in 't.jed'"},
        {"\x02*L0 0101", "Error065: Device[3], fuse data error in 't.jed'"},
        {Jedec("C1234567890ABC*"), "Error059: Device[3], error in 't.jed' C field"},
        {Jedec("U1000000*"), "Error070: Device[3], error in 't.jed' jedec UserID field"},
        {Jedec("U10000002*"), "Error070: Device[3], error in 't.jed' jedec UserID field"},
        {Jedec("U0000000000000*"), "Error070: Device[3], error in 't.jed' jedec UserID field"},
        {Jedec("Z*"), "Error074: Device[3], unknown field in 't.jed'"},
        {Jedec("f0*"), "Error074: Device[3], unknown field in 't.jed'"},
        {"\x02*N a note", "Error055: Device[3], unexpected End-Of-File in 't.jed'"},
        {"\x02*L0 0*\n", "Error055: Device[3], unexpected End-Of-File in 't.jed'"},
        {"\x02*F0", "Error055: Device[3], unexpected End-Of-File in 't.jed'"},
        {Jedec("L0 0*", ""), "Error055: Device[3], unexpected End-Of-File in 't.jed'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Read r = ReadText(c.text);
        EXPECT_EQ(r.rc, 1);
        ASSERT_FALSE(r.log.lines.empty());
        EXPECT_EQ(r.log.lines.back().kind, "both");
        EXPECT_EQ(r.log.lines.back().text, c.message);
    }
}

TEST(JedecReader, Files) {
    test::ScratchDir dir;
    ChainEntry e = Vxr();
    e.jedec_file = dir.File("missing.jed");
    JedecRunValues run;
    RecordingSink log;
    EXPECT_EQ(ReadJedecFile(e, 2, run, log), 1);
    EXPECT_EQ(log.All(), "Error051: Device[2], cannot open JEDEC file '" + e.jedec_file + "'\n");

    dir.Write("good.jed", Jedec("L0 1*C0001*"));
    e.jedec_file = dir.File("good.jed");
    log.lines.clear();
    EXPECT_EQ(ReadJedecFile(e, 2, run, log), 0) << log.All();
    EXPECT_EQ(e.fuses[0], 1);
}

}  // namespace
}  // namespace plessor
