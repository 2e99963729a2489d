// The per-file name table: short names for variables (IN1.., A1..), labels
// (LAB1_1..) and routines (SUB1..), and the hex text of bit strings.
#include "orvanto/composer/composer.h"

namespace {

template <typename Table>
const std::string& Lookup(const Table& table, std::string_view name)
{
    static const std::string kNone;
    auto it = table.find(name);
    return it == table.end() ? kNone : it->second;
}

// "<prefix><n>" into text.
void Numbered(std::string& text, std::string_view prefix, int n)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    text.reserve(prefix.size() + static_cast<std::size_t>(end - digits));
    text.append(prefix);
    text.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

void CJamComposer::DeclareVariable(std::string_view name, std::string_view type, std::string_view size,
                                   std::string_view format, std::string_view value)
{
    // One look-up: the first declaration of a name wins.
    if (m_variables.find(name) != m_variables.end())
        return;
    std::string& shortName = m_variables.emplace(std::string(name), std::string()).first->second;
    if (type == "INTEGER")
        Numbered(shortName, "IN", ++m_nIntegerCount);
    else
        Numbered(shortName, "A", ++m_nBooleanCount);
    if (!m_file.is_open())
        return;
    // "<type> <short>[<size>] = <format> <value>;" straight into the pending text.
    Append(type);
    Append(' ');
    Append(std::string_view(shortName));
    if (size != "NULL") {
        Append('[');
        Append(size);
        Append(']');
    }
    if (value != "NULL") {
        Append(" = ");
        if (format != "NULL") {
            Append(format);
            Append(' ');
        }
        Append(value);
    }
    Append(";\n");
    if (m_nTextSize >= kTextFlushSize)
        FlushText();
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

void CJamComposer::MakeLabel(std::string_view label, std::string_view templateName)
{
    // Label names are short: making the key costs less than a second look-up.
    auto [entry, added] = m_labels.try_emplace(std::string(label));
    if (!added)
        return;
    std::string& shortName = entry->second;
    Numbered(shortName, "LAB", ++m_nLabelCount);
    shortName += '_';
    auto use = m_useCounts.find(templateName);
    if (use != m_useCounts.end()) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, use->second).ptr;
        shortName.append(digits, static_cast<std::size_t>(end - digits));
    }
}

void CJamComposer::MakeRoutineName(std::string_view name)
{
    auto [entry, added] = m_routines.try_emplace(std::string(name));
    if (added)
        Numbered(entry->second, "SUB", ++m_nRoutineCount);
}

const std::string& CJamComposer::Var(std::string_view name) const { return Lookup(m_variables, name); }
const std::string& CJamComposer::Label(std::string_view name) const { return Lookup(m_labels, name); }
const std::string& CJamComposer::Routine(std::string_view name) const { return Lookup(m_routines, name); }

std::string CJamComposer::BinToHex(const std::string& bits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Digits of four bits each, counted from the right; the leftmost digit takes
    // the remainder (the bits a left padding with "0" would complete).
    const std::size_t n = bits.size();
    const std::size_t first = n % 4 == 0 ? 4 : n % 4;
    const std::size_t digits = (n + 3) / 4;
    // A leading "0" is added unless the first digit already is one.
    m_strHex.clear();
    if (digits == 0)
        return m_strHex;
    m_strHex.reserve(digits + 1);
    std::size_t pos = 0;
    for (std::size_t k = 0; k < digits; ++k) {
        const std::size_t width = k == 0 ? first : 4;
        int digit = 0;
        for (std::size_t b = 0; b < width; ++b)
            digit = digit * 2 + (bits[pos++] == '1' ? 1 : 0);
        if (k == 0 && (digit != 0 || digits == 1))
            m_strHex += '0';
        m_strHex += kDigits[digit];
    }
    return m_strHex;
}
