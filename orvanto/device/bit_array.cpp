// The device bit array: creation, bounds-checked access and the two writers in Jam row order.
#include "orvanto/device/device.h"

#include "device_strings.h"

#include <algorithm>
#include <cstring>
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

namespace {

// Appends one cell: 0 or 1, or BLANKBIT's byte, written as its decimal number.
void AppendCell(std::string& text, std::uint8_t value)
{
    if (value < 10)
        text += static_cast<char>('0' + value);
    else
        text += std::to_string(value);
}

// Whether every byte of bytes[0..n) is below 10, eight bytes at a time: adding 0x76 sets a
// byte's top bit from 10 on (a byte from 0x8A on carries into the next, but has its own top bit
// set already).
bool AllBelowTen(const std::uint8_t* bytes, std::size_t n)
{
    constexpr std::uint64_t kTop = 0x8080808080808080u;
    constexpr std::uint64_t kAdd = 0x7676767676767676u;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        if (((w | (w + kAdd)) & kTop) != 0)
            return false;
    }
    for (; i < n; ++i)
        if (bytes[i] >= 10)
            return false;
    return true;
}

}  // namespace

bool CDevice::AppendDataArray(std::string& text) const
{
    if (!HasBitArray())
        return false;
    const long long al = m_nBitsAddrLength;
    const long long dl = m_nBitsDataLength;
    const long long jl = m_nJedLastAddr;
    const long long pl = m_nPalAddrLocs;
    const long long dx = m_nDataXoverPoint;
    const long long crossLow = jl - pl + 1;
    const std::size_t width = static_cast<std::size_t>(dl);

    // A row of the array at address a (inside it). While every cell is 0..9, which is all but
    // always the case, each cell is one character.
    const std::size_t cells = width * static_cast<std::size_t>(al);
    const bool narrow = AllBelowTen(m_bits.get(), cells);
    auto plainRow = [&](long long a, bool last) {
        if (narrow) {
            // Locals, so that the character stores cannot be taken to change them.
            const std::size_t n = width;
            const std::size_t stride = static_cast<std::size_t>(al);
            const std::size_t at = text.size();
            text.resize(at + n);
            char* to = text.data() + at;
            const std::uint8_t* cell = m_bits.get() + a;
            const std::size_t stride2 = 2 * stride;
            const std::size_t stride3 = 3 * stride;
            std::size_t d = 0;
            for (; d + 4 <= n; d += 4, cell += 4 * stride) {
                to[d] = static_cast<char>('0' + cell[0]);
                to[d + 1] = static_cast<char>('0' + cell[stride]);
                to[d + 2] = static_cast<char>('0' + cell[stride2]);
                to[d + 3] = static_cast<char>('0' + cell[stride3]);
            }
            for (; d < n; ++d, cell += stride)
                to[d] = static_cast<char>('0' + *cell);
        } else {
            for (long long d = 0; d < dl; ++d)
                AppendCell(text, Row(static_cast<int>(d))[a]);
        }
        text += last ? ";\n" : "\n";
    };

    // The layout of ForEachJamCell, row by row.
    text.reserve(text.size() + static_cast<std::size_t>(std::max(al, 0LL)) * (width + 1) + 2);
    for (long long a = al - 1; a >= std::max(jl + 1, 0LL); --a)
        plainRow(a, false);
    // Crossed rows may reach outside the array, where cells read as BLANKBIT's byte.
    const bool narrowBlank = narrow && static_cast<std::uint8_t>(m_nBlankBit) < 10;
    for (long long a = std::min(jl, al - 1); a >= std::max(crossLow, 0LL); --a) {
        long long p = a - crossLow;
        if (narrowBlank) {
            for (long long d = 0; d < dl; ++d)
                text += static_cast<char>('0' + CellOrBlank(d, d <= dx ? p : a));
        } else {
            for (long long d = 0; d < dl; ++d)
                AppendCell(text, CellOrBlank(d, d <= dx ? p : a));
        }
        text += '\n';
    }
    for (long long a = std::min(jl - pl, al - 1); a >= std::max(pl, 0LL); --a)
        plainRow(a, a == pl);
    return true;
}

bool CDevice::WriteDataArray(std::ostream& out) const
{
    std::string text;
    if (!AppendDataArray(text))
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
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
