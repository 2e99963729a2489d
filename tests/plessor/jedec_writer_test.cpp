// SPDX-License-Identifier: Apache-2.0
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace plessor {
namespace {

using test::RecordingSink;
using test::ScratchDir;

constexpr const char* kDate = "Mon Dec 21 09:30:37 2026\n";

ChainEntry Device(const char* name, std::string file) {
    ChainEntry e;
    e.name = name;
    e.operation = "r";
    e.jedec_file = std::move(file);
    e.table = FindVexarDeviceTable(name);
    e.fuses.assign(e.table->fuse_count, 0);
    return e;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A small pattern on a VXR1100K, byte for byte as in the reviewed golden file.
TEST(JedecWriter, GoldenFile) {
    ScratchDir dir;
    ChainEntry e = Device("VXR1100K", dir.File("golden.jed"));
    e.silicon_id = 0x15;
    e.security = 1;
    for (std::size_t f : {0u, 7u, 6192u, 6384u, 12768u, 13273u}) e.fuses[f] = 1;
    JedecRunValues run;
    run.user_byte = 0x03;
    RecordingSink log;
    ASSERT_EQ(WriteJedecFile(e, 1, run, log, kDate), 0) << log.All();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(e.fuses.empty());  // released after writing

    std::ifstream golden(std::string(ORV_SOURCE_DIR) + "/tests/data/plessor/vxr1100k_small.jed", std::ios::binary);
    ASSERT_TRUE(golden.is_open());
    const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dir.Read("golden.jed"), expected);
    // Both checksums of the device are the fuse checksum: 0x81 + 0x01 + 0x01 + 0x01 + 0x02.
    EXPECT_EQ(e.jedec_checksum, 0x86);
    EXPECT_EQ(e.data_checksum, 0x86);
}

TEST(JedecWriter, Vxr1400kLayout) {
    ChainEntry e = Device("VXR1400K", "x.jed");
    JedecRunValues run;
    run.default_fuse = 1;
    run.x_value = '1';
    const std::vector<std::string> lines = Lines(JedecFileText(e, run, kDate));
    int notes = 0;
    for (const std::string& l : lines)
        if (l.rfind("N ", 0) == 0 && l.find(" by ") != std::string::npos) ++notes;
    EXPECT_EQ(notes, 44);
    EXPECT_EQ(lines[0],
              "\x02"
              "File for TALVERN VXR1400K written on Mon Dec 21 09:30:37 2026");
    EXPECT_EQ(lines[1], "File for TALVERN VXR1400K written on Mon Dec 21 09:30:37 2026");
    EXPECT_EQ(lines[2], "N  #FUSES *");
    EXPECT_EQ(lines[3], "   QF57604*");
    EXPECT_EQ(lines[4], "N  DEFAULT FUSE STATE *");
    EXPECT_EQ(lines[5], "F1* X1*");
    EXPECT_EQ(lines[6], "N  SECURITY BIT *");
    EXPECT_EQ(lines[7], "G0*");
    EXPECT_EQ(lines[8], "N LB A, 78 by 86 *");
    EXPECT_EQ(lines[9], "L000000 " + std::string(78, '0') + "*");
    EXPECT_EQ(lines[10].substr(0, 8), "L000078 ");
    std::size_t cnf = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "N CNF, 4 by 1 *") cnf = i;
    ASSERT_NE(cnf, 0u);
    EXPECT_EQ(lines[cnf + 1], "L057600 0000*");
    EXPECT_EQ(lines[cnf + 2], "C0000*");
    EXPECT_EQ(lines[cnf + 3].substr(0, 1), "\x03");  // no U line for user byte 0
}

TEST(JedecWriter, FailuresLeaveNoFileAndKeepTheOldOne) {
    ScratchDir dir;
    RecordingSink log;
    JedecRunValues run;

    ChainEntry nowhere = Device("VXR1200K", dir.File("no/such/dir/x.jed"));
    EXPECT_EQ(WriteJedecFile(nowhere, 4, run, log, kDate), 1);
    EXPECT_EQ(log.All(), "Error076: Device[4], writing jedec file '" + nowhere.jedec_file + "' header start\n");

    // A target that cannot be replaced stays as it was, and no temporary file is left.
    std::filesystem::create_directory(dir.File("busy.jed"));
    dir.Write("busy.jed/inside", "keep");
    ChainEntry busy = Device("VXR1200K", dir.File("busy.jed"));
    log.lines.clear();
    EXPECT_EQ(WriteJedecFile(busy, 2, run, log, kDate), 1);
    EXPECT_EQ(log.All(), "Error096: Device[2], cannot close file '" + busy.jedec_file + "'\n");
    EXPECT_EQ(dir.Read("busy.jed/inside"), "keep");
    int entries = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1);  // busy.jed only

    // A good file is replaced whole.
    dir.Write("good.jed", "old");
    ChainEntry good = Device("VXR1200K", dir.File("good.jed"));
    log.lines.clear();
    ASSERT_EQ(WriteJedecFile(good, 1, run, log, kDate), 0) << log.All();
    EXPECT_EQ(dir.Read("good.jed").substr(0, 9),
              "\x02"
              "File for");
}

TEST(JedecWriter, ChecksumFieldsAreLowerCaseAndPadded) {
    ChainEntry e = Device("VXR1300K", "x.jed");
    // Fuses 0-3 and 8-11 give bytes 0x0F and 0x0F: checksum 0x001e.
    for (int f : {0, 1, 2, 3, 8, 9, 10, 11}) e.fuses[static_cast<std::size_t>(f)] = 1;
    const std::string text = JedecFileText(e, {}, kDate);
    EXPECT_NE(text.find("\nC001e*\n"), std::string::npos);
    const std::size_t etx = text.find('\x03');
    ASSERT_EQ(etx + 5, text.size());
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04x", TransmissionChecksum(text.substr(0, etx + 1)));
    EXPECT_EQ(text.substr(etx + 1), expected);
}

}  // namespace
}  // namespace plessor
