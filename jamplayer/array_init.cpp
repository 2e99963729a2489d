// SPDX-License-Identifier: Apache-2.0
#include "array_init.h"

#include "jam_strings.h"
#include "orvanto/support/support.h"

#include <algorithm>
#include <optional>

namespace jamplayer {
namespace {

// The six-bit alphabet of the RLC and ACA texts.
std::optional<int> alphabetValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 36;
    if (c == '_') return 62;
    if (c == '@') return 63;
    return std::nullopt;
}

std::vector<int> alphabetValues(const std::string& text) {
    std::vector<int> values;
    values.reserve(text.size());
    for (char c : text) {
        if (auto v = alphabetValue(c)) values.push_back(*v);
    }
    return values;
}

// The number of bits an RLC text expands to (a long run costs five characters but may stand
// for a billion bits). For malformed text, the bits of the blocks before the fault, which the
// decoder expands before it reports the fault.
std::uint64_t rlcBitCount(const std::string& text) {
    const std::vector<int> v = alphabetValues(text);
    std::uint64_t total = 0;
    std::size_t i = 0;
    const auto number = [&](int digits, std::uint64_t& out) {
        out = 0;
        for (int d = 0; d < digits; ++d) {
            if (i >= v.size()) return false;
            out = out * 64 + static_cast<std::uint64_t>(v[i++]);
        }
        return true;
    };
    while (i < v.size()) {
        const int key = v[i++];
        std::uint64_t n = 0;
        if (key >= 10 && key <= 14) {  // 'A'..'E': a run of zeros
            if (!number(key - 9, n)) return total;
        } else if (key >= 18 && key <= 22) {  // 'I'..'M': a run of ones
            if (!number(key - 17, n)) return total;
        } else if (key >= 26 && key <= 30) {  // 'Q'..'U': literal bits
            if (!number(key - 25, n)) return total;
            i += static_cast<std::size_t>((n + 5) / 6);
        } else {
            return total;
        }
        total += n;
    }
    return total;
}

// The uncompressed length in the header of an ACA text (its first 32 stream bits).
std::uint64_t acaLength(const std::string& text) {
    const std::vector<int> v = alphabetValues(text);
    std::uint64_t n = 0;
    for (std::size_t bit = 0; bit < 32; ++bit) {
        const std::size_t ch = bit / 6;
        if (ch >= v.size()) return 0;
        n |= static_cast<std::uint64_t>((v[ch] >> (bit % 6)) & 1) << bit;
    }
    return n;
}

}  // namespace

bool decodeArrayData(ArrayFormat format, const std::string& text, std::size_t count, std::size_t maxBits,
                     std::vector<std::uint8_t>& bits, std::string& error) {
    ::ArrayFormat converterFormat = ::ArrayFormat::Bin;
    std::uint64_t expandsTo = 0;
    switch (format) {
        case ArrayFormat::bin:
            converterFormat = ::ArrayFormat::Bin;
            break;
        case ArrayFormat::hex:
            converterFormat = ::ArrayFormat::Hex;
            break;
        case ArrayFormat::rlc:
            converterFormat = ::ArrayFormat::Rlc;
            expandsTo = rlcBitCount(text);
            break;
        case ArrayFormat::aca:
            converterFormat = ::ArrayFormat::Aca;
            expandsTo = acaLength(text) * 8;
            break;
        case ArrayFormat::none:
            break;
    }
    if (expandsTo > static_cast<std::uint64_t>(maxBits) + 8) {
        error = formatText(Text::dataExpandsTo, {std::to_string(expandsTo)});
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!DecodeArrayText(converterFormat, text, bytes, error)) {
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
        return false;
    }
    bits.assign(count, 0);
    const std::size_t available = std::min(count, bytes.size() * 8);
    for (std::size_t k = 0; k < available; ++k) bits[k] = (bytes[k / 8] >> (k % 8)) & 1;
    return true;
}

}  // namespace jamplayer
