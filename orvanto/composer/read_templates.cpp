// SPDX-License-Identifier: Apache-2.0
// Reads of labelled locations and device registers, register writes, and the
// single-scan silicon ID check.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "orvanto/composer/composer.h"

using composer_util::EqualsNoCase;
using composer_util::Repeat;
using std::to_string;

int CJamComposer::ReadLocationTemplate(const std::string& name, int makeInteger, int printValue, int checkParity,
                                       int checkSecurity) {
    if (m_nStopFlag) return m_nStopFlag;
    static const char* const kTemplate = "ReadLocationTemplate";
    RuleLine();
    CountTemplateUse(kTemplate);
    const CLabelBits* label = FindLabel(name);
    if (label == nullptr) {
        m_nStopFlag = 1;
        return m_nStopFlag;
    }
    const int n = device_access::BitCount(*label);
    const std::string intName = "INT" + name;
    DeclareVariable("STATUS_FLAG", "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable(name, "BOOLEAN", to_string(n), "NULL", "NULL");
    for (const char* integer : {"COUNT", "I", "MULTIPLIER"})
        DeclareVariable(integer, "INTEGER", "NULL", "NULL", "NULL");
    DeclareVariable(intName, "INTEGER", "NULL", "NULL", "NULL");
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
    if (checkParity) {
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
    if (makeInteger) {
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
        if (printValue) Line("PRINT \"    Program counter is \", ", value, ";");
    }
    if (checkSecurity && EqualsNoCase(name, "SECURITYBIT")) {
        DeclareVariable("SECBIT", "BOOLEAN", "NULL", "NULL", "NULL");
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
    return m_nStopFlag;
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

int CJamComposer::ReadRegisterTemplate(const std::string& name, int show) {
    if (m_nStopFlag) return m_nStopFlag;
    static const char* const kTemplate = "ReadRegisterTemplate";
    RuleLine();
    CountTemplateUse(kTemplate);
    MakeRoutineName("QUIT");
    Line("'Reading ", name, " ");
    EmptyLine();
    DeclareVariable("DATAOUT", "BOOLEAN", to_string(m_nDrChainLength), "NULL", "NULL");
    DeclareVariable("FAILEDDATA", "INTEGER", "NULL", "NULL", "NULL");
    const int r = device_access::RegisterLength(*m_pDevice, name);
    if (r == 0) Diagnostic(composer_text::kInternalError);
    DeclareVariable(name, "BOOLEAN", to_string(r), "NULL", "NULL");

    const int scan = m_nRowsBefore + m_nRowsAfter + r;
    const std::string& reg = Var(name);
    const std::string& dataOut = Var("DATAOUT");
    Writeinstruction(name);
    Line("DRSCAN ", Num{scan}, ", ", Var("MASKDATA"), "[0..", Num{scan - 1}, "]", ", CAPTURE ", dataOut, "[0..",
         Num{scan - 1}, "] ;");
    Line("LET ", reg, "[0..", Num{r - 1}, "] = ", dataOut, "[", Num{m_nRowsAfter}, "..", Num{m_nRowsAfter + r - 1},
         "] ;");
    EmptyLine();

    DeclareVariable("COUNT", "INTEGER", "NULL", "NULL", "NULL");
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
    if (show) Line("PRINT \"    Silicon ID is: \" ,", BitList(reg, r));
    return m_nStopFlag;
}

int CJamComposer::WriteRegisterTemplate(const std::string& name, const std::string& value, int capture) {
    if (m_nStopFlag) return m_nStopFlag;
    // Only NRN1050 and NRN1040 devices get trim writes.
    if (name == "TRIM" && m_nTrimFlag == 0) return m_nStopFlag;
    RuleLine();
    CountTemplateUse("WriteRegisterTemplate");
    const int r = device_access::RegisterLength(*m_pDevice, name);
    if (r == 0) Diagnostic(composer_text::kInternalError);
    Writeinstruction(name);
    const std::string hex = BinToHex(m_strPreData + value + m_strPostData);
    const int scan = m_nRowsAfter + m_nRowsBefore + r;
    if (capture) {
        DeclareVariable(name, "BOOLEAN", to_string(scan), "NULL", "NULL");
        Line("DRSCAN ", Num{scan}, ", ", hex, ", CAPTURE ", Var(name), "[0..", Num{scan - 1}, "];");
    } else {
        Line("DRSCAN ", Num{scan}, ", ", hex, ";");
    }
    if (name == "ZELENABLE") {
        Line("STATE IDLE;");
        Line("WAIT 10 USEC;");
    }
    return m_nStopFlag;
}

int CJamComposer::CompareNorrinIDCode() {
    if (m_nStopFlag) return m_nStopFlag;
    static const char* const kTemplate = "CompareNorrinIDCode";
    RuleLine();
    CountTemplateUse(kTemplate);
    DeclareVariable("VFYPASS", "BOOLEAN", "NULL", "NULL", "NULL");
    MakeLabel("CONT1", kTemplate);
    DeclareVariable("STATUS_FLAG", "INTEGER", "NULL", "NULL", "NULL");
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
    return m_nStopFlag;
}
