// SPDX-License-Identifier: Apache-2.0
// ACA: the LZ77-style compressed array stream and its text form.
// The compressor's choices (keys, lookahead, window, candidate order, match growth and cut-back)
// fix the output bit for bit; the Jam player decodes exactly this stream.
#include "array_codec.h"
#include "orvanto/support/support.h"
#include "support_strings.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Buckets of the key chains. The chains only speed up the search: a walk passes over every
// position of the window that has the key looked up, whatever bucket the key falls in, so the
// bucket function never changes the stream.
constexpr unsigned kBucketBits = 13;
constexpr std::uint32_t kBuckets = 1u << kBucketBits;
// The input is copied with this much 0xFF after its end: the keys' padding, and room for reading
// a whole word from any position the search compares.
constexpr std::size_t kPadding = 16;
constexpr std::size_t kWindow = 8192;
constexpr std::size_t kLookahead = 255;
constexpr std::size_t kMaxCopy = 255;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// The span from the window start to the newest key: the window, the lookahead, and the window
// start's lag once the input is exhausted (it only moves while keys are added).
constexpr std::size_t kSpan = kWindow + 2 * (kLookahead + 1) + 3;
constexpr std::size_t kRing = 16384;
static_assert(kRing > kSpan && (kRing & (kRing - 1)) == 0 && kSpan < 0xFFFF);
// Candidates gathered for one position: at most one per position of the span.
constexpr std::size_t kGatherSize = kSpan;

// Bit length of min(p, kWindow), with the bit length of 0 taken as 1: the width of a distance.
unsigned DistanceBits(std::size_t p) {
    if (p >= kWindow) return 14;
    unsigned bits = static_cast<unsigned>(std::bit_width(p));
    return bits == 0 ? 1 : bits;
}

// Appends fields least significant bit first. Overflow is reported as soon as a byte is
// completed while the next byte index equals the buffer size.
class BitWriter {
public:
    void Reset(std::uint8_t* out, std::size_t size) {
        m_out = out;
        m_size = size;
        m_byte = 0;
        m_acc = 0;
        m_accBits = 0;
        m_overflow = size == 0;
    }
    // bits <= 32.
    [[gnu::always_inline]] bool Put(std::uint32_t value, unsigned bits) {
        m_acc |= static_cast<std::uint64_t>(value & ((std::uint64_t{1} << bits) - 1)) << m_accBits;
        m_accBits += bits;
        while (m_accBits >= 8 && !m_overflow) {
            m_out[m_byte] = static_cast<std::uint8_t>(m_acc);
            m_acc >>= 8;
            m_accBits -= 8;
            if (++m_byte == m_size) m_overflow = true;
        }
        return !m_overflow;
    }
    // Stores the partly filled last byte; the number of bytes used.
    std::size_t Finish() {
        if (m_accBits != 0 && !m_overflow) m_out[m_byte] = static_cast<std::uint8_t>(m_acc);
        return m_byte + (m_accBits != 0 ? 1 : 0);
    }
    // The number of bytes stored so far, the last partly filled one included once Finish ran.
    std::size_t Stored() const { return m_byte + (m_accBits != 0 && !m_overflow ? 1 : 0); }

private:
    std::uint8_t* m_out = nullptr;
    std::size_t m_size = 0;
    std::size_t m_byte = 0;
    std::uint64_t m_acc = 0;
    unsigned m_accBits = 0;
    bool m_overflow = false;
};

// The compressor's state. It is process-wide, reset at the start of each AcaCompress and
// released at its end; the converter is not reentrant.
//
// Each hash bucket is a chain from its newest key to older ones. Keys that have left the window
// end a walk, so they need no removal; the walk gathers the candidates and they are then
// examined oldest first.
struct CompressorState {
    const std::uint8_t* data = nullptr;  // the input followed by kPadding bytes of 0xFF
    std::size_t length = 0;
    std::unique_ptr<std::uint8_t[]> padded;  // the storage of data
    std::unique_ptr<std::uint16_t[]> prev;   // ring: distance back to the next older key of the same bucket (0: none)
    std::unique_ptr<std::uint32_t[]> runStart;   // ring: the start of the run of equal bytes through a position
    std::unique_ptr<std::uint32_t[]> gathered;   // candidates of one position, newest first
    std::array<std::uint32_t, kBuckets> head{};  // newest position of each bucket
    std::size_t windowStart = 0;
    std::size_t lookahead = 0;        // number of keys made so far
    std::size_t runStartOfH = kNone;  // the run whose end was measured last, and that end
    std::size_t runEndOfH = 0;
    BitWriter writer;

