// SPDX-License-Identifier: Apache-2.0
// Whole-file reads and atomic writes for board files and device state images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace boardsim {

// Reads the whole file; false with the system's reason in `error` (without the file name).
bool readWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes, std::string& error);

// Appends one line (a line break is added) to `file`, creating it when needed.
bool appendLine(const std::filesystem::path& file, const std::string& line, std::string& error);

}  // namespace boardsim
