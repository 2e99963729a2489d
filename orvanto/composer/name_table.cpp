// The per-file name table: short names for variables (IN1.., A1..), labels
// (LAB1_1..) and routines (SUB1..), and the hex text of bit strings.
#include "orvanto/composer/composer.h"

namespace {

const std::string& Lookup(const std::unordered_map<std::string, std::string>& table, const std::string& name)
{
    static const std::string kNone;
    auto it = table.find(name);
    return it == table.end() ? kNone : it->second;
}

}  // namespace

void CJamComposer::DeclareVariable(const std::string& name, const std::string& type, const std::string& size,
                                   const std::string& format, const std::string& value)
{
    // One look-up: the first declaration of a name wins.
    auto [entry, added] = m_variables.try_emplace(name);
    if (!added)
        return;
    if (type == "INTEGER")
        entry->second = "IN" + std::to_string(++m_nIntegerCount);
    else
        entry->second = "A" + std::to_string(++m_nBooleanCount);
    const std::string& shortName = entry->second;
    std::string text = type + " " + shortName;
    if (size != "NULL")
        text += "[" + size + "]";
    if (value != "NULL") {
        if (format != "NULL")
            text += " = " + format + " " + value;
        else
            text += " = " + value;
    }
    text += ";";
    Line(text);
}

// The use count starts at 1 and grows by one with each later use.
void CJamComposer::CountTemplateUse(std::string_view templateName)
{
    auto use = m_useCounts.find(templateName);
    if (use == m_useCounts.end())
        m_useCounts.emplace(std::string(templateName), 1);
    else
        ++use->second;
}

void CJamComposer::MakeLabel(const std::string& label, std::string_view templateName)
{
    auto [entry, added] = m_labels.try_emplace(label);
    if (!added)
        return;
    auto use = m_useCounts.find(templateName);
    const std::string count = use == m_useCounts.end() ? std::string() : std::to_string(use->second);
    entry->second = "LAB" + std::to_string(++m_nLabelCount) + "_" + count;
}

void CJamComposer::MakeRoutineName(const std::string& name)
{
    auto [entry, added] = m_routines.try_emplace(name);
    if (added)
        entry->second = "SUB" + std::to_string(++m_nRoutineCount);
}

const std::string& CJamComposer::Var(const std::string& name) const { return Lookup(m_variables, name); }
const std::string& CJamComposer::Label(const std::string& name) const { return Lookup(m_labels, name); }
const std::string& CJamComposer::Routine(const std::string& name) const { return Lookup(m_routines, name); }

std::string CJamComposer::BinToHex(const std::string& bits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Digits of four bits each, counted from the right; the leftmost digit takes
    // the remainder (the bits a left padding with "0" would complete).
    const std::size_t n = bits.size();
    const std::size_t first = n % 4 == 0 ? 4 : n % 4;
    const std::size_t digits = (n + 3) / 4;
    std::string hex(digits, '0');
    std::size_t pos = 0;
    for (std::size_t k = 0; k < digits; ++k) {
        const std::size_t width = k == 0 ? first : 4;
        int digit = 0;
        for (std::size_t b = 0; b < width; ++b)
            digit = digit * 2 + (bits[pos++] == '1' ? 1 : 0);
        hex[k] = kDigits[digit];
    }
    if (hex.empty())
        m_strHex.clear();
    else if (hex[0] == '0' && hex.size() > 1)
        m_strHex = std::move(hex);
    else
        m_strHex = "0" + hex;
    return m_strHex;
}
