// SPDX-License-Identifier: Apache-2.0
// ATE reads and writes of the status and factory rows: the program counter
// read bit by bit into an integer and programmed back incremented, the low and
// high margin bits with their parity checks, and the security bit. Every bit
// goes through a one-bit compare scan into a one-bit variable, so no loops.
#include <cstdlib>

#include "device_access.h"
#include "jam_writer.h"

using std::to_string;

namespace {

// Bits of a range, whichever way round its ends are given.
int RangeBits(const device_access::Range& r) {
    return std::abs(r.d2 - r.d1) + 1;
}

}  // namespace

// Shifts one 1 in; the variable becomes true when the bit shifted out is 1.
void CJamWriter::OneBitRead(const std::string& variable) {
    const std::string ones = Var("ALLONES") + "[0..0]";
    Line("DRSCAN 1, ", ones, ", COMPARE ", ones, ", ", ones, ", ", variable, ";");
}

void CJamWriter::ReadProgramCounter() {
    if (m_bStopped) return;
    RuleLine();
    CountTemplateUse("ReadProgramCounter");
    Line("PRINT \"    Reading program counter...\";");
    EmptyLine();
    DeclareVariable("COUNT", VarType::integer);
    const CLabelBits* label = RequireLabel("PROGRAMCOUNTER");
    if (label == nullptr) return;
    const int n = device_access::BitCount(*label);
    DeclareVariable("PROGRAMCOUNTER", VarType::integer);
    MakeRoutineName("QUIT");
    for (int k = 0; k < n; ++k) DeclareVariable("PC_" + to_string(k), VarType::boolean);

    const std::string counter = Var("PROGRAMCOUNTER");
    const std::string ones = Var("ALLONES");
    int k = 0;
    // Bit k weighs 2^k across all ranges; unsigned so that an absurd width wraps instead of overflowing.
    unsigned long long weight = 1;
    for (const device_access::Range& r : device_access::Ranges(*label)) {
        const int skip = r.d1 + m_nRowsAfter;
        Writeinstruction("PGMSHFTAR");
        WriteAddressScan(r.a);
        LoadAndShift();
        Line("DRSCAN ", to_string(skip), ", ", ones, "[0..", to_string(skip - 1), "];");
        for (int b = 0; b < RangeBits(r) && k < n; ++b, ++k, weight *= 2) {
            const std::string bit = Var("PC_" + to_string(k));
            OneBitRead(bit);
            Line(" IF (", bit, ") THEN LET ", counter, " = ", counter, " + ", to_string(weight), ";");
        }
    }
    Line("IF (", counter, " == 65535) THEN LET ", counter, "= 0;");
    Line("PRINT \"    Program counter is \",", counter, ";");
    Line("IF (", counter, " > 1000) THEN PRINT \"    Warning: The part has been programmed over 1000 times \";");
}

void CJamWriter::ProgramProgramCounter() {
    if (m_bStopped) return;
    RuleLine();
    CountTemplateUse("ProgramProgramCounter");
    Line("PRINT \"    Incrementing and programming program counter...\";");
    EmptyLine();
    DeclareVariable("COUNT", VarType::integer);
    const CLabelBits* label = RequireLabel("PROGRAMCOUNTER");
    if (label == nullptr) return;
    const int n = device_access::BitCount(*label);
    DeclareVariable("PROGRAMCOUNTER", VarType::integer);
    DeclareVariable("TEMP", VarType::integer);
    DeclareVariable("PCC", VarType::boolean, to_string(n));

    const std::string counter = Var("PROGRAMCOUNTER");
    const std::string bits = Var("PCC");
    Line("IF ", counter, " >= 65535 THEN LET ", counter, " = 0;");
    Line("LET ", counter, " = ", counter, " + 1;");
    MakeRoutineName("QUIT");
    Line("LET ", bits, "[0..15] = 0;");
    // The counter is 16 bits wide: PCC[15] takes 32768, PCC[0] takes 1.
    int value = 32768;
    for (int e = 15, step = 0; step < n; ++step, --e, value /= 2) {
        const std::string v = to_string(value);
        Line("IF ", counter, " >= ", v, " THEN LET ", bits, "[", to_string(e), "] = 1;");
        Line("IF ", counter, " >= ", v, " THEN LET ", counter, " = ", counter, " - ", v, ";");
    }

    // Each range takes two counter bits; the rest of the row is shifted as ones
    // and so left as it is by the 20 ms row program.
    const int w = m_nDrChainLength;
    const std::string ones = Var("ALLONES");
    int p = 0;
    for (const device_access::Range& r : device_access::Ranges(*label)) {
        const int skip = r.d1 + m_nRowsAfter;
        LoadAndShift();
        Line("DRSCAN ", to_string(skip), ", ", ones, "[0..", to_string(skip - 1), "];");
        Line("DRSCAN 1, ", bits, "[", to_string(p), "..", to_string(p), "];");
        Line("DRSCAN 1, ", bits, "[", to_string(p + 1), "..", to_string(p + 1), "];");
        Line("DRSCAN ", to_string(w - skip - 2), ", ", ones, "[0..", to_string(w - skip - 3), "];");
        Writeinstruction("PGMSHFTAR");
        WriteAddressScan(r.a);
        Line("STATE IDLE;");
        Line("WAIT 20000 USEC;");
        Line("STATE DRPAUSE;");
        p += 2;
    }
}

