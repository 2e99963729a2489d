// SPDX-License-Identifier: Apache-2.0
// The device bit array in Jam row order: the text and the packed binary writer.
#include "device_test_files.h"
#include "orvanto/device/device.h"

#include <algorithm>
#include <sstream>
#include <unistd.h>

namespace {

class BitArrayTest : public DeviceFilesTest {
protected:
    void SetUp() override {
        DeviceFilesTest::SetUp();
        UseAsInstallDirectory();
    }
    // A device from ddf text and, when given, a JEDEC file of these fuses.
    std::unique_ptr<CDevice> Load(const std::string& ddf, const std::vector<int>* fuses = nullptr) {
        Write("t.ddf", ddf);
        std::string jedec = fuses != nullptr ? Write("t.jed", MakeJedec(*fuses, "D")) : "";
        auto device = std::make_unique<CDevice>();
        EXPECT_TRUE(device->Initialize("D", jedec, "t.ddf")) << device->GetError();
        return device;
    }
    static std::string Text(const CDevice& device) {
        std::ostringstream out;
        device.WriteDataArray(out);
        return out.str();
    }
};

// ADDRLENGTH 6, DATALENGTH 2, JEDLASTADDR 4, PALADDRLOCS 1, DATAXOVERPOINT 0; fuse d * 6 + a
// lands in bit[d][a].
constexpr char kSmallLayout[] =
    "SET ADDRLENGTH = 6; SET DATALENGTH = 2; SET JEDLASTADDR = 4; SET PALADDRLOCS = 1;\n"
    "SET DATAXOVERPOINT = 0; SET BLANKBIT = 0; MAPJED 0:11 0:1 0:5;";

TEST_F(BitArrayTest, RowsComeInJamOrderWithFoldedLowAddresses) {
    // Where each cell appears in the text: (row, column), or none.
    struct Cell {
        int d, a, row, column;
    };
    const Cell cells[] = {
        {0, 5, 0, 0},   {1, 5, 0, 1}, {0, 0, 1, 0}, {1, 4, 1, 1}, {0, 3, 2, 0},   {1, 3, 2, 1},
        {0, 2, 3, 0},   {1, 2, 3, 1}, {0, 1, 4, 0}, {1, 1, 4, 1}, {1, 0, -1, -1},  // high bits of a folded address are not output
        {0, 4, -1, -1},  // nor the low bits of the crossed row itself
    };
    for (const Cell& cell : cells) {
        std::vector<int> fuses(12, 0);
        fuses[static_cast<std::size_t>(cell.d * 6 + cell.a)] = 1;
        auto device = Load(kSmallLayout, &fuses);
        std::vector<std::string> expected(5, "00");
        if (cell.row >= 0) expected[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.column)] = '1';
        EXPECT_EQ(Text(*device), expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n" + expected[3] + "\n" +
                                     expected[4] + ";\n")
            << "bit[" << cell.d << "][" << cell.a << "]";
    }
}

// The Jam row order, written out cell by cell for a test: the plain upper rows, the crossed
// rows whose bits 0..dx come from the folded address, the plain lower rows ending in ";".
struct Layout {
    int al, dl, jl, pl, dx;
};

template <typename Cell>
std::string JamOrderText(const Layout& l, Cell cell) {
    std::string text;
    const int crossLow = l.jl - l.pl + 1;
    for (int a = l.al - 1; a > l.jl; --a) {
        for (int d = 0; d < l.dl; ++d) text += cell(d, a);
        text += '\n';
    }
    for (int a = std::min(l.jl, l.al - 1); a >= std::max(crossLow, 0); --a) {
        for (int d = 0; d < l.dl; ++d) text += cell(d, d <= l.dx ? a - crossLow : a);
        text += '\n';
    }
    for (int a = l.jl - l.pl; a >= l.pl; --a) {
        for (int d = 0; d < l.dl; ++d) text += cell(d, a);
        text += a == l.pl ? ";\n" : "\n";
    }
    return text;
}

