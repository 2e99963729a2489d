// SPDX-License-Identifier: Apache-2.0
// FormatString: %1..%9 substitution into string-table texts; the case-blind compare of names.
#include "orvanto/support/support.h"

namespace {

template <typename Args>
std::string Substitute(std::string_view text, const Args& args) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            std::size_t index = static_cast<std::size_t>(text[i + 1] - '1');
            ++i;
            if (index < args.size())
                out += std::string_view(*(args.begin() + static_cast<std::ptrdiff_t>(index)));
            else
                out += '?';
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string FormatString(std::string_view text, std::initializer_list<std::string_view> args) {
    return Substitute(text, args);
}

std::string FormatString(std::string_view text, std::span<const std::string> args) {
    return Substitute(text, args);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}
