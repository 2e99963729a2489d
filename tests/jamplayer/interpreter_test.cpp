// SPDX-License-Identifier: Apache-2.0
// Expressions, variables, control flow and run-time errors.
#include "jam_test_util.h"

namespace {

using jamplayer::PlayStatus;
using jamtest::play;

TEST(Expressions, EvaluateWithCPrecedenceAnd32BitWrapAround) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"-7 % 3", "-1"},
        {"1 << 4 | 1", "17"},
        {"1 | 2 ^ 3 & 1", "3"},
        {"2 < 3 == 1", "1"},
        {"1 + 1 == 2 && 0 || 1", "1"},
        {"!5", "0"},
        {"~0", "-1"},
        {"- - 3", "3"},
        {"2147483647 + 1", "-2147483648"},
        {"65536 * 65536", "0"},
        {"(0 - 2147483647 - 1) / -1", "-2147483648"},
        {"(0 - 2147483647 - 1) % -1", "0"},
        {"1 << 32", "0"},
        {"-8 >> 1", "-4"},
        {"-8 >> 40", "-1"},
        {"4294967295", "-1"},
        {"B + 1", "2"},       // a Boolean counts as 0 or 1
        {"0 && 1 / 0", "0"},  // && and || do not evaluate what they do not need
        {"1 || 1 / 0", "1"},
    };
    for (const auto& [expr, expected] : cases) {
        const jamtest::Run run = play(std::string("BOOLEAN B = 7; PRINT ") + expr + ";");
        EXPECT_EQ(run.result.status, PlayStatus::exited) << expr << ": " << run.result.error;
        EXPECT_EQ(run.output, std::string(expected) + "\n") << expr;
    }
}

TEST(Variables, ArraysSlicesAndInitializers) {
    const jamtest::Run run = play(R"(
BOOLEAN H[12] = HEX 1F 8;        ' digit 0 holds elements 0-3
BOOLEAN B[6] = BIN 1 1 0
                   1;            ' shorter data leaves the rest 0
BOOLEAN L[3] = BIN 0110101;      ' longer data is ignored past the end
BOOLEAN R[8];
INTEGER V[4] = 5, -6;
INTEGER I;
LET R[7..0] = H[0..7];           ' a downward slice reverses
LET B[1..4] = B[0..3];           ' overlapping copy reads the source first
LET V[3] = V[0] + V[1];
LET R[2..3] = 0;
PRINT H[0],H[1],H[2],H[3],H[4],H[5],H[6],H[7],H[8],H[9],H[10],H[11];
PRINT R[0],R[1],R[2],R[3],R[4],R[5],R[6],R[7];
PRINT B[0],B[1],B[2],B[3],B[4],B[5], " ", L[0],L[1],L[2];
PRINT V[0], " ", V[1], " ", V[2], " ", V[3];
)");
    EXPECT_EQ(run.result.status, PlayStatus::exited) << run.result.error;
    EXPECT_EQ(run.output, "100011110001\n11000001\n111010 011\n5 -6 0 -1\n");
}

TEST(ControlFlow, ForLoopsFollowTheirCountingRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"FOR I = 1 TO 3; PRINT I; NEXT I; PRINT \"after \", I;", "1\n2\n3\nafter 3\n"},
        {"FOR I = 3 TO 1; PRINT I; NEXT I; PRINT \"after \", I;", "after 3\n"},
        {"FOR I = 3 TO 1 STEP - 1; PRINT I; NEXT I;", "3\n2\n1\n"},
        {"FOR I = 0 TO 9 STEP 4; PRINT I; NEXT I; PRINT \"after \", I;", "0\n4\n8\nafter 8\n"},
        {"FOR I = 0 TO 9; LET I = 20; NEXT I; PRINT \"after \", I;", "after 20\n"},
        {"FOR I = 2147483646 TO 2147483647; PRINT I; NEXT I;", "2147483646\n2147483647\n"},
        {"FOR I = 1 TO 2; FOR J = 1 TO 2; PRINT I, J; NEXT J; NEXT I;", "11\n12\n21\n22\n"},
        // A loop left by GOTO and started again begins afresh.
        {"AGAIN: FOR I = 1 TO 5; IF I == 2 THEN GOTO OUT; NEXT I; OUT: LET J = J + 1; "
         "IF J < 3 THEN GOTO AGAIN; PRINT I, J;",
         "23\n"},
    };
    for (const auto& [body, expected] : cases) {
        const jamtest::Run run = play(std::string("INTEGER I; INTEGER J;\n") + body);
        EXPECT_EQ(run.result.status, PlayStatus::exited) << body << ": " << run.result.error;
        EXPECT_EQ(run.output, expected) << body;
    }
}

TEST(ControlFlow, CallReturnGotoAndExit) {
    const jamtest::Run run = play(R"(
INTEGER N;
CALL ADD; CALL ADD;
IF N == 2 THEN CALL ADD;
PRINT N;
GOTO DONE;
ADD: LET N = N + 1; RETURN;
DONE: EXIT N + 4;
PRINT "not reached";
)");
    EXPECT_EQ(run.output, "3\n");
    EXPECT_EQ(run.result.exitCode, 7);
    // A missing label is an error only when the jump is taken; the end of the text exits 0.
    const jamtest::Run quiet = play("IF 0 THEN GOTO NOWHERE; PRINT \"ok\";");
    EXPECT_EQ(quiet.result.status, PlayStatus::exited);
    EXPECT_EQ(quiet.result.exitCode, 0);
    EXPECT_EQ(quiet.output, "ok\n");
}

