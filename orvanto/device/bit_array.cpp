// The device bit array: creation, bounds-checked access and the two writers in Jam row order.
#include "orvanto/device/device.h"

#include "device_strings.h"

#include <algorithm>
#include <fstream>
#include <new>

namespace {

// The array holds at most as many cells as the largest JEDEC file has fuses; a description
// asking for more is treated as one that cannot be allocated.
constexpr long long kMaxBitArrayCells = CJedecFile::kMaxFuses;

}  // namespace

bool CDevice::InitDeviceBitArray()
{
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
    m_nBitsAddrLength = m_nAddrLength;
    m_nBitsDataLength = m_nDataLength;
    return true;
}

bool CDevice::IsInBitArray(int d, int a) const
{
    return m_bits != nullptr && d >= 0 && d < m_nBitsDataLength && a >= 0 && a < m_nBitsAddrLength;
}

bool CDevice::IsInBitArray(const CBitRange& range) const
{
    return IsInBitArray(range.GetLowD(), range.m_nA) && IsInBitArray(range.GetHighD(), range.m_nA);
}

bool CDevice::IsInBitArray(const CLabelBits& label) const
{
    for (const CBitRange& range : label.GetRanges())
        if (!IsInBitArray(range))
            return false;
    return true;
}

bool CDevice::GetBit(int d, int a, int& value) const
{
    if (!IsInBitArray(d, a))
        return false;
    value = Row(d)[a];
    return true;
}

std::uint8_t CDevice::CellOrBlank(long long d, long long a) const
{
    if (d < 0 || d >= m_nBitsDataLength || a < 0 || a >= m_nBitsAddrLength)
        return static_cast<std::uint8_t>(m_nBlankBit);
    return Row(static_cast<int>(d))[a];
}

// Jam row order over the array's shape: the plain upper rows (ADDRLENGTH-1 down to
// JEDLASTADDR+1), the crossed rows (JEDLASTADDR down to JEDLASTADDR-PALADDRLOCS+1, whose bits
// 0..DATAXOVERPOINT come from the folded address p), then the plain lower rows down to
// PALADDRLOCS. Addresses outside the array are left out, so odd ddf values cannot walk off it.
template <typename Emit, typename EndRow>
void CDevice::ForEachJamCell(Emit emit, EndRow endRow) const
{
    const long long al = m_nBitsAddrLength;
    const long long dl = m_nBitsDataLength;
    const long long jl = m_nJedLastAddr;
    const long long pl = m_nPalAddrLocs;
    const long long dx = m_nDataXoverPoint;
    const long long crossLow = jl - pl + 1;

    for (long long a = al - 1; a >= std::max(jl + 1, 0LL); --a) {
        for (long long d = 0; d < dl; ++d)
            emit(d, a);
        endRow(false);
    }
    for (long long a = std::min(jl, al - 1); a >= std::max(crossLow, 0LL); --a) {
        long long p = a - crossLow;
        for (long long d = 0; d < dl; ++d)
            emit(d, d <= dx ? p : a);
        endRow(false);
    }
    for (long long a = std::min(jl - pl, al - 1); a >= std::max(pl, 0LL); --a) {
        for (long long d = 0; d < dl; ++d)
            emit(d, a);
        endRow(a == pl);
    }
}

bool CDevice::WriteDataArray(std::ostream& out) const
{
    if (!HasBitArray())
        return false;
    std::string row;
    // Cells are 0 or 1, or BLANKBIT's byte, written as its decimal number.
    ForEachJamCell(
        [&](long long d, long long a) {
            std::uint8_t value = CellOrBlank(d, a);
            if (value < 10)
                row += static_cast<char>('0' + value);
            else
                row += std::to_string(value);
        },
        [&](bool last) {
            row += last ? ";\n" : "\n";
            out << row;
            row.clear();
        });
    return static_cast<bool>(out);
}

bool CDevice::WriteJamArrayFile() const
{
    if (!HasBitArray())
        return false;
    std::ofstream out("jamarray.jam", std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out)
        return false;
    WriteDataArray(out);
    out.close();
    return static_cast<bool>(out);
}

bool CDevice::WriteDataArrayBinary(const std::string& path) const
{
    if (!HasBitArray())
        return false;
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out)
        return false;
    std::string bytes;
    unsigned current = 0;
    int filled = 0;
    ForEachJamCell(
        [&](long long d, long long a) {
            if (CellOrBlank(d, a) == 1)
                current |= 1u << filled;
            if (++filled == 8) {
                bytes += static_cast<char>(current);
                current = 0;
                filled = 0;
            }
        },
        [](bool) {});
    if (filled != 0)
        bytes += static_cast<char>(current);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}
