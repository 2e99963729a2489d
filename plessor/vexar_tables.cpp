// SPDX-License-Identifier: Apache-2.0
// The five Vexar device tables and their fuse maps: which JEDEC fuse each data
// bit of each device address carries.
#include "vexar_maps.h"

#include <array>
#include <cstring>

namespace plessor {
namespace {

struct FuseSection {
    const char* label;  // '@' stands for the logic block's letter
    std::uint16_t per_line;
    std::uint16_t lines;
};

template <std::size_t NB, std::size_t NG>
constexpr VexarDeviceTable MakeTable(const char* name, int blocks, const std::array<FuseSection, NB>& block_sections,
                                     const std::array<FuseSection, NG>& global_sections) {
    VexarDeviceTable t{};
    const char vendor[] = "TALVERN";
    for (std::size_t i = 0; vendor[i] != '\0'; ++i) t.vendor[i] = vendor[i];
    for (std::size_t i = 0; name[i] != '\0'; ++i) t.name[i] = name[i];
    int s = 0;
    std::uint32_t count = 0;
    auto add = [&](const FuseSection& section, char letter) {
        for (std::size_t i = 0; section.label[i] != '\0'; ++i)
            t.labels[s][i] = section.label[i] == '@' ? letter : section.label[i];
        t.fuses_per_line[s] = section.per_line;
        t.lines[s] = section.lines;
        count += static_cast<std::uint32_t>(section.per_line) * section.lines;
        ++s;
    };
    for (int b = 0; b < blocks; ++b)
        for (const FuseSection& section : block_sections) add(section, static_cast<char>('A' + b));
    for (const FuseSection& section : global_sections) add(section, ' ');
    t.fuse_count = count;
    return t;
}

constexpr std::array<FuseSection, 4> kCnfWide{{{"CNF", 10, 1}, {"CNF", 4, 1}, {"CNF", 10, 1}, {"CNF", 4, 1}}};

constexpr std::array<VexarDeviceTable, 5> kTables{
    MakeTable("VXR1100K", 2, std::array<FuseSection, 2>{{{"LB @", 72, 86}, {"PTM @", 12, 16}}},
              std::array<FuseSection, 6>{
                  {{"CNF", 192, 1}, {"CNF", 6, 1}, {"CNF", 3, 1}, {"CNF", 6, 1}, {"CNF", 3, 1}, {"CNF", 4, 74}}}),
    MakeTable("VXR1200K", 4,
              std::array<FuseSection, 5>{
                  {{"LB @", 78, 86}, {"LB @ PTM", 12, 16}, {"LB @ MC", 80, 1}, {"LB @ MC", 4, 1}, {"LB @ MUX", 4, 39}}},
              std::array<FuseSection, 4>{{{"CNF", 6, 1}, {"CNF", 3, 1}, {"CNF", 6, 1}, {"CNF", 3, 1}}}),
    MakeTable(
        "VXR1300K", 4,
        std::array<FuseSection, 5>{
            {{"LB @", 78, 86}, {"LB @ PTM", 12, 16}, {"LB @ MC", 112, 1}, {"LB @ MC", 6, 1}, {"LB @ MUX", 4, 39}}},
        kCnfWide),
    MakeTable("VXR1400K", 8,
              std::array<FuseSection, 5>{
                  {{"LB @", 78, 86}, {"LB @", 12, 16}, {"LB @", 96, 1}, {"LB @", 6, 1}, {"LB @", 5, 39}}},
              kCnfWide),
    MakeTable("VXR1500K", 8,
              std::array<FuseSection, 5>{
                  {{"LB @", 78, 86}, {"LB @", 12, 16}, {"LB @", 112, 1}, {"LB @", 6, 1}, {"LB @", 5, 39}}},
              kCnfWide),
};

static_assert(kTables[0].fuse_count == 13274);
static_assert(kTables[1].fuse_count == 28578);
static_assert(kTables[2].fuse_count == 28724);
static_assert(kTables[3].fuse_count == 57604);
static_assert(kTables[4].fuse_count == 57732);

using detail::VexarKind;

// ---- VXR1100K ----

constexpr int kStride1100k = 6384;

// Rows 98 and 99 (226, 227 in block B): fuse numbers of block A at 12 * bit + column.
constexpr std::array<int, 96> MakeTableP() {
    std::array<int, 96> p{};
    constexpr int head[] = {6192, 6194, 6196, 6197, 6198, 6199, 6216, 6208, 6201, 6218, 6210, 6228, 6211, 6229};
    constexpr int run[] = {6221, 6213, 6231, 6214, 6232, 6215};
    constexpr int tail[] = {6353, 6345, 6363, 6355, 6347, 6365, 6357, 6373,
                            6367, 6359, 6375, 6376, 6377, 6378, 6380, 6382};
    std::size_t n = 0;
    for (int v : head) p[n++] = v;
    for (int i = 0; i <= 10; ++i)
        for (int v : run) p[n++] = v + 12 * i;
    for (int v : tail) p[n++] = v;
    return p;
}

constexpr std::array<int, 96> MakeTableQ() {
    std::array<int, 96> q{};
    constexpr int head[] = {6193, 6195, 6204, 6205, 6206, 6207, 6200, 6217, 6209, 6202, 6219, 6203, 6220};
    constexpr int run[] = {6212, 6230, 6222, 6240, 6223, 6241};
    constexpr int tail[] = {6344, 6362, 6354, 6346, 6364, 6356, 6372, 6366, 6358,
                            6374, 6368, 6369, 6370, 6371, 6379, 6381, 6383};
    std::size_t n = 0;
    for (int v : head) q[n++] = v;
    for (int i = 0; i <= 10; ++i)
        for (int v : run) q[n++] = v + 12 * i;
    for (int v : tail) q[n++] = v;
    return q;
}

constexpr std::array<int, 96> kTableP = MakeTableP();
constexpr std::array<int, 96> kTableQ = MakeTableQ();

// Product-term rows: columns 0-10, k = column + 11 * bit from 1 to 86.
int ProductTermIndex(int column, int bit) {
    if (column > 10) return -1;
    int k = column + 11 * bit;
    return k >= 1 && k <= 86 ? k - 1 : -1;
}

int FuseNumber1100k(int row, int j, int n) {
    if (row < 0 || row > 255 || j < 0 || j > 15 || n < 0 || n > 7) return -1;
    const int b = row >= 128 ? 1 : 0;
    const int r = row - 128 * b;
    if (r <= 71) {
        int k = ProductTermIndex(j, n);
        return k < 0 ? -1 : kStride1100k * b + 72 * k + r;
    }
    switch (r) {
        case 96:
            return j <= 8 ? (b ? 13130 : 12986) + 9 * n + j : -1;
        case 97:
            return j <= 8 ? (b ? 13202 : 13058) + 9 * n + j : -1;
        case 98:
            return j <= 11 ? kTableP[static_cast<std::size_t>(12 * n + j)] + kStride1100k * b : -1;
        case 99:
            return j <= 11 ? kTableQ[static_cast<std::size_t>(12 * n + j)] + kStride1100k * b : -1;
        case 100:
            if (j > 5) return -1;
            return (n <= 3 ? (b ? 12864 : 12768) : (b ? 12888 : 12792)) + 6 * n + j;
        case 101:
            if (j > 5) return -1;
            return (n <= 3 ? (b ? 12888 : 12792) : (b ? 12912 : 12816)) + 6 * n + j;
        case 103: {
            if (j > 1) return -1;
            if (n <= 2) return (b ? 12969 : 12960) + n + 6 * j;
            // bits 3-6: {block A column 0, block A column 1, block B column 0, block B column 1}
            constexpr int high[4][4] = {{12963, 12978, 12972, 12979},
                                        {12964, 12982, 12973, 12983},
                                        {12965, 12980, 12974, 12984},
                                        {-1, 12981, -1, 12985}};
            if (n > 6) return -1;
            return high[n - 3][2 * b + j];
        }
        default:
            return -1;
    }
}

// ---- VXR1200K to VXR1500K ----

constexpr int X = -1;  // an empty place of a MUX table

// MUX tables, 13 columns per bit.
constexpr int kMuxA[8][13] = {
    {0, 1, 3, 2, 4, 9, 7, 8, 6, 5, 11, 10, 12},           {13, 14, 19, 17, 18, 16, 15, 21, 20, 22, 23, 29, 24},
    {27, 28, 26, 25, 31, 30, 32, 33, 39, 34, 38, 37, 35}, {36, 41, 40, 42, 43, 49, 44, 48, 47, 45, 46, 50, 51},
    {52, 53, 59, 54, 58, 57, 55, 56, 60, 61, 63, 62, 64}, {69, 68, 67, 65, 66, 70, 71, 73, 72, 74, 79, 77, 78},
    {75, 76, 80, 81, 83, 82, 84, 89, 87, 88, 86, 85, 91}, {90, 93, 92, 94, 99, 97, 98, 96, 95, 101, 100, 102, 103},
};
constexpr int kMuxB[7][13] = {
    {104, 109, 107, 108, 106, 105, 111, 110, 112, 113, 119, 114, 118},
    {117, 116, 115, 121, 120, 122, 123, 129, 124, 128, 127, 125, 126},
    {131, 130, 132, 133, 139, 134, 138, 137, 135, 136, 140, 141, 143},
    {142, 149, 144, 148, 147, 145, 146, 150, 151, 153, 152, 154, 159},
    {158, 157, 155, 156, 160, 161, 163, 162, 164, 169, 167, 168, 166},
    {165, 170, 171, 173, 172, 174, 179, 177, 178, 176, 175, 181, 180},
    {183, 182, 184, 189, 187, 188, 186, 185, 191, 190, 192, 193, 194},
};
constexpr int kMuxA2[8][13] = {
    {0, 1, 3, 2, X, X, 6, 7, 5, 4, 9, 8, 10},           {11, X, X, 14, 15, 13, 12, 17, 16, 18, 19, X, X},
    {22, 23, 21, 20, 25, 24, 26, 27, X, X, 31, 30, 28}, {29, 33, 32, 34, 35, X, X, 39, 38, 36, 37, 40, 41},
    {42, 43, X, X, 47, 46, 44, 45, 48, 49, 51, 50, X},  {X, 55, 54, 52, 53, 56, 57, 59, 58, X, X, 62, 63},
    {60, 61, 64, 65, 67, 66, X, X, 70, 71, 69, 68, 73}, {72, 75, 74, X, X, 78, 79, 77, 76, 81, 80, 82, 83},
};
constexpr int kMuxB2[7][13] = {
    {X, X, 86, 87, 85, 84, 89, 88, 90, 91, X, X, 95},
    {94, 93, 92, 97, 96, 98, 99, X, X, 103, 102, 100, 101},
    {105, 104, 106, 107, X, X, 111, 110, 108, 109, 112, 113, 115},
    {114, X, X, 119, 118, 116, 117, 120, 121, 123, 122, X, X},
    {127, 126, 124, 125, 128, 129, 131, 130, X, X, 134, 135, 133},
    {132, 136, 137, 139, 138, X, X, 142, 143, 141, 140, 145, 144},
    {147, 146, X, X, 150, 151, 149, 148, 153, 152, 154, 155, X},
};

// A run of CNF fuses on an MC row: block, which row of the pair, bit, columns lo..hi -> base + column.
struct CnfRun {
    int block;
    bool second;
    int bit;
    int lo;
    int hi;
    int base;
};

constexpr CnfRun kCnf1400k[] = {{1, true, 1, 8, 12, 57568}, {2, false, 1, 8, 12, 57573}, {3, true, 2, 8, 11, 57578},
                                {5, true, 1, 8, 12, 57582}, {6, false, 1, 8, 12, 57587}, {7, true, 2, 8, 11, 57592}};
constexpr CnfRun kCnf1500k[] = {{1, true, 1, 8, 12, 57696}, {2, false, 1, 8, 12, 57701}, {3, true, 2, 8, 11, 57706},
                                {5, true, 1, 8, 12, 57710}, {6, false, 1, 8, 12, 57715}, {7, true, 2, 8, 11, 57720}};
constexpr CnfRun kCnf1300k[] = {{0, true, 1, 8, 12, 28688},       {1, false, 1, 8, 12, 28693},
                                {1, true, 2, 7, 7, 28706 - 7},    {1, true, 2, 8, 9, 28708 - 8},
                                {1, true, 2, 12, 12, 28707 - 12}, {2, true, 1, 8, 12, 28702},
                                {3, false, 1, 8, 12, 28707},      {3, true, 2, 7, 7, 28720 - 7},
                                {3, true, 2, 8, 9, 28722 - 8},    {3, true, 2, 12, 12, 28721 - 12}};
constexpr CnfRun kCnf1200k[] = {{0, true, 1, 9, 11, 28551},    {1, false, 1, 10, 12, 28556},
                                {1, true, 2, 8, 9, 28564 - 8}, {1, true, 2, 12, 12, 28563 - 12},
                                {2, true, 1, 9, 11, 28563},    {3, false, 1, 10, 12, 28565},
                                {3, true, 2, 8, 9, 28570 - 8}, {3, true, 2, 12, 12, 28569 - 12}};

struct LargeLayout {
    VexarKind kind;
    int blocks;
    int base_rows[8];
    int stride;
    int mux_start;
    bool wide_mux;  // tables A and B; else A' and B'
    int ptm_e;      // offset of the PTM column-12 fuses
    std::span<const CnfRun> cnf;
};

constexpr LargeLayout kLayouts[] = {
    {VexarKind::Vxr1200k, 4, {128, 256, 640, 768}, 7140, 6984, false, -18, kCnf1200k},
    {VexarKind::Vxr1300k, 4, {128, 256, 640, 768}, 7174, 7018, false, 16, kCnf1300k},
    {VexarKind::Vxr1400k, 8, {0, 128, 256, 384, 512, 640, 768, 896}, 7197, 7002, true, 0, kCnf1400k},
    {VexarKind::Vxr1500k, 8, {0, 128, 256, 384, 512, 640, 768, 896}, 7213, 7018, true, 16, kCnf1500k},
};

const LargeLayout* LayoutOf(VexarKind kind) {
    for (const LargeLayout& l : kLayouts)
        if (l.kind == kind) return &l;
    return nullptr;
}

// The first row of a configuration-row pair is the odd row below row 600 and
// the even row above it.
bool IsFirstRow(int row) {
    return (row < 600) == (row % 2 == 1);
}

int MacrocellLow(VexarKind kind, int n, int j, bool first) {
    switch (kind) {
        case VexarKind::Vxr1400k:
            if (j > 6) return -1;
            if (n % 2 == 0) return 12 * (n / 2) + j + (first ? 6900 : 6948);
            return j <= 4 ? 12 * (n / 2) + j + (first ? 6907 : 6955) : -1;
        case VexarKind::Vxr1500k:
        case VexarKind::Vxr1300k:
            return j <= 6 ? 7 * n + j + (first ? 6900 : 6956) : -1;
        case VexarKind::Vxr1200k:
            if (j < 1 || j > 6) return -1;
            if (n % 2 == 0) return 10 * (n / 2) + j + (first ? 6899 : 6939);
            return j <= 4 ? 10 * (n / 2) + j + (first ? 6905 : 6945) : -1;
        default:
            return -1;
    }
}

// Block macrocell fuses of columns 7-12 (bit 0); relative to the block.
int MacrocellHigh(VexarKind kind, int b, int j, bool first) {
    const bool wide = kind == VexarKind::Vxr1400k || kind == VexarKind::Vxr1500k;
    // Wide devices carry them on the first row of blocks B, D, F, H; the others
    // on the first row of blocks A and C.
    const bool on_first = wide ? (b % 2 == 1) : (b % 2 == 0);
    if (first != on_first) return -1;
    switch (kind) {
        case VexarKind::Vxr1400k:
            return j >= 8 && j <= 11 ? 6988 + j : -1;
        case VexarKind::Vxr1500k:
        case VexarKind::Vxr1300k:
            return j >= 8 && j <= 11 ? 7004 + j : -1;
        case VexarKind::Vxr1200k:
            return j == 9 ? 6980 : j == 11 ? 6981 : -1;
        default:
            return -1;
    }
}

int FuseNumberLarge(const LargeLayout& l, int row, int j, int n) {
    if (j < 0 || j > 15 || n < 0 || n > 7) return -1;
    int b = -1;
    for (int i = 0; i < l.blocks; ++i)
        if (row >= l.base_rows[i] && row < l.base_rows[i] + 128) b = i;
    if (b < 0) return -1;
    const int r = row - l.base_rows[b];
    const int block = l.stride * b;
    if (r <= 77) {
        int k = ProductTermIndex(j, n);
        return k < 0 ? -1 : block + 78 * k + r;
    }
    if (j > 12) return -1;
    const bool first = IsFirstRow(row);
    switch (r) {
        case 96:
        case 97: {
            int v;
            if (r == 97)
                v = l.wide_mux ? kMuxA[n][j] : kMuxA2[n][j];
            else
                v = n > 6 ? X : l.wide_mux ? kMuxB[n][j] : kMuxB2[n][j];
            return v == X ? -1 : block + l.mux_start + v;
        }
        case 98:
        case 99:
            if (j <= 11) return block + (first ? 6708 : 6804) + 12 * n + j;
            if (first && n == 0) return block + 7000 + l.ptm_e;
            if (!first && n == 1) return block + 7001 + l.ptm_e;
            return -1;
        case 100:
        case 101: {
            if (j <= 6) {
                int v = MacrocellLow(l.kind, n, j, first);
                if (v >= 0) return block + v;
            }
            if (j >= 7 && n == 0) {
                int v = MacrocellHigh(l.kind, b, j, first);
                if (v >= 0) return block + v;
            }
            if (j >= 7) {
                for (const CnfRun& c : l.cnf)
                    if (c.block == b && c.second == !first && c.bit == n && j >= c.lo && j <= c.hi) return c.base + j;
            }
            return -1;
        }
        default:
            return -1;
    }
}

}  // namespace

std::span<const VexarDeviceTable> VexarDeviceTables() {
    return kTables;
}

const VexarDeviceTable* FindVexarDeviceTable(std::string_view name) {
    for (const VexarDeviceTable& t : kTables)
        if (name == t.name) return &t;
    return nullptr;
}

int SectionCount(const VexarDeviceTable& table) {
    int n = 0;
    while (n < kMaxSections && table.fuses_per_line[n] != 0) ++n;
    return n;
}

int VexarFuseNumber(const VexarDeviceTable& table, int row, int column, int bit) {
    VexarKind kind = detail::KindOf(table);
    if (kind == VexarKind::Vxr1100k) return FuseNumber1100k(row, column, bit);
    const LargeLayout* layout = LayoutOf(kind);
    return layout ? FuseNumberLarge(*layout, row, column, bit) : -1;
}

namespace detail {

VexarKind KindOf(const VexarDeviceTable& table) {
    for (std::size_t i = 0; i < kTables.size(); ++i)
        if (&table == &kTables[i]) return static_cast<VexarKind>(i);
    // A copy of a table is known by its name.
    const VexarDeviceTable* found = FindVexarDeviceTable(std::string_view(table.name, strnlen(table.name, 20)));
    return found ? static_cast<VexarKind>(found - kTables.data()) : VexarKind::Unknown;
}

std::vector<std::uint32_t> MappedAddresses(const VexarDeviceTable& table) {
    std::vector<std::uint32_t> out;
    VexarKind kind = KindOf(table);
    if (kind == VexarKind::Vxr1100k) {
        for (int base : {0, 128})
            for (int r = 0; r < 72; ++r)
                for (int j = 0; j <= 10; ++j) out.push_back(BitstreamEntry(base + r, j, false));
        for (int base : {0, 128})
            for (int r = 96; r <= 101; ++r)
                for (int j = 0; j <= 11; ++j) out.push_back(BitstreamEntry(base + r, j, true));
        for (int row : {103, 231})
            for (int j = 0; j <= 11; ++j) out.push_back(BitstreamEntry(row, j, true));
        return out;
    }
    const LargeLayout* l = LayoutOf(kind);
    if (!l) return out;
    for (int b = 0; b < l->blocks; ++b)
        for (int r = 0; r < 78; ++r)
            for (int j = 0; j <= 12; ++j) out.push_back(BitstreamEntry(l->base_rows[b] + r, j, false));
    for (int pair : {96, 98, 100})
        for (int b = 0; b < l->blocks; ++b)
            for (int r = pair; r <= pair + 1; ++r)
                for (int j = 0; j <= 12; ++j) out.push_back(BitstreamEntry(l->base_rows[b] + r, j, true));
    return out;
}

}  // namespace detail
}  // namespace plessor
