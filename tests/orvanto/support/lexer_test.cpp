// SPDX-License-Identifier: Apache-2.0
#include "orvanto/support/support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

struct Token {
    LexTokenKind kind;
    std::string text;
    int value = 0;
    bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Token& t) {
    return os << "{" << static_cast<int>(t.kind) << ", '" << t.text << "', " << t.value << "}";
}

// Lexes `input` from a file to the first LEX_EOF or LEX_ERROR; the value is kept for integers.
struct Lexed {
    std::vector<Token> tokens;
    std::string error;
    int line = 0;
};

Lexed LexAll(std::string_view input, int bufferSize = 2048) {
    TempDir dir;
    std::string path = dir.Write("in.txt", input);
    CFileCharSource source;
    EXPECT_TRUE(source.Open(path, bufferSize));
    CLexicalParser lexer;
    lexer.SetDelimiters();
    lexer.SetSource(&source);
    Lexed out;
    for (;;) {
        LexTokenKind k = lexer.NextToken();
        EXPECT_EQ(k, lexer.kind);
        out.tokens.push_back({k, lexer.text, k == LEX_INTEGER ? lexer.value : 0});
        if (k == LEX_EOF || k == LEX_ERROR) break;
    }
    out.error = lexer.error;
    out.line = lexer.line;
    return out;
}

struct LexCase {
    const char* name;
    std::string input;
    std::vector<Token> tokens;
};

class LexerCases : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerCases, YieldsTokens) {
    for (int bufferSize : {2048, 0, 1, 5}) {
        Lexed got = LexAll(GetParam().input, bufferSize);
        EXPECT_EQ(got.tokens, GetParam().tokens) << "buffer size " << bufferSize;
    }
}

const std::string kLongWord(200, 'q');

