// SPDX-License-Identifier: Apache-2.0
// The composer's only contact with the device object: every fact a template
// reads from a CDevice goes through these helpers.
#pragma once

#include <string>
#include <vector>

#include "orvanto/device/device.h"

namespace device_access {

struct Range {
    int d1;
    int d2;
    int a;
};

inline int AddrLength(const CDevice& d) {
    return d.GetAddrLength();
}
inline int DataLength(const CDevice& d) {
    return d.GetDataLength();
}
inline int InstructionLength(const CDevice& d) {
    return d.GetInstructionLength();
}
inline int JedLastAddr(const CDevice& d) {
    return d.GetJedLastAddr();
}
inline int PalAddrLocs(const CDevice& d) {
    return d.GetPalAddrLocs();
}
inline int DataXoverPoint(const CDevice& d) {
    return d.GetDataXoverPoint();
}

// The instruction's bit string, "" when the device has no such instruction.
inline std::string Instruction(const CDevice& d, const std::string& name) {
    std::string bits;
    if (!d.GetInstruction(name, bits)) return {};
    return bits;
}

inline int RegisterLength(const CDevice& d, const std::string& name) {
    return d.GetRegisterLength(name);
}

inline const CLabelBits* FindLabel(const CDevice& d, const std::string& name) {
    return d.FindLabel(name);
}

// The label's ranges in file order, read in place.
class RangeList {
public:
    RangeList() = default;
    explicit RangeList(const std::vector<CBitRange>& ranges) : m_pFirst(ranges.data()), m_nCount(ranges.size()) {}

    class Iterator {
    public:
        explicit Iterator(const CBitRange* at) : m_pAt(at) {}
        Range operator*() const { return Of(*m_pAt); }
        Iterator& operator++() {
            ++m_pAt;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_pAt != other.m_pAt; }

    private:
        const CBitRange* m_pAt;
    };
    Iterator begin() const { return Iterator(m_pFirst); }
    Iterator end() const { return Iterator(m_pFirst + m_nCount); }
    std::size_t size() const { return m_nCount; }
    bool empty() const { return m_nCount == 0; }
    Range front() const { return Of(m_pFirst[0]); }
    Range operator[](std::size_t i) const { return Of(m_pFirst[i]); }

private:
    static Range Of(const CBitRange& r) { return {r.m_nD1, r.m_nD2, r.m_nA}; }
    const CBitRange* m_pFirst = nullptr;
    std::size_t m_nCount = 0;
};

inline RangeList Ranges(const CLabelBits& label) {
    return RangeList(label.GetRanges());
}

inline int BitCount(const CLabelBits& label) {
    return label.GetBitCount();
}

inline bool HasBitArray(const CDevice& d) {
    return d.HasBitArray();
}
inline std::size_t DataArrayTextSize(const CDevice& d) {
    return d.DataArrayTextSize();
}
inline char* PutDataArray(const CDevice& d, char* out) {
    return d.PutDataArray(out);
}
inline bool WriteJamArrayFile(const CDevice& d, const std::string& path) {
    return d.WriteJamArrayFile(path);
}
inline bool PackDataArray(const CDevice& d, std::string& bytes) {
    return d.PackDataArray(bytes);
}

}  // namespace device_access
