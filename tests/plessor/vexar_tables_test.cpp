// SPDX-License-Identifier: Apache-2.0
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>

namespace plessor {
namespace {

using test::Table;

struct DeviceFacts {
    const char* name;
    std::uint32_t fuse_count;
    int sections;
    int entries_pe;     // p and e
    int entries_other;  // r and v
};

constexpr DeviceFacts kDevices[] = {
    {"VXR1100K", 13274, 10, 1754, 1754}, {"VXR1200K", 28578, 24, 4394, 4377}, {"VXR1300K", 28724, 24, 4394, 4377},
    {"VXR1400K", 57604, 44, 8762, 8745}, {"VXR1500K", 57732, 44, 8762, 8745},
};

TEST(VexarTables, NamesVendorSectionsAndCounts) {
    ASSERT_EQ(VexarDeviceTables().size(), 5u);
    for (const DeviceFacts& d : kDevices) {
        SCOPED_TRACE(d.name);
        const VexarDeviceTable* t = FindVexarDeviceTable(d.name);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->vendor, "TALVERN");
        EXPECT_STREQ(t->name, d.name);
        EXPECT_EQ(t->fuse_count, d.fuse_count);
        EXPECT_EQ(SectionCount(*t), d.sections);
        std::uint32_t sum = 0;
        for (int s = 0; s < SectionCount(*t); ++s) sum += std::uint32_t{t->fuses_per_line[s]} * t->lines[s];
        EXPECT_EQ(sum, d.fuse_count);
        EXPECT_EQ(BitstreamEntryCount(*t, 'p'), d.entries_pe);
        EXPECT_EQ(BitstreamEntryCount(*t, 'e'), d.entries_pe);
        EXPECT_EQ(BitstreamEntryCount(*t, 'r'), d.entries_other);
        EXPECT_EQ(BitstreamEntryCount(*t, 'v'), d.entries_other);
        EXPECT_EQ(BitstreamEntryCount(*t, 'd'), 0);
    }
    EXPECT_EQ(FindVexarDeviceTable("vxr1400k"), nullptr);
    EXPECT_EQ(FindVexarDeviceTable("VXR1600K"), nullptr);
}

TEST(VexarTables, SectionLabelsCarryTheirBlockLetter) {
    const VexarDeviceTable& t11 = Table("VXR1100K");
    EXPECT_STREQ(t11.labels[0], "LB A");
    EXPECT_STREQ(t11.labels[1], "PTM A");
    EXPECT_STREQ(t11.labels[2], "LB B");
    EXPECT_STREQ(t11.labels[3], "PTM B");
    EXPECT_STREQ(t11.labels[4], "CNF");
    EXPECT_EQ(t11.fuses_per_line[9], 4);
    EXPECT_EQ(t11.lines[9], 74);

    const VexarDeviceTable& t12 = Table("VXR1200K");
    const char* block_c[] = {"LB C", "LB C PTM", "LB C MC", "LB C MC", "LB C MUX"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(t12.labels[10 + i], block_c[i]);

    const VexarDeviceTable& t14 = Table("VXR1400K");
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(t14.labels[35 + i], "LB H");
    EXPECT_STREQ(t14.labels[40], "CNF");
    EXPECT_EQ(t14.fuses_per_line[44], 0);
}

// Every fuse number from 0 to the fuse count - 1 is reached by exactly one
// (row, column, bit) of the product-term and configuration regions.
TEST(VexarTables, FuseMapsAreABijection) {
    for (const DeviceFacts& d : kDevices) {
        SCOPED_TRACE(d.name);
        const VexarDeviceTable& t = Table(d.name);
        std::vector<int> hits(t.fuse_count, 0);
        int outside = 0;
        for (int row = 0; row < 1024; ++row)
            for (int col = 0; col < 16; ++col)
                for (int bit = 0; bit < 8; ++bit) {
                    int f = VexarFuseNumber(t, row, col, bit);
                    if (f < 0) continue;
                    if (static_cast<std::uint32_t>(f) >= t.fuse_count)
                        ++outside;
                    else
                        ++hits[static_cast<std::size_t>(f)];
                }
        EXPECT_EQ(outside, 0);
        std::vector<int> unreached, doubled;
        for (std::size_t f = 0; f < hits.size(); ++f) {
            if (hits[f] == 0) unreached.push_back(static_cast<int>(f));
            if (hits[f] > 1) doubled.push_back(static_cast<int>(f));
        }
        EXPECT_TRUE(unreached.empty()) << "first unreached fuse " << (unreached.empty() ? -1 : unreached[0]);
        EXPECT_TRUE(doubled.empty()) << "first fuse reached twice " << (doubled.empty() ? -1 : doubled[0]);
    }
}

TEST(VexarTables, WorkedExamples) {
    struct Case {
        const char* device;
        int row, col, bit;
        int fuse;
    };
    const Case cases[] = {
        {"VXR1400K", 0, 1, 0, 0},
        {"VXR1400K", 0, 0, 1, 780},
        {"VXR1400K", 77, 9, 7, 6707},
        {"VXR1400K", 0, 0, 0, -1},
        {"VXR1400K", 0, 10, 7, -1},
        {"VXR1400K", 0, 11, 3, -1},
        {"VXR1400K", 0, 12, 3, -1},
        {"VXR1400K", 128, 1, 0, 7197},
        {"VXR1100K", 0, 1, 0, 0},
        {"VXR1100K", 0, 10, 7, -1},
        {"VXR1100K", 128, 1, 0, 6384},
        // First rows of configuration pairs: odd below row 600, even above.
        {"VXR1400K", 99, 0, 0, 6708},
        {"VXR1400K", 98, 0, 0, 6804},
        {"VXR1400K", 101, 0, 0, 6900},
        {"VXR1400K", 100, 0, 0, 6948},
        {"VXR1400K", 4 * 128 + 98, 0, 0, 4 * 7197 + 6708},
        {"VXR1400K", 4 * 128 + 99, 0, 0, 4 * 7197 + 6804},
        {"VXR1200K", 640 + 98, 0, 0, 2 * 7140 + 6708},
        // MUX rows: odd through table A, even through table B.
        {"VXR1400K", 97, 0, 0, 7002},
        {"VXR1400K", 96, 12, 6, 7002 + 194},
        {"VXR1400K", 96, 0, 7, -1},
        {"VXR1200K", 128 + 97, 4, 0, -1},
        // PTM column 12 and the CNF fuses.
        {"VXR1200K", 128 + 99, 12, 0, 6982},
        {"VXR1200K", 128 + 98, 12, 1, 6983},
        {"VXR1400K", 128 + 100, 8, 1, 57576},
        {"VXR1400K", 896 + 101, 11, 2, 57603},
        {"VXR1300K", 256 + 100, 7, 2, 28706},
        {"VXR1300K", 256 + 100, 12, 2, 28707},
        {"VXR1100K", 103, 1, 3, 12978},
        {"VXR1100K", 231, 1, 6, 12985},
        {"VXR1100K", 225, 8, 7, 13273},
        // Special addresses are not JEDEC fuses.
        {"VXR1400K", 764, 0, 0, -1},
        {"VXR1100K", 252, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " row " + std::to_string(c.row) + " col " + std::to_string(c.col) +
                     " bit " + std::to_string(c.bit));
        EXPECT_EQ(VexarFuseNumber(Table(c.device), c.row, c.col, c.bit), c.fuse);
    }
}

TEST(VexarTables, Vxr1400kBlockSectionsAsDocumented) {
    // Block A: product terms 0-6707, 6708-6899, 6900-6995, 6996-7001, 7002-7196.
    const VexarDeviceTable& t = Table("VXR1400K");
    std::map<int, int> first_of_section;
    int fuse = 0;
    for (int s = 0; s < 5; ++s) {
        first_of_section[s] = fuse;
        fuse += t.fuses_per_line[s] * t.lines[s];
    }
    EXPECT_EQ(first_of_section[1], 6708);
    EXPECT_EQ(first_of_section[2], 6900);
    EXPECT_EQ(first_of_section[3], 6996);
    EXPECT_EQ(first_of_section[4], 7002);
    EXPECT_EQ(fuse, 7197);
}

// Every part of the Vexar catalogue is named by the ID the catalogue gives it, and an ID of no
// part is unknown.
TEST(VexarTables, SiliconIdsNameTheCatalogueParts) {
    std::ifstream catalogue(std::string(ORV_SOURCE_DIR) + "/install/flashdev.lst");
    ASSERT_TRUE(catalogue.good());
    const std::regex device_line("^\"(VXR[0-9A-Z]+)\" \"([01]{8})\"");
    int parts = 0;
    for (std::string line; std::getline(catalogue, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, device_line)) continue;
        SCOPED_TRACE(line);
        EXPECT_EQ(VexarPartOfSiliconId(std::stoi(m[2].str(), nullptr, 2)), m[1].str());
        ++parts;
    }
    EXPECT_EQ(parts, static_cast<int>(VexarDeviceTables().size()));
    for (const int id : {0x00, 0x42, 0x52, 0x07, 0xFE}) {
        const std::string_view expected = id == 0x42 ? "VXR1400K" : id == 0x52 ? "VXR1500K" : "unknown";
        EXPECT_EQ(VexarPartOfSiliconId(id), expected) << id;
    }
}

}  // namespace
}  // namespace plessor
