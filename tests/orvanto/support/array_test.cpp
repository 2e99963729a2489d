// SPDX-License-Identifier: Apache-2.0
#include "orvanto/support/support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Encode(ArrayFormat format, const Bytes& data) {
    std::string text, error;
    EXPECT_TRUE(EncodeArrayText(format, data, text, error)) << error;
    return text;
}

// Decodes and returns the error text ("" on success).
std::string DecodeError(ArrayFormat format, std::string_view text, Bytes* out = nullptr) {
    Bytes bytes;
    std::string error;
    bool ok = DecodeArrayText(format, text, bytes, error);
    if (out) *out = bytes;
    return ok ? std::string() : error;
}

Bytes Decode(ArrayFormat format, std::string_view text) {
    Bytes bytes;
    EXPECT_EQ(DecodeError(format, text, &bytes), "");
    return bytes;
}

// Data sets that exercise runs, literals, matches and the window.
std::vector<Bytes> Samples() {
    std::vector<Bytes> samples;
    std::mt19937 rng(7);
    samples.push_back({});
    samples.push_back({0x5A});
    samples.push_back(Bytes(64, 0x00));
    samples.push_back(Bytes(1000, 0xFF));
    Bytes random(5000);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    samples.push_back(random);
    Bytes sparse(30000, 0xFF);
    for (std::size_t i = 0; i < sparse.size(); i += 1 + rng() % 97)
        sparse[i] = static_cast<std::uint8_t>(~(1u << (rng() % 8)));
    samples.push_back(sparse);
    Bytes periodic(20000);
    for (std::size_t i = 0; i < periodic.size(); ++i)
        periodic[i] = static_cast<std::uint8_t>("\x12\x34\x00\xFF\x81"[i % 5]);
    samples.push_back(periodic);
    return samples;
}

TEST(JamArray, RoundTripsEveryFormat) {
    for (ArrayFormat format : {ArrayFormat::Bin, ArrayFormat::Hex, ArrayFormat::Rlc, ArrayFormat::Aca}) {
        for (const Bytes& data : Samples()) {
            if (format == ArrayFormat::Aca && (data.size() < 8 || data == Samples()[4]))
                continue;  // tiny and random inputs do not shrink (see AcaCompressOverflow)
            EXPECT_EQ(Decode(format, Encode(format, data)), data)
                << "format " << static_cast<int>(format) << ", " << data.size() << " bytes";
        }
    }
}

TEST(JamArray, LinesHoldAtMost72Characters) {
    EXPECT_EQ(Encode(ArrayFormat::Bin, Bytes(9, 0)), std::string(72, '0') + "\n");
    EXPECT_EQ(Encode(ArrayFormat::Bin, Bytes(18, 0xFF)), std::string(72, '1') + "\n" + std::string(72, '1') + "\n");
    EXPECT_EQ(Encode(ArrayFormat::Bin, Bytes(1, 0x01)), "10000000\n");
    EXPECT_EQ(Encode(ArrayFormat::Bin, Bytes{}), "");
    std::string aca = Encode(ArrayFormat::Aca, Samples()[5]);
    std::size_t start = 0;
    while (start < aca.size()) {
        std::size_t end = aca.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 72u);
        EXPECT_GT(end - start, 0u);
        start = end + 1;
    }
}

TEST(JamArray, HexDigitsLowNibbleFirst) {
    EXPECT_EQ(Encode(ArrayFormat::Hex, {0x1F}), "F1\n");
    EXPECT_EQ(Decode(ArrayFormat::Hex, "f1 2"), (Bytes{0x1F, 0x02}));
    EXPECT_EQ(Decode(ArrayFormat::Bin, "1x0 1\n1;1"), (Bytes{0x1D}));
    EXPECT_EQ(Decode(ArrayFormat::Bin, "000000001"), (Bytes{0x00, 0x01}));
}

TEST(JamArray, RlcBlocks) {
    // 16 zero bits are a run; 15 stay in a literal block (count 16, then the bits in 3 digits).
    EXPECT_EQ(Encode(ArrayFormat::Rlc, {0x00, 0x00}), "AG\n");
    EXPECT_EQ(Encode(ArrayFormat::Rlc, {0x00, 0x80}), "QG008\n");
    EXPECT_EQ(Encode(ArrayFormat::Rlc, {0x0F, 0xFF, 0xFF}), "Q8F0IG\n");
    EXPECT_EQ(Encode(ArrayFormat::Rlc, Bytes(64, 0x00)), "B80\n");
    EXPECT_EQ(Decode(ArrayFormat::Rlc, "I8 Q3 5"), (Bytes{0xFF, 0x05}));
    EXPECT_EQ(Decode(ArrayFormat::Rlc, "A0"), Bytes{});
}

