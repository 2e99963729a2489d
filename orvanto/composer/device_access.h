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

inline int AddrLength(const CDevice& d) { return d.GetAddrLength(); }
inline int DataLength(const CDevice& d) { return d.GetDataLength(); }
inline int InstructionLength(const CDevice& d) { return d.GetInstructionLength(); }
inline int JedLastAddr(const CDevice& d) { return d.GetJedLastAddr(); }
inline int PalAddrLocs(const CDevice& d) { return d.GetPalAddrLocs(); }
inline int DataXoverPoint(const CDevice& d) { return d.GetDataXoverPoint(); }

// The instruction's bit string, "" when the device has no such instruction.
inline std::string Instruction(const CDevice& d, const std::string& name)
{
    std::string bits;
    if (!d.GetInstruction(name, bits))
        return {};
    return bits;
}

inline int RegisterLength(const CDevice& d, const std::string& name) { return d.GetRegisterLength(name); }

inline const CLabelBits* FindLabel(const CDevice& d, const std::string& name) { return d.FindLabel(name); }

// The label's ranges in file order.
inline std::vector<Range> Ranges(const CLabelBits& label)
{
    std::vector<Range> out;
    for (const CBitRange& r : label.GetRanges())
        out.push_back({r.m_nD1, r.m_nD2, r.m_nA});
    return out;
}

inline int BitCount(const CLabelBits& label) { return label.GetBitCount(); }

inline bool HasBitArray(const CDevice& d) { return d.HasBitArray(); }
inline bool WriteDataArray(const CDevice& d, std::ostream& out) { return d.WriteDataArray(out); }
inline std::size_t DataArrayTextSize(const CDevice& d) { return d.DataArrayTextSize(); }
inline char* PutDataArray(const CDevice& d, char* out) { return d.PutDataArray(out); }
inline bool WriteJamArrayFile(const CDevice& d) { return d.WriteJamArrayFile(); }
inline void WriteDataArrayBinary(const CDevice& d, const std::string& path) { d.WriteDataArrayBinary(path); }

}  // namespace device_access
