// SPDX-License-Identifier: Apache-2.0
// Programming and verification: the FIND_BIT routine, timed bulk steps, the
// verify loops, program-and-verify over the data array and the write of a
// labelled location (program counter, security bit) with its read-backs.
#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "jam_writer.h"

using composer_util::EqualsNoCase;
using composer_util::Repeat;
using std::to_string;

// VERIFYLOAD then VRFYSHFTDR, each followed by a 20 microsecond wait in Run-Test/Idle.
void CJamWriter::LoadAndShift() {
    Writeinstruction("VERIFYLOAD");
    Line("STATE IDLE;");
    Line("WAIT 20 USEC;");
    Line("STATE DRPAUSE;");
    Writeinstruction("VRFYSHFTDR");
    Line("STATE IDLE;");
    Line("WAIT 20 USEC;");
    Line("STATE DRPAUSE;");
}

// MASKDATA := all ones over the device, zeros over the bypass bits and the
// first trim bit. Stops the file when the device has no TRIMBITS.
void CJamWriter::MaskSetup() {
    const int w = m_nDrChainLength;
    const int after = m_nRowsAfter;
    const int before = m_nRowsBefore;
    const std::string& mask = Var("MASKDATA");
    const std::string& zeroes = Var("ALLZEROES");
    Line("LET ", mask, "[0..", Num{w - 1}, "] = ", Var("ALLONES"), "[0..", Num{w - 1}, "];");
    if (after > 1)
        Line("LET ", mask, "[0..", Num{after - 1}, "] = ", zeroes, "[0..", Num{after - 1}, "];");
    else if (after == 1)
        Line("LET ", mask, "[0] = 0;");
    if (before > 1)
        Line("LET ", mask, "[", Num{w - before}, "..", Num{w - 1}, "] = ", zeroes, "[0..", Num{before - 1}, "];");
    else if (before == 1)
        Line("LET ", mask, "[", Num{w - 1}, "] = 0;");
    const CLabelBits* trim = FindLabel("TRIMBITS");
    const auto ranges = trim ? device_access::Ranges(*trim) : device_access::RangeList{};
    if (ranges.empty()) {
        MissingLabel("TRIMBITS");
        return;
    }
    Line("LET ", mask, "[", Num{ranges.front().d1 + after}, "] = 0;");
}

void CJamWriter::WriteFindBitTemplate() {
    if (m_bStopped) return;
    static const char* const kTemplate = "WriteFindBitTemplate";
    RuleLine();
    Line("'The FIND_BIT Routine");
    EmptyLine();
    CountTemplateUse(kTemplate);
    for (const char* label : {"FB1", "FB2", "FB3", "FB4"}) MakeLabel(label, kTemplate);
    MakeRoutineName("FIND_BIT");
    const int d = device_access::DataLength(*m_pDevice);
    if (d == 0) {
        InternalError();
        return;
    }
    for (const char* array : {"NEXTDATA", "MASKDATA", "DATAOUT"})
        DeclareVariable(array, VarType::boolean, to_string(d));
    DeclareVariable("FAILEDDATA", VarType::integer);
    DeclareVariable("FAILEDADDR", VarType::integer);

    const int w = m_nDrChainLength;
    const int after = m_nRowsAfter;
    const std::string w1 = to_string(w - 1);
    const std::string& failedData = Var("FAILEDDATA");
    const std::string& failedAddr = Var("FAILEDADDR");
    const std::string& bit = Var("BITLOOP");
    const std::string& dataOut = Var("DATAOUT");
    const std::string& verify = Var("VERIFYDATA");
    Line(Routine("FIND_BIT"), ":");
    EmptyLine();
    Line("LET ", failedData, " = 0;");
    LoadAndShift();
    Line("DRSCAN ", Num{w}, ", ", Var("NEXTDATA"), "[0..", w1, "], CAPTURE ", dataOut, "[0..", w1, "]; ");
    Line("FOR ", bit, " = ", Num{after}, " TO ", Num{w - m_nRowsBefore - 1}, ";");
    Line("IF (", Var("MASKDATA"), "[", bit, "] == 0) THEN GOTO ", Label("FB2"), " ;");
    Line("    IF (", dataOut, "[", bit, "] != ", verify, "[", bit, "] ) THEN GOTO ", Label("FB1"), ";");
    Line("        GOTO ", Label("FB2"), ";");
    Line("    ", Label("FB1"), ":");
    Line("    LET ", failedData, " = ", bit, " - ", Num{after}, ";");
    const int xover = device_access::DataXoverPoint(*m_pDevice);
    if (xover == 0) {
        InternalError();
        return;
    }
    // Bits at or below the crossover point in the crossed rows belong to a low address.
    const int crossed = device_access::JedLastAddr(*m_pDevice) - device_access::PalAddrLocs(*m_pDevice);
    Line("    IF ", failedData, " > ", Num{xover}, " THEN GOTO ", Label("FB3"), " ;");
    Line("        IF ", failedAddr, " > ", Num{crossed}, " THEN LET ", failedAddr, " = ", failedAddr, " - ",
         Num{crossed + 1}, " ;");
    Line("    ", Label("FB3"), ":");
    Line("PRINT \"    Error 1135: Bit failed at Address# \",", failedAddr,
         ",\","
         " Data# \",",
         failedData, ",", "\" Expected \",", verify, "[", bit, "], \", Got \",", dataOut, "[", bit, "];");
    EmptyLine();
    Line("LET ", bit, " = ", Num{w - m_nRowsBefore}, " ;");
    EmptyLine();
    Line(Label("FB2"), ":");
    Line("NEXT ", bit, ";");
    Line("RETURN;");
}