TEST(JamArray, RlcErrors) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"F1", "Error 2030: Invalid RLC block key character\n"},
        {"AG0", "Error 2030: Invalid RLC block key character\n"},
        {"B8", "Error 2031: Invalid RLC data character\n"},
        {"QG00", "Error 2031: Invalid RLC data character\n"},
        {"AGI", "Error 2031: Invalid RLC data character\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeError(ArrayFormat::Rlc, c.text), c.error) << c.text;
}

TEST(JamArray, RlcRunsLongerThanFiveDigitsAreSplit) {
    // 2^30 zero bits need six digits; the encoder cuts the run so every block stays decodable.
    Bytes zeros((std::size_t{1} << 27) + 1, 0x00);
    std::string text = Encode(ArrayFormat::Rlc, zeros);
    EXPECT_EQ(text, "E@@@@@Q900\n");  // 2^30 - 1 bits, then the 9 left in a literal
    EXPECT_EQ(Decode(ArrayFormat::Rlc, text).size(), zeros.size());
}

// Reads the ACA stream back as tokens: "L b b b" or "C distance length".
std::vector<std::string> AcaTokens(const Bytes& data) {
    Bytes stream(data.size() + 16);
    long used = AcaCompress(data.data(), data.size(), stream.data(), stream.size());
    EXPECT_GT(used, 0);
    std::size_t pos = 0;
    auto get = [&](unsigned bits) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < bits; ++i, ++pos)
            v |= static_cast<std::uint32_t>((stream[pos >> 3] >> (pos & 7)) & 1u) << i;
        return v;
    };
    std::vector<std::string> tokens{"N " + std::to_string(get(32))};
    std::size_t produced = 0;
    while (produced < data.size()) {
        if (get(1) == 0) {
            std::string t = "L";
            for (int i = 0; i < 3; ++i) t.append(" ").append(std::to_string(get(8)));
            tokens.push_back(t);
            produced += 3;
        } else {
            std::size_t v = produced < 8192 ? produced : 8192;
            unsigned bits = 1;
            while ((v >> bits) != 0) ++bits;
            std::uint32_t d = get(bits);
            std::uint32_t c = get(8);
            tokens.push_back("C " + std::to_string(d) + " " + std::to_string(c));
            produced += c;
        }
    }
    EXPECT_EQ((pos + 7) / 8, static_cast<std::size_t>(used));
    return tokens;
}

TEST(JamArray, AcaStreamOfZeros) {
    EXPECT_EQ(AcaTokens(Bytes(64, 0x00)), (std::vector<std::string>{"N 64", "L 0 0 0", "C 3 3", "C 6 6", "C 12 12",
                                                                    "C 24 24", "C 48 15", "L 0 255 255"}));
}

TEST(JamArray, AcaMatchesPreferTheOldestLongest) {
    // "abcdef" twice, then "abcXYZ" and "abcdef": the second copy reaches back to the first
    // occurrence (older wins on equal length); "abc" alone never makes a copy.
    Bytes data;
    for (const char* part : {"abcdef", "abcdef", "abcXYZ", "abcdefgh"})
        data.insert(data.end(), part, part + std::strlen(part));
    EXPECT_EQ(AcaTokens(data), (std::vector<std::string>{"N 26", "L 97 98 99", "L 100 101 102", "C 6 6", "L 97 98 99",
                                                         "L 88 89 90", "C 18 6", "L 103 104 255"}));
}

TEST(JamArray, AcaCompressOverflow) {
    Bytes out(8);
    // The header alone: 32 bits fill a 4-byte buffer, which already counts as overflow.
    EXPECT_EQ(AcaCompress(nullptr, 0, out.data(), 4), -1);
    EXPECT_EQ(AcaCompress(nullptr, 0, out.data(), 5), 4);
    EXPECT_EQ(AcaCompress(nullptr, 0, out.data(), 0), -1);
    std::string text, error;
    EXPECT_FALSE(EncodeArrayText(ArrayFormat::Aca, Bytes(4, 0), text, error));
    EXPECT_EQ(error, "Error 2033: ACA compression failed\n");
    EXPECT_FALSE(EncodeArrayText(ArrayFormat::Aca, Bytes{}, text, error));
    EXPECT_EQ(error, "Error 2033: ACA compression failed\n");
    // Random data does not shrink.
    EXPECT_FALSE(EncodeArrayText(ArrayFormat::Aca, Samples()[4], text, error));
}

