// SPDX-License-Identifier: Apache-2.0
// The console's JEDEC reader: JESD3 records into a device's fuse array.
#include "plessor/plessor.h"
#include "plessor_strings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <system_error>

namespace plessor {
namespace {

constexpr int kEnd = -1;
constexpr int kStx = 2;
constexpr int kEtx = 3;
// Digits of a fuse number, a checksum or a U field are taken up to this many;
// a longer run is an error of its field.
constexpr std::size_t kDigitBuffer = 12;

bool IsSpace(int c) {
    return c != kEnd && std::isspace(c) != 0;
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && IsSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

class JedecParser {
public:
    JedecParser(ChainEntry& entry, int device, std::string_view text, JedecRunValues& run, LogSink& log)
        : m_entry(entry), m_device(device), m_text(text), m_run(run), m_log(log), m_count(entry.table->fuse_count) {}

    int Run() {
        try {
            m_entry.fuses.assign(m_count, 0);
        } catch (const std::bad_alloc&) {
            return Fail(text::kError050);
        }
        m_run.user_byte = 0;

        int c;
        do c = Get();
        while (c != kEnd && c != kStx);
        if (c == kEnd) return Fail(text::kError052);
        do c = Get();
        while (c != kEnd && c != '*');
        if (c == kEnd) return Fail(text::kError053);

        for (;;) {
            do c = Get();
            while (IsSpace(c) || c == '*');
            if (c == kEnd) return Fail(text::kError055);
            if (c == kEtx) break;
            if (ReadField(c) != 0) return 1;
        }
        // The transmission checksum follows ETX; it is not checked.
        if (Get() == kEnd) return Fail(text::kError055);

        const std::uint16_t computed = FuseChecksum(m_entry.fuses);
        if (computed != static_cast<std::uint16_t>(m_fileChecksum))
            m_log.LogAndConsole(text::Format(text::kChecksumMismatch, m_device, Name()));
        m_entry.jedec_checksum = computed;
        m_entry.data_checksum = static_cast<std::uint16_t>(m_fileChecksum);
        return 0;
    }

private:
    int Get() { return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos++]) : kEnd; }
    const char* Name() const { return m_entry.jedec_file.c_str(); }
    int Fail(const char* format) {
        m_log.LogAndConsole(text::Format(format, m_device, Name()));
        return 1;
    }

    // Skips to the field's "*".
    int SkipField() {
        int c;
        do c = Get();
        while (c != kEnd && c != '*');
        return c == kEnd ? Fail(text::kError055) : 0;
    }

    // The characters up to "*", or false at the end of the file.
    bool FieldText(std::string_view& out) {
        std::size_t start = m_pos;
        std::size_t star = m_text.find('*', m_pos);
        if (star == std::string_view::npos) {
            m_pos = m_text.size();
            return false;
        }
        out = m_text.substr(start, star - start);
        m_pos = star + 1;
        return true;
    }

    // F, G and X: one "0" or "1", then only white space before "*".
    int BinaryValue(const char* error, int& value) {
        int c = Get();
        if (c == kEnd) return Fail(text::kError055);
        if (c != '0' && c != '1') return Fail(error);
        value = c - '0';
        for (;;) {
            c = Get();
            if (c == '*') return 0;
            if (!IsSpace(c)) return Fail(text::kError055);
        }
    }

    // A decimal digit run; false when it is empty or longer than the buffer.
    bool DigitRun(std::string& digits) {
        digits.clear();
        while (m_pos < m_text.size() && IsDigit(static_cast<unsigned char>(m_text[m_pos]))) {
            if (digits.size() == kDigitBuffer) return false;
            digits.push_back(m_text[m_pos++]);
        }
        return !digits.empty();
    }

    static std::uint64_t Decimal(const std::string& digits) {
        std::uint64_t v = 0;
        for (char d : digits) v = v * 10 + static_cast<std::uint64_t>(d - '0');
        return v;
    }

    int ReadField(int c) {
        switch (c) {
            case 'A':
            case 'D':
            case 'P':
            case 'R':
            case 'S':
            case 'T':
                m_log.LogLine(text::Format(text::kUnsupportedField, m_device, Name()));
                return SkipField();
            case 'N':
            case 'V':
                return SkipField();
            case 'C':
                return ChecksumField();
            case 'F': {
                int v = 0;
                if (BinaryValue(text::kError061, v) != 0) return 1;
                std::fill(m_entry.fuses.begin(), m_entry.fuses.end(), static_cast<std::uint8_t>(v));
                m_run.default_fuse = static_cast<std::uint8_t>(v);
                return 0;
            }
            case 'G': {
                int v = 0;
                if (BinaryValue(text::kError072, v) != 0) return 1;
                m_entry.security = v;
                return 0;
            }
            case 'X': {
                int v = 0;
                if (BinaryValue(text::kError071, v) != 0) return 1;
                m_run.x_value = static_cast<char>('0' + v);
                return 0;
            }
            case 'Q':
                return QField();
            case 'L':
                return FuseField(false);
            case 'K':
                return FuseField(true);
            case 'U':
                return UserField();
            default:
                return Fail(text::kError074);
        }
    }

