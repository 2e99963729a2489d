// SPDX-License-Identifier: Apache-2.0
#include "orvanto/framework/framework.h"

namespace orv {

CArchive::CArchive() : m_mode(Mode::store) {}

CArchive::CArchive(std::vector<std::uint8_t> bytes) : m_mode(Mode::load), m_bytes(std::move(bytes)) {}

void CArchive::WriteU32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void CArchive::WriteI32(std::int32_t value) {
    WriteU32(static_cast<std::uint32_t>(value));
}

void CArchive::WriteString(std::string_view text) {
    WriteU32(static_cast<std::uint32_t>(text.size()));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
}

bool CArchive::ReadU32(std::uint32_t& value) {
    if (m_bFailed || !IsLoading() || GetRemaining() < 4) {
        m_bFailed = true;
        return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(m_bytes[m_nPos + i]) << (8 * i);
    m_nPos += 4;
    return true;
}

bool CArchive::ReadI32(std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!ReadU32(raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool CArchive::ReadString(std::string& text) {
    std::uint32_t nLength = 0;
    if (!ReadU32(nLength)) return false;
    // The length is checked against what remains before anything is allocated.
    if (nLength > GetRemaining()) {
        m_bFailed = true;
        return false;
    }
    text.assign(reinterpret_cast<const char*>(m_bytes.data() + m_nPos), nLength);
    m_nPos += nLength;
    return true;
}

}  // namespace orv
