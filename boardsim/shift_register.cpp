// SPDX-License-Identifier: Apache-2.0
#include <algorithm>

#include "boardsim/boardsim.h"

namespace boardsim {

ShiftRegister::ShiftRegister(unsigned length) : m_length(length == 0 ? 1 : length), m_words((m_length + 63) / 64, 0) {}

void ShiftRegister::load(std::uint64_t value) {
    std::fill(m_words.begin(), m_words.end(), 0);
    m_words[0] = m_length >= 64 ? value : value & ((std::uint64_t{1} << m_length) - 1);
}

void ShiftRegister::loadWords(std::span<const std::uint64_t> words) {
    std::fill(m_words.begin(), m_words.end(), 0);
    for (std::size_t i = 0; i < m_words.size() && i < words.size(); ++i) m_words[i] = words[i];
    if (const unsigned rest = m_length % 64; rest != 0) m_words.back() &= (std::uint64_t{1} << rest) - 1;
}

bool ShiftRegister::shift(bool tdi) {
    const bool out = (m_words[0] & 1U) != 0;
    const std::size_t last = m_words.size() - 1;
    for (std::size_t i = 0; i < last; ++i) m_words[i] = (m_words[i] >> 1) | (m_words[i + 1] << 63);
    m_words[last] >>= 1;
    if (tdi) m_words[last] |= std::uint64_t{1} << ((m_length - 1) % 64);
    return out;
}

bool ShiftRegister::bit(unsigned index) const {
    return index < m_length && ((m_words[index / 64] >> (index % 64)) & 1U) != 0;
}

}  // namespace boardsim
