// SPDX-License-Identifier: Apache-2.0
// The ATE programs: their short declarations, the recipe of each operation,
// the bulk steps with fixed waits and the quit block, which reports the
// operation in lower case.
#include "composer_strings.h"
#include "composer_util.h"
#include "jam_writer.h"

using composer_util::Repeat;
using std::to_string;

void CJamWriter::DeclareATEGlobals() {
    if (m_bStopped) return;
    RuleLine();
    Line("' All global variables get declared here");
    Line("VMAP \"ZELVPP\";");
    Line("VECTOR 1, 0;");
    const int w = m_nDrChainLength;
    const int h = (w - 1) / 4 + 1;
    DeclareVariable("STATUS_FLAG", VarType::integer);
    DeclareVariable("DATA_INDEX", VarType::integer);
    DeclareVariable("VFYPASS", VarType::boolean);
    DeclareVariable("PROGPASS", VarType::boolean);
    DeclareVariable("ALLONES", VarType::boolean, to_string(w), VarInit{"HEX", Repeat('F', h)});
    DeclareVariable("ALLZEROES", VarType::boolean, to_string(w), VarInit{"HEX", Repeat('0', h)});
}

void CJamWriter::ComposeNorrinATEProgram(int i) {
    if (m_bStopped) return;
    DeclareATEGlobals();
    auto is = [this](const char* name) { return composer_util::EqualsNoCase(m_strOperation, name); };
    auto start = [this, i] {
        InitializeVariables(i);
        WriteStartLabel();
        CompareNorrinIDCode();
    };
    auto enable = [this] { WriteRegisterTemplate("ZELENABLE", "1", Capture::no); };
    auto bulkErase = [this] {
        WriteATETimedInstruction("BULKPROGRAM", 20000);
        WriteATETimedInstruction("BULKERASE", 20000);
    };
    auto verifyMargins = [this] {
        VerifyATE("LOWMARGIN");
        VerifyATE("HIGHMARGIN");
    };

    if (is(composer_text::kEraseDevice)) {
        start();
        enable();
        ReadProgramCounter();
        bulkErase();
        ProgramProgramCounter();
    } else if (is(composer_text::kProgramVerify)) {
        start();
        enable();
        ReadProgramCounter();
        ReadMarginBits();
        bulkErase();
        WritePgmandVfyOpened();
        ProgramProgramCounter();
        verifyMargins();
    } else if (is(composer_text::kPowerOnReset)) {
        start();
        if (!m_bStopped) Line("PRINT \"    Initiating Power-on-reset\";");
    } else if (is(composer_text::kVerifyPattern)) {
        start();
        enable();
        ReadMarginBits();
        verifyMargins();
    } else if (is(composer_text::kReadSiliconId)) {
        start();
    } else if (is(composer_text::kProgramSecurityBit)) {
        start();
        enable();
        ProgramSecurityBit();
    } else {
        // Other operations get the declarations only.
        return;
    }
    WriteNorrinATEQuitTemplate();
}

void CJamWriter::WriteATETimedInstruction(const std::string& name, int microseconds) {
    if (m_bStopped) return;
    RuleLine();
    if (name == "BULKERASE") {
        Line("PRINT \"    Erasing device\" ;");
        EmptyLine();
    } else if (name == "BULKPROGRAM") {
        Line("PRINT \"    Bulk programming device\" ;");
        EmptyLine();
    }
    Writeinstruction(name);
    Line("WAIT ", to_string(microseconds), " USEC;");
    Line("STATE IRPAUSE;");
}

// Written even after a failure in the file: the file is not listed then anyway.
void CJamWriter::WriteNorrinATEQuitTemplate() {
    static const char* const kTemplate = "WriteNorrinATEQuitTemplate";
    CountTemplateUse(kTemplate);
    MakeRoutineName("QUIT");
    DeclareVariable("STATUS_FLAG", VarType::integer);
    MakeLabel("RPT2", kTemplate);
    MakeLabel("RPT1", kTemplate);
    Line("STATE RESET;");
    RuleLine();
    Line(Routine("QUIT"), ":");
    WriteRegisterTemplate("ZELENABLE", "0", Capture::no);
    Line("VECTOR 1, 1;");
    m_strOperation = composer_util::ToLower(m_strOperation);
    const std::string status = Var("STATUS_FLAG");
    Line("IF ", status, " == 0 THEN GOTO ", Label("RPT1"), ";");
    Line("PRINT \"    ", m_strOperation, " operation failed.\";");
    Line("GOTO ", Label("RPT2"), ";");
    Line(Label("RPT1"), ":");
    Line("PRINT \"    ", m_strOperation, " operation successful.\";");
    Line(Label("RPT2"), ":");
    Line("EXIT ", status, ";");
}
