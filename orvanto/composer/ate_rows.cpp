// SPDX-License-Identifier: Apache-2.0
// The ATE row templates: programming and verifying every row, and the margin
// verifies, unrolled one row at a time with the fuse data of each row written
// literally as hexadecimal scan data read from "jamarray.jam".
#include <algorithm>

#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "jam_array_rows.h"
#include "jam_writer.h"
#include "orvanto/support/support.h"

using std::to_string;

// The compare mask with zeros at the first trim bit and the columnsBelow
// columns below it. The row program compares only the device's data bits
// (zeros over the other devices' bypass bits); the margin verify compares the
// whole chain, whose bypass registers capture 0. Stops the file when the
// device has no TRIMBITS. Columns outside the register have nothing to mask.
bool CJamWriter::AteMask(int columnsBelow, AteMaskSpan span, std::string& hex) {
    const CLabelBits* trim = FindLabel("TRIMBITS");
    const auto ranges = trim ? device_access::Ranges(*trim) : device_access::RangeList{};
    if (ranges.empty()) {
        MissingLabel("TRIMBITS");
        return false;
    }
    const std::string ones = composer_util::Repeat('1', device_access::DataLength(*m_pDevice));
    std::string bits =
        span == AteMaskSpan::wholeChain
            ? composer_util::Repeat('1', static_cast<int>(m_strPostData.size() + ones.size() + m_strPreData.size()))
            : m_strPostData + ones + m_strPreData;
    const long long column = static_cast<long long>(m_nRowsAfter) + ranges.front().d1;
    for (long long c = column - columnsBelow; c <= column; ++c)
        if (c >= 0 && c < static_cast<long long>(bits.size())) bits[static_cast<std::size_t>(c)] = '0';
    std::reverse(bits.begin(), bits.end());
    hex = BinToHex(bits);
    return true;
}

bool CJamWriter::OpenAteRows(CJamArrayRows& rows) {
    if (EnsureScratch() && rows.Open(*m_pDevice, m_pScratch->File(CJamArrayRows::kFileName))) return true;
    Fail(std::string(composer_text::kCannotOpenFile) + CJamArrayRows::kFileName);
    return false;
}

// The next row as the scan value of the whole chain-wide data register, the
// other devices' bypass bits included. A missing or damaged row (a device
// description whose layout has fewer rows than the templates need) stops the
// file instead of reading past the end.
bool CJamWriter::NextAteRow(CJamArrayRows& rows, std::string& scan) {
    std::string row;
    if (rows.Next(row) && static_cast<long long>(row.size()) == device_access::DataLength(*m_pDevice)) {
        std::string bits = m_strPostData + row + m_strPreData;
        std::reverse(bits.begin(), bits.end());
        scan = BinToHex(bits);
        return true;
    }
    Fail(std::string(composer_text::kErrorReadingFile) + CJamArrayRows::kFileName);
    return false;
}