    // The key of position p (p < length): its byte and the next two, 0xFF past the end.
    [[gnu::always_inline]] std::uint32_t Key(std::size_t p) const {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint32_t k;
            std::memcpy(&k, data + p, sizeof k);
            return k & 0xFFFFFF;
        } else {
            return data[p] | (std::uint32_t{data[p + 1]} << 8) | (std::uint32_t{data[p + 2]} << 16);
        }
    }

    // The number of equal bytes at a and b, counted up to max; every byte compared lies before
    // the end of the padding.
    [[gnu::always_inline]] std::size_t CommonBytes(std::size_t a, std::size_t b, std::size_t max) const {
        if constexpr (std::endian::native == std::endian::little) {
            for (std::size_t n = 0; n < max; n += 8) {
                std::uint64_t x, y;
                std::memcpy(&x, data + a + n, sizeof x);
                std::memcpy(&y, data + b + n, sizeof y);
                if (x != y) {
                    n += static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
                    return n < max ? n : max;
                }
            }
            return max;
        } else {
            std::size_t n = 0;
            while (n < max && data[a + n] == data[b + n]) ++n;
            return n;
        }
    }

    // Only positions from the window start to the newest key are looked up, so per-position
    // facts live in rings indexed by the position's low bits.
    // A short input needs no more ring than positions.
    std::size_t ringMask = 0;
    // Links longer than 16 bits reach before any window and end a walk like "none".
    std::uint32_t Prev(std::size_t p) const {
        std::uint32_t back = prev[p & ringMask];
        return back == 0 ? kNone : static_cast<std::uint32_t>(p - back);
    }
    void SetPrev(std::size_t p, std::uint32_t older) {
        // kNone is above every position, so p - older wraps past 16 bits for it too.
        const std::size_t back = p - older;
        prev[p & ringMask] = back > 0xFFFF ? 0 : static_cast<std::uint16_t>(back);
    }
    std::uint32_t& RunStart(std::size_t p) { return runStart[p & ringMask]; }
    std::uint32_t RunStart(std::size_t p) const { return runStart[p & ringMask]; }

    void Release() {
        padded.reset();
        data = nullptr;
        prev.reset();
        runStart.reset();
        gathered.reset();
    }
};

CompressorState g_compressor;

// The bucket of a key: a multiplicative hash, one multiply per position.
[[gnu::always_inline]] inline std::uint32_t KeyHash(std::uint32_t key) {
    return (key * 0x9E3779B1u) >> (32 - kBucketBits);
}

// Adds the keys of positions from..to-1 (to <= length), in order.
void AddKeys(CompressorState& s, std::size_t from, std::size_t to) {
    const std::uint8_t* data = s.data;
    std::size_t run = from != 0 && data[from - 1] == data[from] ? s.RunStart(from - 1) : from;
    for (std::size_t p = from; p < to; ++p) {
        if (p != from && data[p - 1] != data[p]) run = p;
        std::uint32_t& head = s.head[KeyHash(s.Key(p))];
        s.SetPrev(p, head);
        s.RunStart(p) = static_cast<std::uint32_t>(run);
        head = static_cast<std::uint32_t>(p);
    }
}

struct Match {
    std::size_t pos = 0;
    std::size_t length = 0;
};

// The running best over the candidates, oldest first. Evaluate returns false when no later
// candidate can change the result.
class MatchSearch {
public:
    MatchSearch(const CompressorState& s, std::size_t h)
        : m_s(s), m_h(h), m_reach(3 + 3 * ((s.lookahead - 1 - h) / 3)) {}

