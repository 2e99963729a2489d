// ACA: the LZ77-style compressed array stream and its text form.
// The compressor's choices (keys, lookahead, window, candidate order, match growth and cut-back)
// fix the output bit for bit; the Jam player decodes exactly this stream.
#include "array_codec.h"
#include "orvanto/support/support.h"
#include "support_strings.h"

#include <array>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t kBuckets = 4001;
constexpr std::size_t kWindow = 8192;
constexpr std::size_t kLookahead = 255;
constexpr std::size_t kMaxCopy = 255;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Bit length of min(p, kWindow), with the bit length of 0 taken as 1: the width of a distance.
unsigned DistanceBits(std::size_t p)
{
    std::size_t v = p < kWindow ? p : kWindow;
    unsigned bits = 1;
    while ((v >> bits) != 0)
        ++bits;
    return bits;
}

// Appends fields least significant bit first. Overflow is reported as soon as a byte is
// completed while the next byte index equals the buffer size.
class BitWriter {
public:
    void Reset(std::uint8_t* out, std::size_t size)
    {
        m_out = out;
        m_size = size;
        m_byte = 0;
        m_bit = 0;
        m_overflow = size == 0;
    }
    bool Put(std::uint32_t value, unsigned bits)
    {
        for (unsigned i = 0; i < bits && !m_overflow; ++i) {
            if ((value >> i) & 1u)
                m_out[m_byte] |= static_cast<std::uint8_t>(1u << m_bit);
            if (++m_bit == 8) {
                m_bit = 0;
                if (++m_byte == m_size)
                    m_overflow = true;
            }
        }
        return !m_overflow;
    }
    std::size_t Used() const { return m_byte + (m_bit != 0 ? 1 : 0); }

private:
    std::uint8_t* m_out = nullptr;
    std::size_t m_size = 0;
    std::size_t m_byte = 0;
    unsigned m_bit = 0;
    bool m_overflow = false;
};

// The compressor's state. It is process-wide, reset at the start of each AcaCompress and
// released at its end; the converter is not reentrant.
struct CompressorState {
    std::vector<std::uint32_t> keys;    // the 3-byte key of every position (0xFF past the end)
    std::vector<std::uint32_t> bucket;  // the hash bucket of every position
    std::vector<std::uint32_t> next;    // the next newer position of the same bucket
    std::array<std::uint32_t, kBuckets> head{};  // oldest position of each bucket
    std::array<std::uint32_t, kBuckets> tail{};  // newest position of each bucket
    std::size_t windowStart = 0;
    std::size_t lookahead = 0;  // number of keys made so far
    BitWriter writer;

    void Release()
    {
        keys = {};
        bucket = {};
        next = {};
    }
};

CompressorState g_compressor;

std::uint32_t KeyHash(std::uint32_t key)
{
    std::uint32_t h = 0x5A5A;
    for (int i = 0; i < 3; ++i) {
        std::uint32_t b = (key >> (8 * i)) & 0xFF;
        h = (h << (h & 15)) | b;
        if (b & 1)
            h ^= 0xA5A5;
    }
    return h % kBuckets;
}

void AddKey(CompressorState& s, std::uint32_t p)
{
    std::uint32_t b = s.bucket[p];
    std::uint32_t& head = s.head[b];
    while (head != kNone && head < s.windowStart)
        head = s.next[head];
    if (head == kNone)
        head = p;
    else
        s.next[s.tail[b]] = p;
    s.tail[b] = p;
    s.next[p] = kNone;
}

struct Match {
    std::size_t pos = 0;
    std::size_t length = 0;
};

