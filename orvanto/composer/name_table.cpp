// SPDX-License-Identifier: Apache-2.0
// The per-file name table: short names for variables (IN1.., A1..), labels
// (LAB1_1..) and routines (SUB1..), and the hex text of bit strings.
#include "jam_writer.h"

#include <cstdint>
#include <cstring>

#include "name_index.h"

namespace {

// "<prefix><n>" into text.
void Numbered(std::string& text, std::string_view prefix, int n) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    text.append(prefix);
    text.append(digits, static_cast<std::size_t>(end - digits));
}

const std::string kNoName;

const std::string& Lookup(const CShortNames& names, std::string_view name) {
    const std::string* shortName = names.Find(name);
    return shortName ? *shortName : kNoName;
}

}  // namespace

void CJamWriter::DeclareVariable(std::string_view name, VarType type, std::optional<std::string_view> size,
                                 std::optional<VarInit> init) {
    // One look-up: the first declaration of a name wins.
    std::string* shortName = m_pNames->variables.Add(name);
    if (shortName == nullptr) return;
    if (type == VarType::integer)
        Numbered(*shortName, "IN", ++m_nIntegerCount);
    else
        Numbered(*shortName, "A", ++m_nBooleanCount);
    if (!IsWriting()) return;
    // "<type> <short>[<size>] = <format> <value>;" straight into the pending text.
    Append(type == VarType::integer ? std::string_view("INTEGER") : std::string_view("BOOLEAN"));
    Append(' ');
    Append(std::string_view(*shortName));
    if (size) {
        Append('[');
        Append(*size);
        Append(']');
    }
    if (init) {
        Append(" = ");
        if (init->format) {
            Append(*init->format);
            Append(' ');
        }
        Append(init->value);
    }
    Append(";\n");
    if (m_nTextSize >= kTextFlushSize) FlushText();
}

// The use count starts at 1 and grows by one with each later use.
int& CJamWriter::TemplateUses(std::string_view templateName) {
    auto it = m_pNames->useCounts.find(templateName);
    if (it == m_pNames->useCounts.end()) it = m_pNames->useCounts.emplace(std::string(templateName), 0).first;
    return it->second;
}

void CJamWriter::CountTemplateUse(std::string_view templateName) {
    ++TemplateUses(templateName);
}

void CJamWriter::MakeLabel(std::string_view label, std::string_view templateName) {
    std::string* shortName = m_pNames->labels.Add(label);
    if (shortName == nullptr) return;
    Numbered(*shortName, "LAB", ++m_nLabelCount);
    *shortName += '_';
    const auto use = m_pNames->useCounts.find(templateName);
    if (use != m_pNames->useCounts.end()) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, use->second).ptr;
        shortName->append(digits, static_cast<std::size_t>(end - digits));
    }
}

void CJamWriter::MakeRoutineName(std::string_view name) {
    if (std::string* shortName = m_pNames->routines.Add(name)) Numbered(*shortName, "SUB", ++m_nRoutineCount);
}

const std::string& CJamWriter::Var(std::string_view name) const {
    return Lookup(m_pNames->variables, name);
}
const std::string& CJamWriter::Label(std::string_view name) const {
    return Lookup(m_pNames->labels, name);
}
const std::string& CJamWriter::Routine(std::string_view name) const {
    return Lookup(m_pNames->routines, name);
}

namespace {

// Eight characters of a bit string as one byte, the first character in the top bit: each
// character that is '1' gives a one, any other a zero.
unsigned EightBits(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t x = w ^ 0x3131313131313131u;  // a zero byte where the character is '1'
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t kTop = 0x8080808080808080u;
    const std::uint64_t nonZero = (((x & kLow7) + kLow7) | x) & kTop;
    const std::uint64_t ones = (~nonZero & kTop) >> 7;  // 1 in each byte that was '1'
    // Gathers byte k's bit into bit 7 - k of the top byte; no two products meet there.
    return static_cast<unsigned>((ones * 0x8040201008040201u) >> 56);
}

}  // namespace

std::string CJamWriter::BinToHex(const std::string& bits) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Digits of four bits each, counted from the right; the leftmost digit takes
    // the remainder (the bits a left padding with "0" would complete).
    const std::size_t n = bits.size();
    m_strHex.clear();
    if (n == 0) return m_strHex;
    const std::size_t first = n % 4 == 0 ? 4 : n % 4;
    const std::size_t digits = (n + 3) / 4;
    m_strHex.resize(digits + 1);
    char* out = m_strHex.data();
    const char* p = bits.data();
    const char* const end = p + n;
    int digit = 0;
    for (std::size_t b = 0; b < first; ++b) digit = digit * 2 + (p[b] == '1' ? 1 : 0);
    p += first;
    // A leading "0" is added unless the first digit already is one.
    if (digit != 0 || digits == 1) *out++ = '0';
    *out++ = kDigits[digit];
    // The rest is whole digits: two from every eight characters, then perhaps one more.
    for (; end - p >= 8; p += 8) {
        const unsigned byte = EightBits(p);
        *out++ = kDigits[byte >> 4];
        *out++ = kDigits[byte & 15];
    }
    if (p != end) {
        digit = 0;
        for (int b = 0; b < 4; ++b) digit = digit * 2 + (p[b] == '1' ? 1 : 0);
        *out++ = kDigits[digit];
    }
    m_strHex.resize(static_cast<std::size_t>(out - m_strHex.data()));
    return m_strHex;
}
