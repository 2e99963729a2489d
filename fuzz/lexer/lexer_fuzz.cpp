// SPDX-License-Identifier: Apache-2.0
// Token stream over arbitrary bytes: the lexer must end in LEX_EOF or LEX_ERROR without faults,
// and every token must have the shape its kind promises.
#include "orvanto/support/support.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool IsDelimiterOrSpace(char c) {
    return std::string_view(",;:{}[].()=%*/+ \t\n\v\f\r").find(c) != std::string_view::npos;
}

// A file holding the input, readable by path as the readers open their files.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : m_fd(::memfd_create("lexer_fuzz", MFD_CLOEXEC)) {
        if (m_fd >= 0 && ::write(m_fd, data, size) != static_cast<ssize_t>(size)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }
    bool Ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFile file(data, size);
    if (!file.Ok()) return 0;
    int newlines = 0;
    for (std::size_t i = 0; i < size; ++i) newlines += data[i] == '\n';
    // Both the readers' block size and the unbuffered path, chosen by the input's length.
    CFileCharSource source;
    if (!source.Open(file.Path(), size % 2 == 0 ? 2048 : 0)) std::abort();
    CLexicalParser lexer;
    lexer.SetDelimiters();
    lexer.SetSource(&source);
    for (std::size_t tokens = 0; tokens <= size + 1; ++tokens) {
        LexTokenKind kind = lexer.NextToken();
        if (kind != lexer.kind || lexer.line < 1 || lexer.line > newlines + 1) std::abort();
        switch (kind) {
            case LEX_EOF:
                if (lexer.NextToken() != LEX_EOF) std::abort();
                return 0;
            case LEX_ERROR:
                return 0;
            case LEX_WORD:
                for (char c : lexer.text)
                    if ((c >= 'a' && c <= 'z') || IsDelimiterOrSpace(c)) std::abort();
                break;
            case LEX_INTEGER:
                if (lexer.text.empty() || lexer.text.find('-', 1) != std::string::npos ||
                    lexer.text.find_first_not_of("-0123456789") != std::string::npos)
                    std::abort();
                break;
            case LEX_CHAR:
                if (lexer.text.size() != 1 || lexer.text[0] != lexer.ch) std::abort();
                break;
            default:
                break;
        }
    }
    std::abort();  // more tokens than bytes: the lexer is not advancing
}