// The best earlier match for position h, oldest candidate first (see the header of this file).
Match FindMatch(const CompressorState& s, std::size_t h)
{
    const std::uint32_t* keys = s.keys.data();
    const std::size_t newest = s.lookahead - 1;
    const std::uint32_t key = keys[h];
    // No candidate can grow beyond the lookahead.
    const std::size_t reach = 3 + 3 * ((newest - h) / 3);
    Match best;
    for (std::uint32_t c = s.head[s.bucket[h]]; c != kNone && c < h; c = s.next[c]) {
        if (c < s.windowStart || keys[c] != key)
            continue;
        // Candidates are examined oldest first, so once the room before h cannot exceed the
        // best length, no later candidate can either.
        std::size_t room = 3 + 3 * ((h - c) / 3);
        if (room <= best.length)
            break;
        std::size_t limit = room < reach ? room : reach;
        if (limit <= best.length)
            break;
        // Only a strictly longer match counts: test the step that would beat the best first.
        if (best.length != 0 && keys[c + best.length] != keys[h + best.length])
            continue;
        std::size_t length = 3;
        while (length < limit && keys[c + length] == keys[h + length])
            length += 3;
        if (length >= 6 && length > best.length) {
            best.pos = c;
            best.length = length;
        }
        if (best.length >= kMaxCopy)
            break;
    }
    if (best.length != 0) {
        if (best.pos + best.length >= h)
            best.length = h - best.pos;
        if (best.length > kMaxCopy)
            best.length = kMaxCopy;
    }
    return best;
}

// Reads fields least significant bit first; reading past the end fails.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_bits(size * 8) {}
    bool Get(unsigned bits, std::uint32_t& value)
    {
        if (m_pos + bits > m_bits)
            return false;
        value = 0;
        for (unsigned i = 0; i < bits;) {
            std::size_t byte = m_pos >> 3;
            unsigned shift = static_cast<unsigned>(m_pos & 7);
            unsigned take = 8 - shift;
            if (take > bits - i)
                take = bits - i;
            std::uint32_t part = (static_cast<std::uint32_t>(m_data[byte]) >> shift) & ((1u << take) - 1);
            value |= part << i;
            i += take;
            m_pos += take;
        }
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_bits;
    std::size_t m_pos = 0;
};

}  // namespace

long AcaCompress(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t outSize)
{
    // The header holds the length in 32 bits.
    if (length > 0xFFFFFFFFu || (length != 0 && data == nullptr) || (outSize != 0 && out == nullptr))
        return -1;
    CompressorState& s = g_compressor;
    if (outSize != 0)
        std::memset(out, 0, outSize);
    s.writer.Reset(out, outSize);
    if (!s.writer.Put(static_cast<std::uint32_t>(length), 32))
        return -1;

    s.keys.assign(length, 0);
    s.bucket.assign(length, 0);
    s.next.assign(length, kNone);
    s.head.fill(kNone);
    s.tail.fill(kNone);
    s.windowStart = 0;
    s.lookahead = 0;
    for (std::size_t p = 0; p < length; ++p) {
        std::uint32_t b1 = p + 1 < length ? data[p + 1] : 0xFF;
        std::uint32_t b2 = p + 2 < length ? data[p + 2] : 0xFF;
        s.keys[p] = data[p] | (b1 << 8) | (b2 << 16);
        s.bucket[p] = KeyHash(s.keys[p]);
    }

    long result = 0;
    std::size_t h = 0;
    while (h < length) {
        while (s.lookahead < length && s.lookahead < h + kLookahead + 1) {
            if (h > s.windowStart + kWindow)
                s.windowStart = h - kWindow;
            AddKey(s, static_cast<std::uint32_t>(s.lookahead++));
        }
        Match m = FindMatch(s, h);
        bool ok;
        if (m.length != 0) {
            ok = s.writer.Put(1, 1) &&
                 s.writer.Put(static_cast<std::uint32_t>(h - m.pos), DistanceBits(h)) &&
                 s.writer.Put(static_cast<std::uint32_t>(m.length), 8);
            h += m.length;
        } else {
            std::uint32_t key = s.keys[h];
            ok = s.writer.Put(0, 1) && s.writer.Put(key & 0xFF, 8) && s.writer.Put((key >> 8) & 0xFF, 8) &&
                 s.writer.Put(key >> 16, 8);
            h += 3;
        }
        if (!ok) {
            result = -1;
            break;
        }
    }
    if (result == 0)
        result = static_cast<long>(s.writer.Used());
    s.Release();
    return result;
}