void CJamWriter::Writetimedinstruction(const std::string& name) {
    if (m_bStopped) return;
    CountTemplateUse("Writetimedinstruction");
    RuleLine();
    std::string wait;
    if (EqualsNoCase(name, "BULKERASE")) {
        Line("PRINT \"    Erasing device...\" ;");
        wait = Var("INTERASEPULSEWIDTHBITS");
    } else if (EqualsNoCase(name, "BULKPROGRAM")) {
        Line("PRINT \"    Bulk programming device...\" ;");
        wait = Var("INTPROGRAMPULSEWIDTHBITS");
    }
    Writeinstruction(name);
    Line("STATE IDLE;");
    Line("WAIT ", wait, " USEC;");
    Line("STATE DRPAUSE;");
}

void CJamWriter::WriteVerifyTemplate(const std::string& kind) {
    if (m_bStopped) return;
    static const char* const kTemplate = "WriteVerifyTemplate";
    const bool high = kind == "HIGHMARGIN";
    const bool low = kind == "LOWMARGIN";
    const bool margin = high || low;
    const bool erase = kind == "ERASE";
    CountTemplateUse(kTemplate);
    RuleLine();
    if (high)
        Line("PRINT \"    Verifying high margin...\" ;");
    else if (low)
        Line("PRINT \"    Verifying low margin...\" ;");
    else
        Line("PRINT \"    Verifying ", composer_util::ToLower(kind), "...\" ;");
    EmptyLine();

    const int w = m_nDrChainLength;
    const int after = m_nRowsAfter;
    const int before = m_nRowsBefore;
    const std::string ws = to_string(w);
    const std::string w1 = to_string(w - 1);
    const std::string ones = Repeat('F', (w - 1) / 4 + 1);
    const std::string zeros = Repeat('0', (w - 1) / 4 + 1);
    DeclareVariable("VFYPASS", VarType::boolean);
    for (const char* integer : {"STATUS_FLAG", "COUNT", "ADDR_LOC", "DATA_INDEX", "FAILEDADDR", "FAILEDDATA"})
        DeclareVariable(integer, VarType::integer);
    DeclareVariable("MASKDATA", VarType::boolean, ws);
    DeclareVariable("PROGRAMDATA", VarType::boolean, ws);
    DeclareVariable("ALLZEROES", VarType::boolean, ws, VarInit{"HEX", zeros});
    DeclareVariable("ALLONES", VarType::boolean, ws, VarInit{"HEX", ones});
    DeclareVariable("DATAOUT", VarType::boolean, ws);
    DeclareVariable("VERIFYDATA", VarType::boolean, ws);
    DeclareVariable("PASS", VarType::boolean, std::nullopt, VarInit{std::nullopt, "0"});
    DeclareVariable("FAIL", VarType::boolean, std::nullopt, VarInit{std::nullopt, "1"});
    DeclareVariable("TRUE", VarType::boolean, std::nullopt, VarInit{std::nullopt, "1"});
    DeclarePadding();
    DeclareVariable("FALSE", VarType::boolean, std::nullopt, VarInit{std::nullopt, "0"});
    for (const char* label :
         {"hmvfy1", "hmvfy2", "hmvfy3", "hmvfy4", "lmvfy1", "lmvfy2", "lmvfy3", "lmvfy4", "vfyer1", "vfyer2"})
        MakeLabel(label, kTemplate);
    MakeRoutineName("ERROR_PROCESS");
    MakeRoutineName("QUIT1");
    const std::string prefix = high ? "hmvfy" : low ? "lmvfy" : "vfyer";
    const std::string& l1 = Label(prefix + "1");
    const std::string& l2 = Label(prefix + "2");
    const std::string l3 = margin ? Label(prefix + "3") : std::string();
    const std::string l4 = margin ? Label(prefix + "4") : std::string();
    const std::string& index = Var("DATA_INDEX");
    const std::string& addr = Var("ADDR_LOC");
    const std::string& mask = Var("MASKDATA");
    const std::string& verify = Var("VERIFYDATA");
    const std::string& allOnes = Var("ALLONES");

    if (margin) Line("LET ", index, " = 2;");
    Line("LET ", Var("VFYPASS"), " = 0;");
    MaskSetup();
    if (m_bStopped) return;
    if (margin) {
        Writeinstruction("VERIFYVOLTAGE");
        const int v = device_access::RegisterLength(*m_pDevice, "VERIFYVOLTAGE");
        if (v == 0) {
            InternalError();
            return;
        }
        WritePaddedCopy(kind + "BITS", v, "PROGRAMDATA");
        Line("DRSCAN ", Num{v + after + before}, ", ", Var("PROGRAMDATA"), "[0..", Num{v + after + before - 1}, "];");
    }
    const int lastAddr = device_access::JedLastAddr(*m_pDevice);
    Writeinstruction("PGMSHFTAR");
    WriteAddressScan(lastAddr);
    Line("FOR ", addr, " = ", Num{lastAddr}, " TO ", Num{device_access::PalAddrLocs(*m_pDevice) + 1}, " STEP - 1 ;");
    LoadAndShift();
    if (erase) {
        Line("LET ", verify, "[0..", w1, "] = ", allOnes, "[0..", w1, "];");
    } else if (margin) {
        WriteDataSlice(0, "VERIFYDATA");
        const CLabelBits* counter = FindLabel("PROGRAMCOUNTER");
        const auto ranges = counter ? device_access::Ranges(*counter) : device_access::RangeList{};
        if (ranges.empty()) {
            MissingLabel("PROGRAMCOUNTER");
            return;
        }
        // The program counter's bits change with every program cycle: they are not compared.
        const std::string d1 = to_string(ranges.front().d1 + after);
        const std::string d2 = to_string(ranges.front().d2 + after);
        Line("IF ", Var("PCMASK"), "[", addr, "] == 1 THEN GOTO ", l3, ";");
        Line("LET ", mask, "[", d1, "] = 1;");
        Line("LET ", mask, "[", d2, "] = 1;");
        Line("GOTO ", l4, ";");
        Line(l3, ":");
        Line("LET ", mask, "[", d1, "] = 0;");
        Line("LET ", mask, "[", d2, "] = 0;");
        Line(l4, ":");
    }
    Line("DRSCAN ", ws, ", ", mask, "[0..", w1, "] , COMPARE ", verify, "[0..", w1, "], ", mask, "[0..", w1, "], ",
         Var("VFYPASS"), ";");
    Line("IF (", Var("VFYPASS"), ") THEN GOTO ", l2, ";");
    Line("LET ", Var("STATUS_FLAG"), " = ", (erase ? "5" : margin ? "6" : "5"), ";");
    Line("LET ", Var("FAILEDADDR"), " = ", addr, ";");
    Line("LET ", Var("NEXTDATA"), "[0..", w1, "] = ", allOnes, "[0..", w1, "];");
    Line("CALL ", Routine("ERROR_PROCESS"), ";");
    Line("GOTO ", l2, ";");
    Line(l2, ":");
    Writeinstruction("PGMSHFTAR");
    Line("DRSCAN  1,0;");
    Line(l1, ":");
    if (margin) Line("LET ", index, " = ", index, " + 1;");
    Line("NEXT ", addr, ";");
    EmptyLine();
    if (low && m_bTrimDevice) {
        // Restore the trim value saved before the high margin verify.
        Writeinstruction("TRIM");
        const int t = device_access::RegisterLength(*m_pDevice, "TRIM") + after + before;
        Line("DRSCAN ", Num{t}, ", ", Var("TRIM"), "[0..", Num{t - 1}, "];");
    }
}