    int ChecksumField() {
        std::string_view field;
        if (!FieldText(field)) return Fail(text::kError055);
        field = Trim(field);
        if (field.size() > kDigitBuffer) return Fail(text::kError059);
        // The leading hexadecimal digits are the value, as a scanf of "%x" takes them.
        unsigned long value = 0;
        for (char ch : field) {
            int h = HexValue(static_cast<unsigned char>(ch));
            if (h < 0) break;
            value = (value << 4) | static_cast<unsigned long>(h);
        }
        m_fileChecksum = value;
        return 0;
    }

    int QField() {
        int c = Get();
        if (c == kEnd) return Fail(text::kError056);
        if (c == 'P' || c == 'V') return SkipField();
        if (c != 'F') return Fail(text::kError054);
        std::string digits;
        if (!DigitRun(digits)) return Fail(text::kError057);
        for (;;) {
            c = Get();
            if (c == '*') break;
            if (c == kEnd) return Fail(text::kError055);
            if (!IsSpace(c)) return Fail(text::kError057);
        }
        // A file made for another device is refused before anything is programmed from it.
        if (Decimal(digits) != m_count) return Fail(text::kError058);
        return 0;
    }

    // L: "0"/"1" per fuse; K: a hexadecimal digit per 4 fuses, first fuse in its high bit.
    int FuseField(bool hex) {
        std::string digits;
        if (!DigitRun(digits)) return Fail(text::kError063);
        std::uint64_t fuse = Decimal(digits);
        if (fuse >= m_count) return Fail(text::kError063);
        if (hex) m_log.Console(text::Format(text::kKFuseLine, digits.c_str()));
        for (;;) {
            int c = Get();
            if (c == '*') return 0;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            if (c == kEnd) return Fail(text::kError065);
            if (!hex) {
                if (c != '0' && c != '1') return Fail(text::kError065);
                if (fuse >= m_count) return Fail(text::kError063);
                m_entry.fuses[fuse++] = static_cast<std::uint8_t>(c - '0');
                continue;
            }
            // A character that is no hexadecimal digit stands for four 0 fuses.
            int v = HexValue(c);
            if (v < 0) v = 0;
            if (fuse >= m_count) return Fail(text::kError063);
            // Bits of the last digit past the fuse count only pad it.
            for (int bit = 3; bit >= 0; --bit, ++fuse)
                if (fuse < m_count) m_entry.fuses[fuse] = static_cast<std::uint8_t>((v >> bit) & 1);
        }
    }

    int UserField() {
        std::string_view field;
        if (!FieldText(field)) return Fail(text::kError055);
        if (Trim(field).size() > kDigitBuffer || field.size() < 8) return Fail(text::kError070);
        std::uint8_t user = 0;
        const bool reversed = m_entry.silicon_id == kVxr1100kSiliconId;
        for (int i = 0; i < 8; ++i) {
            char ch = field[static_cast<std::size_t>(i)];
            if (ch != '0' && ch != '1') return Fail(text::kError070);
            if (ch == '1') user |= static_cast<std::uint8_t>(1u << (reversed ? 7 - i : i));
        }
        m_run.user_byte = user;
        // Shown as the device's user ID will read after programming: the larger devices hold
        // bit j in column j and read column 0 as the highest bit.
        std::uint8_t shown = user;
        if (!reversed) {
            shown = 0;
            for (int i = 0; i < 8; ++i)
                if ((user >> i) & 1u) shown |= static_cast<std::uint8_t>(1u << (7 - i));
        }
        m_log.Detail(text::Format(text::kUserIdFromJed, static_cast<unsigned>(shown)));
        return 0;
    }

    ChainEntry& m_entry;
    int m_device;
    std::string_view m_text;
    JedecRunValues& m_run;
    LogSink& m_log;
    std::uint32_t m_count;
    std::size_t m_pos = 0;
    unsigned long m_fileChecksum = 0;
};

}  // namespace

std::uint16_t FuseChecksum(std::span<const std::uint8_t> fuses) {
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < fuses.size(); k += 8) {
        std::uint32_t byte = 0;
        for (std::size_t j = 0; j < 8 && k + j < fuses.size(); ++j)
            byte |= static_cast<std::uint32_t>(fuses[k + j] & 1) << j;
        sum += byte;
    }
    return static_cast<std::uint16_t>(sum);
}

std::uint16_t TransmissionChecksum(std::string_view text) {
    std::uint32_t sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    return static_cast<std::uint16_t>(sum);
}

int ReadJedecText(ChainEntry& entry, int device_number, std::string_view text, JedecRunValues& run, LogSink& log) {
    if (!entry.table) return 1;
    return JedecParser(entry, device_number, text, run, log).Run();
}

int ReadJedecFile(ChainEntry& entry, int device_number, JedecRunValues& run, LogSink& log) {
    if (!entry.table) return 1;
    std::error_code ec;
    std::ifstream in;
    if (!entry.jedec_file.empty() && !std::filesystem::is_directory(entry.jedec_file, ec))
        in.open(entry.jedec_file, std::ios::binary);
    if (!in.is_open()) {
        log.LogAndConsole(text::Format(text::kError051, device_number, entry.jedec_file.c_str()));
        return 1;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        log.LogAndConsole(text::Format(text::kError051, device_number, entry.jedec_file.c_str()));
        return 1;
    }
    return ReadJedecText(entry, device_number, content, run, log);
}

}  // namespace plessor