void CJamWriter::ReadMarginBits() {
    if (m_bStopped) return;
    static const char* const kTemplate = "ReadMarginBits";
    RuleLine();
    CountTemplateUse(kTemplate);
    Line("PRINT \"    Reading margin bits...\";");
    EmptyLine();
    DeclareVariable("COUNT", VarType::integer);
    const CLabelBits* label = FindLabel("LOWMARGINBITS");
    const auto ranges = label ? device_access::Ranges(*label) : device_access::RangeList{};
    if (ranges.empty()) {
        MissingLabel("LOWMARGINBITS");
        return;
    }
    const int m = device_access::BitCount(*label);
    const int after = m_nRowsAfter;
    const int before = m_nRowsBefore;
    const std::string chainWide = to_string(before + after + m);
    DeclareVariable("LOWMARGIN", VarType::boolean, chainWide);
    DeclareVariable("HIGHMARGIN", VarType::boolean, chainWide);
    MakeLabel("PARITYLMARGBITS", kTemplate);
    MakeLabel("PARITYHMARGBITS", kTemplate);
    MakeRoutineName("QUIT");
    for (const char* prefix : {"LMB_", "HMB_"})
        for (int k = 0; k < m; ++k) DeclareVariable(prefix + to_string(k), VarType::boolean);

    // The margin bits sit at data bit 32 of the factory row, the high ones
    // right after the low ones.
    Writeinstruction("PGMSHFTAR");
    WriteAddressScan(ranges.front().a);
    LoadAndShift();
    Line("DRSCAN ", to_string(after + 32), ", ", Var("ALLONES"), "[0..", to_string(after + 31), "];");
    for (const char* prefix : {"LMB_", "HMB_"})
        for (int k = 0; k < m; ++k) OneBitRead(Var(prefix + to_string(k)));

    // Odd parity, accepted for up to seven ones.
    const std::string count = Var("COUNT");
    const std::string status = Var("STATUS_FLAG");
    const struct {
        const char* prefix;
        const char* label;
        const char* name;
        const char* thenGap;
    } checks[] = {
        {"LMB_", "PARITYLMARGBITS", "Low", " "},
        {"HMB_", "PARITYHMARGBITS", "High", "  "},
    };
    for (const auto& c : checks) {
        if (std::string(c.prefix) == "HMB_") Line("LET ", count, " = 0;");
        for (int k = 0; k < m; ++k)
            Line("IF (", Var(c.prefix + to_string(k)), ") THEN LET ", count, " = ", count, " + 1;");
        for (const char* odd : {"1", "3", "5", "7"})
            Line("IF (", count, " == ", odd, ")", c.thenGap, "THEN GOTO ", Label(c.label), ";");
        Line(std::string("PRINT \"    Error 1140: "), c.name, " margin bits parity error.\";");
        Line("LET ", status, " = 8;");
        Line("GOTO ", Routine("QUIT"), ";");
        Line(Label(c.label), ":");
    }

    // Chain-wide copies for the verify voltage scans: zeros for the bypass bits.
    const std::string low = Var("LOWMARGIN");
    const std::string high = Var("HIGHMARGIN");
    auto zero = [&](int k) {
        Line("LET ", low, "[", to_string(k), "] = 0;");
        Line("LET ", high, "[", to_string(k), "] = 0;");
    };
    for (int k = 0; k < after; ++k) zero(k);
    for (int k = after; k < after + m; ++k) {
        Line("LET ", high, "[", to_string(k), "] = ", Var("HMB_" + to_string(k - after)), ";");
        Line("LET ", low, "[", to_string(k), "] = ", Var("LMB_" + to_string(k - after)), ";");
    }
    for (int k = after + m; k < before + after + m; ++k) zero(k);
}

void CJamWriter::ProgramSecurityBit() {
    if (m_bStopped) return;
    CountTemplateUse("ProgramSecurityBit");
    Line("PRINT \"    Programming security bit...\";");
    EmptyLine();
    RuleLine();
    DeclareVariable("COUNT", VarType::integer);
    const CLabelBits* label = FindLabel("SECURITYBIT");
    const auto ranges = label ? device_access::Ranges(*label) : device_access::RangeList{};
    if (ranges.empty()) {
        MissingLabel("SECURITYBIT");
        return;
    }
    // Ones everywhere but the security bit, then a 20 ms program of its row.
    const device_access::Range& r = ranges.front();
    const int skip = m_nRowsAfter + r.d1;
    const int rest = m_nDrChainLength - skip - 1;
    const std::string ones = Var("ALLONES");
    LoadAndShift();
    Line("DRSCAN ", to_string(skip), ", ", ones, "[0..", to_string(skip - 1), "];");
    Line("DRSCAN 1, 00 ;");
    Line("DRSCAN ", to_string(rest), ", ", ones, "[0..", to_string(rest - 1), "];");
    Writeinstruction("PGMSHFTAR");
    WriteAddressScan(r.a);
    Line("STATE IDLE;");
    Line("WAIT 20000 USEC;");
    Line("STATE DRPAUSE;");
}
