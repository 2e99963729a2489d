// SPDX-License-Identifier: Apache-2.0
// The device bit array: creation, bounds-checked access and the two writers in Jam row order.
#include "orvanto/device/device.h"

#include "device_strings.h"
#include "orvanto/support/support.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

namespace {

// The array holds at most as many cells as the largest JEDEC file has fuses; a description
// asking for more is treated as one that cannot be allocated.
constexpr long long kMaxBitArrayCells = CJedecFile::kMaxFuses;

}  // namespace

bool CDevice::InitDeviceBitArray() {
    long long cells = static_cast<long long>(m_nDataLength) * m_nAddrLength;
    m_bits.reset();
    m_nBitsAddrLength = 0;
    m_nBitsDataLength = 0;
    if (m_nDataLength <= 0 || m_nAddrLength <= 0 || cells > kMaxBitArrayCells) {
        m_strError = device_strings::kOutOfMemory;
        return false;
    }
    m_bits.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(cells)]);
    if (!m_bits) {
        m_strError = device_strings::kOutOfMemory;
        return false;
    }
    std::fill_n(m_bits.get(), static_cast<std::size_t>(cells), static_cast<std::uint8_t>(m_nBlankBit));
    m_bWideCells = static_cast<std::uint8_t>(m_nBlankBit) >= 10;
    m_nBitsAddrLength = m_nAddrLength;
    m_nBitsDataLength = m_nDataLength;
    return true;
}

bool CDevice::IsInBitArray(int d, int a) const {
    return m_bits != nullptr && d >= 0 && d < m_nBitsDataLength && a >= 0 && a < m_nBitsAddrLength;
}

bool CDevice::IsInBitArray(const CBitRange& range) const {
    return IsInBitArray(range.GetLowD(), range.m_nA) && IsInBitArray(range.GetHighD(), range.m_nA);
}

bool CDevice::IsInBitArray(const CLabelBits& label) const {
    for (const CBitRange& range : label.GetRanges())
        if (!IsInBitArray(range)) return false;
    return true;
}

bool CDevice::GetBit(int d, int a, int& value) const {
    if (!IsInBitArray(d, a)) return false;
    value = AddressRow(a)[d];
    return true;
}

std::uint8_t CDevice::CellOrBlank(long long d, long long a) const {
    if (d < 0 || d >= m_nBitsDataLength || a < 0 || a >= m_nBitsAddrLength)
        return static_cast<std::uint8_t>(m_nBlankBit);
    return AddressRow(a)[d];
}

namespace {

// The text of one cell: 0 or 1, or BLANKBIT's byte, written as its decimal number.
char* PutCell(char* out, std::uint8_t value) {
    return std::to_chars(out, out + 3, value).ptr;
}

// Cells [from, to) of one address as digits, sixteen at a time: each is below 10, so adding '0'
// to every byte cannot carry.
char* PutNarrowCells(char* out, const std::uint8_t* in, std::size_t n) {
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        Bytes16 v;
        std::memcpy(&v, in + k, sizeof v);
        v += '0';
        std::memcpy(out + k, &v, sizeof v);
    }
    for (; k < n; ++k) out[k] = static_cast<char>('0' + in[k]);
    return out + n;
}

}  // namespace

