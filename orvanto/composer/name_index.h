// SPDX-License-Identifier: Apache-2.0
// Per-file name tables of the composer: names to dense numbers in one flat table, and the
// short names kept at stable addresses. Both keep their room from file to file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Names to the numbers 0, 1, 2, ... in the order they were first added.
class CNameIndex {
public:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    CNameIndex() { m_chars.reserve(4096); }

    std::uint32_t Find(std::string_view name) const;
    // The number of name; added tells whether it was new.
    std::uint32_t Insert(std::string_view name, bool& added);
    std::uint32_t Size() const { return m_nCount; }
    // Forgets every name at the cost of a counter step.
    void Clear();

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;  // of the name in m_chars
        std::uint32_t length = 0;
        std::uint32_t id = 0;
        std::uint32_t generation = 0;  // the slot is taken when it equals m_nGeneration
    };
    static std::uint64_t Hash(std::string_view name);
    // The slot of name, or the free slot where it belongs.
    std::size_t Probe(std::string_view name, std::uint64_t hash) const;
    void Grow();

    std::vector<Slot> m_slots = std::vector<Slot>(256);  // a power of two, at most half taken
    std::string m_chars;
    std::uint32_t m_nCount = 0;
    std::uint32_t m_nGeneration = 1;
};

// Names to short names ("IN3", "LAB2_1", ...). A short name stays at its address until Clear.
class CShortNames {
public:
    // The short name of name, or null.
    const std::string* Find(std::string_view name) const {
        const std::uint32_t id = m_index.Find(name);
        return id == CNameIndex::kNone ? nullptr : &At(id);
    }
    // Room for the short name of a new name (emptied), or null when the name has one already.
    std::string* Add(std::string_view name);
    void Clear() { m_index.Clear(); }

private:
    static constexpr std::uint32_t kChunk = 128;
    std::string& At(std::uint32_t id) const { return m_chunks[id / kChunk][id % kChunk]; }

    CNameIndex m_index;
    std::vector<std::unique_ptr<std::string[]>> m_chunks;
};

// The name tables of the file being composed.
struct CNameTables {
    CShortNames variables;
    CShortNames routines;
    CShortNames labels;
    CNameIndex useCounts;
    std::vector<int> useCountValues;  // by the number useCounts gives a template

    void Clear() {
        variables.Clear();
        routines.Clear();
        labels.Clear();
        useCounts.Clear();
    }
};