// A layout whose sizes are not multiples of eight, with a random pattern: every row in Jam
// order, cell by cell, from the fuse that MAPJED put there.
TEST_F(BitArrayTest, LargeOddLayoutMatchesTheJamRowOrderCellByCell) {
    constexpr int al = 29, dl = 21, jl = 26, pl = 3, dx = 4;
    const std::string ddf =
        "SET ADDRLENGTH = 29; SET DATALENGTH = 21; SET JEDLASTADDR = 26;\n"
        "SET PALADDRLOCS = 3; SET DATAXOVERPOINT = 4; SET BLANKBIT = 0;\n"
        "MAPJED 0:608 0:20 0:28;";
    std::vector<int> fuses(al * dl);
    unsigned seed = 12345;
    for (int& f : fuses) {
        seed = seed * 1103515245u + 12345u;
        f = static_cast<int>((seed >> 16) & 1u);
    }
    auto device = Load(ddf, &fuses);
    auto cell = [&](int d, int a) { return static_cast<char>('0' + fuses[static_cast<std::size_t>(d * al + a)]); };
    EXPECT_EQ(Text(*device), JamOrderText({al, dl, jl, pl, dx}, cell));
}

// Cells the fuse map leaves out keep BLANKBIT's byte, which may need more than one digit, and
// folded addresses may lie past the array: the text is built cell by cell from GetBit here, and
// the sized writer must give the same text at the size it announces.
TEST_F(BitArrayTest, BlankCellsAndFoldsPastTheArrayInEveryWriter) {
    struct Case {
        const char* ddf;
        Layout layout;
        int blank;
    };
    const Case cases[] = {
        {"SET ADDRLENGTH = 11; SET DATALENGTH = 19; SET JEDLASTADDR = 9; SET PALADDRLOCS = 2;"
         "SET DATAXOVERPOINT = 6; SET BLANKBIT = 1; MAPJED 0:71 3:11 2:9;",
         {11, 19, 9, 2, 6},
         1},
        {"SET ADDRLENGTH = 11; SET DATALENGTH = 19; SET JEDLASTADDR = 9; SET PALADDRLOCS = 2;"
         "SET DATAXOVERPOINT = 6; SET BLANKBIT = 10; MAPJED 0:71 3:11 2:9;",
         {11, 19, 9, 2, 6},
         10},
        {"SET ADDRLENGTH = 11; SET DATALENGTH = 19; SET JEDLASTADDR = 9; SET PALADDRLOCS = 2;"
         "SET DATAXOVERPOINT = 6; SET BLANKBIT = 255; MAPJED 0:71 3:11 2:9;",
         {11, 19, 9, 2, 6},
         255},
        // Crossed rows fold onto addresses 2..7 of a six-address array.
        {"SET ADDRLENGTH = 6; SET DATALENGTH = 9; SET JEDLASTADDR = 5; SET PALADDRLOCS = 8;"
         "SET DATAXOVERPOINT = 3; SET BLANKBIT = 0; MAPJED 0:53 0:8 0:5;",
         {6, 9, 5, 8, 3},
         0},
        {"SET ADDRLENGTH = 6; SET DATALENGTH = 9; SET JEDLASTADDR = 5; SET PALADDRLOCS = 8;"
         "SET DATAXOVERPOINT = 3; SET BLANKBIT = 12; MAPJED 0:53 0:8 0:5;",
         {6, 9, 5, 8, 3},
         12},
    };
    for (const Case& c : cases) {
        std::vector<int> fuses(72);
        for (std::size_t i = 0; i < fuses.size(); ++i) fuses[i] = static_cast<int>((i * 7 + i / 5) % 3 == 0);
        auto device = Load(c.ddf, &fuses);
        auto cell = [&](int d, int a) {
            int value = c.blank;
            device->GetBit(d, a, value);
            return std::to_string(value);
        };
        const std::string expected = JamOrderText(c.layout, cell);
        SCOPED_TRACE(c.ddf);
        EXPECT_EQ(Text(*device), expected);
        ASSERT_EQ(device->DataArrayTextSize(), expected.size());
        std::string room(expected.size() + 1, '#');
        EXPECT_EQ(device->PutDataArray(room.data()) - room.data(), static_cast<std::ptrdiff_t>(expected.size()));
        EXPECT_EQ(room, expected + "#");
    }
}