TEST(JamArray, AcaTextIgnoresBlanksAndLineBreaks) {
    Bytes data = Samples()[5];
    std::string text = Encode(ArrayFormat::Aca, data);
    std::string spread;
    for (std::size_t i = 0; i < text.size(); ++i) {
        spread += text[i];
        if (i % 5 == 0) spread += " \r\n;\t";
    }
    EXPECT_EQ(Decode(ArrayFormat::Aca, spread), data);
}

TEST(JamArray, AcaDamagedStreams) {
    const std::string failed = "Error 2032: ACA decompression failed\n";
    std::string good = Encode(ArrayFormat::Aca, Bytes(64, 0x00));
    EXPECT_EQ(DecodeError(ArrayFormat::Aca, ""), failed);
    EXPECT_EQ(DecodeError(ArrayFormat::Aca, "01000"), failed);                          // header cut short
    EXPECT_EQ(DecodeError(ArrayFormat::Aca, good.substr(0, good.size() - 6)), failed);  // tokens cut short
    // Header claiming 4 GiB - 1 with a few tokens: rejected before allocating it.
    EXPECT_EQ(DecodeError(ArrayFormat::Aca, "@@@@@3000000"), failed);
    // A copy reaching before the start: N = 8, then flag 1 at P = 0.
    Bytes stream{8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes out(8);
    EXPECT_EQ(AcaDecompress(stream.data(), stream.size(), out.data(), out.size()), -1);
    EXPECT_EQ(AcaDecompress(stream.data(), stream.size(), out.data(), 7), -1);  // N above the buffer
    // A copy from distance 0 names a byte not produced yet: N = 8, literal "abc", copy (0, 5).
    Bytes zeroDistance(9);
    std::size_t bit = 0;
    auto put = [&](std::uint32_t v, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i, ++bit)
            zeroDistance[bit / 8] |= static_cast<std::uint8_t>(((v >> i) & 1u) << (bit % 8));
    };
    put(8, 32);
    put(0, 1);
    put('a' | 'b' << 8 | 'c' << 16, 24);
    put(1, 1);
    put(0, 2);
    put(5, 8);
    EXPECT_EQ(AcaDecompress(zeroDistance.data(), zeroDistance.size(), out.data(), out.size()), -1);
    // N = 0 decodes to nothing.
    Bytes empty{0, 0, 0, 0};
    EXPECT_EQ(AcaDecompress(empty.data(), empty.size(), out.data(), 0), 0);
    EXPECT_EQ(Decode(ArrayFormat::Aca, "000000"), Bytes{});
}

TEST(JamArray, DecodeLimitStopsEarly) {
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(DecodeArrayText(ArrayFormat::Rlc, "E@@@@@E@@@@@E@@@@@ F", bytes, error, 10));
    EXPECT_EQ(bytes, Bytes(10, 0));
    EXPECT_TRUE(DecodeArrayText(ArrayFormat::Bin, "111111111", bytes, error, 1));
    EXPECT_EQ(bytes, Bytes{0xFF});
    EXPECT_TRUE(DecodeArrayText(ArrayFormat::Aca, Encode(ArrayFormat::Aca, Bytes(64, 7)), bytes, error, 3));
    EXPECT_EQ(bytes, Bytes(3, 7));
}

TEST(JamArray, FormatOptionIgnoresCase) {
    ArrayFormat f{};
    EXPECT_TRUE(ParseArrayFormat("aca", f));
    EXPECT_EQ(f, ArrayFormat::Aca);
    EXPECT_TRUE(ParseArrayFormat("Rlc", f));
    EXPECT_EQ(f, ArrayFormat::Rlc);
    EXPECT_FALSE(ParseArrayFormat("ACAX", f));
    EXPECT_FALSE(ParseArrayFormat("", f));
}

}  // namespace

