// Flat name tables: open addressing with linear probing over a power-of-two table, names kept
// in one character store.
#include "name_index.h"

#include <cstring>

std::uint64_t CNameIndex::Hash(std::string_view name)
{
    // Eight bytes a step, each step mixed by a multiply; the length seeds the hash.
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15u;
    const char* p = name.data();
    std::size_t n = name.size();
    std::uint64_t h = n * kMul;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 31;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
        h ^= h >> 31;
    }
    return h * kMul;
}

std::size_t CNameIndex::Probe(std::string_view name, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash >> 32) & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.generation != m_nGeneration)
            return i;
        if (slot.hash == hash && slot.length == name.size() &&
            std::memcmp(m_chars.data() + slot.offset, name.data(), name.size()) == 0)
            return i;
    }
}

std::uint32_t CNameIndex::Find(std::string_view name) const
{
    const Slot& slot = m_slots[Probe(name, Hash(name))];
    return slot.generation == m_nGeneration ? slot.id : kNone;
}

std::uint32_t CNameIndex::Insert(std::string_view name, bool& added)
{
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

void CNameIndex::Grow()
{
    std::vector<Slot> old(2 * m_slots.size());
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.generation != m_nGeneration)
            continue;
        std::size_t i = static_cast<std::size_t>(slot.hash >> 32) & mask;
        while (m_slots[i].generation == m_nGeneration)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void CNameIndex::Clear()
{
    m_nCount = 0;
    m_chars.clear();
    // Generation 0 never marks a taken slot, so a wrapped counter starts the table afresh.
    if (++m_nGeneration == 0) {
        for (Slot& slot : m_slots)
            slot.generation = 0;
        m_nGeneration = 1;
    }
}

std::string* CShortNames::Add(std::string_view name)
{
    bool added = false;
    const std::uint32_t id = m_index.Insert(name, added);
    if (!added)
        return nullptr;
    if (id / kChunk >= m_chunks.size())
        m_chunks.push_back(std::make_unique<std::string[]>(kChunk));
    std::string& shortName = At(id);
    shortName.clear();
    return &shortName;
}
