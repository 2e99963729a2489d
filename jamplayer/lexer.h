// SPDX-License-Identifier: Apache-2.0
// Tokens of a Jam program with the line each starts on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jamplayer {

enum class Tok {
    end,
    name,    // upper-cased; a letter followed by letters, digits and '_'
    number,  // begins with a digit; letters may follow (a hexadecimal literal in scan data)
    binary,  // '#' followed by binary digits (the digits only)
    hex,     // '$' followed by hexadecimal digits (the digits only)
    string,  // the text between the quotes
    punct,   // operators and separators, e.g. ";" "==" ".."
    error,   // text holds the message
};

struct Token {
    Tok kind = Tok::end;
    std::string text;
    int line = 1;
};

// Reads tokens on demand, so the parser can take the raw text of an array initializer.
class Lexer {
public:
    explicit Lexer(std::string_view source) : m_source(source) {}

    Token next();

    // The raw characters up to (not including) the next ';' outside comments, and the line they
    // start on. The ';' stays for next().
    std::string rawUntilSemicolon();

    int line() const { return m_line; }

private:
    void skipBlanksAndComments();

    std::string_view m_source;
    std::size_t m_pos = 0;
    int m_line = 1;
};

// A printable description of a token for messages ("';'", "end of file", "name 'X'").
std::string describe(const Token& token);

}  // namespace jamplayer