namespace {

// The compressor's rules written out plainly, position by position, without hashing or skips:
// the optimised compressor must produce exactly this stream.
Bytes ReferenceAcaCompress(const Bytes& data) {
    const std::size_t L = data.size();
    auto byteAt = [&](std::size_t p) -> std::uint32_t { return p < L ? data[p] : 0xFF; };
    auto key = [&](std::size_t p) { return byteAt(p) | byteAt(p + 1) << 8 | byteAt(p + 2) << 16; };
    Bytes out;
    std::size_t bitCount = 0;
    auto put = [&](std::uint32_t v, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i, ++bitCount) {
            if (bitCount % 8 == 0) out.push_back(0);
            out.back() |= static_cast<std::uint8_t>(((v >> i) & 1u) << (bitCount % 8));
        }
    };
    put(static_cast<std::uint32_t>(L), 32);
    std::size_t h = 0, made = 0, windowStart = 0;
    while (h < L) {
        while (made < L && (made == 0 || made - 1 < h + 255)) {
            while (h - windowStart > 8192) ++windowStart;
            ++made;
        }
        const std::size_t newest = made - 1;
        std::size_t best = 0, bestPos = 0;
        for (std::size_t c = windowStart; c < h; ++c) {
            if (key(c) != key(h)) continue;
            std::size_t length = 3;
            for (std::size_t k = 1; c + 3 * k <= h && h + 3 * k <= newest && key(c + 3 * k) == key(h + 3 * k); ++k)
                length += 3;
            if (length >= 6 && length > best) {
                best = length;
                bestPos = c;
            }
            if (best >= 255) break;
        }
        if (best != 0) {
            if (bestPos + best >= h) best = h - bestPos;
            best = std::min<std::size_t>(best, 255);
            std::size_t v = std::min<std::size_t>(h, 8192);
            unsigned bits = 1;
            while ((v >> bits) != 0) ++bits;
            put(1, 1);
            put(static_cast<std::uint32_t>(h - bestPos), bits);
            put(static_cast<std::uint32_t>(best), 8);
            h += best;
        } else {
            put(0, 1);
            put(key(h), 24);
            h += 3;
        }
    }
    return out;
}

TEST(JamArray, AcaCompressFollowsTheReferenceRules) {
    std::mt19937 rng(5);
    std::vector<Bytes> inputs = Samples();
    // Runs of a few values with short interruptions, small alphabets, and rows longer than the
    // window, so skips over runs, ties between candidates and the window edge all take part.
    for (std::size_t size : {100u, 3000u, 12000u, 20000u}) {
        for (int kind = 0; kind < 5; ++kind) {
            Bytes b(size);
            std::uint8_t value = 0xFF;
            for (std::size_t i = 0; i < size; ++i) {
                switch (kind) {
                    case 0:  // sparse: runs of 0xFF or 0x00 with single changed bytes
                        if (rng() % 40 == 0) value = rng() % 2 ? 0xFF : 0x00;
                        b[i] = rng() % 37 == 0 ? static_cast<std::uint8_t>(rng()) : value;
                        break;
                    case 1:  // two-letter alphabet
                        b[i] = static_cast<std::uint8_t>(rng() % 2);
                        break;
                    case 2:  // runs of random lengths of random values
                        if (rng() % 9 == 0) value = static_cast<std::uint8_t>(rng() % 4);
                        b[i] = value;
                        break;
                    case 3:  // rows of 9000 bytes: repeats fall just outside the window
                        b[i] = static_cast<std::uint8_t>((i % 9000) * 7 % 251);
                        break;
                    default:  // a short period with mutations
                        b[i] = i % 7 == 0 && rng() % 20 == 0 ? static_cast<std::uint8_t>(rng())
                                                             : "ab\xFF\xFF\xFF\0c"[i % 7];
                        break;
                }
            }
            inputs.push_back(b);
        }
    }
    // Fuse rows repeating with a few changed bytes, for periods shorter and longer than a copy
    // and one whose repeats sit near the window's edge: many candidates of equal keys, of which
    // the oldest longest must win.
    for (std::size_t period : {13u, 97u, 256u, 4099u}) {
        Bytes row(period);
        for (auto& x : row) x = static_cast<std::uint8_t>(rng());
        Bytes b(12000 + period);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = row[i % period];
        for (std::size_t i = 0; i < b.size() / 100; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        inputs.push_back(b);
    }
    for (const Bytes& data : inputs) {
        Bytes expected = ReferenceAcaCompress(data);
        Bytes got(data.size() * 2 + 16, 0xA5);
        long used = AcaCompress(data.data(), data.size(), got.data(), got.size());
        ASSERT_EQ(used, static_cast<long>(expected.size())) << data.size() << " bytes";
        // The rest of the buffer is cleared.
        EXPECT_EQ(std::count(got.begin() + used, got.end(), 0), static_cast<long>(got.size()) - used);
        got.resize(static_cast<std::size_t>(used));
        EXPECT_EQ(got, expected) << data.size() << " bytes";
        Bytes back(data.size());
        EXPECT_EQ(AcaDecompress(got.data(), got.size(), back.data(), back.size()), static_cast<long>(data.size()));
        EXPECT_EQ(back, data);
    }
}

}  // namespace
