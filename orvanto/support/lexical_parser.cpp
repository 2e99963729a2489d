// SPDX-License-Identifier: Apache-2.0
// CLexicalParser: words, integers, quoted strings, single characters and '#' comments.
#include "orvanto/support/support.h"
#include "support_strings.h"

#include <cstdlib>

namespace {

// Token text is gathered in pieces of this size so long tokens cost few reallocations.
constexpr int kPieceSize = 63;

// Character classes of the default ("C") locale; bytes 0x80-0xFF belong to none.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Collects characters in a fixed piece and appends full pieces to the token text.
class PieceBuffer {
public:
    explicit PieceBuffer(std::string& text) : m_text(text) {}
    void Add(char c) {
        m_piece[m_count++] = c;
        if (m_count == kPieceSize) Flush();
    }
    void Flush() {
        m_text.append(m_piece, static_cast<std::size_t>(m_count));
        m_count = 0;
    }
    bool Empty() const { return m_count == 0 && m_text.empty(); }

private:
    std::string& m_text;
    char m_piece[kPieceSize] = {};
    int m_count = 0;
};

}  // namespace

void CLexicalParser::SetDelimiters() {
    m_delimiters = ",;:{}[].()=%*/+";
}

bool CLexicalParser::SetSource(CFileCharSource* source) {
    m_source = source;
    return true;
}

bool CLexicalParser::IsDelimiter(char c) const {
    return c != '\0' && m_delimiters.find(c) != std::string::npos;
}

LexTokenKind CLexicalParser::ReadChar(char& c) {
    bool again = m_pushedBack;
    m_pushedBack = false;
    if (m_source == nullptr) {
        error.clear();
        return LEX_EOF;
    }
    if (m_source->GetChar(c)) {
        if (c == '\n' && !again) ++line;
        return LEX_CHAR;
    }
    if (m_source->AtEnd()) return LEX_EOF;
    error = m_source->GetError();
    return LEX_ERROR;
}

void CLexicalParser::PushBack(char c) {
    m_source->UngetChar(c);
    m_pushedBack = true;
}

LexTokenKind CLexicalParser::NextToken() {
    text.clear();
    for (;;) {
        char c = 0;
        LexTokenKind got = ReadChar(c);
        if (got != LEX_CHAR) return kind = got;
        if (IsSpace(c)) continue;
        if (c == '-' || IsDigit(c)) {
            PushBack(c);
            return kind = ReadInteger();
        }
        if (c == '"' || c == '\'') {
            PushBack(c);
            return kind = ReadQuoted();
        }
        if (IsLetter(c) || c == '_') {
            PushBack(c);
            return kind = ReadWord();
        }
        if (c == '#') {
            do {
                got = ReadChar(c);
                if (got != LEX_CHAR) return kind = got;
            } while (c != '\n');
            continue;
        }
        text.assign(1, c);
        ch = c;
        return kind = LEX_CHAR;
    }
}

LexTokenKind CLexicalParser::ReadInteger() {
    PieceBuffer piece(text);
    for (;;) {
        char c = 0;
        LexTokenKind got = ReadChar(c);
        if (got == LEX_ERROR) return LEX_ERROR;
        bool ends = got == LEX_EOF || IsSpace(c) || IsDelimiter(c) || (c == '-' && !piece.Empty());
        if (ends) {
            piece.Flush();
            if (got != LEX_EOF) PushBack(c);
            // strtol saturates where atoi is undefined; the conversion to int then wraps as
            // the C library's atoi does.
            value = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
            return LEX_INTEGER;
        }
        if (IsDigit(c) || c == '-') {
            piece.Add(c);
            continue;
        }
        error = support_strings::kBadIntegerSyntax;
        return LEX_ERROR;
    }
}

LexTokenKind CLexicalParser::ReadQuoted() {
    char quote = 0;
    LexTokenKind got = ReadChar(quote);
    if (got != LEX_CHAR) return got;
    PieceBuffer piece(text);
    for (;;) {
        char c = 0;
        got = ReadChar(c);
        if (got != LEX_CHAR) {
            error = m_source->GetError();
            text.clear();
            return got;
        }
        if (c == quote) {
            piece.Flush();
            return quote == '"' ? LEX_DQSTRING : LEX_SQSTRING;
        }
        piece.Add(c);
    }
}

LexTokenKind CLexicalParser::ReadWord() {
    PieceBuffer piece(text);
    for (;;) {
        char c = 0;
        LexTokenKind got = ReadChar(c);
        if (got != LEX_CHAR) {
            error = m_source->GetError();
            text.clear();
            return got;
        }
        if (IsSpace(c) || IsDelimiter(c)) {
            piece.Flush();
            for (char& t : text)
                if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 'a' + 'A');
            PushBack(c);
            return LEX_WORD;
        }
        piece.Add(c);
    }
}
