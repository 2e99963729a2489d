// SPDX-License-Identifier: Apache-2.0
#include "jam_array_rows.h"

#include <cstdio>

#include "device_access.h"

CJamArrayRows::~CJamArrayRows() {
    if (m_in.is_open()) m_in.close();
    if (m_bWritten) std::remove(kFileName);
}

bool CJamArrayRows::Open(const CDevice& device) {
    // Whatever the device managed to write is removed again with the reader;
    // without a bit array it touches no file.
    m_bWritten = device_access::HasBitArray(device);
    if (!device_access::WriteJamArrayFile(device)) return false;
    m_in.open(kFileName, std::ios::in | std::ios::binary);
    return m_in.is_open();
}

bool CJamArrayRows::Next(std::string& row) {
    if (!m_in.is_open() || !std::getline(m_in, row)) return false;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (!row.empty() && row.back() == ';') row.pop_back();
    return true;
}