long AcaDecompress(const std::uint8_t* stream, std::size_t streamLength, std::uint8_t* out, std::size_t outSize)
{
    if (stream == nullptr && streamLength != 0)
        return -1;
    BitReader reader(stream, streamLength);
    std::uint32_t n = 0;
    if (!reader.Get(32, n) || n > outSize)
        return -1;
    std::size_t produced = 0;
    while (produced < n) {
        std::uint32_t flag = 0;
        if (!reader.Get(1, flag))
            return -1;
        if (flag == 0) {
            for (int i = 0; i < 3; ++i) {
                std::uint32_t b = 0;
                if (!reader.Get(8, b))
                    return -1;
                if (produced < n)
                    out[produced++] = static_cast<std::uint8_t>(b);
            }
            continue;
        }
        std::uint32_t distance = 0;
        std::uint32_t count = 0;
        if (!reader.Get(DistanceBits(produced), distance) || !reader.Get(8, count))
            return -1;
        if (count == 0)
            continue;
        // A distance of 0 names the byte being produced, which does not exist yet.
        if (distance == 0 || distance > produced)
            return -1;
        if (count > n - produced)
            count = static_cast<std::uint32_t>(n - produced);
        const std::uint8_t* from = out + (produced - distance);
        std::uint8_t* to = out + produced;
        if (distance >= count)
            std::memcpy(to, from, count);
        else
            for (std::uint32_t i = 0; i < count; ++i)
                to[i] = from[i];
        produced += count;
    }
    return static_cast<long>(n);
}

namespace array_codec {

bool EncodeAcaText(const std::uint8_t* data, std::size_t length, std::string& text, std::string& error)
{
    std::unique_ptr<std::uint8_t[]> buffer;
    if (length != 0) {
        buffer.reset(new (std::nothrow) std::uint8_t[length]);
        if (!buffer) {
            error = FormatMessage(support_strings::kCannotAllocate, static_cast<int>(length / 1024));
            return false;
        }
    }
    // The stream must be shorter than the input: a buffer as large as the input overflows first.
    long used = AcaCompress(data, length, buffer.get(), length);
    if (used <= 0 || static_cast<std::size_t>(used) > length) {
        error = support_strings::kAcaCompressionFailed;
        return false;
    }
    LineWriter writer(text);
    const std::size_t bits = static_cast<std::size_t>(used) * 8;
    for (std::size_t pos = 0; pos < bits; pos += 6) {
        unsigned value = 0;
        for (unsigned j = 0; j < 6 && pos + j < bits; ++j)
            value |= ((buffer[(pos + j) >> 3] >> ((pos + j) & 7)) & 1u) << j;
        writer.Put(AlphabetChar(value));
    }
    writer.Finish();
    return true;
}

bool DecodeAcaText(std::string_view text, ByteSink& sink, std::string& error)
{
    // Six bits per alphabet character, least significant first.
    std::vector<std::uint8_t> stream;
    stream.reserve(text.size() * 6 / 8 + 1);
    std::uint32_t acc = 0;
    unsigned accBits = 0;
    std::size_t groups = 0;
    for (char c : text) {
        int v = AlphabetValue(c);
        if (v < 0)
            continue;
        ++groups;
        acc |= static_cast<std::uint32_t>(v) << accBits;
        accBits += 6;
        while (accBits >= 8) {
            stream.push_back(static_cast<std::uint8_t>(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
    }
    if (accBits != 0)
        stream.push_back(static_cast<std::uint8_t>(acc & 0xFF));

    const std::size_t bits = groups * 6;
    if (bits < 32) {
        error = support_strings::kAcaDecompressionFailed;
        return false;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(stream[0]) | (static_cast<std::uint32_t>(stream[1]) << 8) |
                            (static_cast<std::uint32_t>(stream[2]) << 16) |
                            (static_cast<std::uint32_t>(stream[3]) << 24);
    // A damaged or hostile header may claim up to 4 GiB. The stream cannot produce more than 255
    // bytes per copy token (at least 10 bits) or 3 bytes per literal group (25 bits): reject a
    // larger claim before allocating it.
    const std::uint64_t tokenBits = bits - 32;
    const std::uint64_t producible = tokenBits / 10 * kMaxCopy + 3;
    if (n > producible) {
        error = support_strings::kAcaDecompressionFailed;
        return false;
    }
    std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[n == 0 ? 1 : n]());
    if (!out) {
        error = FormatMessage(support_strings::kCannotAllocate, static_cast<int>(n / 1024));
        return false;
    }
    if (AcaDecompress(stream.data(), stream.size(), out.get(), n) != static_cast<long>(n)) {
        error = support_strings::kAcaDecompressionFailed;
        return false;
    }
    sink.Put(out.get(), n);
    return true;
}

}  // namespace array_codec
