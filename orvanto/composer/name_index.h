// SPDX-License-Identifier: Apache-2.0
// Per-file name tables of the composer: names to their short names and template use counts,
// looked up by string_view without a copy.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct CNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

template <typename Value>
using CNameMap = std::unordered_map<std::string, Value, CNameHash, std::equal_to<>>;

// Names to short names ("IN3", "LAB2_1", ...). A short name stays at its address until Clear.
class CShortNames {
public:
    // The short name of name, or null.
    const std::string* Find(std::string_view name) const {
        const auto it = m_names.find(name);
        return it == m_names.end() ? nullptr : &it->second;
    }
    // Room for the short name of a new name (empty), or null when the name has one already.
    std::string* Add(std::string_view name) {
        if (m_names.find(name) != m_names.end()) return nullptr;
        return &m_names.emplace(std::string(name), std::string()).first->second;
    }
    void Clear() { m_names.clear(); }

private:
    CNameMap<std::string> m_names;
};

// The name tables of the file being composed.
struct CNameTables {
    CShortNames variables;
    CShortNames routines;
    CShortNames labels;
    CNameMap<int> useCounts;  // template name -> its use count in the file

    void Clear() {
        variables.Clear();
        routines.Clear();
        labels.Clear();
        useCounts.clear();
    }
};