void CJamWriter::WritePgmandVfyOpened() {
    if (m_bStopped) return;
    static const char* const kTemplate = "WritePgmandVfyOpened";
    CountTemplateUse(kTemplate);
    RuleLine();
    Line("PRINT \"    Programming and Verifying Bitstream...\" ;");
    EmptyLine();
    DeclareVariable("PROGPASS", VarType::boolean);
    DeclareVariable("STATUS_FLAG", VarType::integer);
    MakeLabel("progvfy1", kTemplate);
    MakeLabel("NEXT", kTemplate);
    MakeRoutineName("QUIT");
    MakeRoutineName("QUIT1");
    const std::string pass = Var("PROGPASS");
    Line("LET ", pass, " = 0 ;");

    std::string mask;
    if (!AteMask(0, AteMaskSpan::deviceData, mask)) return;
    CJamArrayRows rows;
    std::string v;
    if (!OpenAteRows(rows) || !NextAteRow(rows, v) || !NextAteRow(rows, v) || !NextAteRow(rows, v)) return;

    const std::string w = to_string(m_nDrChainLength);
    const int lastAddr = device_access::JedLastAddr(*m_pDevice);
    Writeinstruction("VRFYSHFTDR");
    Line("DRSCAN ", w, " , ", v, ";");
    Writeinstruction("PGMSHFTAR");
    WriteAddressScan(lastAddr);
    Line("WAIT 20000 USEC;");
    Line("STATE DRPAUSE;");
    EmptyLine();

    auto loadAndShift = [this] {
        Writeinstruction("VERIFYLOAD");
        Line("WAIT 20 USEC;");
        Line("STATE DRPAUSE;");
        Writeinstruction("VRFYSHFTDR");
        Line("WAIT 20 USEC;");
        Line("STATE DRPAUSE;");
        EmptyLine();
    };
    const std::string quit1 = Routine("QUIT1");
    // Each step shifts the next row in while it checks the row programmed
    // before, then moves the one-hot address down and programs for 20 ms.
    const long long repeats = static_cast<long long>(lastAddr) - device_access::PalAddrLocs(*m_pDevice) - 1;
    for (long long r = 0; r < repeats; ++r) {
        loadAndShift();
        const std::string programmed = v;
        if (!NextAteRow(rows, v)) return;
        Line("DRSCAN ", w, ", ", v, ", COMPARE ", programmed, ", ", mask, ", ", pass, ";");
        Line("IF !", pass, " THEN GOTO ", quit1, ";");
        Writeinstruction("PGMSHFTAR");
        Line("DRSCAN 1, 00;");
        Line("WAIT 20000 USEC;");
        Line("STATE DRPAUSE;");
    }
    // The last row programmed is checked against itself.
    loadAndShift();
    Line("DRSCAN ", w, ", ", v, ", COMPARE ", v, ", ", mask, ", ", pass, ";");
    Line("IF !", pass, " THEN GOTO ", quit1, ";");
    Line("GOTO ", Label("NEXT"), ";");
    Line(quit1, ":");
    Line("LET ", Var("STATUS_FLAG"), " = 5;");
    Line("PRINT \"    Error 1134:Programming failure\";");
    Line("GOTO ", Routine("QUIT"), ";");
    Line(Label("NEXT"), ":");
}

void CJamWriter::VerifyATE(const std::string& kind) {
    if (m_bStopped) return;
    static const char* const kTemplate = "VerifyATE";
    CountTemplateUse(kTemplate);
    RuleLine();
    if (kind == "HIGHMARGIN")
        Line("PRINT \"    Verifying high margin...\";");
    else if (kind == "LOWMARGIN")
        Line("PRINT \"    Verifying low margin...\";");
    EmptyLine();
    DeclareVariable("VFYPASS", VarType::boolean);
    DeclareVariable("STATUS_FLAG", VarType::integer);
    DeclareVariable("COUNT", VarType::integer);
    MakeLabel("QUIT" + kind, kTemplate);
    MakeLabel("NE" + kind, kTemplate);
    const std::string pass = Var("VFYPASS");
    Line("LET ", pass, " = 0;");

    std::string mask;
    if (!AteMask(2, AteMaskSpan::wholeChain, mask)) return;
    // The verify voltage becomes the device's own margin value, read by ReadMarginBits.
    const int t = m_nRowsBefore + m_nRowsAfter + device_access::RegisterLength(*m_pDevice, "VERIFYVOLTAGE");
    if (t == 0) {
        InternalError();
        return;
    }
    Writeinstruction("VERIFYVOLTAGE");
    Line("DRSCAN ", to_string(t), ", ", Var(kind), "[0..", to_string(t - 1), "];");

    CJamArrayRows rows;
    std::string v;
    if (!OpenAteRows(rows) || !NextAteRow(rows, v) || !NextAteRow(rows, v)) return;
    const int lastAddr = device_access::JedLastAddr(*m_pDevice);
    Writeinstruction("PGMSHFTAR");
    WriteAddressScan(lastAddr);

    // Every row that WritePgmandVfyOpened programs: JEDLASTADDR down to PALADDRLOCS + 1.
    const std::string w = to_string(m_nDrChainLength);
    const std::string quit = Label("QUIT" + kind);
    const long long compared = static_cast<long long>(lastAddr) - device_access::PalAddrLocs(*m_pDevice);
    for (long long r = 0; r < compared; ++r) {
        if (!NextAteRow(rows, v)) return;
        LoadAndShift();
        Line("DRSCAN ", w, ", ", mask, ", COMPARE ", v, ", ", mask, ", ", pass, ";");
        Line("IF !", pass, " THEN GOTO ", quit, ";");
        Writeinstruction("PGMSHFTAR");
        Line("DRSCAN 1, 00;");
        EmptyLine();
    }
    Line("GOTO ", Label("NE" + kind), ";");
    Line(quit, ":");
    Line("LET ", Var("STATUS_FLAG"), " = 6;");
    Line("PRINT \"    Error 1138: Verify Margin Failure\" ;");
    Line("GOTO ", Routine("QUIT"), ";");
    Line(Label("NE" + kind), ":");
}