INSTANTIATE_TEST_SUITE_P(
    Lexer, LexerCases,
    ::testing::Values(
        LexCase{"Statement",
                "BEGIN devices;",
                {{LEX_WORD, "BEGIN"}, {LEX_WORD, "DEVICES"}, {LEX_CHAR, ";"}, {LEX_EOF, ""}}},
        LexCase{"IntegerThenComma", "12,", {{LEX_INTEGER, "12", 12}, {LEX_CHAR, ","}, {LEX_EOF, ""}}},
        LexCase{"Negative", "-5", {{LEX_INTEGER, "-5", -5}, {LEX_EOF, ""}}},
        LexCase{"LoneMinus", "- x\n", {{LEX_INTEGER, "-", 0}, {LEX_WORD, "X"}, {LEX_EOF, ""}}},
        LexCase{"MinusSplitsNumbers", "3-4", {{LEX_INTEGER, "3", 3}, {LEX_INTEGER, "-4", -4}, {LEX_EOF, ""}}},
        LexCase{"MinusInWord", "NRN1070VP400-FBGA\n", {{LEX_WORD, "NRN1070VP400-FBGA"}, {LEX_EOF, ""}}},
        LexCase{"HashInWord", "abc#def ", {{LEX_WORD, "ABC#DEF"}, {LEX_EOF, ""}}},
        LexCase{"Comment", "# one\nx # two\n# three", {{LEX_WORD, "X"}, {LEX_EOF, ""}}},
        LexCase{"SingleQuotedBackToBack", "'a''b'", {{LEX_SQSTRING, "a"}, {LEX_SQSTRING, "b"}, {LEX_EOF, ""}}},
        LexCase{"QuotesInsideOtherQuotes",
                "\"it's \\n\" 'say \"x\"'",
                {{LEX_DQSTRING, "it's \\n"}, {LEX_SQSTRING, "say \"x\""}, {LEX_EOF, ""}}},
        LexCase{"NumberAtEndOfFile", "x 123456", {{LEX_WORD, "X"}, {LEX_INTEGER, "123456", 123456}, {LEX_EOF, ""}}},
        LexCase{"WordAtEndOfFile", "12 abc", {{LEX_INTEGER, "12", 12}, {LEX_EOF, ""}}},
        LexCase{"UnclosedString", "\"abc", {{LEX_EOF, ""}}},
        LexCase{"LongWord", kLongWord + " ", {{LEX_WORD, std::string(200, 'Q')}, {LEX_EOF, ""}}},
        LexCase{"LongNumber",
                std::string(130, '1') + ";",
                {{LEX_INTEGER, std::string(130, '1'),
                  static_cast<int>(std::strtol(std::string(130, '1').c_str(), nullptr, 10))},
                 {LEX_CHAR, ";"},
                 {LEX_EOF, ""}}},
        LexCase{"Delimiters",
                "a,b;c:d{e}f[g]h.i(j)k=l%m*n/o+p;",
                {{LEX_WORD, "A"}, {LEX_CHAR, ","}, {LEX_WORD, "B"}, {LEX_CHAR, ";"}, {LEX_WORD, "C"}, {LEX_CHAR, ":"},
                 {LEX_WORD, "D"}, {LEX_CHAR, "{"}, {LEX_WORD, "E"}, {LEX_CHAR, "}"}, {LEX_WORD, "F"}, {LEX_CHAR, "["},
                 {LEX_WORD, "G"}, {LEX_CHAR, "]"}, {LEX_WORD, "H"}, {LEX_CHAR, "."}, {LEX_WORD, "I"}, {LEX_CHAR, "("},
                 {LEX_WORD, "J"}, {LEX_CHAR, ")"}, {LEX_WORD, "K"}, {LEX_CHAR, "="}, {LEX_WORD, "L"}, {LEX_CHAR, "%"},
                 {LEX_WORD, "M"}, {LEX_CHAR, "*"}, {LEX_WORD, "N"}, {LEX_CHAR, "/"}, {LEX_WORD, "O"}, {LEX_CHAR, "+"},
                 {LEX_WORD, "P"}, {LEX_CHAR, ";"}, {LEX_EOF, ""}}},
        LexCase{"WordKeepsOddCharacters",
                "_x!'\"\xE9 !\xE9",
                {{LEX_WORD, "_X!'\"\xE9"}, {LEX_CHAR, "!"}, {LEX_CHAR, "\xE9"}, {LEX_EOF, ""}}},
        LexCase{"EmptyFile", "", {{LEX_EOF, ""}}},
        LexCase{"OnlyBlanksAndComments", " \t\r\n# c\n  #d", {{LEX_EOF, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lexer, BadIntegerSyntax) {
    for (const char* input : {"12abc", "1\"", "5#", "7_", "-!", "3\xE9"}) {
        Lexed got = LexAll(input);
        ASSERT_EQ(got.tokens.back().kind, LEX_ERROR) << input;
        EXPECT_EQ(got.error, "Error 2012: Bad syntax for integer value") << input;
    }
}

TEST(Lexer, CountsLinesOnce) {
    EXPECT_EQ(LexAll("A\nB\nC").line, 3);
    EXPECT_EQ(LexAll("12\n-3\n").line, 3);
    EXPECT_EQ(LexAll("# c\n#d\nx").line, 3);
    Lexed quoted = LexAll("\"a\nb\" x");
    EXPECT_EQ(quoted.tokens.front(), (Token{LEX_DQSTRING, "a\nb"}));
    EXPECT_EQ(quoted.line, 2);
}

TEST(Lexer, LinesOfTokens) {
    TempDir dir;
    CFileCharSource source;
    ASSERT_TRUE(source.Open(dir.Write("in", "a\nb 'x\ny'\n\nc\n"), 2048));
    CLexicalParser lexer;
    lexer.SetDelimiters();
    lexer.SetSource(&source);
    std::vector<int> lines;
    while (lexer.NextToken() != LEX_EOF) lines.push_back(lexer.line);
    // A token's line includes the newline that ended it.
    EXPECT_EQ(lines, (std::vector<int>{2, 2, 3, 6}));
}

TEST(Lexer, EofRepeats) {
    TempDir dir;
    CFileCharSource source;
    ASSERT_TRUE(source.Open(dir.Write("in", "x"), 2048));
    CLexicalParser lexer;
    lexer.SetDelimiters();
    lexer.SetSource(&source);
    EXPECT_EQ(lexer.NextToken(), LEX_EOF);
    EXPECT_EQ(lexer.NextToken(), LEX_EOF);
    EXPECT_EQ(lexer.NextToken(), LEX_EOF);
    EXPECT_TRUE(source.AtEnd());
}

TEST(Lexer, ReadFailureIsError) {
    // Reading a directory descriptor fails with EISDIR.
    TempDir dir;
    CFileCharSource source;
    ASSERT_TRUE(source.Open(dir.path().string(), 2048));
    CLexicalParser lexer;
    lexer.SetDelimiters();
    lexer.SetSource(&source);
    EXPECT_EQ(lexer.NextToken(), LEX_ERROR);
    EXPECT_EQ(lexer.error, "Is a directory");
    EXPECT_FALSE(source.AtEnd());
}

TEST(FileCharSource, OpenFailureText) {
    CFileCharSource source;
    EXPECT_FALSE(source.Open("/nonexistent/dir/file.lst", 2048));
    EXPECT_EQ(source.GetError(), "No such file or directory");
    char c = 0;
    EXPECT_FALSE(source.GetChar(c));
}

TEST(FileCharSource, TellSeekAndPushBack) {
    TempDir dir;
    for (int bufferSize : {2048, 0, 3}) {
        CFileCharSource source;
        ASSERT_TRUE(source.Open(dir.Write("in", "abcdefgh"), bufferSize));
        char c = 0;
        ASSERT_TRUE(source.GetChar(c));
        ASSERT_TRUE(source.GetChar(c));
        EXPECT_EQ(c, 'b');
        EXPECT_EQ(source.Tell(), 2);
        source.UngetChar('Z');
        EXPECT_EQ(source.Tell(), 2);  // the pushed-back character is not accounted for
        ASSERT_TRUE(source.GetChar(c));
        EXPECT_EQ(c, 'Z');
        ASSERT_TRUE(source.GetChar(c));
        EXPECT_EQ(c, 'c');

        source.UngetChar('Y');
        ASSERT_TRUE(source.Seek(6));  // drops the pushed-back character
        EXPECT_EQ(source.Tell(), 6);
        ASSERT_TRUE(source.GetChar(c));
        EXPECT_EQ(c, 'g');
        EXPECT_FALSE(source.Seek(-1));
        EXPECT_EQ(source.Tell(), 7);
        ASSERT_TRUE(source.GetChar(c));
        EXPECT_FALSE(source.GetChar(c));
        EXPECT_TRUE(source.AtEnd());
        ASSERT_TRUE(source.Seek(0));
        EXPECT_TRUE(source.AtEnd());  // the at-end flag is never cleared
        ASSERT_TRUE(source.GetChar(c));
        EXPECT_EQ(c, 'a');
    }
}

}  // namespace
