// SPDX-License-Identifier: Apache-2.0
// BIN, HEX and RLC array text, the shared alphabet and sinks, and the in-memory entry points.
#include "array_codec.h"
#include "orvanto/support/support.h"
#include "support_strings.h"

#include <cstdarg>
#include <cstring>

namespace array_codec {

bool VectorSink::Put(const std::uint8_t* bytes, std::size_t count) {
    std::size_t room = m_limit - m_out.size();
    if (count > room) {
        m_out.insert(m_out.end(), bytes, bytes + room);
        return false;
    }
    m_out.insert(m_out.end(), bytes, bytes + count);
    return m_out.size() < m_limit;
}

bool FileSink::Put(const std::uint8_t* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, m_stream) == count;
}

char AlphabetChar(unsigned value) {
    static constexpr char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@";
    return kChars[value & 63];
}

int AlphabetValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 36;
    if (c == '_') return 62;
    if (c == '@') return 63;
    return -1;
}

std::string FormatMessage(const char* format, ...) {
    char buffer[512];
    std::va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return format;
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

namespace {

bool Bit(const std::uint8_t* data, std::size_t k) {
    return (data[k >> 3] >> (k & 7)) & 1u;
}

// Packs bits least significant first and hands whole bytes to the sink; long runs go by the byte.
class BitPacker {
public:
    explicit BitPacker(ByteSink& sink) : m_sink(sink) {}
    // False once the sink takes no more.
    bool PutBit(bool bit) {
        if (bit) m_byte |= static_cast<std::uint8_t>(1u << m_count);
        if (++m_count == 8) return Emit();
        return true;
    }
    bool PutRun(bool bit, std::uint64_t count) {
        while (count != 0 && m_count != 0) {
            if (!PutBit(bit)) return false;
            --count;
        }
        std::uint8_t chunk[256];
        std::memset(chunk, bit ? 0xFF : 0x00, sizeof chunk);
        while (count >= 8) {
            std::uint64_t bytes = count / 8 < sizeof chunk ? count / 8 : sizeof chunk;
            if (!m_sink.Put(chunk, static_cast<std::size_t>(bytes))) return false;
            count -= bytes * 8;
        }
        while (count-- != 0)
            if (!PutBit(bit)) return false;
        return true;
    }
    void Finish() {
        if (m_count != 0) Emit();
    }

private:
    bool Emit() {
        std::uint8_t b = m_byte;
        m_byte = 0;
        m_count = 0;
        return m_sink.PutByte(b);
    }

    ByteSink& m_sink;
    std::uint8_t m_byte = 0;
    unsigned m_count = 0;
};

// RLC counts have at most five 6-bit digits; longer runs and literals are cut into pieces.
constexpr std::uint64_t kMaxRlcCount = (1u << 30) - 1;
constexpr std::uint64_t kMinRun = 16;

unsigned DigitCount(std::uint64_t x) {
    unsigned d = 1;
    while (x >= (std::uint64_t{1} << (6 * d))) ++d;
    return d;
}

void PutNumber(LineWriter& out, std::uint64_t x, unsigned digits) {
    for (unsigned i = digits; i-- > 0;) out.Put(AlphabetChar(static_cast<unsigned>((x >> (6 * i)) & 63)));
}

void PutLiteral(LineWriter& out, const std::uint8_t* data, std::uint64_t from, std::uint64_t to) {
    while (from < to) {
        std::uint64_t n = to - from < kMaxRlcCount ? to - from : kMaxRlcCount;
        unsigned d = DigitCount(n);
        out.Put(static_cast<char>('P' + d));
        PutNumber(out, n, d);
        for (std::uint64_t i = 0; i < n; i += 6) {
            unsigned v = 0;
            for (unsigned j = 0; j < 6 && i + j < n; ++j) v |= static_cast<unsigned>(Bit(data, from + i + j)) << j;
            out.Put(AlphabetChar(v));
        }
        from += n;
    }
}

}  // namespace

void EncodeBinText(const std::uint8_t* data, std::size_t length, std::string& text) {
    LineWriter out(text);
    for (std::size_t k = 0; k < length * 8; ++k) out.Put(Bit(data, k) ? '1' : '0');
    out.Finish();
}

void EncodeHexText(const std::uint8_t* data, std::size_t length, std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    LineWriter out(text);
    for (std::size_t i = 0; i < length; ++i) {
        out.Put(kHex[data[i] & 15]);
        out.Put(kHex[data[i] >> 4]);
    }
    out.Finish();
}

void EncodeRlcText(const std::uint8_t* data, std::size_t length, std::string& text) {
    LineWriter out(text);
    const std::uint64_t bits = std::uint64_t{length} * 8;
    std::uint64_t pending = 0;
    std::uint64_t i = 0;
    while (i < bits) {
        bool bit = Bit(data, i);
        std::uint64_t end = i + 1;
        const std::uint8_t fill = bit ? 0xFF : 0x00;
        const std::uint64_t cap = bits - i < kMaxRlcCount ? bits : i + kMaxRlcCount;
        while (end < cap && Bit(data, end) == bit) {
            ++end;
            // Whole bytes of the run's value go eight bits at a time.
            while ((end & 7) == 0 && end + 8 <= cap && data[end >> 3] == fill) end += 8;
        }
        if (end - i < kMinRun) {
            ++i;
            continue;
        }
        PutLiteral(out, data, pending, i);
        std::uint64_t run = end - i;
        unsigned d = DigitCount(run);
        out.Put(static_cast<char>((bit ? 'I' : 'A') - 1 + d));
        PutNumber(out, run, d);
        i = pending = end;
    }
    PutLiteral(out, data, pending, bits);
    out.Finish();
}

bool DecodeBinText(std::string_view text, ByteSink& sink) {
    BitPacker packer(sink);
    for (char c : text)
        if ((c == '0' || c == '1') && !packer.PutBit(c == '1')) return true;
    packer.Finish();
    return true;
}

bool DecodeHexText(std::string_view text, ByteSink& sink) {
    int low = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        if (low < 0) {
            low = v;
            continue;
        }
        if (!sink.PutByte(static_cast<std::uint8_t>(low | (v << 4)))) return true;
        low = -1;
    }
    if (low >= 0) sink.PutByte(static_cast<std::uint8_t>(low));
    return true;
}

