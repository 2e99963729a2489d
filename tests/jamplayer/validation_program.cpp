// SPDX-License-Identifier: Apache-2.0
// The daisy-chain validation program as the composer writes it, built for the tests.
#include "jam_test_util.h"

namespace jamtest {

std::string validationProgram(int rows, int irTotal) {
    const int a = 2 * irTotal;
    const std::string ones((a + 3) / 4, 'F');
    std::string hexOnes = "0" + ones;
    // BinToHex of a ones: the first digit holds the remainder bits.
    const int rem = a % 4;
    if (rem != 0) hexOnes = "0" + std::string(1, "0137"[rem]) + std::string(a / 4, 'F');
    const std::string value = hexOnes.substr(1);
    const std::string zeros = std::string((a + 3) / 4, '0');
    const auto n = [](int v) { return std::to_string(v); };
    std::string t;
    t += "NOTE \"JAM_VERSION\" \"1.1\";\nVMAP \"ZELVPP\";\nVECTOR 1, 0;\n";
    t += "BOOLEAN DATAOUT[" + n(3 * a) + "];\n";
    t += "BOOLEAN ALLONES[" + n(a) + "] = HEX " + value + ";\n";
    t += "BOOLEAN ALLZEROES[" + n(a) + "] = HEX " + zeros + ";\n";
    t += "INTEGER STATUS_FLAG;\nINTEGER I;\nINTEGER J;\nINTEGER SP_DEVICES = " + n(rows) + ";\n";
    t += "INTEGER AC_DEVICES;\nINTEGER VFY_DEVICES;\nSTATE RESET;\nWAIT 20000 USEC; \nSTATE RESET;\n";
    t += "DRSTOP DRPAUSE;\nIRSTOP IRPAUSE;\nLET STATUS_FLAG = 0;\n";
    t += "IRSCAN " + n(a) + ", " + hexOnes + ";\n";
    t += "DRSCAN " + n(a) + ", ALLONES[0.." + n(a - 1) + "] ,CAPTURE DATAOUT[0.." + n(a - 1) + "] ;\n";
    t += "DRSCAN " + n(a) + ", ALLZEROES[0.." + n(a - 1) + "] ,CAPTURE DATAOUT[" + n(a) + ".." + n(2 * a - 1) + "] ;\n";
    t += "DRSCAN " + n(a) + ", ALLONES[0.." + n(a - 1) + "] ,CAPTURE DATAOUT[" + n(2 * a) + ".." + n(3 * a - 1) +
         "] ;\n";
    t += "    PRINT \"    Validating daisy chain connections on the board...\";\n";
    t += "FOR I = " + n(a) + " TO " + n(2 * a - 1) +
         " ;\n\t\t\tIF DATAOUT[I] == 0 THEN GOTO VRFY2;\n\t\t\tGOTO VRFY3;\n";
    t += "\t\t\tVRFY2:\n\t\t\tLET AC_DEVICES = (I - " + n(a) + ");\n\t\t\tLET I = " + n(2 * a) +
         ";\nVRFY3:\nNEXT I;\n\n";
    t += "FOR I = " + n(2 * a) + " TO " + n(3 * a - 1) +
         " ;\n\t\t\tIF DATAOUT[I] == 1 THEN GOTO VRFY4;\n\t\t\tGOTO VRFY5;\n";
    t += "\t\t\tVRFY4:\n\t\t\tLET VFY_DEVICES = (I - " + n(2 * a) + ");\n\t\t\tLET I = " + n(3 * a) +
         ";\nVRFY5:\nNEXT I;\n\n";
    t += "IF AC_DEVICES == VFY_DEVICES THEN GOTO VRFY6;\n";
    t +=
        "    PRINT \"    Error 1130: Daisy chain validation failed. Check devices, connections and power supply.\" ;\n";
    t += "    LET STATUS_FLAG = 7;\n    GOTO QUIT;\nVRFY6:\nIF AC_DEVICES != 0 THEN GOTO VRFY7;\n";
    t += "    PRINT \"    Error 1130: Daisy chain validation failed. Check devices, connections, power supply and for "
         "potential noise on the board.\" ;\n";
    t += "    LET STATUS_FLAG = 7;\n    GOTO QUIT;\nVRFY7:\n";
    t += "    IF AC_DEVICES < SP_DEVICES THEN GOTO VRFY8;\n    IF AC_DEVICES > SP_DEVICES THEN GOTO VRFY9;\n";
    t += "    IF AC_DEVICES == SP_DEVICES THEN GOTO VRFYA;\nVRFY8:\n";
    t += "    PRINT \"    Error 1131: Daisy chain validation failed. Number of devices is fewer than specified. Check "
         "board.\";\n";
    t += "    LET STATUS_FLAG = 7;\n    GOTO QUIT;\nVRFY9:\n";
    t += "    PRINT \"    Error 1132: Daisy chain validation failed. Number of devices is greater than specified. "
         "Check board.\";\n";
    t += "    LET STATUS_FLAG = 7;\n    GOTO QUIT;\nVRFYA:\n    PRINT \"    Daisy chain validation successful.\";\n";
    t += "QUIT:\nSTATE RESET;\nVECTOR 1, 1;\nEXIT STATUS_FLAG ;\n";
    return t;
}

}  // namespace jamtest