// Jam row order over the array's shape: the plain upper rows (ADDRLENGTH-1 down to
// JEDLASTADDR+1), the crossed rows (JEDLASTADDR down to JEDLASTADDR-PALADDRLOCS+1, whose bits
// 0..DATAXOVERPOINT come from the folded address p), then the plain lower rows down to
// PALADDRLOCS. Addresses outside the array are left out, so odd ddf values cannot walk off it.
// Hands out runs of cells: run(a, from, to) for data bits [from, to) of address a (which may lie
// outside the array in crossed rows), endRow(last) after each row.
template <typename Run, typename EndRow>
void CDevice::ForEachJamRun(Run run, EndRow endRow) const {
    const long long al = m_nBitsAddrLength;
    const long long dl = m_nBitsDataLength;
    const long long jl = m_nJedLastAddr;
    const long long pl = m_nPalAddrLocs;
    const long long crossLow = jl - pl + 1;
    const long long split = std::clamp(static_cast<long long>(m_nDataXoverPoint) + 1, 0LL, dl);
    for (long long a = al - 1; a >= std::max(jl + 1, 0LL); --a) {
        run(a, 0, dl);
        endRow(false);
    }
    for (long long a = std::min(jl, al - 1); a >= std::max(crossLow, 0LL); --a) {
        run(a - crossLow, 0, split);
        run(a, split, dl);
        endRow(false);
    }
    for (long long a = std::min(jl - pl, al - 1); a >= std::max(pl, 0LL); --a) {
        run(a, 0, dl);
        endRow(a == pl);
    }
}

// While every cell is 0..9, which is all but always the case, each cell is one character and a
// row is its address's cells shifted into digits. The array's writers note any larger cell.
bool CDevice::NarrowCells() const {
    return !m_bWideCells && static_cast<std::uint8_t>(m_nBlankBit) < 10;
}

std::size_t CDevice::DataArrayTextSize() const {
    if (!HasBitArray()) return 0;
    const bool narrow = NarrowCells();
    std::size_t size = 0;
    ForEachJamRun(
        [&](long long a, long long from, long long to) {
            if (narrow) {
                size += static_cast<std::size_t>(std::max(to - from, 0LL));
                return;
            }
            char digits[3];
            for (long long d = from; d < to; ++d)
                size += static_cast<std::size_t>(PutCell(digits, CellOrBlank(d, a)) - digits);
        },
        [&](bool last) { size += last ? 2 : 1; });
    return size;
}

char* CDevice::PutDataArray(char* out) const {
    if (!HasBitArray()) return out;
    const bool narrow = NarrowCells();
    const std::uint8_t blank = static_cast<std::uint8_t>(m_nBlankBit);
    const long long al = m_nBitsAddrLength;
    ForEachJamRun(
        [&](long long a, long long from, long long to) {
            if (from >= to) return;
            const std::size_t n = static_cast<std::size_t>(to - from);
            if (narrow && a >= 0 && a < al) {
                out = PutNarrowCells(out, AddressRow(a) + from, n);
            } else if (narrow) {
                std::memset(out, '0' + blank, n);
                out += n;
            } else {
                for (long long d = from; d < to; ++d) out = PutCell(out, CellOrBlank(d, a));
            }
        },
        [&](bool last) {
            if (last) *out++ = ';';
            *out++ = '\n';
        });
    return out;
}

bool CDevice::AppendDataArray(std::string& text) const {
    if (!HasBitArray()) return false;
    const std::size_t at = text.size();
    text.resize(at + DataArrayTextSize());
    PutDataArray(text.data() + at);
    return true;
}

bool CDevice::WriteDataArray(std::ostream& out) const {
    std::string text;
    if (!AppendDataArray(text)) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

bool CDevice::WriteJamArrayFile(const std::string& path) const {
    std::string text;
    if (!AppendDataArray(text)) return false;
    return WriteWholeFile(path, text);
}

bool CDevice::PackDataArray(std::string& bytes) const {
    bytes.clear();
    if (!HasBitArray()) return false;
    unsigned current = 0;
    int filled = 0;
    ForEachJamRun(
        [&](long long a, long long from, long long to) {
            for (long long d = from; d < to; ++d) {
                if (CellOrBlank(d, a) == 1) current |= 1u << filled;
                if (++filled == 8) {
                    bytes += static_cast<char>(current);
                    current = 0;
                    filled = 0;
                }
            }
        },
        [](bool) {});
    if (filled != 0) bytes += static_cast<char>(current);
    return true;
}

bool CDevice::WriteDataArrayBinary(const std::string& path) const {
    std::string bytes;
    return PackDataArray(bytes) && WriteWholeFile(path, bytes);
}
