// SPDX-License-Identifier: Apache-2.0
// Scratch files for the device tests: a fresh directory per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class DeviceFilesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes text (bytes as given) to name in the scratch directory; returns the full path.
    std::string Write(const std::string& name, const std::string& text) const;
    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
    std::string ReadBytes(const std::string& path) const;
    // Makes the scratch directory the installation directory (TVNZEL_DIR).
    void UseAsInstallDirectory() const;

    std::filesystem::path m_dir;

private:
    std::string m_oldInstallDir;
    bool m_hadInstallDir = false;
};

// A JEDEC file with the given fuses (QF, F0, one L field, the correct checksum) and DEVICE note.
std::string MakeJedec(const std::vector<int>& fuses, const std::string& device = "");
