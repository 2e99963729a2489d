// The per-file name table: short names for variables (IN1.., A1..), labels
// (LAB1_1..) and routines (SUB1..), and the hex text of bit strings.
#include "orvanto/composer/composer.h"

#include "name_index.h"

namespace {

// "<prefix><n>" into text.
void Numbered(std::string& text, std::string_view prefix, int n)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    text.append(prefix);
    text.append(digits, static_cast<std::size_t>(end - digits));
}

const std::string kNoName;

const std::string& Lookup(const CShortNames& names, std::string_view name)
{
    const std::string* shortName = names.Find(name);
    return shortName ? *shortName : kNoName;
}

}  // namespace

void CJamComposer::DeclareVariable(std::string_view name, std::string_view type, std::string_view size,
                                   std::string_view format, std::string_view value)
{
    // One look-up: the first declaration of a name wins.
    std::string* shortName = m_pNames->variables.Add(name);
    if (shortName == nullptr)
        return;
    if (type == "INTEGER")
        Numbered(*shortName, "IN", ++m_nIntegerCount);
    else
        Numbered(*shortName, "A", ++m_nBooleanCount);
    if (!IsWriting())
        return;
    // "<type> <short>[<size>] = <format> <value>;" straight into the pending text.
    Append(type);
    Append(' ');
    Append(std::string_view(*shortName));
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
int& CJamComposer::TemplateUses(std::string_view templateName)
{
    bool added = false;
    const std::uint32_t id = m_pNames->useCounts.Insert(templateName, added);
    if (added) {
        if (id >= m_pNames->useCountValues.size())
            m_pNames->useCountValues.resize(id + 1);
        m_pNames->useCountValues[id] = 0;
    }
    return m_pNames->useCountValues[id];
}

void CJamComposer::CountTemplateUse(std::string_view templateName) { ++TemplateUses(templateName); }

void CJamComposer::MakeLabel(std::string_view label, std::string_view templateName)
{
    std::string* shortName = m_pNames->labels.Add(label);
    if (shortName == nullptr)
        return;
    Numbered(*shortName, "LAB", ++m_nLabelCount);
    *shortName += '_';
    const std::uint32_t use = m_pNames->useCounts.Find(templateName);
    if (use != CNameIndex::kNone) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, m_pNames->useCountValues[use]).ptr;
        shortName->append(digits, static_cast<std::size_t>(end - digits));
    }
}

void CJamComposer::MakeRoutineName(std::string_view name)
{
    if (std::string* shortName = m_pNames->routines.Add(name))
        Numbered(*shortName, "SUB", ++m_nRoutineCount);
}

const std::string& CJamComposer::Var(std::string_view name) const { return Lookup(m_pNames->variables, name); }
const std::string& CJamComposer::Label(std::string_view name) const { return Lookup(m_pNames->labels, name); }
const std::string& CJamComposer::Routine(std::string_view name) const { return Lookup(m_pNames->routines, name); }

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