    bool Evaluate(std::size_t c) {
        // Candidates come oldest first, so once the room before h cannot exceed the best
        // length, no later candidate can either; nor can any grow beyond the lookahead.
        std::size_t room = 3 + 3 * ((m_h - c) / 3);
        std::size_t limit = room < m_reach ? room : m_reach;
        if (limit <= best.length) return false;
        // Only a strictly longer match counts: test the step that would beat the best first.
        if (best.length != 0 && m_s.Key(c + best.length) != m_s.Key(m_h + best.length)) return true;
        // Key by key from the second on: as far as whole keys agree, up to the limit (a
        // multiple of 3, as every length is).
        std::size_t length = 3 + m_s.CommonBytes(c + 3, m_h + 3, limit - 3) / 3 * 3;
        if (length >= 6 && length > best.length) {
            best.pos = c;
            best.length = length;
        }
        // From 255 on, the copy is as long as it can be: the current candidate wins.
        return best.length < kMaxCopy;
    }

    Match best;

private:
    const CompressorState& m_s;
    std::size_t m_h;
    std::size_t m_reach;
};

// The end of the run of equal bytes through h, over the input followed by the keys' 0xFF
// padding (a run of 0xFF that reaches the end ends two positions after it, where its keys do).
// Positions are coded in order, so each run is measured once.
std::size_t RunEnd(CompressorState& s, std::size_t h) {
    if (s.RunStart(h) != s.runStartOfH) {
        const std::uint8_t* bytes = s.data;
        const std::size_t length = s.length;
        std::size_t end = h + 1;
        while (end < length && bytes[end] == bytes[h]) ++end;
        if (end == length && bytes[h] == 0xFF) end = length + 2;
        s.runStartOfH = s.RunStart(h);
        s.runEndOfH = end;
    }
    return s.runEndOfH;
}

// The best earlier match for position h: the oldest candidate of the longest match (matches of
// 255 or more count as equal), cut back so it never reaches into h.
//
// When the key is a run of one byte value, the candidates come in runs of consecutive positions.
// Within one run only two can matter: the first one met (it has the most room, and every later
// one that runs at least as far as h's run matches exactly as far) and the one whose run ends
// exactly as h's run does (only it can match beyond the run). The others are skipped; the
// result is the same as examining every candidate.
Match FindMatch(CompressorState& s, std::size_t h) {
    const std::uint32_t key = s.Key(h);
    const bool runKey = (key & 0xFF) == ((key >> 8) & 0xFF) && (key & 0xFF) == (key >> 16);
    const std::size_t runOfH = runKey ? RunEnd(s, h) - h : 0;
    std::uint32_t* gathered = s.gathered.get();
    std::size_t count = 0;
    std::uint32_t c = s.head[KeyHash(key)];
    while (c != kNone && c >= s.windowStart) {
        if (s.Key(c) != key) {
            c = s.Prev(c);
            continue;
        }
        if (!runKey) {
            if (c < h) gathered[count++] = c;
            c = s.Prev(c);
            continue;
        }
        // A run of the key's byte: its positions are consecutive entries of the chain.
        const std::size_t start = s.RunStart(c);
        if (c >= h) {
            // In the lookahead: go on before h when h lies in this run, else before the run.
            c = start < h ? static_cast<std::uint32_t>(h - 1) : s.Prev(start);
            continue;
        }
        const std::size_t first = start > s.windowStart ? start : s.windowStart;
        if (start != s.RunStart(h)) {
            // A run before h's: c is its last position with the run key, three before its end.
            const std::size_t same = c + 3 - runOfH;  // the candidate whose run ends like h's
            if (same > first && same < h) gathered[count++] = static_cast<std::uint32_t>(same);
        }
        gathered[count++] = static_cast<std::uint32_t>(first);
        if (start < s.windowStart) break;
        c = s.Prev(start);
    }
    MatchSearch search(s, h);
    while (count != 0 && search.Evaluate(gathered[--count])) {}
    Match best = search.best;
    if (best.length != 0) {
        if (best.pos + best.length >= h) best.length = h - best.pos;
        if (best.length > kMaxCopy) best.length = kMaxCopy;
    }
    return best;
}