void CJamWriter::WriteProgramandVerifyTemplate() {
    if (m_bStopped) return;
    static const char* const kTemplate = "WriteProgramandVerifyTemplate";
    CountTemplateUse(kTemplate);
    RuleLine();
    Line("PRINT \"    Programming and verifying bitstream...\" ;");
    EmptyLine();

    const int w = m_nDrChainLength;
    const std::string ws = to_string(w);
    const std::string w1 = to_string(w - 1);
    DeclareVariable("PROGPASS", VarType::boolean);
    for (const char* integer : {"STATUS_FLAG", "COUNT", "ADDR_LOC", "DATA_INDEX", "FAILEDADDR", "FAILEDDATA"})
        DeclareVariable(integer, VarType::integer);
    DeclareVariable("MASKDATA", VarType::boolean, ws);
    DeclareVariable("PROGRAMDATA", VarType::boolean, ws);
    DeclareVariable("ALLZEROES", VarType::boolean, ws, VarInit{"HEX", Repeat('0', (w - 1) / 4 + 1)});
    DeclareVariable("ALLONES", VarType::boolean, ws, VarInit{"HEX", Repeat('F', (w - 1) / 4 + 1)});
    DeclareVariable("DATAOUT", VarType::boolean, ws);
    DeclareVariable("VERIFYDATA", VarType::boolean, ws);
    DeclareVariable("PASS", VarType::boolean, std::nullopt, VarInit{std::nullopt, "0"});
    DeclareVariable("FAIL", VarType::boolean, std::nullopt, VarInit{std::nullopt, "1"});
    DeclareVariable("TRUE", VarType::boolean, std::nullopt, VarInit{std::nullopt, "1"});
    DeclarePadding();
    DeclareVariable("FALSE", VarType::boolean, std::nullopt, VarInit{std::nullopt, "0"});
    for (const char* label : {"progvfy1", "progvfy2", "progvfy3", "progvfy4"}) MakeLabel(label, kTemplate);
    MakeRoutineName("ERROR_PROCESS");
    MakeRoutineName("QUIT1");

    const std::string& index = Var("DATA_INDEX");
    const std::string& pass = Var("PROGPASS");
    const std::string& addr = Var("ADDR_LOC");
    const std::string& program = Var("PROGRAMDATA");
    const std::string& verify = Var("VERIFYDATA");
    const std::string& mask = Var("MASKDATA");
    const std::string& status = Var("STATUS_FLAG");
    const std::string& failedAddr = Var("FAILEDADDR");
    const std::string& pulse = Var("INTPROGRAMPULSEWIDTHBITS");
    const std::string& errorProcess = Routine("ERROR_PROCESS");
    auto compare = [&](const std::string& shifted) {
        Line("DRSCAN ", ws, ", ", shifted, "[0..", w1, "] , COMPARE ", verify, "[0..", w1, "], ", mask, "[0..", w1,
             "], ", pass, ";");
    };
    auto pulseAndLoad = [&] {
        Line("STATE IDLE;");
        Line("WAIT ", pulse, " USEC;");
        Line("STATE DRPAUSE;");
        LoadAndShift();
    };

    Line("LET ", index, " = 2;");
    Line("LET ", pass, " = ", Var("PASS"), " ;");
    MaskSetup();
    if (m_bStopped) return;
    const int lastAddr = device_access::JedLastAddr(*m_pDevice);
    Writeinstruction("VRFYSHFTDR");
    WriteDataSlice(0, "PROGRAMDATA");
    Line("DRSCAN ", ws, ", ", program, "[0..", w1, "];");
    Writeinstruction("PGMSHFTAR");
    WriteAddressScan(lastAddr);
    pulseAndLoad();
    Line("FOR ", addr, " = ", Num{lastAddr}, " TO ", Num{device_access::PalAddrLocs(*m_pDevice) + 2}, " STEP - 1 ;");
    WriteDataSlice(1, "PROGRAMDATA");
    WriteDataSlice(0, "VERIFYDATA");
    compare(program);
    Line("IF (", pass, ") THEN GOTO ", Label("progvfy1"), ";");
    Line("LET ", status, " = 4;");
    Line("LET ", failedAddr, " = ", addr, ";");
    Line("LET ", Var("NEXTDATA"), "[0..", w1, "] = ", program, "[0..", w1, "];");
    Line("CALL ", errorProcess, ";");
    Line(Label("progvfy1"), ":");
    Line("LET ", index, " = ", index, " + 1;");
    Writeinstruction("PGMSHFTAR");
    Line("DRSCAN  1,0;");
    pulseAndLoad();
    Line("NEXT ", addr, ";");
    Line("LET ", addr, " = ", addr, " - 1;");
    WriteDataSlice(0, "VERIFYDATA");
    compare(Var("ALLONES"));
    Line("IF (", pass, ") THEN GOTO ", Label("progvfy2"), ";");
    Line("LET ", status, " = 4;");
    Line("LET ", failedAddr, " = ", addr, ";");
    Line("CALL ", errorProcess, ";");
    Line(Label("progvfy2"), ":");
}

