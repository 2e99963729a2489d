// SPDX-License-Identifier: Apache-2.0
// The scratch file "jamarray.jam" as the ATE templates read it: the device
// writes its data array into it as text, one row of '0'/'1' digits a line,
// and the rows are read back in order. The file is removed when the reader
// goes, whatever happened in between.
#pragma once

#include <string>

class CDevice;

class CJamArrayRows {
public:
    static constexpr const char* kFileName = "jamarray.jam";

    CJamArrayRows() = default;
    ~CJamArrayRows();
    CJamArrayRows(const CJamArrayRows&) = delete;
    CJamArrayRows& operator=(const CJamArrayRows&) = delete;

    // Writes the device's array into the file at path and reads it back, each in one go. False
    // when the array could not be written (no bit array, no room) or the file cannot be read:
    // an older file of that name is never read instead.
    bool Open(const CDevice& device, const std::string& path);
    // The next line without its line end and without the ";" that closes the
    // last row. False at the end of the file.
    bool Next(std::string& row);

private:
    std::string m_strPath;
    std::string m_text;
    std::size_t m_nAt = 0;
    bool m_bOpen = false;
};
