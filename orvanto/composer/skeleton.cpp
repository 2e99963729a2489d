// SPDX-License-Identifier: Apache-2.0
// The skeleton of a Norrin program: global declarations, initialisation, the
// error process, the START label, the quit block, the recipes, and the scan
// helpers that pad the other chain devices (kept in BYPASS).
#include <algorithm>

#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "name_index.h"
#include "orvanto/composer/composer.h"

using composer_util::Repeat;
using std::to_string;

const CLabelBits* CJamComposer::FindLabel(const std::string& name) const {
    return m_pDevice ? device_access::FindLabel(*m_pDevice, name) : nullptr;
}

// PREDATA and POSTDATA exist only when there are devices before (after).
void CJamComposer::DeclarePadding() {
    if (m_nRowsBefore != 0) DeclareVariable("PREDATA", "BOOLEAN", to_string(m_nRowsBefore), "BIN", m_strPreData);
    if (m_nRowsAfter != 0) DeclareVariable("POSTDATA", "BOOLEAN", to_string(m_nRowsAfter), "BIN", m_strPostData);
}

int CJamComposer::DeclareGlobals() {
    if (m_nStopFlag) return m_nStopFlag;
    RuleLine();
    Line("' All global variables get declared here");
    Line("VMAP \"ZELVPP\";");
    Line("VECTOR 1, 0;");
    const CLabelBits* counter = FindLabel("PROGRAMCOUNTER");
    if (counter == nullptr) {
        m_nStopFlag = 1;
        return m_nStopFlag;
    }
    const int addrLength = device_access::AddrLength(*m_pDevice);
    std::string pcMask = Repeat('0', addrLength);
    for (const device_access::Range& r : device_access::Ranges(*counter)) {
        if (r.a < 0 || r.a >= addrLength) {
            InternalError();
            return m_nStopFlag;
        }
        pcMask[static_cast<std::size_t>(r.a)] = '1';
    }
    const int w = m_nDrChainLength;
    const int h = (w - 1) / 4 + 1;
    const std::string ws = to_string(w);
    DeclareVariable("STATUS_FLAG", "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable("ADDR_LOC", "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable("DATA_INDEX", "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable("PROG_COUNT", "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable("FAILEDADDR", "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable("BITLOOP", "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable("FAILEDDATA", "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable("VFYPASS", "BOOLEAN", "NULL", "NULL", "NULL");
    DeclareVariable("MASKDATA", "BOOLEAN", ws, "NULL", "NULL");
    DeclareVariable("PCMASK", "BOOLEAN", to_string(addrLength), "BIN", pcMask);
    DeclareVariable("PROGRAMDATA", "BOOLEAN", ws, "NULL", "NULL");
    DeclareVariable("ALLONES", "BOOLEAN", ws, "HEX", Repeat('F', h));
    DeclareVariable("ALLZEROES", "BOOLEAN", ws, "HEX", Repeat('0', h));
    DeclarePadding();
    DeclareVariable("DATAOUT", "BOOLEAN", ws, "NULL", "NULL");
    DeclareVariable("HI_DATAOUT", "BOOLEAN", ws, "NULL", "NULL");
    DeclareVariable("LOW_DATAOUT", "BOOLEAN", ws, "NULL", "NULL");
    DeclareVariable("PROGRAMDATA", "BOOLEAN", ws, "NULL", "NULL");
    DeclareVariable("NEXTDATA", "BOOLEAN", ws, "NULL", "NULL");
    DeclareVariable("VERIFYDATA", "BOOLEAN", ws, "NULL", "NULL");
    const std::string idReversed(m_strRowId.rbegin(), m_strRowId.rend());
    DeclareVariable("ACTUALIDCODE", "BOOLEAN", to_string(m_strRowId.size()), "BIN", idReversed);
    const int trimLength = device_access::RegisterLength(*m_pDevice, "TRIM");
    DeclareVariable("TRIM", "BOOLEAN", to_string(m_nRowsBefore + trimLength + m_nRowsAfter), "NULL", "NULL");
    DeclareVariable("PASS", "BOOLEAN", "NULL", "NULL", "0");
    DeclareVariable("FAIL", "BOOLEAN", "NULL", "NULL", "1");
    DeclareVariable("TRUE", "BOOLEAN", "NULL", "NULL", "1");
    DeclareVariable("FALSE", "BOOLEAN", "NULL", "NULL", "0");
    return m_nStopFlag;
}

int CJamComposer::InitializeVariables(int i) {
    if (m_nStopFlag) return m_nStopFlag;
    RuleLine();
    Line("'Variables are initialized here");
    DeclareVariable("STATUS_FLAG", "INTEGER", "NULL", "NULL", "NULL");
    Line("LET ", Var("STATUS_FLAG"), " = 0;");
    Line("IRSTOP IRPAUSE;");
    Line("DRSTOP DRPAUSE;");
    Line("STATE RESET;");
    Line("WAIT 20000 USEC;");
    Line("STATE RESET;");
    EmptyLine();
    Line(" PRINT \"Device[", Num{i + 1}, "]: ", m_strDeviceName, "\";");
    return m_nStopFlag;
}

int CJamComposer::WriteStartLabel() {
    if (m_nStopFlag) return m_nStopFlag;
    MakeRoutineName("START");
    Line(Routine("START"), ":");
    return m_nStopFlag;
}

int CJamComposer::WriteErrorProcess() {
    if (m_nStopFlag) return m_nStopFlag;
    static const char* const kTemplate = "WriteErrorProcess";
    RuleLine();
    CountTemplateUse(kTemplate);
    for (const char* routine : {"ERROR_PROCESS", "START", "FIND_BIT", "QUIT", "QUIT1"}) MakeRoutineName(routine);
    for (const char* label : {"EP0", "EP2", "EP3", "EP4", "EP5", "EP6", "EP7", "EP8"}) MakeLabel(label, kTemplate);
    DeclareVariable("STATUS_FLAG", "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable("FAILEDDATA", "INTEGER", "NULL", "NULL", "NULL");

    const std::string& status = Var("STATUS_FLAG");
    Line("'The Error Process is defined below");
    EmptyLine();
    Line(Routine("ERROR_PROCESS"), ":");
    EmptyLine();
    Line("IF (", status, " == 0) THEN GOTO ", Routine("START"), ";");
    for (int code = 2; code <= 8; ++code)
        Line("IF (", status, " == ", Num{code}, ") THEN GOTO ", Label("EP" + to_string(code)), ";");
    Line("GOTO ", Label("EP0"), ";");
    EmptyLine();
    Line(Label("EP2"), ":");
    Line("GOTO ", Routine("QUIT"), ";");
    EmptyLine();
    Line(Label("EP3"), ":");
    Line("GOTO ", Label("EP0"), ";");
    EmptyLine();
    struct Failure {
        const char* label;
        const char* text;
    };
    for (const Failure& f :
         {Failure{"EP4", "    Error 1134: Programming failure"}, Failure{"EP5", "    Error 1137: Verify erase failure"},
          Failure{"EP6", "    Error 1138: Verify margin failure"}}) {
        Line(Label(f.label), ":");
        Line("CALL ", Routine("FIND_BIT"), ";");
        Line(std::string("PRINT \""), f.text, "\" ;");
        if (std::string(f.label) == "EP6") {
            // Margin failures on trimmed devices first restore the saved trim value.
            if (m_nTrimFlag) {
                Writeinstruction("TRIM");
                const int t = m_nRowsAfter + m_nRowsBefore + device_access::RegisterLength(*m_pDevice, "TRIM");
                Line("DRSCAN ", Num{t}, ", ", Var("TRIM"), "[0..", Num{t - 1}, "];");
            }
            Line("GOTO ", Routine("QUIT"), ";");
        } else {
            Line("GOTO ", Routine("QUIT1"), ";");
        }
        EmptyLine();
    }
    for (const char* label : {"EP7", "EP8"}) {
        Line(Label(label), ":");
        Line("GOTO ", Routine("QUIT"), ";");
        EmptyLine();
    }
    Line(Label("EP0"), ":");
    Line("RETURN;");
    EmptyLine();
    return m_nStopFlag;
}

int CJamComposer::WriteQuitTemplate() {
    if (m_nStopFlag) return m_nStopFlag;
    static const char* const kTemplate = "WriteQuitTemplate";
    RuleLine();
    CountTemplateUse(kTemplate);
    MakeRoutineName("QUIT");
    Line(Routine("QUIT"), ":");
    WriteRegisterTemplate("ZELENABLE", "0", 0);
    Line("STATE RESET;");
    Line("VECTOR 1, 1;");
    MakeLabel("RPT1", kTemplate);
    MakeLabel("RPT2", kTemplate);
    const std::string& status = Var("STATUS_FLAG");
    Line("IF ", status, " == 0 THEN GOTO ", Label("RPT1"), ";");
    Line("PRINT \"    ", m_strOperation, " operation failed.\";");
    Line("GOTO ", Label("RPT2"), ";");
    Line(Label("RPT1"), ":");
    Line("PRINT \"    ", m_strOperation, " operation successful.\";");
    Line(Label("RPT2"), ":");
    Line("EXIT ", status, ";");
    return m_nStopFlag;
}

int CJamComposer::ComposeNorrinProgram(int i) {
    DeclareGlobals();
    const std::string& operation = m_strOperation;
    auto is = [&operation](const char* name) { return composer_util::EqualsNoCase(operation, name); };
    auto readMargins = [this] {
        ReadLocationTemplate("HIGHMARGINBITS", 0, 0, 1, 0);
        ReadLocationTemplate("LOWMARGINBITS", 0, 0, 1, 0);
    };
    auto start = [this] {
        WriteErrorProcess();
        WriteFindBitTemplate();
        WriteStartLabel();
        ReadRegisterTemplate("DEVICEID", 0);
        WriteRegisterTemplate("ZELENABLE", "1", 0);
    };
    auto readCounterAndWidths = [this, &readMargins] {
        ReadLocationTemplate("PROGRAMCOUNTER", 1, 1, 0, 0);
        ReadLocationTemplate("PROGRAMPULSEWIDTHBITS", 1, 0, 1, 0);
        ReadLocationTemplate("ERASEPULSEWIDTHBITS", 1, 0, 1, 0);
        readMargins();
    };
    auto marginVerifies = [this] {
        WriteRegisterTemplate("TRIM", "000011111111111", 1);
        WriteVerifyTemplate("HIGHMARGIN");
        WriteRegisterTemplate("TRIM", "111111111111111", 0);
        WriteVerifyTemplate("LOWMARGIN");
    };
    auto statusOk = [this] { return m_nStopFlag == 0; };

    if (is(composer_text::kEraseDevice)) {
        InitializeVariables(i);
        start();
        readCounterAndWidths();
        Writetimedinstruction("BULKPROGRAM");
        Writetimedinstruction("BULKERASE");
        WriteVerifyTemplate("ERASE");
        WriteLocationTemplate("PROGRAMCOUNTER", "NULL", "INCREMENT");
        WriteQuitTemplate();
    } else if (is(composer_text::kProgramVerify)) {
        DeclareDataArrays(i);
        InitializeVariables(i);
        start();
        readCounterAndWidths();
        Writetimedinstruction("BULKPROGRAM");
        Writetimedinstruction("BULKERASE");
        WriteProgramandVerifyTemplate();
        WriteLocationTemplate("PROGRAMCOUNTER", "NULL", "INCREMENT");
        marginVerifies();
        WriteQuitTemplate();
    } else if (is(composer_text::kPowerOnReset)) {
        InitializeVariables(i);
        ReadRegisterTemplate("DEVICEID", 0);
        if (statusOk()) Line("PRINT \"    Initiating Power-On-Reset\";");
        WriteQuitTemplate();
    } else if (is(composer_text::kVerifyPattern)) {
        DeclareDataArrays(i);
        InitializeVariables(i);
        start();
        ReadLocationTemplate("SECURITYBIT", 0, 0, 0, 1);
        ReadLocationTemplate("PROGRAMCOUNTER", 1, 1, 0, 0);
        readMargins();
        marginVerifies();
        if (statusOk()) Line("STATE RESET;");
        WriteQuitTemplate();
    } else if (is(composer_text::kReadSiliconId)) {
        InitializeVariables(i);
        WriteErrorProcess();
        WriteFindBitTemplate();
        WriteStartLabel();
        ReadRegisterTemplate("DEVICEID", 1);
        WriteQuitTemplate();
    } else if (is(composer_text::kProgramSecurityBit)) {
        InitializeVariables(i);
        start();
        ReadLocationTemplate("PROGRAMPULSEWIDTHBITS", 1, 0, 1, 0);
        ReadLocationTemplate("ERASEPULSEWIDTHBITS", 1, 0, 1, 0);
        readMargins();
        WriteLocationTemplate("SECURITYBIT", "0", "NULL");
        WriteQuitTemplate();
    }
    return m_nStopFlag;
}

int CJamComposer::Writeinstruction(std::string_view name) {
    if (m_nStopFlag) return m_nStopFlag;
    if (m_nInstructionUses >= 0) {
        ++m_pNames->useCountValues[static_cast<std::size_t>(m_nInstructionUses)];
    } else {
        CountTemplateUse("Writeinstruction");
        m_nInstructionUses = static_cast<int>(m_pNames->useCounts.Find("Writeinstruction"));
    }
    // The padding is fixed for the file, so each instruction's scan line is made once.
    auto it = std::find_if(m_instructionScans.begin(), m_instructionScans.end(),
                           [name](const auto& scan) { return scan.first == name; });
    if (it == m_instructionScans.end()) {
        std::string key(name);
        const std::string bits = m_strIrPadBefore + device_access::Instruction(*m_pDevice, key) + m_strIrPadAfter;
        std::string scan = "IRSCAN " + to_string(m_nIrChainLength) + ", " + BinToHex(bits) + ";";
        m_instructionScans.emplace_back(std::move(key), std::move(scan));
        it = m_instructionScans.end() - 1;
    }
    Line(it->second);
    return m_nStopFlag;
}

void CJamComposer::WriteAddressScan(int address) {
    if (m_nStopFlag) return;
    // Fixed for the file once the address is known: each scan line is made once, in a slot
    // that keeps its room for the next file.
    // Addresses past the kept slots (none of the shipped devices has them) are made each time.
    constexpr int kKeptAddresses = 4096;
    const bool kept = address >= 0 && address < kKeptAddresses;
    const std::size_t slot = kept ? static_cast<std::size_t>(address) : 0;
    if (!kept || slot >= m_addressScans.size() || m_addressScans[slot].file != m_nFileSerial) {
        const int addrLength = device_access::AddrLength(*m_pDevice);
        const int twin = address + device_access::PalAddrLocs(*m_pDevice) - addrLength + 2;
        std::string bits = m_strPreData;
        // The one-hot address, reversed: index k of the row lands at position ADDRLENGTH - 1 - k.
        for (int k = addrLength - 1; k >= 0; --k) bits += (k == address || k == twin) ? '1' : '0';
        bits += m_strPostData;
        std::string line =
            "DRSCAN " + to_string(addrLength + m_nRowsAfter + m_nRowsBefore) + ", " + BinToHex(bits) + ";";
        if (!kept) {
            Line(line);
            return;
        }
        if (slot >= m_addressScans.size()) m_addressScans.resize(slot + 1);
        m_addressScans[slot].file = m_nFileSerial;
        m_addressScans[slot].line = std::move(line);
    }
    Line(m_addressScans[slot].line);
}

// The bypass bits of the devices after the current one, placed at the start of a
// chain-wide array; returns the first index after them.
int CJamComposer::PadAfter(const std::string& target) {
    const int after = m_nRowsAfter;
    if (after == 1) {
        Line("LET ", target, "[0] = 0;");
        return 1;
    }
    if (after > 1) {
        Line("LET ", target, "[0..", Num{after - 1}, "] = ", Var("POSTDATA"), "[0..", Num{after - 1}, "];");
        return after;
    }
    return 0;
}

// The bypass bits of the devices before the current one, from index first on.
void CJamComposer::PadBefore(const std::string& target, int first) {
    const int before = m_nRowsBefore;
    if (before == 1)
        Line("LET ", target, "[", Num{first}, "] = 0;");
    else if (before > 1)
        Line("LET ", target, "[", Num{first}, "..", Num{first + before - 1}, "] = ", Var("PREDATA"), "[0..",
             Num{before - 1}, "];");
}

void CJamComposer::WritePaddedCopy(std::string_view source, int width, std::string_view target) {
    if (m_nStopFlag) return;
    const std::string& t = Var(target);
    const int k = PadAfter(t);
    Line("LET ", t, "[", Num{k}, "..", Num{k + width - 1}, "] = ", Var(source), "[0..", Num{width - 1}, "];");
    PadBefore(t, k + width);
}

void CJamComposer::WriteDataSlice(int rowOffset, std::string_view target) {
    if (m_nStopFlag) return;
    const int d = device_access::DataLength(*m_pDevice);
    const std::string& t = Var(target);
    const std::string& index = Var("DATA_INDEX");
    const int k = PadAfter(t);
    if (rowOffset == 0)
        Line("LET ", t, "[", Num{k}, "..", Num{k + d - 1}, "] = ", "DATA_IN[", index, " * ", Num{d}, "..", index, " * ",
             Num{d}, " + ", Num{d - 1}, "];");
    else
        Line("LET ", t, "[", Num{k}, "..", Num{k + d - 1}, "] = ", "DATA_IN[(", index, " + ", Num{rowOffset}, ") * ",
             Num{d}, "..", "((", index, " + ", Num{rowOffset}, ") * ", Num{d}, " + ", Num{d - 1}, ")];");
    PadBefore(t, k + d);
}
