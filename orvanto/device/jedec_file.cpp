// SPDX-License-Identifier: Apache-2.0
// CJedecFile: Orvanto's reader of JEDEC fuse files (STX, header, '*'-ended records, ETX).
#include "orvanto/device/device.h"

#include "device_strings.h"
#include "orvanto/support/support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

namespace ds = device_strings;

namespace {

constexpr char kStx = 2;
constexpr char kEtx = 3;

// White space of the "C" locale; bytes above 0x7F are no blanks.
bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
std::string ToUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

// The bytes of one file, read through a buffer of its own: from a descriptor in large pieces,
// or from text already in memory. "At end" is set once a read has met the end, which is what
// the record rules mean by "end of file"; a failed read sticks.
class CJedecInput {
public:
    explicit CJedecInput(int fd) : m_nFd(fd), m_buffer(kPiece) {}
    explicit CJedecInput(std::string_view text) : m_buffer(text.begin(), text.end()), m_nFill(text.size()) {}

    enum class Got { Char, End, Error };

    Got Get(int& c) {
        if (m_nPos == m_nFill && !Refill()) return m_bFailed ? Got::Error : Got::End;
        c = static_cast<unsigned char>(m_buffer[m_nPos++]);
        if (c == '\n') ++m_nLine;
        return Got::Char;
    }
    // Puts back the character the last Get returned.
    void Unget() {
        if (m_nPos == 0) return;
        if (m_buffer[--m_nPos] == '\n') --m_nLine;
    }
    bool AtEnd() const { return m_bAtEnd; }
    // The line of the character read last (1 for the first line).
    int Line() const { return m_nLine - (m_nPos > 0 && m_buffer[m_nPos - 1] == '\n' ? 1 : 0); }

private:
    static constexpr std::size_t kPiece = 1 << 16;

    bool Refill() {
        if (m_bFailed || m_bAtEnd) return false;
        if (m_nFd < 0) {
            m_bAtEnd = true;
            return false;
        }
        ssize_t n;
        do n = ::read(m_nFd, m_buffer.data(), m_buffer.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) m_bFailed = true;
        if (n == 0) m_bAtEnd = true;
        if (n <= 0) return false;
        m_nPos = 0;
        m_nFill = static_cast<std::size_t>(n);
        return true;
    }

    int m_nFd = -1;
    std::vector<char> m_buffer;
    std::size_t m_nPos = 0;
    std::size_t m_nFill = 0;
    int m_nLine = 1;
    bool m_bAtEnd = false;
    bool m_bFailed = false;
};

// One pass over one input.
class CJedecReader {
public:
    CJedecReader(CJedecFile& file, CJedecInput& input) : m_file(file), m_input(input) {}

    int Run();

private:
    using Got = CJedecInput::Got;

    Got Get(int& c) { return m_input.Get(c); }
    void Unget(int) { m_input.Unget(); }
    bool AtEnd() const { return m_input.AtEnd(); }
    void SkipBlanks() {
        int c = 0;
        while (Get(c) == Got::Char)
            if (!IsBlank(c)) {
                Unget(c);
                return;
            }
    }
    bool Fail(std::string text) {
        m_file.m_strError = std::move(text);
        return false;
    }
    // One character where the file must go on; the end counts as a read error.
    bool ReadOne(int& c, const char* ioError) {
        if (Get(c) == Got::Char) return true;
        return Fail(ioError);
    }

    bool ReadWord(std::string& word);
    // Digits after blanks (none gives 0) in the given base, up to the first other character.
    template <typename Number>
    bool ReadNumber(Number& value, int base);
    bool ExpectStar();
    bool SkipToStar();
    bool SetFuse(long long index, int value);
    void ApplyFillRule();

    bool ReadQ();
    bool ReadNumberProperty(const char* key, long long* out = nullptr);
    bool ReadFuseList();
    bool ReadChecksum();
    bool ReadNote();
    bool ReadPinList();
    bool Record(int key, bool& done);