// Reads fields least significant bit first; reading past the end fails.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_bits(size * 8) {}
    std::size_t Position() const { return m_pos; }
    void SetPosition(std::size_t pos) { m_pos = pos; }
    bool Get(unsigned bits, std::uint32_t& value) {
        if (m_pos + bits > m_bits) return false;
        value = 0;
        for (unsigned i = 0; i < bits;) {
            std::size_t byte = m_pos >> 3;
            unsigned shift = static_cast<unsigned>(m_pos & 7);
            unsigned take = 8 - shift;
            if (take > bits - i) take = bits - i;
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

long AcaCompress(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t outSize) {
    // The header holds the length in 32 bits; the top few values stay free for the arrays' marks.
    if (length > 0xFFFFFFF0u || (length != 0 && data == nullptr) || (outSize != 0 && out == nullptr)) return -1;
    CompressorState& s = g_compressor;
    s.writer.Reset(out, outSize);
    // The bytes of out that the stream does not fill are cleared on every return.
    auto clearRest = [&] {
        const std::size_t stored = s.writer.Stored();
        if (stored < outSize) std::memset(out + stored, 0, outSize - stored);
    };
    if (!s.writer.Put(static_cast<std::uint32_t>(length), 32)) {
        clearRest();
        return -1;
    }

    // One allocation pass per call; the arrays are filled before they are read.
    const std::size_t ring = length < kRing ? std::bit_ceil(length | 1) : kRing;
    s.ringMask = ring - 1;
    s.prev.reset(new (std::nothrow) std::uint16_t[ring]);
    s.runStart.reset(new (std::nothrow) std::uint32_t[ring]);
    s.gathered.reset(new (std::nothrow) std::uint32_t[ring < kGatherSize ? ring : kGatherSize]);
    s.padded.reset(new (std::nothrow) std::uint8_t[length + kPadding]);
    if (!s.prev || !s.runStart || !s.gathered || !s.padded) {
        s.Release();
        clearRest();
        return -1;
    }
    if (length != 0) std::memcpy(s.padded.get(), data, length);
    std::memset(s.padded.get() + length, 0xFF, kPadding);
    s.data = s.padded.get();
    s.length = length;
    s.head.fill(kNone);
    s.windowStart = 0;
    s.lookahead = 0;
    s.runStartOfH = kNone;

    long result = 0;
    std::size_t h = 0;
    while (h < length) {
        // Keys up to h + 255; the window start follows h while keys are added.
        const std::size_t target = length < h + kLookahead + 1 ? length : h + kLookahead + 1;
        if (s.lookahead < target) {
            if (h > s.windowStart + kWindow) s.windowStart = h - kWindow;
            AddKeys(s, s.lookahead, target);
            s.lookahead = target;
        }
        Match m = FindMatch(s, h);
        bool ok;
        if (m.length != 0) {
            // Flag 1, the distance, the count: one field, least significant bit first.
            const unsigned bits = DistanceBits(h);
            ok = s.writer.Put(
                1u | static_cast<std::uint32_t>(h - m.pos) << 1 | static_cast<std::uint32_t>(m.length) << (1 + bits),
                9 + bits);
            h += m.length;
        } else {
            // Flag 0 and the three bytes of the key.
            ok = s.writer.Put(s.Key(h) << 1, 25);
            h += 3;
        }
        if (!ok) {
            result = -1;
            break;
        }
    }
    if (result == 0) result = static_cast<long>(s.writer.Finish());
    s.Release();
    clearRest();
    return result;
}

namespace {

constexpr std::size_t kDamaged = std::numeric_limits<std::size_t>::max();

// The bulk of the tokens, read a 64-bit word at a time while both the stream and the output have
// room for a whole token and its wide stores. Returns the bytes produced (the careful loop of
// AcaDecompress does the rest) or kDamaged.
std::size_t FastDecompress(const std::uint8_t* stream, std::size_t streamLength, BitReader& reader, std::uint8_t* out,
                           std::size_t n) {
    if constexpr (std::endian::native != std::endian::little) return 0;
    std::size_t produced = 0;
    std::size_t pos = reader.Position();
    while ((pos >> 3) + 8 <= streamLength && produced + kMaxCopy + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, stream + (pos >> 3), sizeof w);
        w >>= pos & 7;  // at least 57 valid bits
        if ((w & 1) == 0) {
            std::uint32_t bytes = static_cast<std::uint32_t>(w >> 1) & 0xFFFFFF;
            std::memcpy(out + produced, &bytes, sizeof bytes);
            produced += 3;
            pos += 25;
            // The word still holds 32 bits: enough for a second literal group.
            w >>= 25;
            if ((w & 1) == 0 && produced + kMaxCopy + 8 <= n) {
                bytes = static_cast<std::uint32_t>(w >> 1) & 0xFFFFFF;
                std::memcpy(out + produced, &bytes, sizeof bytes);
                produced += 3;
                pos += 25;
            }
            continue;
        }
        const unsigned bits = DistanceBits(produced);
        const std::size_t distance = static_cast<std::size_t>((w >> 1) & ((std::uint64_t{1} << bits) - 1));
        const std::size_t count = static_cast<std::size_t>((w >> (1 + bits)) & 0xFF);
        pos += 9 + bits;
        if (count == 0) continue;
        if (distance == 0 || distance > produced) return kDamaged;
        std::uint8_t* to = out + produced;
        const std::uint8_t* from = to - distance;
        if (distance >= 8) {
            // Eight bytes at a time; each block reads only bytes already written.
            for (std::size_t i = 0; i < count; i += 8) std::memcpy(to + i, from + i, 8);
        } else {
            for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
        }
        produced += count;
    }
    reader.SetPosition(pos);
    return produced;
}

}  // namespace

long AcaDecompress(const std::uint8_t* stream, std::size_t streamLength, std::uint8_t* out, std::size_t outSize) {
    if (stream == nullptr && streamLength != 0) return -1;
    BitReader reader(stream, streamLength);
    std::uint32_t n = 0;
    if (!reader.Get(32, n) || n > outSize) return -1;
    std::size_t produced = FastDecompress(stream, streamLength, reader, out, n);
    if (produced == kDamaged) return -1;
    while (produced < n) {
        std::uint32_t flag = 0;
        if (!reader.Get(1, flag)) return -1;
        if (flag == 0) {
            for (int i = 0; i < 3; ++i) {
                std::uint32_t b = 0;
                if (!reader.Get(8, b)) return -1;
                if (produced < n) out[produced++] = static_cast<std::uint8_t>(b);
            }
            continue;
        }
        std::uint32_t distance = 0;
        std::uint32_t count = 0;
        if (!reader.Get(DistanceBits(produced), distance) || !reader.Get(8, count)) return -1;
        if (count == 0) continue;
        // A distance of 0 names the byte being produced, which does not exist yet.
        if (distance == 0 || distance > produced) return -1;
        if (count > n - produced) count = static_cast<std::uint32_t>(n - produced);
        const std::uint8_t* from = out + (produced - distance);
        std::uint8_t* to = out + produced;
        if (distance >= count)
            std::memcpy(to, from, count);
        else
            for (std::uint32_t i = 0; i < count; ++i) to[i] = from[i];
        produced += count;
    }
    return static_cast<long>(n);
}

namespace array_codec {

bool EncodeAcaText(const std::uint8_t* data, std::size_t length, std::string& text, std::string& error) {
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

bool DecodeAcaText(std::string_view text, ByteSink& sink, std::string& error) {
    // Six bits per alphabet character, least significant first.
    std::vector<std::uint8_t> stream;
    stream.reserve(text.size() * 6 / 8 + 1);
    std::uint32_t acc = 0;
    unsigned accBits = 0;
    std::size_t groups = 0;
    for (char c : text) {
        int v = AlphabetValue(c);
        if (v < 0) continue;
        ++groups;
        acc |= static_cast<std::uint32_t>(v) << accBits;
        accBits += 6;
        while (accBits >= 8) {
            stream.push_back(static_cast<std::uint8_t>(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
    }
    if (accBits != 0) stream.push_back(static_cast<std::uint8_t>(acc & 0xFF));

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
