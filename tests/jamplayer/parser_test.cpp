// SPDX-License-Identifier: Apache-2.0
// What the parser accepts, and the line and message of what it refuses.
#include "jam_test_util.h"

namespace {

using jamplayer::parseProgram;

TEST(Parser, AcceptsTheComposersStatementForms) {
    // One statement of each form the composed programs use, spelled as they spell them.
    const char* program = R"(
'* comment line with "quotes" and ; semicolons
NOTE "TITLE" "chain_Vrfy.jam";
NOTE "DATE"  "Mon Dec 21 09:30:36 2026";
VMAP "ZELVPP";
VECTOR 1, 0;
BOOLEAN DATAOUT[108];
BOOLEAN ALLONES[36] = HEX FFFFFFFFF;
BOOLEAN A3[14] = BIN 00100000000000;
BOOLEAN A9 = 0;
INTEGER SP_DEVICES = 2;
INTEGER IN1;
INTEGER IN2;
BOOLEAN A1;
IRSTOP IRPAUSE;
DRSTOP DRPAUSE;
STATE RESET;
WAIT 20000 USEC; 
IRSCAN 20, 0FFC03;
DRSCAN 36, ALLONES[0..35] ,CAPTURE DATAOUT[0..35] ;
DRSCAN  1,0;
DRSCAN 36 , ALLONES[0..35], CAPTURE DATAOUT[36..71];
DRSCAN 36, ALLONES[0..35] , COMPARE ALLONES[0..35], ALLONES[0..35], A1;
FOR IN1 = 71 TO 36 STEP - 1 ;
			IF DATAOUT[IN1] == 0 THEN GOTO VRFY2;
VRFY2:
NEXT IN1;
FOR IN2= 0 TO 7 ;
NEXT IN2; 
IF (IN1 == 65535) THEN LET IN1= 0;
IF (A1) THEN GOTO LAB1_1;
LET DATAOUT[0..3] = ALLONES[4..7];
LET DATAOUT[7..0] = ALLONES[0..7];
LET IN2 = (IN1 - (IN1 % 2))/2;
 PRINT "Device[1]: NRN1050";
PRINT "    Error 1135: Bit failed at Address# ",IN1,", Data# ",IN2,"  Expected ",ALLONES[IN2], ", Got ",DATAOUT[IN2];
LAB1_1: CALL SUB1;
GOTO QUIT;
SUB1:
RETURN;
QUIT:
STATE IDLE;
WAIT IN1 USEC;
WAIT IDLE, 10 CYCLES, 20 USEC, DRPAUSE;
EXIT IN1 ;
)";
    const jamplayer::ParseResult parsed = parseProgram(program);
    ASSERT_TRUE(parsed.program) << parsed.errors.at(0).line << ": " << parsed.errors.at(0).text;
    EXPECT_TRUE(parsed.warnings.empty());
    const auto notes = jamplayer::programNotes(*parsed.program);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1], (std::pair<std::string, std::string>{"DATE", "Mon Dec 21 09:30:36 2026"}));
}

TEST(Parser, ReportsTheFirstErrorWithItsLine) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"INTEGER I;\nLET I = 1\nLET I = 2;", 3, "expected ';' but found 'LET'"},
        {"FROB 1;", 1, "unknown statement 'FROB'"},
        {"PRINT \"open;\n", 1, "unterminated string literal"},
        {"INTEGER I;\nINTEGER I;", 2, "'I' is declared twice"},
        {"A:;\nA:;", 2, "label 'A' is defined twice"},
        {"INTEGER I;\nFOR I = 1 TO 2;\nPRINT I;", 2, "FOR I without a NEXT I"},
        {"INTEGER I;\nINTEGER J;\nFOR I = 1 TO 2;\nNEXT J;", 4, "NEXT J without a FOR J"},
        {"INTEGER I;\nIF 1 THEN INTEGER J;", 2, "a declaration cannot follow THEN"},
        {"STATE NOWHERE;", 1, "unknown JTAG state 'NOWHERE'"},
        {"DRSTOP DRSHIFT;", 1, "'DRSHIFT' is not IRPAUSE, DRPAUSE, IDLE or RESET"},
        {"BOOLEAN B[8] = OCT 17;", 1, "unknown array format 'OCT'"},
        {"INTEGER I = 1F;", 1, "invalid literal '1F'"},
        {"INTEGER I = 4294967296;", 1, "number '4294967296' does not fit in 32 bits"},
        {"INTEGER I;\nLET I = 1 + B[0..3];", 2, "an array slice cannot be used in an expression"},
        {"INTEGER ABCDEFGHIJABCDEFGHIJABCDEFGHIJABC;", 1, "longer than 32 characters"},
        {"LET I = 1 @ 2;", 1, "unexpected character '@'"},
        {"WAIT 10;", 1, "expected CYCLES or USEC"},
        {"DRSCAN 8, #102;", 1, "invalid literal '#102'"},
    };
    for (const Case& c : cases) {
        const jamplayer::ParseResult parsed = parseProgram(c.text);
        ASSERT_FALSE(parsed.program) << c.text;
        ASSERT_EQ(parsed.errors.size(), 1u);
        EXPECT_EQ(parsed.errors[0].line, c.line) << c.text;
        EXPECT_NE(parsed.errors[0].text.find(c.message), std::string::npos)
            << c.text << " -> " << parsed.errors[0].text;
    }
}

TEST(Parser, KeywordsAndNamesIgnoreCase) {
    const jamtest::Run run = jamtest::play("integer count = 5; Print \"n=\", COUNT; print; label: exit Count;");
    EXPECT_EQ(run.output, "n=5\n\n");
    EXPECT_EQ(run.result.exitCode, 5);
}

TEST(Parser, WarnsAboutJumpsToMissingLabels) {
    const jamplayer::ParseResult parsed = parseProgram("GOTO THERE;\nIF 0 THEN CALL NOWHERE;\nTHERE:");
    ASSERT_TRUE(parsed.program);
    ASSERT_EQ(parsed.warnings.size(), 1u);
    EXPECT_EQ(parsed.warnings[0].line, 2);
    EXPECT_EQ(parsed.warnings[0].text, "label 'NOWHERE' is not defined");
}

TEST(Parser, DeepNestingIsRefusedNotOverflowed) {
    const std::string parens = "INTEGER I = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";";
    EXPECT_FALSE(parseProgram(parens).program);
    const std::string chain = "INTEGER I = 1" + [] {
        std::string s;
        for (int i = 0; i < 50000; ++i) s += "+1";
        return s;
    }() + ";";
    EXPECT_FALSE(parseProgram(chain).program);
    std::string ifs;
    for (int i = 0; i < 10000; ++i) ifs += "IF 1 THEN ";
    EXPECT_FALSE(parseProgram(ifs + "EXIT 1;").program);
}

}  // namespace