bool DecodeRlcText(std::string_view text, ByteSink& sink, std::string& error) {
    std::vector<std::uint8_t> values;
    values.reserve(text.size());
    for (char c : text)
        if (int v = AlphabetValue(c); v >= 0) values.push_back(static_cast<std::uint8_t>(v));

    BitPacker packer(sink);
    std::size_t pos = 0;
    bool truncated = false;
    auto readNumber = [&](unsigned digits, std::uint64_t& x) {
        if (values.size() - pos < digits) {
            truncated = true;
            return false;
        }
        x = 0;
        for (unsigned i = 0; i < digits; ++i) x = (x << 6) | values[pos++];
        return true;
    };
    while (pos < values.size()) {
        char key = AlphabetChar(values[pos++]);
        std::uint64_t count = 0;
        bool more = true;
        if (key >= 'A' && key <= 'E') {
            if (!readNumber(static_cast<unsigned>(key - 'A' + 1), count)) break;
            more = packer.PutRun(false, count);
        } else if (key >= 'I' && key <= 'M') {
            if (!readNumber(static_cast<unsigned>(key - 'I' + 1), count)) break;
            more = packer.PutRun(true, count);
        } else if (key >= 'Q' && key <= 'U') {
            if (!readNumber(static_cast<unsigned>(key - 'Q' + 1), count)) break;
            if ((values.size() - pos) < (count + 5) / 6) {
                truncated = true;
                break;
            }
            for (std::uint64_t i = 0; i < count && more; ++i)
                more = packer.PutBit((values[pos + i / 6] >> (i % 6)) & 1u);
            pos += static_cast<std::size_t>((count + 5) / 6);
        } else {
            error = support_strings::kInvalidRlcKey;
            return false;
        }
        if (!more) return true;
    }
    if (truncated) {
        error = support_strings::kInvalidRlcData;
        return false;
    }
    packer.Finish();
    return true;
}

}  // namespace array_codec

using namespace array_codec;

bool ParseArrayFormat(std::string_view option, ArrayFormat& format) {
    static constexpr struct {
        const char* name;
        ArrayFormat format;
    } kFormats[] = {
        {"BIN", ArrayFormat::Bin}, {"HEX", ArrayFormat::Hex}, {"RLC", ArrayFormat::Rlc}, {"ACA", ArrayFormat::Aca}};
    if (option.size() != 3) return false;
    for (const auto& f : kFormats) {
        bool same = true;
        for (std::size_t i = 0; i < 3; ++i) {
            char c = option[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = same && c == f.name[i];
        }
        if (same) {
            format = f.format;
            return true;
        }
    }
    return false;
}

bool EncodeArrayText(ArrayFormat format, std::span<const std::uint8_t> data, std::string& text, std::string& error) {
    switch (format) {
        case ArrayFormat::Bin:
            EncodeBinText(data.data(), data.size(), text);
            return true;
        case ArrayFormat::Hex:
            EncodeHexText(data.data(), data.size(), text);
            return true;
        case ArrayFormat::Rlc:
            EncodeRlcText(data.data(), data.size(), text);
            return true;
        case ArrayFormat::Aca:
            return EncodeAcaText(data.data(), data.size(), text, error);
    }
    return false;
}

bool DecodeArrayText(ArrayFormat format, std::string_view text, std::vector<std::uint8_t>& bytes, std::string& error,
                     std::size_t maxBytes) {
    bytes.clear();
    VectorSink sink(bytes, maxBytes);
    switch (format) {
        case ArrayFormat::Bin:
            return DecodeBinText(text, sink);
        case ArrayFormat::Hex:
            return DecodeHexText(text, sink);
        case ArrayFormat::Rlc:
            return DecodeRlcText(text, sink, error);
        case ArrayFormat::Aca:
            return DecodeAcaText(text, sink, error);
    }
    return false;
}
