// SPDX-License-Identifier: Apache-2.0
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace plessor {
namespace {

using test::RecordingSink;

ChainEntry Device(const char* name, const char* op) {
    ChainEntry e;
    e.name = name;
    e.operation = op;
    e.table = FindVexarDeviceTable(name);
    return e;
}

ChainEntry Addressed(const char* name, const char* op) {
    ChainEntry e = Device(name, op);
    RecordingSink log;
    EXPECT_EQ(InitBitstream(e, log), 0);
    EXPECT_EQ(GetBitstreamAddress(e), 0);
    return e;
}

TEST(Bitstream, EntryLayoutAndAddress) {
    std::uint32_t e = BitstreamEntry(765, 11, true, 0x5A);
    EXPECT_EQ(EntryRow(e), 765);
    EXPECT_EQ(EntryColumn(e), 11);
    EXPECT_EQ(EntryData(e), 0x5A);
    EXPECT_TRUE(IsConfigurationEntry(e));
    EXPECT_EQ(EntryAddress(e), 765 + 1024 * 11);
    EXPECT_EQ(e & 0x7FC00000u, 0u);  // bits 22-30 stay 0
}

TEST(Bitstream, EntryCountsEndMarkerAndSpecialAddresses) {
    struct Case {
        const char* device;
        const char* op;
        std::size_t entries;
    };
    for (const Case& c : {Case{"VXR1100K", "p", 1754}, Case{"VXR1100K", "r", 1754}, Case{"VXR1200K", "e", 4394},
                          Case{"VXR1300K", "v", 4377}, Case{"VXR1400K", "p", 8762}, Case{"VXR1400K", "r", 8745},
                          Case{"VXR1500K", "e", 8762}, Case{"VXR1500K", "v", 8745}}) {
        SCOPED_TRACE(std::string(c.device) + " " + c.op);
        ChainEntry e = Addressed(c.device, c.op);
        ASSERT_EQ(e.bitstream.size(), c.entries);
        ASSERT_EQ(e.mask.size(), c.entries);
        EXPECT_EQ(e.bitstream.back(), kBitstreamEnd);
        EXPECT_EQ(e.mask.back(), 0xFF);
        for (std::size_t i = 0; i + 1 < e.bitstream.size(); ++i) ASSERT_NE(e.bitstream[i], kBitstreamEnd);
    }

    ChainEntry small = Addressed("VXR1100K", "p");
    std::uint32_t uid = small.bitstream[1752];
    EXPECT_EQ(EntryRow(uid), 252);
    EXPECT_EQ(EntryColumn(uid), 0);
    EXPECT_EQ(small.mask[1752], 0xFF);

    ChainEntry big = Addressed("VXR1400K", "p");
    const std::size_t u = 8736;  // first user ID entry
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(EntryRow(big.bitstream[u + j]), 764);
        EXPECT_EQ(EntryColumn(big.bitstream[u + j]), j);
        EXPECT_EQ(big.mask[u + j], 1);
    }
    // Counter: row 764 columns 8-11, row 765 columns 0-11; then the security bit at row 767.
    EXPECT_EQ(EntryRow(big.bitstream[u + 8]), 764);
    EXPECT_EQ(EntryColumn(big.bitstream[u + 11]), 11);
    EXPECT_EQ(EntryRow(big.bitstream[u + 12]), 765);
    EXPECT_EQ(EntryColumn(big.bitstream[u + 12]), 0);
    EXPECT_EQ(EntryColumn(big.bitstream[u + 23]), 11);
    EXPECT_EQ(EntryRow(big.bitstream[u + 24]), 767);
    EXPECT_EQ(EntryColumn(big.bitstream[u + 24]), 0);
    for (std::size_t i = u; i < u + 25; ++i) EXPECT_TRUE(IsConfigurationEntry(big.bitstream[i]));
}

TEST(Bitstream, ProgrammingOrderAndMasks) {
    ChainEntry e = Addressed("VXR1400K", "v");
    // Product-term region: block by block, rows from the base, columns 0-12.
    EXPECT_EQ(e.bitstream[0], BitstreamEntry(0, 0, false));
    EXPECT_EQ(e.mask[0], 0xFE);   // column 0 bit 0 carries none
    EXPECT_EQ(e.mask[10], 0x7F);  // column 10 bit 7 carries none
    EXPECT_EQ(e.mask[11], 0);     // columns 11-12 carry none
    EXPECT_EQ(e.bitstream[13], BitstreamEntry(1, 0, false));
    EXPECT_EQ(e.bitstream[78 * 13], BitstreamEntry(128, 0, false));
    // Configuration regions: the 96/97 rows of all blocks, then 98/99, then 100/101.
    const std::size_t c = 8 * 78 * 13;
    EXPECT_EQ(e.bitstream[c], BitstreamEntry(96, 0, true));
    EXPECT_EQ(e.bitstream[c + 13], BitstreamEntry(97, 0, true));
    EXPECT_EQ(e.bitstream[c + 26], BitstreamEntry(128 + 96, 0, true));
    EXPECT_EQ(e.bitstream[c + 16 * 13], BitstreamEntry(98, 0, true));
    EXPECT_EQ(e.bitstream[c + 32 * 13], BitstreamEntry(100, 0, true));
    EXPECT_EQ(e.mask[c], 0x7F);  // even MUX row: bits 0-6

    ChainEntry s = Addressed("VXR1100K", "r");
    EXPECT_EQ(s.bitstream[11], BitstreamEntry(1, 0, false));
    const std::size_t c11 = 2 * 72 * 11;
    EXPECT_EQ(s.bitstream[c11], BitstreamEntry(96, 0, true));
    EXPECT_EQ(s.bitstream[c11 + 6 * 12], BitstreamEntry(224, 0, true));
    EXPECT_EQ(s.bitstream[c11 + 12 * 12], BitstreamEntry(103, 0, true));
    EXPECT_EQ(s.bitstream[c11 + 13 * 12], BitstreamEntry(231, 0, true));
    EXPECT_EQ(s.mask[c11 + 12 * 12 + 1], 0x7F);  // row 103 column 1: bits 0-6
    EXPECT_EQ(s.mask[c11 + 12 * 12 + 2], 0);

    // Every mapped fuse is reached through the entries' masks exactly once.
    for (const char* name : {"VXR1100K", "VXR1200K", "VXR1300K", "VXR1400K", "VXR1500K"}) {
        ChainEntry d = Addressed(name, "r");
        std::size_t bits = 0;
        for (std::size_t i = 0; i + 1 < d.bitstream.size(); ++i)
            if (EntryRow(d.bitstream[i]) != 764 && EntryRow(d.bitstream[i]) != 252)
                bits += static_cast<std::size_t>(__builtin_popcount(d.mask[i]));
        EXPECT_EQ(bits, d.table->fuse_count) << name;
    }
}

TEST(Bitstream, OperationsWithoutABitstreamAndUnknownDevices) {
    RecordingSink log;
    ChainEntry d = Device("VXR1400K", "d");
    EXPECT_EQ(InitBitstream(d, log), 0);
    EXPECT_TRUE(d.bitstream.empty());
    ChainEntry unknown;
    unknown.name = "VXR9999K";
    unknown.operation = "p";
    JedecRunValues run;
    EXPECT_EQ(InitBitstream(unknown, log), 1);
    EXPECT_EQ(GetBitstreamAddress(unknown), 1);
    EXPECT_EQ(JedecToBitstream(unknown, 1, run, log), 1);
    EXPECT_EQ(BitstreamToJedec(unknown, run, log), 1);
    // Addresses need the arrays of the same operation.
    ChainEntry p = Device("VXR1400K", "p");
    EXPECT_EQ(GetBitstreamAddress(p), 1);
}

TEST(Bitstream, TranslationEndsAfterTheUserIdAndMasksData) {
    for (const char* name : {"VXR1100K", "VXR1400K"}) {
        SCOPED_TRACE(name);
        ChainEntry e = Addressed(name, "p");
        e.fuses.assign(e.table->fuse_count, 1);
        ASSERT_EQ(FusesToBitstream(e, 0xA5), 0);
        const bool small = std::string(name) == "VXR1100K";
        const std::size_t user = small ? 1752 : 8736;
        EXPECT_EQ(e.bitstream.size(), small ? 1754u : 8745u);
        EXPECT_EQ(e.bitstream.back(), kBitstreamEnd);
        for (std::size_t i = 0; i < user; ++i) ASSERT_EQ(EntryData(e.bitstream[i]), e.mask[i]) << i;
        if (small) {
            EXPECT_EQ(EntryData(e.bitstream[user]), 0xA5);
        } else {
            for (int j = 0; j < 8; ++j) EXPECT_EQ(EntryData(e.bitstream[user + j]), (0xA5 >> j) & 1) << j;
        }
    }
}

// Bitstream data read back gives the fuses and the user byte back.
TEST(Bitstream, ReadBackRestoresFusesAndUserByte) {
    std::mt19937 rng(7);
    for (const char* name : {"VXR1100K", "VXR1200K", "VXR1300K", "VXR1400K", "VXR1500K"}) {
        SCOPED_TRACE(name);
        ChainEntry p = Addressed(name, "p");
        p.fuses.resize(p.table->fuse_count);
        for (auto& f : p.fuses) f = static_cast<std::uint8_t>(rng() & 1);
        const std::vector<std::uint8_t> original = p.fuses;
        const std::uint8_t user = static_cast<std::uint8_t>(rng() | 1);
        ASSERT_EQ(FusesToBitstream(p, user), 0);

        // An r device reads the same data at the same addresses.
        ChainEntry r = Addressed(name, "r");
        ASSERT_EQ(r.bitstream.size(), p.bitstream.size());
        for (std::size_t i = 0; i < r.bitstream.size(); ++i) {
            ASSERT_EQ(r.bitstream[i] & ~0xFFu, p.bitstream[i] & ~0xFFu);
            r.bitstream[i] = p.bitstream[i];
        }
        JedecRunValues run;
        run.user_byte = 0x3C;  // left from another device's file
        RecordingSink log;
        ASSERT_EQ(BitstreamToJedec(r, run, log), 0);
        EXPECT_EQ(r.fuses, original);
        EXPECT_EQ(run.user_byte, user);
    }
}

}  // namespace
}  // namespace plessor
