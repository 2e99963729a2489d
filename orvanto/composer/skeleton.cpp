// SPDX-License-Identifier: Apache-2.0
// The skeleton of a Norrin program: global declarations, initialisation, the
// error process, the START label, the quit block, the recipes, and the scan
// helpers that pad the other chain devices (kept in BYPASS).
#include <algorithm>

#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "name_index.h"
#include "jam_writer.h"

using composer_util::Repeat;
using std::to_string;

const CLabelBits* CJamWriter::FindLabel(const std::string& name) const {
    return m_pDevice ? device_access::FindLabel(*m_pDevice, name) : nullptr;
}

// PREDATA and POSTDATA exist only when there are devices before (after).
void CJamWriter::DeclarePadding() {
    if (m_nRowsBefore != 0)
        DeclareVariable("PREDATA", VarType::boolean, to_string(m_nRowsBefore), VarInit{"BIN", m_strPreData});
    if (m_nRowsAfter != 0)
        DeclareVariable("POSTDATA", VarType::boolean, to_string(m_nRowsAfter), VarInit{"BIN", m_strPostData});
}

void CJamWriter::DeclareGlobals() {
    if (m_bStopped) return;
    RuleLine();
    Line("' All global variables get declared here");
    Line("VMAP \"ZELVPP\";");
    Line("VECTOR 1, 0;");
    const CLabelBits* counter = RequireLabel("PROGRAMCOUNTER");
    if (counter == nullptr) return;
    const int addrLength = device_access::AddrLength(*m_pDevice);
    std::string pcMask = Repeat('0', addrLength);
    for (const device_access::Range& r : device_access::Ranges(*counter)) {
        if (r.a < 0 || r.a >= addrLength) {
            InternalError();
            return;
        }
        pcMask[static_cast<std::size_t>(r.a)] = '1';
    }
    const int w = m_nDrChainLength;
    const int h = (w - 1) / 4 + 1;
    const std::string ws = to_string(w);
    DeclareVariable("STATUS_FLAG", VarType::integer);
    DeclareVariable("ADDR_LOC", VarType::integer);
    DeclareVariable("DATA_INDEX", VarType::integer);
    DeclareVariable("PROG_COUNT", VarType::integer);
    DeclareVariable("FAILEDADDR", VarType::integer);
    DeclareVariable("BITLOOP", VarType::integer);
    DeclareVariable("FAILEDDATA", VarType::integer);
    DeclareVariable("VFYPASS", VarType::boolean);
    DeclareVariable("MASKDATA", VarType::boolean, ws);
    DeclareVariable("PCMASK", VarType::boolean, to_string(addrLength), VarInit{"BIN", pcMask});
    DeclareVariable("PROGRAMDATA", VarType::boolean, ws);
    DeclareVariable("ALLONES", VarType::boolean, ws, VarInit{"HEX", Repeat('F', h)});
    DeclareVariable("ALLZEROES", VarType::boolean, ws, VarInit{"HEX", Repeat('0', h)});
    DeclarePadding();
    DeclareVariable("DATAOUT", VarType::boolean, ws);
    DeclareVariable("HI_DATAOUT", VarType::boolean, ws);
    DeclareVariable("LOW_DATAOUT", VarType::boolean, ws);
    DeclareVariable("PROGRAMDATA", VarType::boolean, ws);
    DeclareVariable("NEXTDATA", VarType::boolean, ws);
    DeclareVariable("VERIFYDATA", VarType::boolean, ws);
    const std::string idReversed(m_strRowId.rbegin(), m_strRowId.rend());
    DeclareVariable("ACTUALIDCODE", VarType::boolean, to_string(m_strRowId.size()), VarInit{"BIN", idReversed});
    const int trimLength = device_access::RegisterLength(*m_pDevice, "TRIM");
    DeclareVariable("TRIM", VarType::boolean, to_string(m_nRowsBefore + trimLength + m_nRowsAfter));
    DeclareVariable("PASS", VarType::boolean, std::nullopt, VarInit{std::nullopt, "0"});
    DeclareVariable("FAIL", VarType::boolean, std::nullopt, VarInit{std::nullopt, "1"});
    DeclareVariable("TRUE", VarType::boolean, std::nullopt, VarInit{std::nullopt, "1"});
    DeclareVariable("FALSE", VarType::boolean, std::nullopt, VarInit{std::nullopt, "0"});
}

void CJamWriter::InitializeVariables(int i) {
    if (m_bStopped) return;
    RuleLine();
    Line("'Variables are initialized here");
    DeclareVariable("STATUS_FLAG", VarType::integer);
    Line("LET ", Var("STATUS_FLAG"), " = 0;");
    Line("IRSTOP IRPAUSE;");
    Line("DRSTOP DRPAUSE;");
    Line("STATE RESET;");
    Line("WAIT 20000 USEC;");
    Line("STATE RESET;");
    EmptyLine();
    Line(" PRINT \"Device[", Num{i + 1}, "]: ", m_strDeviceName, "\";");
}

void CJamWriter::WriteStartLabel() {
    if (m_bStopped) return;
    MakeRoutineName("START");
    Line(Routine("START"), ":");
}

