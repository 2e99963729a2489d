// SPDX-License-Identifier: Apache-2.0
// The daisy-chain validation program: puts every device in BYPASS, measures
// the number of devices twice from the delay of a bit pattern and compares it
// with the number of chain rows. Its names are written as they are (no name table).
#include "composer_strings.h"
#include "composer_util.h"
#include "jam_writer.h"

using composer_util::Repeat;
using std::to_string;

void CJamWriter::WriteChainCheckProgram() {
    const ChainRows& rows = *m_pChainRows;
    const int n = static_cast<int>(rows.size());
    // A row without a known instruction length (-1) leaves nothing to measure against.
    long long total = 0;
    bool known = true;
    for (const auto& row : rows) {
        const int length = row ? row->GetInstructionLength() : 0;
        known = known && length >= 0;
        total += length;
    }
    m_strFileName = m_strChainName + "_Vrfy.jam";
    if (!known || !composer_util::WithinLimit(3 * 2 * total)) {
        InternalError();
        return;
    }
    const int a = static_cast<int>(2 * total);
    const std::string onesHex = BinToHex(Repeat('1', a));
    const std::string onesValue = (!onesHex.empty() && onesHex[0] == '0') ? onesHex.substr(1) : onesHex;
    const std::string zerosHex = BinToHex(Repeat('0', a));
    m_strOperation.clear();

    if (!OpenOutput(m_strFileName)) {
        Fail(composer_text::kCannotOpenFile + m_strFileName);
        return;
    }
    const std::string as = to_string(a);
    const std::string a1 = to_string(a - 1);
    const std::string a2 = to_string(2 * a);
    const std::string a21 = to_string(2 * a - 1);
    const std::string a3 = to_string(3 * a);
    const std::string a31 = to_string(3 * a - 1);
    const std::string tabs = "\t\t\t";
    const std::string fail = "    LET STATUS_FLAG = " + to_string(7) + ";";

    RuleLine();
    Line("'* ");
    Line("'* File:        ", m_strFileName);
    Line("'* Description: Check the validity of the daisy chain on the PCB");
    Line("'* ");
    Line(composer_util::kNoticeLine1999);
    Line("'* ");
    RuleLine();
    Line("NOTE \"TITLE\" \"", m_strFileName, "\";");
    Line("NOTE \"DATE\"  \"", DateText(), "\";");
    Line("NOTE \"CREATOR\" \"TALVERN VERAVEZUDEZIZ\";");
    Line("NOTE \"JAM_VERSION\" \"1.1\";");
    Line("NOTE \"VECTOR\" \"ON\";");
    Line("NOTE \"ALG_VERSION\" \"1.0\";");
    RuleLine();
    Line("VMAP \"ZELVPP\";");
    Line("VECTOR 1, 0;");
    Line("BOOLEAN DATAOUT[", a3, "];");
    Line("BOOLEAN ALLONES[", as, "] = HEX ", onesValue, ";");
    Line("BOOLEAN ALLZEROES[", as, "] = HEX ", zerosHex, ";");
    Line("INTEGER STATUS_FLAG;");
    Line("INTEGER I;");
    Line("INTEGER J;");
    Line("INTEGER SP_DEVICES = ", Num{n}, ";");
    Line("INTEGER AC_DEVICES;");
    Line("INTEGER VFY_DEVICES;");
    Line("STATE RESET;");
    Line("WAIT 20000 USEC; ");
    Line("STATE RESET;");
    Line("DRSTOP DRPAUSE;");
    Line("IRSTOP IRPAUSE;");
    Line("LET STATUS_FLAG = ", Num{0}, ";");
    Line("IRSCAN ", as, ", ", onesHex, ";");
    Line("DRSCAN ", as, ", ALLONES[0..", a1, "] ,CAPTURE DATAOUT[0..", a1, "] ;");
    Line("DRSCAN ", as, ", ALLZEROES[0..", a1, "] ,CAPTURE DATAOUT[", as, "..", a21, "] ;");
    Line("DRSCAN ", as, ", ALLONES[0..", a1, "] ,CAPTURE DATAOUT[", a2, "..", a31, "] ;");
    Line("    PRINT \"    Validating daisy chain connections on the board...\";");
    Line("FOR I = ", as, " TO ", a21, " ;");
    Line(tabs, "IF DATAOUT[I] == 0 THEN GOTO VRFY2;");
    Line(tabs, "GOTO VRFY3;");
    Line(tabs, "VRFY2:");
    Line(tabs, "LET AC_DEVICES = (I - ", as, ");");
    Line(tabs, "LET I = ", a2, ";");
    Line("VRFY3:");
    Line("NEXT I;");
    EmptyLine();
    Line("FOR I = ", a2, " TO ", a31, " ;");
    Line(tabs, "IF DATAOUT[I] == 1 THEN GOTO VRFY4;");
    Line(tabs, "GOTO VRFY5;");
    Line(tabs, "VRFY4:");
    Line(tabs, "LET VFY_DEVICES = (I - ", a2, ");");
    Line(tabs, "LET I = ", a3, ";");
    Line("VRFY5:");
    Line("NEXT I;");
    EmptyLine();
    Line("IF AC_DEVICES == VFY_DEVICES THEN GOTO VRFY6;");
    Line("    PRINT \"    Error 1130: Daisy chain validation failed. Check devices, connections and power supply.\" ;");
    Line(fail);
    Line("    GOTO QUIT;");
    Line("VRFY6:");
    Line("IF AC_DEVICES != 0 THEN GOTO VRFY7;");
    Line(
        "    PRINT \"    Error 1130: Daisy chain validation failed. Check devices, connections, power supply and for "
        "potential noise on the board.\" ;");
    Line(fail);
    Line("    GOTO QUIT;");
    Line("VRFY7:");
    Line("    IF AC_DEVICES < SP_DEVICES THEN GOTO VRFY8;");
    Line("    IF AC_DEVICES > SP_DEVICES THEN GOTO VRFY9;");
    Line("    IF AC_DEVICES == SP_DEVICES THEN GOTO VRFYA;");
    Line("VRFY8:");
    Line(
        "    PRINT \"    Error 1131: Daisy chain validation failed. Number of devices is fewer than specified. Check "
        "board.\";");
    Line(fail);
    Line("    GOTO QUIT;");
    Line("VRFY9:");
    Line(
        "    PRINT \"    Error 1132: Daisy chain validation failed. Number of devices is greater than specified. "
        "Check board.\";");
    Line(fail);
    Line("    GOTO QUIT;");
    Line("VRFYA:");
    Line("    PRINT \"    Daisy chain validation successful.\";");
    Line("QUIT:");
    Line("STATE RESET;");
    Line("VECTOR 1, 1;");
    Line("EXIT STATUS_FLAG ;");

    if (FinishOutput()) List(m_strFileName);
}