void CJamWriter::WriteLocationTemplate(const std::string& name, std::string_view bits, LocationWrite mode) {
    if (m_bStopped) return;
    static const char* const kTemplate = "WriteLocationTemplate";
    CountTemplateUse(kTemplate);
    MakeRoutineName("QUIT");
    RuleLine();
    const CLabelBits* label = RequireLabel(name);
    if (label == nullptr) return;
    const int n = device_access::BitCount(*label);
    const bool counter = EqualsNoCase(name, "PROGRAMCOUNTER");
    if (!counter && n != static_cast<int>(bits.size())) {
        InternalError();
        return;
    }
    const std::string intName = "INT" + name;
    DeclareVariable("STATUS_FLAG", VarType::integer);
    DeclareVariable(name, VarType::boolean, to_string(n));
    for (const char* integer : {"COUNT", "I", "MULTIPLIER"}) DeclareVariable(integer, VarType::integer);
    DeclareVariable(intName, VarType::integer);
    MakeLabel("itb1", kTemplate);
    MakeLabel("itb2", kTemplate);
    MakeRoutineName("ERROR_PROCESS");

    const int w = m_nDrChainLength;
    const int after = m_nRowsAfter;
    const int before = m_nRowsBefore;
    const std::string ws = to_string(w);
    const std::string w1 = to_string(w - 1);
    const std::string& var = Var(name);
    const std::string& value10 = Var(intName);
    const std::string& loop = Var("I");
    const std::string& count = Var("COUNT");
    const std::string& program = Var("PROGRAMDATA");
    const std::string& mask = Var("MASKDATA");
    const std::string& allOnes = Var("ALLONES");
    const std::string lower = composer_util::ToLower(name);

    // Programming and erase failures leave through QUIT1, placed here so the
    // program counter is still updated after them.
    if (name == "PROGRAMCOUNTER" && (EqualsNoCase(m_strOperation, composer_text::kProgramVerify) ||
                                     EqualsNoCase(m_strOperation, composer_text::kEraseDevice))) {
        Line("STATE DRPAUSE;");
        Line(Routine("QUIT1"), ":");
    }
    if (mode == LocationWrite::increment) {
        Line("PRINT \"    Incrementing program counter...\";");
        EmptyLine();
        Line("LET ", value10, " = ", value10, " +  1;");
        Line("FOR ", loop,
             " = "
             " 0 TO ",
             Num{n - 1}, ";");
        Line("IF (", value10, " % 2) == 1 THEN GOTO ", Label("itb1"), ";");
        Line(" LET ", var, "[", loop, "] = 0;");
        Line("GOTO ", Label("itb2"), ";");
        Line(Label("itb1"), ":");
        Line(" LET ", var, "[", loop, "] = 1;");
        Line(Label("itb2"), ":");
        Line("LET ", value10, " = (", value10, " - (", value10, " % 2))/2;");
        Line("NEXT ", loop, "; ");
    }
    RuleLine();
    if (counter)
        Line("PRINT \"    Programming program counter...\";");
    else
        Line("PRINT \"    Programming ", lower, "...\";");
    EmptyLine();
    Line("LET ", count, " = 0;");
    Line("LET ", mask, "[0..", w1, "] = ", allOnes, "[0..", w1, "];");
    EmptyLine();
    DeclareVariable(name + "_BITNUM", VarType::integer);
    const std::string& bitNum = Var(name + "_BITNUM");
    Line("LET ", bitNum, " =  0;");

    const int v = device_access::RegisterLength(*m_pDevice, "VERIFYVOLTAGE");
    const std::string scanV = to_string(after + before + v);
    const std::string scanV1 = to_string(after + before + v - 1);
    const auto ranges = device_access::Ranges(*label);
    // The names below are fixed for the rest of the file: looked up once for all ranges.
    const std::string& pulse = Var("INTPROGRAMPULSEWIDTHBITS");
    const std::string& dataOut = Var("DATAOUT");
    const std::string& nextData = Var("NEXTDATA");
    const std::string& hiDataOut = Var("HI_DATAOUT");
    const std::string& lowDataOut = Var("LOW_DATAOUT");
    const std::string& status = Var("STATUS_FLAG");
    const std::string& quit = Routine("QUIT");
    for (std::size_t j = 0; j < ranges.size(); ++j) {
        const device_access::Range& r = ranges[j];
        const std::string fj = name + to_string(2 * j);
        const std::string oj = name + to_string(2 * j + 1);
        MakeLabel(fj, kTemplate);
        MakeLabel(oj, kTemplate);
        const Num first{r.d1 + after};
        const Num last{r.d2 + after};
        Line("LET ", program, "[0..", w1, "] = ", allOnes, "[0..", w1, "];");
        Line("FOR ", loop, " = ", first, " TO ", last, ";");
        Line("LET ", program, "[", loop, "] = ", var, "[", count, "] ;");
        Line("LET ", count, " = ", count, " +  1;");
        Line("NEXT ", loop, ";");
        EmptyLine();
        Writeinstruction("VRFYSHFTDR");
        Line("DRSCAN ", ws, " , ", program, "[0..", w1, "] ;");
        Writeinstruction("PGMSHFTAR");
        WriteAddressScan(r.a);
        Line("STATE IDLE;");
        Line("WAIT ", pulse, " USEC;");
        Line("STATE DRPAUSE;");
        Writeinstruction("VERIFYLOAD");
        Line("STATE IDLE;");
        Line("WAIT 20 USEC;");
        Line("STATE DRPAUSE;");
        Writeinstruction("VRFYSHFTDR");
        Line("WAIT 20 USEC;");
        Line("STATE DRPAUSE;");
        Line("DRSCAN ", ws, " , ", mask, "[0..", w1, "], ", "CAPTURE ", dataOut, "[0..", w1, "];");
        EmptyLine();
        // The margin voltages go through NEXTDATA: PROGRAMDATA still holds the
        // bits just programmed, which the compare below needs.
        for (const bool high : {true, false}) {
            Writeinstruction("VERIFYVOLTAGE");
            WritePaddedCopy(high ? "HIGHMARGINBITS" : "LOWMARGINBITS", v, "NEXTDATA");
            Line("DRSCAN ", scanV, ", ", nextData, "[0..", scanV1, "];");
            LoadAndShift();
            Line("DRSCAN ", ws, " , ", mask, "[0..", w1, "], ", "CAPTURE ", high ? hiDataOut : lowDataOut, "[0..", w1,
                 "];");
            EmptyLine();
        }
        Line("FOR ", loop, " = ", first, " TO ", last, ";");
        const std::string& failed = Label(fj);
        const std::string& passed = Label(oj);
        for (const std::string* read : {&dataOut, &hiDataOut, &lowDataOut})
            Line("IF ", program, "[", loop, "] != ", *read, "[", loop, "] THEN GOTO ", failed, ";");
        Line("GOTO ", passed, ";");
        Line(failed, ":");
        Line("PRINT \"    Error 1136: Failed to program bit# \", ", bitNum, ", \" of ", lower, "\";");
        Line("LET ", status, " = 4;");
        Line("GOTO ", quit, ";");
        Line(passed, ":");
        Line("LET ", bitNum, " = ", bitNum, " +  1;");
        Line("NEXT ", loop, ";");
        EmptyLine();
        Writeinstruction("VERIFYVOLTAGE");
        WritePaddedCopy("ALLZEROES", v, "PROGRAMDATA");
        Line("DRSCAN ", scanV, ", ", program, "[0..", scanV1, "];");
        EmptyLine();
    }
}