void CJamWriter::WriteErrorProcess() {
    if (m_bStopped) return;
    static const char* const kTemplate = "WriteErrorProcess";
    RuleLine();
    CountTemplateUse(kTemplate);
    for (const char* routine : {"ERROR_PROCESS", "START", "FIND_BIT", "QUIT", "QUIT1"}) MakeRoutineName(routine);
    for (const char* label : {"EP0", "EP2", "EP3", "EP4", "EP5", "EP6", "EP7", "EP8"}) MakeLabel(label, kTemplate);
    DeclareVariable("STATUS_FLAG", VarType::integer);
    DeclareVariable("FAILEDDATA", VarType::integer);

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
            if (m_bTrimDevice) {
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
}

void CJamWriter::WriteQuitTemplate() {
    if (m_bStopped) return;
    static const char* const kTemplate = "WriteQuitTemplate";
    RuleLine();
    CountTemplateUse(kTemplate);
    MakeRoutineName("QUIT");
    Line(Routine("QUIT"), ":");
    WriteRegisterTemplate("ZELENABLE", "0", Capture::no);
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
}

void CJamWriter::ComposeNorrinProgram(int i) {
    DeclareGlobals();
    const std::string& operation = m_strOperation;
    auto is = [&operation](const char* name) { return composer_util::EqualsNoCase(operation, name); };
    auto readMargins = [this] {
        ReadLocationTemplate("HIGHMARGINBITS", {.checkParity = true});
        ReadLocationTemplate("LOWMARGINBITS", {.checkParity = true});
    };
    auto start = [this] {
        WriteErrorProcess();
        WriteFindBitTemplate();
        WriteStartLabel();
        ReadRegisterTemplate("DEVICEID", ShowValue::no);
        WriteRegisterTemplate("ZELENABLE", "1", Capture::no);
    };
    auto readCounterAndWidths = [this, &readMargins] {
        ReadLocationTemplate("PROGRAMCOUNTER", {.asInteger = true, .printCounter = true});
        ReadLocationTemplate("PROGRAMPULSEWIDTHBITS", {.asInteger = true, .checkParity = true});
        ReadLocationTemplate("ERASEPULSEWIDTHBITS", {.asInteger = true, .checkParity = true});
        readMargins();
    };
    auto marginVerifies = [this] {
        WriteRegisterTemplate("TRIM", "000011111111111", Capture::yes);
        WriteVerifyTemplate("HIGHMARGIN");
        WriteRegisterTemplate("TRIM", "111111111111111", Capture::no);
        WriteVerifyTemplate("LOWMARGIN");
    };
    auto statusOk = [this] { return !m_bStopped; };

    if (is(composer_text::kEraseDevice)) {
        InitializeVariables(i);
        start();
        readCounterAndWidths();
        Writetimedinstruction("BULKPROGRAM");
        Writetimedinstruction("BULKERASE");
        WriteVerifyTemplate("ERASE");
        WriteLocationTemplate("PROGRAMCOUNTER", {}, LocationWrite::increment);
        WriteQuitTemplate();
    } else if (is(composer_text::kProgramVerify)) {
        DeclareDataArrays(i);
        InitializeVariables(i);
        start();
        readCounterAndWidths();
        Writetimedinstruction("BULKPROGRAM");
        Writetimedinstruction("BULKERASE");
        WriteProgramandVerifyTemplate();
        WriteLocationTemplate("PROGRAMCOUNTER", {}, LocationWrite::increment);
        marginVerifies();
        WriteQuitTemplate();
    } else if (is(composer_text::kPowerOnReset)) {
        InitializeVariables(i);
        ReadRegisterTemplate("DEVICEID", ShowValue::no);
        if (statusOk()) Line("PRINT \"    Initiating Power-On-Reset\";");
        WriteQuitTemplate();
    } else if (is(composer_text::kVerifyPattern)) {
        DeclareDataArrays(i);
        InitializeVariables(i);
        start();
        ReadLocationTemplate("SECURITYBIT", {.checkSecurity = true});
        ReadLocationTemplate("PROGRAMCOUNTER", {.asInteger = true, .printCounter = true});
        readMargins();
        marginVerifies();
        if (statusOk()) Line("STATE RESET;");
        WriteQuitTemplate();
    } else if (is(composer_text::kReadSiliconId)) {
        InitializeVariables(i);
        WriteErrorProcess();
        WriteFindBitTemplate();
        WriteStartLabel();
        ReadRegisterTemplate("DEVICEID", ShowValue::yes);
        WriteQuitTemplate();
    } else if (is(composer_text::kProgramSecurityBit)) {
        InitializeVariables(i);
        start();
        ReadLocationTemplate("PROGRAMPULSEWIDTHBITS", {.asInteger = true, .checkParity = true});
        ReadLocationTemplate("ERASEPULSEWIDTHBITS", {.asInteger = true, .checkParity = true});
        readMargins();
        WriteLocationTemplate("SECURITYBIT", "0", LocationWrite::givenBits);
        WriteQuitTemplate();
    }
}

void CJamWriter::Writeinstruction(std::string_view name) {
    if (m_bStopped) return;
    if (m_pInstructionUses == nullptr) m_pInstructionUses = &TemplateUses("Writeinstruction");
    ++*m_pInstructionUses;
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
}

void CJamWriter::WriteAddressScan(int address) {
    if (m_bStopped) return;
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
int CJamWriter::PadAfter(const std::string& target) {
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
void CJamWriter::PadBefore(const std::string& target, int first) {
    const int before = m_nRowsBefore;
    if (before == 1)
        Line("LET ", target, "[", Num{first}, "] = 0;");
    else if (before > 1)
        Line("LET ", target, "[", Num{first}, "..", Num{first + before - 1}, "] = ", Var("PREDATA"), "[0..",
             Num{before - 1}, "];");
}

void CJamWriter::WritePaddedCopy(std::string_view source, int width, std::string_view target) {
    if (m_bStopped) return;
    const std::string& t = Var(target);
    const int k = PadAfter(t);
    Line("LET ", t, "[", Num{k}, "..", Num{k + width - 1}, "] = ", Var(source), "[0..", Num{width - 1}, "];");
    PadBefore(t, k + width);
}

void CJamWriter::WriteDataSlice(int rowOffset, std::string_view target) {
    if (m_bStopped) return;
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
