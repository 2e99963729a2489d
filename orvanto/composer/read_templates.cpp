// SPDX-License-Identifier: Apache-2.0
// Reads of labelled locations and device registers, register writes, and the
// single-scan silicon ID check.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "jam_writer.h"

using composer_util::EqualsNoCase;
using composer_util::Repeat;
using std::to_string;

void CJamWriter::ReadLocationTemplate(const std::string& name, LocationRead read) {
    if (m_bStopped) return;
    static const char* const kTemplate = "ReadLocationTemplate";
    RuleLine();
    CountTemplateUse(kTemplate);
    const CLabelBits* label = RequireLabel(name);
    if (label == nullptr) return;
    const int n = device_access::BitCount(*label);
    const std::string intName = "INT" + name;
    DeclareVariable("STATUS_FLAG", VarType::integer);
    DeclareVariable(name, VarType::boolean, to_string(n));
    for (const char* integer : {"COUNT", "I", "MULTIPLIER"}) DeclareVariable(integer, VarType::integer);
    DeclareVariable(intName, VarType::integer);
    MakeLabel(name + "L1", kTemplate);
    MakeLabel(name + "L2", kTemplate);
    MakeLabel("SECCHECK1", kTemplate);
    MakeLabel("SECCHECK2", kTemplate);
    MakeLabel("PARITY" + name, kTemplate);
    MakeRoutineName("ERROR_PROCESS");

    const std::string w = to_string(m_nDrChainLength);
    const std::string w1 = to_string(m_nDrChainLength - 1);
    const std::string& var = Var(name);
    const std::string& count = Var("COUNT");
    const std::string& loop = Var("I");
    const std::string& value = Var(intName);
    const std::string& multiplier = Var("MULTIPLIER");
    const std::string& status = Var("STATUS_FLAG");
    Line("LET ", count, " = 0;");
    for (const device_access::Range& r : device_access::Ranges(*label)) {
        Writeinstruction("PGMSHFTAR");
        WriteAddressScan(r.a);
        LoadAndShift();
        Line("DRSCAN ", w, " , ", Var("ALLONES"), "[0..", w1, "], ", "CAPTURE ", Var("DATAOUT"), "[0..", w1, "];");
        Line("FOR ", loop, " = ", Num{m_nRowsAfter + r.d1}, " TO ", Num{m_nRowsAfter + r.d2}, ";");
        Line("LET ", var, "[", count, "] = ", Var("DATAOUT"), "[", loop, "];");
        Line("LET ", count, " = ", count, " +  1;");
        Line("NEXT ", loop, ";");
    }
    if (read.checkParity) {
        Line("LET ", count, " = 0;");
        Line("FOR ", loop, " = 0 TO ", Num{n - 1}, ";");
        Line("IF ", var, "[", loop, "] == 1 THEN LET ", count, " = ", count, " + 1 ;");
        Line("NEXT ", loop, ";");
        Line("IF ", count, " % 2 == 1 THEN GOTO ", Label("PARITY" + name), ";");
        std::string capitalised = composer_util::ToLower(name);
        if (!capitalised.empty())
            capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
        Line("PRINT \"    Error 1140: ", capitalised, " Parity error\";");
        Line("LET ", status, " = 8;");
        Line("CALL ", Routine("ERROR_PROCESS"), ";");
        Line(Label("PARITY" + name), ":");
    }
    if (read.asInteger) {
        // Pulse widths carry a parity bit on top and count in units of 100 microseconds.
        const bool width = composer_util::EndsWithNoCase(name, "WIDTHBITS");
        Line("LET ", value, " = 0;");
        Line("LET ", multiplier, " = 1;");
        Line("FOR ", loop, "= 0 TO ", Num{width ? n - 2 : n - 1}, " ;");
        Line("IF ", var, "[", loop, "] == 1 THEN GOTO ", Label(name + "L1"), ";");
        Line("GOTO ", Label(name + "L2"), ";");
        Line(Label(name + "L1"), ":");
        Line("LET ", value, " = ", value, " + ", multiplier, ";");
        Line(Label(name + "L2"), ":");
        Line("LET ", multiplier, " = ", multiplier, " * 2;");
        Line("NEXT ", loop, ";");
        if (width) Line("LET ", value, " = ", value, " * 100;");
        if (EqualsNoCase(name, "PROGRAMCOUNTER")) {
            Line("IF (", value, " == 65535) THEN LET ", value, "= 0;");
            Line("IF (", value, " > 1000) THEN PRINT \"    Warning: The part has been programmed over 1000 times \";");
        }
        if (read.printCounter) Line("PRINT \"    Program counter is \", ", value, ";");
    }
    if (read.checkSecurity && EqualsNoCase(name, "SECURITYBIT")) {
        DeclareVariable("SECBIT", VarType::boolean);
        const std::string& secbit = Var("SECBIT");
        Line("LET ", secbit, " = ", var, "[0];");
        Line("IF (", secbit, " == 0) THEN GOTO ", Label("SECCHECK1"), ";");
        Line("GOTO ", Label("SECCHECK2"), ";");
        Line(Label("SECCHECK1"), ":");
        Line("PRINT \"    Error 1139: Cannot read device; the security bit is programmed.\";");
        Line("LET ", status, " = 6;");
        Line("GOTO ", Routine("QUIT"), ";");
        Line(Label("SECCHECK2"), ":");
    }
}

