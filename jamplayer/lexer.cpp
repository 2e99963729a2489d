// SPDX-License-Identifier: Apache-2.0
#include "lexer.h"

#include "jam_strings.h"

#include <cctype>

namespace jamplayer {
namespace {

bool isLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_';
}
bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

constexpr std::size_t kMaxNameLength = 32;

}  // namespace

void Lexer::skipBlanksAndComments() {
    while (m_pos < m_source.size()) {
        const char c = m_source[m_pos];
        if (c == '\n') {
            ++m_line;
            ++m_pos;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++m_pos;
        } else if (c == '\'') {
            while (m_pos < m_source.size() && m_source[m_pos] != '\n') ++m_pos;
        } else {
            break;
        }
    }
}

Token Lexer::next() {
    skipBlanksAndComments();
    Token token;
    token.line = m_line;
    if (m_pos >= m_source.size()) return token;

    const char c = m_source[m_pos];
    const auto takeWord = [&] {
        const std::size_t start = m_pos;
        while (m_pos < m_source.size() && isWordChar(m_source[m_pos])) ++m_pos;
        return std::string(m_source.substr(start, m_pos - start));
    };

    if (isLetter(c)) {
        token.text = takeWord();
        if (token.text.size() > kMaxNameLength) {
            token.kind = Tok::error;
            token.text = formatText(Text::nameTooLong, {token.text});
            return token;
        }
        for (char& ch : token.text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        token.kind = Tok::name;
        return token;
    }
    if (isDigit(c)) {
        token.kind = Tok::number;
        token.text = takeWord();
        return token;
    }
    if (c == '#' || c == '$') {
        ++m_pos;
        token.text = takeWord();
        const bool binary = c == '#';
        bool valid = !token.text.empty();
        for (char ch : token.text) {
            if (binary ? (ch != '0' && ch != '1') : !isHexDigit(ch)) valid = false;
        }
        if (!valid) {
            token.kind = Tok::error;
            token.text = formatText(Text::badLiteral, {std::string(1, c) + token.text});
            return token;
        }
        token.kind = binary ? Tok::binary : Tok::hex;
        return token;
    }
    if (c == '"') {
        const std::size_t start = ++m_pos;
        while (m_pos < m_source.size() && m_source[m_pos] != '"' && m_source[m_pos] != '\n') ++m_pos;
        if (m_pos >= m_source.size() || m_source[m_pos] != '"') {
            token.kind = Tok::error;
            token.text = std::string(text(Text::unterminatedString));
            return token;
        }
        token.kind = Tok::string;
        token.text = std::string(m_source.substr(start, m_pos - start));
        ++m_pos;
        return token;
    }

    static constexpr std::string_view kTwoChar[] = {"==", "!=", "<=", ">=", "<<", ">>", "&&", "||", ".."};
    if (m_pos + 1 < m_source.size()) {
        const std::string_view pair = m_source.substr(m_pos, 2);
        for (std::string_view op : kTwoChar) {
            if (pair == op) {
                m_pos += 2;
                token.kind = Tok::punct;
                token.text = std::string(op);
                return token;
            }
        }
    }
    static constexpr std::string_view kOneChar = ";:,=<>+-*/%!~&|^()[]";
    if (kOneChar.find(c) != std::string_view::npos) {
        ++m_pos;
        token.kind = Tok::punct;
        token.text = std::string(1, c);
        return token;
    }
    ++m_pos;
    token.kind = Tok::error;
    const unsigned char uc = static_cast<unsigned char>(c);
    if (std::isprint(uc)) {
        token.text = formatText(Text::badCharacter, {std::string(1, c)});
    } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const std::string code = std::string("\\x") + kHex[uc >> 4] + kHex[uc & 15];
        token.text = formatText(Text::badCharacter, {code});
    }
    return token;
}

std::string Lexer::rawUntilSemicolon() {
    std::string raw;
    while (m_pos < m_source.size()) {
        const char c = m_source[m_pos];
        if (c == ';') break;
        if (c == '\'') {
            while (m_pos < m_source.size() && m_source[m_pos] != '\n') ++m_pos;
            continue;
        }
        if (c == '\n') ++m_line;
        raw += c;
        ++m_pos;
    }
    return raw;
}

std::string describe(const Token& token) {
    switch (token.kind) {
        case Tok::end:
            return "end of file";
        case Tok::name:
            return "'" + token.text + "'";
        case Tok::number:
            return "'" + token.text + "'";
        case Tok::binary:
            return "'#" + token.text + "'";
        case Tok::hex:
            return "'$" + token.text + "'";
        case Tok::string:
            return "string \"" + token.text + "\"";
        case Tok::punct:
            return "'" + token.text + "'";
        case Tok::error:
            return token.text;
    }
    return {};
}

}  // namespace jamplayer