TEST_F(BitArrayTest, BlankBitFillsAnArrayWithoutJedecFile) {
    auto device = Load(
        "SET ADDRLENGTH = 6; SET DATALENGTH = 3; SET JEDLASTADDR = 4; SET PALADDRLOCS = 1;"
        "SET DATAXOVERPOINT = 0; SET BLANKBIT = 1; MAPJED 0:17 0:2 0:5;");
    EXPECT_EQ(Text(*device), "111\n111\n111\n111\n111;\n");
}

TEST_F(BitArrayTest, BinaryPacksBitsLowFirstAndWritesEveryByteValue) {
    // 13 rows of one bit: addresses 13, 12, 0 (folded into 11), 10, 9, ... 1.
    std::vector<int> fuses(14, 0);
    for (int a : {12, 10, 4, 2, 1}) fuses[static_cast<std::size_t>(a)] = 1;
    auto device = Load(
        "SET ADDRLENGTH = 14; SET DATALENGTH = 1; SET JEDLASTADDR = 11; SET PALADDRLOCS = 1;"
        "SET DATAXOVERPOINT = 0; MAPJED 0:13 0 0:13;",
        &fuses);
    EXPECT_EQ(Text(*device), "0\n1\n0\n1\n0\n0\n0\n0\n0\n1\n0\n1\n1;\n");
    ASSERT_TRUE(device->WriteDataArrayBinary(PathOf("a.bin")));
    // Bits 1 and 3 give a line feed; bits 9, 11 and 12 give 26 in the second byte.
    EXPECT_EQ(ReadBytes(PathOf("a.bin")), std::string("\x0A\x1A", 2));
}

TEST_F(BitArrayTest, OnlyEntriesOfExactlyOneSetBinaryBits) {
    auto device = Load(
        "SET ADDRLENGTH = 6; SET DATALENGTH = 2; SET JEDLASTADDR = 4; SET PALADDRLOCS = 1;"
        "SET DATAXOVERPOINT = 0; SET BLANKBIT = 3; MAPJED 0:11 0:1 0:5;");
    EXPECT_EQ(Text(*device), "33\n33\n33\n33\n33;\n");
    ASSERT_TRUE(device->WriteDataArrayBinary(PathOf("a.bin")));
    EXPECT_EQ(ReadBytes(PathOf("a.bin")), std::string("\0\0", 2));
}

TEST_F(BitArrayTest, JamArrayFileGoesToTheCurrentDirectoryAndReplacesAnOldOne) {
    auto device = Load(kSmallLayout);
    Write("jamarray.jam", std::string(100, 'x'));
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    bool written = device->WriteJamArrayFile();
    std::filesystem::current_path(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadBytes(PathOf("jamarray.jam")), "00\n00\n00\n00\n00;\n");
}

TEST_F(BitArrayTest, NoArrayMeansNothingWritten) {
    auto device = Load("SET ADDRLENGTH = 6; SET DATALENGTH = 2;");
    std::ostringstream out;
    EXPECT_FALSE(device->WriteDataArray(out));
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(device->WriteDataArrayBinary(PathOf("a.bin")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("a.bin")));
    EXPECT_FALSE(device->WriteDataArrayBinary(PathOf("no/such/dir/a.bin")));
}

TEST_F(BitArrayTest, OddLayoutValuesStayInsideTheArrayAndWriteNoLastRow) {
    // JEDLASTADDR beyond the array and a negative PALADDRLOCS: rows outside are left out.
    auto device = Load(
        "SET ADDRLENGTH = 3; SET DATALENGTH = 2; SET JEDLASTADDR = 2000000000;"
        "SET PALADDRLOCS = -2000000000; SET DATAXOVERPOINT = 5; SET BLANKBIT = 1; MAPJED 0:0 0 0;");
    std::string text = Text(*device);
    EXPECT_EQ(text.find(';'), std::string::npos);
    EXPECT_EQ(text, "11\n11\n11\n");
}

}  // namespace