    CJedecFile& m_file;
    CJedecInput& m_input;
};

bool CJedecReader::ReadWord(std::string& word) {
    word.clear();
    SkipBlanks();
    if (AtEnd()) return Fail(ds::kJedUnexpectedEof);
    int c = 0;
    for (;;) {
        Got got = Get(c);
        if (got == Got::End) return true;
        if (got == Got::Error) return Fail(ds::kJedIoErrorUpper);
        if (IsBlank(c)) return true;
        if (c == '*') {
            Unget(c);
            return true;
        }
        word += static_cast<char>(c);
    }
}

// Decimal values saturate well above any fuse count; hexadecimal ones keep their low 32 bits.
template <typename Number>
bool CJedecReader::ReadNumber(Number& value, int base) {
    value = 0;
    SkipBlanks();
    if (AtEnd()) return Fail(ds::kJedUnexpectedEof);
    int c = 0;
    for (;;) {
        Got got = Get(c);
        if (got == Got::End) return true;
        if (got == Got::Error) return Fail(ds::kJedIoErrorUpper);
        const int digit = base == 16 ? HexValue(c) : IsDigit(c) ? c - '0' : -1;
        if (digit < 0) {
            Unget(c);
            return true;
        }
        if (base == 16)
            value = static_cast<Number>(((value << 4) | static_cast<Number>(digit)) & 0xFFFFFFFFUL);
        else if (value < 100'000'000'000LL)
            value = value * 10 + digit;
    }
}

bool CJedecReader::ExpectStar() {
    SkipBlanks();
    int c = 0;
    if (Get(c) != Got::Char || c != '*') return Fail(ds::kJedExpectedStar);
    return true;
}

bool CJedecReader::SkipToStar() {
    int c = 0;
    for (;;) {
        Got got = Get(c);
        if (got == Got::End) return Fail(ds::kJedUnexpectedEof);
        if (got == Got::Error) return Fail(ds::kJedIoErrorLower);
        if (c == '*') return true;
    }
}

// Fuse numbers are bounded by QF when the file gave one, else by kMaxFuses, so a stray number
// cannot grow the array without limit.
bool CJedecReader::SetFuse(long long index, int value) {
    long long limit = m_file.m_bFuseCountKnown ? m_file.m_nFuseCount : CJedecFile::kMaxFuses;
    if (index < 0 || index >= limit) return Fail(ds::kJedFuseOutOfRange);
    auto& fuses = m_file.m_fuses;
    if (static_cast<std::size_t>(index) >= fuses.size()) fuses.resize(static_cast<std::size_t>(index) + 1, 0);
    fuses[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
    return true;
}

void CJedecReader::ApplyFillRule() {
    if (!m_file.m_bFuseCountKnown || !m_file.m_bDefaultKnown) return;
    // Fuses hold 0 or 1: any nonzero default sets them.
    m_file.m_fuses.assign(static_cast<std::size_t>(m_file.m_nFuseCount), m_file.m_nDefault != 0 ? 1 : 0);
}

bool CJedecReader::ReadNumberProperty(const char* key, long long* out) {
    long long value = 0;
    if (!ReadNumber(value, 10)) return false;
    m_file.m_properties[key] = std::to_string(static_cast<int>(value > 0x7FFFFFFF ? 0x7FFFFFFF : value));
    if (out != nullptr) *out = value;
    return ExpectStar();
}

bool CJedecReader::ReadQ() {
    if (AtEnd()) return Fail(ds::kJedEofInQ);
    SkipBlanks();
    if (AtEnd()) return Fail(ds::kJedUnexpectedEof);
    int sub = 0;
    if (!ReadOne(sub, ds::kJedIoErrorUpper)) return false;
    if (AtEnd()) return Fail(ds::kJedEofInQ);
    if (sub == 'P') return ReadNumberProperty("PINS");
    if (sub != 'F') return Fail(FormatDeviceMessage(ds::kJedUnknownQKey, {std::string(1, static_cast<char>(sub))}));
    long long count = 0;
    if (!ReadNumber(count, 10)) return false;
    if (count > CJedecFile::kMaxFuses) return Fail(ds::kJedFuseCountOutOfRange);
    m_file.m_nFuseCount = static_cast<int>(count);
    m_file.m_bFuseCountKnown = true;
    m_file.m_properties["FUSES"] = std::to_string(count);
    ApplyFillRule();
    return ExpectStar();
}

// Fuse data is 0 and 1 between blanks: any other character is a damaged file, named with its line.
bool CJedecReader::ReadFuseList() {
    std::string word;
    if (!ReadWord(word)) return false;
    const int numberLine = m_input.Line();
    long long index = 0;
    for (char c : word) {
        if (!IsDigit(c)) return Fail(FormatDeviceMessage(ds::kJedBadFuseNumber, {m_file.m_strPath, numberLine, word}));
        if (index < 100'000'000'000LL) index = index * 10 + (c - '0');
    }
    for (;;) {
        SkipBlanks();
        if (AtEnd()) return Fail(ds::kJedEofInFuseData);
        int c = 0;
        if (!ReadOne(c, ds::kJedIoErrorLower)) return false;
        if (c == '*') return true;
        if (c != '0' && c != '1') {
            char shown[8];
            if (c > ' ' && c < 0x7F)
                std::snprintf(shown, sizeof shown, "'%c'", c);
            else
                std::snprintf(shown, sizeof shown, "0x%02X", static_cast<unsigned>(c));
            return Fail(FormatDeviceMessage(ds::kJedBadFuseData, {m_file.m_strPath, m_input.Line(), shown}));
        }
        if (!SetFuse(index++, c - '0')) return false;
    }
}

bool CJedecReader::ReadChecksum() {
    unsigned long value = 0;
    if (!ReadNumber(value, 16)) return false;
    if (value != 0) {
        unsigned computed = m_file.ComputeChecksum(m_file.m_nFuseCount);
        if (value != computed)
            return Fail(FormatDeviceMessage(ds::kJedBadChecksum, {m_file.m_strPath, static_cast<long long>(value),
                                                                  static_cast<long long>(computed)}));
    }
    m_file.m_properties["FCHECKSUM"] = std::to_string(static_cast<int>(value));
    return ExpectStar();
}

bool CJedecReader::ReadPinList() {
    for (;;) {
        SkipBlanks();
        if (AtEnd()) return true;
        int c = 0;
        if (!ReadOne(c, ds::kJedIoErrorUpper)) return false;
        if (c == '*') return true;
        Unget(c);
        std::string word;
        if (!ReadWord(word)) return false;
        std::size_t colon = word.find(':');
        if (colon != std::string::npos) m_file.m_pins[word.substr(colon + 1)] = word.substr(0, colon);
    }
}

bool CJedecReader::ReadNote() {
    // The rest of the key's word ("N", "NOTE", ...).
    if (AtEnd()) return Fail(ds::kJedUnexpectedEof);
    int c = 0;
    for (;;) {
        Got got = Get(c);
        if (got == Got::Error) return Fail(ds::kJedIoErrorUpper);
        if (got == Got::End || IsBlank(c)) break;
        if (c == '*') {
            Unget(c);
            break;
        }
    }
    std::string keyword;
    if (!ReadWord(keyword)) return false;
    if (EqualsNoCase(keyword, "pins")) return ReadPinList();
    if (EqualsNoCase(keyword, "device") || EqualsNoCase(keyword, "package")) {
        std::string name;
        if (!ReadWord(name)) return false;
        m_file.m_properties[EqualsNoCase(keyword, "device") ? "DEVICE" : "PACKAGE"] = ToUpper(name);
        return ExpectStar();
    }
    if (EqualsNoCase(keyword, "property")) {
        std::string key;
        std::string value;
        if (!ReadWord(key) || !ReadWord(value)) return false;
        m_file.m_properties[key] = value;
        return ExpectStar();
    }
    return SkipToStar();
}

bool CJedecReader::Record(int key, bool& done) {
    switch (key) {
        case kEtx:
            done = true;
            return true;
        case 'Q':
            return ReadQ();
        case 'F': {
            long long value = 0;
            if (!ReadNumberProperty("DEFAULT", &value)) return false;
            m_file.m_bDefaultKnown = true;
            m_file.m_nDefault = static_cast<int>(value & 0xFF);
            ApplyFillRule();
            return true;
        }
        case 'G':
            return ReadNumberProperty("SECURITY");
        case 'U':
            return ReadNumberProperty("USER");
        case 'L':
            return ReadFuseList();
        case 'C':
            return ReadChecksum();
        case 'N':
            return ReadNote();
        default:
            if (m_file.m_pWarnings != nullptr)
                *m_file.m_pWarnings << FormatDeviceMessage(ds::kJedUnknownRecord,
                                                           {std::string(1, static_cast<char>(key))})
                                    << '\n';
            return SkipToStar();
    }
}

int CJedecReader::Run() {
    int c = 0;
    for (;;) {
        Got got = Get(c);
        if (got != Got::Char) {
            Fail(got == Got::Error ? ds::kJedIoErrorUpper : ds::kJedStartNotFound);
            return 0;
        }
        if (c == kStx) break;
    }
    // The header: its first word and the character after it are read and ignored.
    std::string header;
    if (ReadWord(header)) ExpectStar();
    m_file.m_strError.clear();

    for (;;) {
        SkipBlanks();
        if (AtEnd()) {
            Fail(ds::kJedUnexpectedEof);
            return 0;
        }
        int key = 0;
        if (!ReadOne(key, ds::kJedIoErrorUpper)) return 0;
        bool done = false;
        if (!Record(key, done)) return 0;
        if (done) return 1;
    }
}

// ---------------------------------------------------------------------------------------------

CJedecData::~CJedecData() = default;

bool CJedecData::GetProperty(const std::string& key, std::string& value) const {
    auto it = m_properties.find(key);
    if (it == m_properties.end()) return false;
    value = it->second;
    return true;
}

int CJedecData::GetFuse(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_fuses.size()) return 0;
    return m_fuses[static_cast<std::size_t>(index)] != 0 ? 1 : 0;
}

CJedecFile::CJedecFile() : m_pWarnings(&std::cout) {}
CJedecFile::~CJedecFile() = default;

std::uint16_t CJedecFile::ComputeChecksum(int count) const {
    std::uint16_t sum = 0;
    for (int i = 0; i < count; ++i)
        if (GetFuse(i) != 0) sum = static_cast<std::uint16_t>(sum + (1u << (i % 8)));
    return sum;
}

int CJedecFile::ReadFile(const std::string& path) {
    m_strPath = path;
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_strError = std::strerror(errno);
        return 0;
    }
    const int result = Read(fd);
    ::close(fd);
    return result;
}

int CJedecFile::Read(int fd) {
    if (fd < 0 || ::fcntl(fd, F_GETFL) < 0) {
        m_strError = device_strings::kJedIllegalDescriptor;
        return 0;
    }
    CJedecInput input(fd);
    CJedecReader reader(*this, input);
    return reader.Run();
}

int CJedecFile::ReadText(std::string_view text) {
    CJedecInput input(text);
    CJedecReader reader(*this, input);
    return reader.Run();
}

int CJedecFile::ReadStream(std::FILE* stream) {
    if (stream == nullptr) {
        m_strError = device_strings::kJedIllegalDescriptor;
        return 0;
    }
    std::string text;
    char piece[1 << 14];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, stream)) > 0;) text.append(piece, n);
    if (std::ferror(stream)) {
        m_strError = device_strings::kJedIoErrorUpper;
        return 0;
    }
    return ReadText(text);
}
