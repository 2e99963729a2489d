// SPDX-License-Identifier: Apache-2.0
// Flat name tables: open addressing with linear probing over a power-of-two table, names kept
// in one character store.
#include "name_index.h"

#include <cstring>

namespace {

std::uint64_t Load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint32_t Load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The first and last eight bytes of a name (overlapping when it is shorter than 16), or for a
// shorter name its bytes gathered into two words; equal names give equal words.
struct Ends {
    std::uint64_t head;
    std::uint64_t tail;
};

Ends EndsOf(const char* p, std::size_t n) {
    if (n >= 8) return {Load8(p), Load8(p + n - 8)};
    if (n >= 4) return {Load4(p), Load4(p + n - 4)};
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w = (w << 8) | static_cast<unsigned char>(p[i]);
    return {w, 0};
}

bool SameName(const char* a, const char* b, std::size_t n) {
    const Ends x = EndsOf(a, n);
    const Ends y = EndsOf(b, n);
    if (x.head != y.head || x.tail != y.tail) return false;
    // Only names longer than 16 have bytes the two words do not cover.
    return n <= 16 || std::memcmp(a + 8, b + 8, n - 16) == 0;
}

}  // namespace

std::uint64_t CNameIndex::Hash(std::string_view name) {
    // The template names are short: two words and the length, mixed by two multiplies that do
    // not wait for each other. A longer name also mixes in a word from its middle.
    const std::size_t n = name.size();
    const Ends ends = EndsOf(name.data(), n);
    std::uint64_t h = (ends.head * 0x9E3779B97F4A7C15u) ^ (ends.tail * 0xC2B2AE3D27D4EB4Fu) ^ n;
    if (n > 16) h ^= Load8(name.data() + n / 2 - 4) * 0x165667B19E3779F9u;
    return h ^ (h >> 29);
}

std::size_t CNameIndex::Probe(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash >> 32) & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.generation != m_nGeneration) return i;
        if (slot.hash == hash && slot.length == name.size() &&
            SameName(m_chars.data() + slot.offset, name.data(), name.size()))
            return i;
    }
}

std::uint32_t CNameIndex::Find(std::string_view name) const {
    const Slot& slot = m_slots[Probe(name, Hash(name))];
    return slot.generation == m_nGeneration ? slot.id : kNone;
}

std::uint32_t CNameIndex::Insert(std::string_view name, bool& added) {
    const std::uint64_t hash = Hash(name);
    std::size_t i = Probe(name, hash);
    if (m_slots[i].generation == m_nGeneration) {
        added = false;
        return m_slots[i].id;
    }
    if (2 * (m_nCount + 1) > m_slots.size()) {
        Grow();
        i = Probe(name, hash);
    }
    Slot& slot = m_slots[i];
    slot.hash = hash;
    slot.offset = static_cast<std::uint32_t>(m_chars.size());
    slot.length = static_cast<std::uint32_t>(name.size());
    slot.id = m_nCount++;
    slot.generation = m_nGeneration;
    m_chars.append(name);
    added = true;
    return slot.id;
}

void CNameIndex::Grow() {
    std::vector<Slot> old(2 * m_slots.size());
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.generation != m_nGeneration) continue;
        std::size_t i = static_cast<std::size_t>(slot.hash >> 32) & mask;
        while (m_slots[i].generation == m_nGeneration) i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void CNameIndex::Clear() {
    m_nCount = 0;
    m_chars.clear();
    // Generation 0 never marks a taken slot, so a wrapped counter starts the table afresh.
    if (++m_nGeneration == 0) {
        for (Slot& slot : m_slots) slot.generation = 0;
        m_nGeneration = 1;
    }
}

std::string* CShortNames::Add(std::string_view name) {
    bool added = false;
    const std::uint32_t id = m_index.Insert(name, added);
    if (!added) return nullptr;
    if (id / kChunk >= m_chunks.size()) m_chunks.push_back(std::make_unique<std::string[]>(kChunk));
    std::string& shortName = At(id);
    shortName.clear();
    return &shortName;
}