namespace {

// ", A5[31] ,A5[30] ... ,A5[0] ;" style list of a register's bits, highest first.
std::string BitList(const std::string& array, int r) {
    std::string text;
    text.reserve(static_cast<std::size_t>(std::max(r, 1)) * (array.size() + 8));
    char digits[16];
    for (int k = r - 1; k >= 1; --k) {
        text += array;
        text += '[';
        text.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, k).ptr - digits));
        text += "] ,";
    }
    text += array;
    text += "[0] ;";
    return text;
}

}  // namespace

void CJamWriter::ReadRegisterTemplate(const std::string& name, ShowValue show) {
    if (m_bStopped) return;
    static const char* const kTemplate = "ReadRegisterTemplate";
    RuleLine();
    CountTemplateUse(kTemplate);
    MakeRoutineName("QUIT");
    Line("'Reading ", name, " ");
    EmptyLine();
    DeclareVariable("DATAOUT", VarType::boolean, to_string(m_nDrChainLength));
    DeclareVariable("FAILEDDATA", VarType::integer);
    const int r = device_access::RegisterLength(*m_pDevice, name);
    if (r == 0) {
        InternalError();
        return;
    }
    DeclareVariable(name, VarType::boolean, to_string(r));

    const int scan = m_nRowsBefore + m_nRowsAfter + r;
    const std::string& reg = Var(name);
    const std::string& dataOut = Var("DATAOUT");
    Writeinstruction(name);
    Line("DRSCAN ", Num{scan}, ", ", Var("MASKDATA"), "[0..", Num{scan - 1}, "]", ", CAPTURE ", dataOut, "[0..",
         Num{scan - 1}, "] ;");
    Line("LET ", reg, "[0..", Num{r - 1}, "] = ", dataOut, "[", Num{m_nRowsAfter}, "..", Num{m_nRowsAfter + r - 1},
         "] ;");
    EmptyLine();

    DeclareVariable("COUNT", VarType::integer);
    const std::string& count = Var("COUNT");
    const std::string& expected = Var("ACTUALIDCODE");
    Line("FOR ", count, " = 0 TO ", Num{r - 1}, ";");
    MakeLabel("CONT", kTemplate);
    Line("IF (", reg, "[", count, "] == ", expected, "[", count, "]) THEN GOTO ", Label("CONT"), ";");
    Line("LET ", Var("STATUS_FLAG"), " = 2;");
    Line("LET ", Var("FAILEDDATA"), " = ", count, ";");
    Line("PRINT \"    Error 1133: Failed Silicon ID check.\";");
    Line("PRINT \"    Expected Silicon ID: \" ,", BitList(expected, r));
    Line("PRINT \"    Actual Silicon ID:   \" ,", BitList(reg, r));
    Line("GOTO ", Routine("QUIT"), ";");
    Line(Label("CONT"), ":");
    Line("NEXT ", count, ";");
    Line("PRINT \"    Passed Silicon ID check.\" ;");
    if (show == ShowValue::yes) Line("PRINT \"    Silicon ID is: \" ,", BitList(reg, r));
}

void CJamWriter::WriteRegisterTemplate(const std::string& name, const std::string& value, Capture capture) {
    if (m_bStopped) return;
    // Only NRN1050 and NRN1040 devices get trim writes.
    if (name == "TRIM" && !m_bTrimDevice) return;
    RuleLine();
    CountTemplateUse("WriteRegisterTemplate");
    const int r = device_access::RegisterLength(*m_pDevice, name);
    if (r == 0) {
        InternalError();
        return;
    }
    Writeinstruction(name);
    const std::string hex = BinToHex(m_strPreData + value + m_strPostData);
    const int scan = m_nRowsAfter + m_nRowsBefore + r;
    if (capture == Capture::yes) {
        DeclareVariable(name, VarType::boolean, to_string(scan));
        Line("DRSCAN ", Num{scan}, ", ", hex, ", CAPTURE ", Var(name), "[0..", Num{scan - 1}, "];");
    } else {
        Line("DRSCAN ", Num{scan}, ", ", hex, ";");
    }
    if (name == "ZELENABLE") {
        Line("STATE IDLE;");
        Line("WAIT 10 USEC;");
    }
}

void CJamWriter::CompareNorrinIDCode() {
    if (m_bStopped) return;
    static const char* const kTemplate = "CompareNorrinIDCode";
    RuleLine();
    CountTemplateUse(kTemplate);
    DeclareVariable("VFYPASS", VarType::boolean);
    MakeLabel("CONT1", kTemplate);
    DeclareVariable("STATUS_FLAG", VarType::integer);
    MakeRoutineName("QUIT");
    Writeinstruction("DEVICEID");
    const int m = static_cast<int>(m_strRowId.size());
    const std::string expected = BinToHex(m_strPreData + m_strRowId + m_strPostData);
    const std::string mask = BinToHex(m_strPreData + Repeat('1', m) + m_strPostData);
    const std::string shift = BinToHex(m_strPostData + Repeat('0', m) + m_strPreData);
    const std::string& pass = Var("VFYPASS");
    Line("DRSCAN ", Num{m_nRowsAfter + m_nRowsBefore + m}, ", ", shift, " , COMPARE ", expected, ", ", mask, ", ", pass,
         ";");
    Line("IF ", pass, " THEN GOTO ", Label("CONT1"), ";");
    Line("LET ", Var("STATUS_FLAG"), " = 2;");
    Line("PRINT \"    Error 1133: Failed Silicon ID check.\";");
    Line("GOTO ", Routine("QUIT"), ";");
    Line(Label("CONT1"), ":");
    Line("PRINT \"    Passed Silicon ID check.\";");
}
