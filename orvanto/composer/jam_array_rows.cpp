// SPDX-License-Identifier: Apache-2.0
#include "jam_array_rows.h"

#include <cstdio>

#include "device_access.h"
#include "orvanto/support/support.h"

CJamArrayRows::~CJamArrayRows() {
    if (!m_strPath.empty()) std::remove(m_strPath.c_str());
}

bool CJamArrayRows::Open(const CDevice& device, const std::string& path) {
    // Whatever the device managed to write is removed again with the reader;
    // without a bit array it touches no file.
    if (device_access::HasBitArray(device)) m_strPath = path;
    if (!device_access::WriteJamArrayFile(device, path)) return false;
    m_bOpen = ReadWholeFile(path, m_text);
    m_nAt = 0;
    return m_bOpen;
}

bool CJamArrayRows::Next(std::string& row) {
    if (!m_bOpen || m_nAt >= m_text.size()) return false;
    std::size_t end = m_text.find('\n', m_nAt);
    if (end == std::string::npos) end = m_text.size();
    row.assign(m_text, m_nAt, end - m_nAt);
    m_nAt = end + 1;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (!row.empty() && row.back() == ';') row.pop_back();
    return true;
}
