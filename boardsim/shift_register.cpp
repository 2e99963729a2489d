#include <algorithm>

#include "boardsim/boardsim.h"

namespace boardsim {

ShiftRegister::ShiftRegister(unsigned length)
    : length_(length == 0 ? 1 : length), words_((length_ + 63) / 64, 0) {}

void ShiftRegister::load(std::uint64_t value) {
    std::fill(words_.begin(), words_.end(), 0);
    words_[0] = length_ >= 64 ? value : value & ((std::uint64_t{1} << length_) - 1);
}

void ShiftRegister::loadWords(std::span<const std::uint64_t> words) {
    std::fill(words_.begin(), words_.end(), 0);
    for (std::size_t i = 0; i < words_.size() && i < words.size(); ++i) words_[i] = words[i];
    if (const unsigned rest = length_ % 64; rest != 0) words_.back() &= (std::uint64_t{1} << rest) - 1;
}

bool ShiftRegister::shift(bool tdi) {
    const bool out = (words_[0] & 1U) != 0;
    const std::size_t last = words_.size() - 1;
    for (std::size_t i = 0; i < last; ++i) words_[i] = (words_[i] >> 1) | (words_[i + 1] << 63);
    words_[last] >>= 1;
    if (tdi) words_[last] |= std::uint64_t{1} << ((length_ - 1) % 64);
    return out;
}

bool ShiftRegister::bit(unsigned index) const {
    return index < length_ && ((words_[index / 64] >> (index % 64)) & 1U) != 0;
}

}  // namespace boardsim
