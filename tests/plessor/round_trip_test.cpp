// SPDX-License-Identifier: Apache-2.0
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace plessor {
namespace {

using test::RecordingSink;
using test::ScratchDir;

constexpr const char* kDate = "Tue Jan  5 17:02:11 2027\n";

struct DeviceCase {
    const char* name;
    int silicon_id;
};
constexpr DeviceCase kDevices[] = {
    {"VXR1100K", 0x15}, {"VXR1200K", 0x22}, {"VXR1300K", 0x32}, {"VXR1400K", 0x43}, {"VXR1500K", 0x52}};

ChainEntry Device(const DeviceCase& d, const char* op, std::string file) {
    ChainEntry e;
    e.name = d.name;
    e.operation = op;
    e.jedec_file = std::move(file);
    e.table = FindVexarDeviceTable(d.name);
    e.silicon_id = d.silicon_id;
    RecordingSink log;
    EXPECT_EQ(InitBitstream(e, log), 0);
    EXPECT_EQ(GetBitstreamAddress(e), 0);
    return e;
}

std::string HexField(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

// Random fuses through the writer, the reader, a bitstream programmed with them,
// the same data read back and written again: the two files are equal.
TEST(RoundTrip, WriterReaderBitstreamAndBackForAllDevices) {
    ScratchDir dir;
    std::mt19937 rng(20261221);
    for (const DeviceCase& d : kDevices) {
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(std::string(d.name) + " pass " + std::to_string(pass));
            const std::string first = dir.File(std::string(d.name) + "_a.jed");
            const std::string second = dir.File(std::string(d.name) + "_b.jed");

            // The source pattern; pass 0 has user byte 0 (no U field).
            ChainEntry source = Device(d, "r", first);
            source.fuses.resize(source.table->fuse_count);
            for (auto& f : source.fuses) f = static_cast<std::uint8_t>(rng() & 1);
            source.security = pass == 2 ? 1 : 0;
            const std::vector<std::uint8_t> pattern = source.fuses;
            JedecRunValues run;
            run.user_byte = pass == 0 ? 0 : static_cast<std::uint8_t>(rng());
            run.default_fuse = static_cast<std::uint8_t>(pass & 1);
            run.x_value = pass == 1 ? '1' : '0';
            const std::uint8_t user = run.user_byte;
            RecordingSink log;
            ASSERT_EQ(WriteJedecFile(source, 1, run, log, kDate), 0) << log.All();
            const std::string written = dir.Read(d.name + std::string("_a.jed"));
            EXPECT_NE(written.find("\nC" + HexField(FuseChecksum(pattern)) + "*\n"), std::string::npos);
            const std::size_t etx = written.find('\x03');
            EXPECT_EQ(written.substr(etx + 1), HexField(TransmissionChecksum(written.substr(0, etx + 1))));

            // Program: read the file back into a p device's bitstream.
            ChainEntry program = Device(d, "p", first);
            JedecRunValues run2;
            ASSERT_EQ(JedecToBitstream(program, 2, run2, log), 0) << log.All();
            for (const auto& l : log.lines) EXPECT_TRUE(l.kind == "progress" || l.kind == "detail") << l.text;
            EXPECT_EQ(program.fuses, pattern);
            EXPECT_EQ(program.jedec_checksum, FuseChecksum(pattern));
            EXPECT_EQ(program.data_checksum, FuseChecksum(pattern));
            EXPECT_EQ(program.security, source.security);
            EXPECT_EQ(run2.user_byte, user);
            EXPECT_EQ(run2.default_fuse, run.default_fuse);
            EXPECT_EQ(run2.x_value, run.x_value);

            // Read back: an r device sees the programmed data at its addresses.
            ChainEntry reader = Device(d, "r", second);
            ASSERT_EQ(reader.bitstream.size(), program.bitstream.size());
            for (std::size_t i = 0; i < reader.bitstream.size(); ++i)
                reader.bitstream[i] = (reader.bitstream[i] & ~0xFFu) | EntryData(program.bitstream[i]);
            reader.security = source.security;
            run2.user_byte = 0xEE;  // whatever another device left
            ASSERT_EQ(BitstreamToJedec(reader, run2, log), 0);
            EXPECT_EQ(reader.fuses, pattern);
            ASSERT_EQ(WriteJedecFile(reader, 3, run2, log, kDate), 0) << log.All();
            EXPECT_EQ(dir.Read(d.name + std::string("_b.jed")), written);
        }
    }
}

TEST(RoundTrip, TranslationAnnouncesItself) {
    ScratchDir dir;
    ChainEntry source = Device(kDevices[3], "r", dir.File("p.jed"));
    source.fuses.assign(source.table->fuse_count, 0);
    RecordingSink log;
    ASSERT_EQ(WriteJedecFile(source, 1, {}, log, kDate), 0);
    ChainEntry program = Device(kDevices[3], "p", dir.File("p.jed"));
    JedecRunValues run;
    ASSERT_EQ(JedecToBitstream(program, 5, run, log), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].kind, "progress");
    EXPECT_EQ(log.lines[0].text, "Translating JEDEC '" + dir.File("p.jed") + "' to Bitstream[5]...\n");
    EXPECT_EQ(program.bitstream.size(), 8745u);

    ChainEntry missing = Device(kDevices[3], "p", dir.File("none.jed"));
    EXPECT_EQ(JedecToBitstream(missing, 5, run, log), 1);
    EXPECT_EQ(log.lines.back().text, "Error051: Device[5], cannot open JEDEC file '" + dir.File("none.jed") + "'");
}

}  // namespace
}  // namespace plessor