TEST(RunTimeErrors, EndTheProgramWithTheLineAndStatus10) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"INTEGER I;\nPRINT J;", 2, "'J' is not declared"},
        {"PRINT I;\nINTEGER I;", 1, "'I' is not declared"},
        {"BOOLEAN B[4];\nPRINT B[4];", 2, "index 4 is outside array 'B' of 4 elements"},
        {"BOOLEAN B[4];\nLET B[-1] = 1;", 2, "index -1 is outside array 'B'"},
        {"BOOLEAN B[4];\nBOOLEAN C[4];\nLET B[0..3] = C[0..2];", 3, "slices of 4 and 3 elements"},
        {"INTEGER I;\n\nLET I = 1 / I;", 3, "division by zero"},
        {"INTEGER I;\nLET I = 5 % 0;", 2, "division by zero"},
        {"GOTO NOWHERE;", 1, "label 'NOWHERE' is not defined"},
        {"\nRETURN;", 2, "RETURN without CALL"},
        {"INTEGER I;\nFOR I = 1 TO 2 STEP 0;\nNEXT I;", 2, "FOR I with STEP 0"},
        {"INTEGER I;\nGOTO IN;\nFOR I = 1 TO 2;\nIN: NEXT I;", 4, "NEXT I without an active FOR I"},
        {"BOOLEAN B[4];\nPRINT B;", 2, "array 'B' needs an index"},
        {"INTEGER I;\nPRINT I[0];", 2, "'I' is not an array"},
        {"BOOLEAN B[0];", 1, "array 'B' has an invalid size 0"},
        {"BOOLEAN B[2147483647];", 1, "exceeds the player's limit"},
        {"INTEGER V[2] = 1, 2, 3;", 1, "3 values for array 'V' of 2 elements"},
        {"LOOP: CALL LOOP;", 1, "CALL nesting deeper than 4096"},
        {"BOOLEAN B[8] = RLC F0;", 1, "invalid RLC data for array 'B'"},
        {"BOOLEAN B[8] = RLC A;", 1, "invalid RLC data"},
        {"BOOLEAN B[8] = RLC E@@@@@;", 1, "invalid RLC data"},      // a billion-bit run
        {"BOOLEAN B[8] = RLC E@@@@@F;", 1, "the data expands to"},  // ... before a bad block
        {"BOOLEAN B[8] = ACA @@@@@@@@@@;", 1, "invalid ACA data"},
    };
    for (const Case& c : cases) {
        const jamtest::Run run = play(c.text);
        EXPECT_EQ(run.result.status, PlayStatus::error) << c.text;
        EXPECT_EQ(run.result.exitCode, jamplayer::kExitError) << c.text;
        EXPECT_EQ(run.result.errorLine, c.line) << c.text;
        EXPECT_NE(run.result.error.find(c.message), std::string::npos) << c.text << " -> " << run.result.error;
    }
}

TEST(RunTimeErrors, TheStepBoundEndsEndlessPrograms) {
    jamtest::SoftTapCable cable;
    jamplayer::PlayLimits limits;
    limits.maxSteps = 10000;
    for (const char* text : {"LOOP: GOTO LOOP;", "WAIT IDLE, 2000000000 CYCLES;", "BOOLEAN B[100000];"}) {
        const jamtest::Run run = play(text, cable, limits);
        EXPECT_EQ(run.result.status, PlayStatus::error) << text;
        EXPECT_EQ(run.result.error, "the program exceeded its step limit") << text;
    }
}

TEST(RunTimeErrors, RedeclaringByJumpingBackStartsAfresh) {
    const jamtest::Run run = play(
        "INTEGER N; TOP: INTEGER V = 3; LET V = V + N; LET N = N + 1; "
        "IF N < 3 THEN GOTO TOP; PRINT V;");
    EXPECT_EQ(run.result.status, PlayStatus::exited) << run.result.error;
    EXPECT_EQ(run.output, "5\n");
}

}  // namespace

#include "orvanto/support/support.h"

namespace {

TEST(Variables, InitializersDecodeWhatTheArrayConverterWrites) {
    // A compressible pattern so the ACA stream is shorter than its input.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 96; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0xA5 : (i % 7 == 0 ? 0x00 : 0xFF)));
    std::string expected;
    for (std::size_t k = 0; k < bytes.size() * 8; ++k) expected += ((bytes[k / 8] >> (k % 8)) & 1) ? '1' : '0';
    const std::size_t count = expected.size() - 5;  // data longer than the array is ignored past its end
    std::string print = "PRINT ";
    for (std::size_t k = 0; k < count; ++k) print += (k ? ",B[" : "B[") + std::to_string(k) + "]";
    for (::ArrayFormat format : {::ArrayFormat::Bin, ::ArrayFormat::Hex, ::ArrayFormat::Rlc, ::ArrayFormat::Aca}) {
        std::string text;
        std::string error;
        ASSERT_TRUE(EncodeArrayText(format, bytes, text, error)) << error;
        static const char* kNames[] = {"BIN", "HEX", "RLC", "ACA"};
        const char* name = kNames[static_cast<int>(format)];
        const jamtest::Run run =
            play("BOOLEAN B[" + std::to_string(count) + "] = " + name + "\n" + text + ";\n" + print + ";");
        EXPECT_EQ(run.result.status, PlayStatus::exited) << name << ": " << run.result.error;
        EXPECT_EQ(run.output, expected.substr(0, count) + "\n") << name;
    }
}

}  // namespace
