// SPDX-License-Identifier: Apache-2.0
#include "device_test_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

void DeviceFilesTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-device-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    if (const char* old = std::getenv("TVNZEL_DIR")) {
        m_hadInstallDir = true;
        m_oldInstallDir = old;
    }
}

void DeviceFilesTest::TearDown() {
    if (m_hadInstallDir)
        ::setenv("TVNZEL_DIR", m_oldInstallDir.c_str(), 1);
    else
        ::unsetenv("TVNZEL_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string DeviceFilesTest::Write(const std::string& name, const std::string& text) const {
    std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return path;
}

std::string DeviceFilesTest::ReadBytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void DeviceFilesTest::UseAsInstallDirectory() const {
    ::setenv("TVNZEL_DIR", m_dir.c_str(), 1);
}

std::string MakeJedec(const std::vector<int>& fuses, const std::string& device) {
    std::string text = "\x02test*\n";
    if (!device.empty()) text += "N DEVICE " + device + "*\n";
    text += "QF" + std::to_string(fuses.size()) + "*\nF0*\n";
    unsigned sum = 0;
    if (!fuses.empty()) {
        text += "L0 ";
        for (std::size_t i = 0; i < fuses.size(); ++i) {
            text += fuses[i] ? '1' : '0';
            sum += static_cast<unsigned>(fuses[i] ? 1 : 0) << (i % 8);
        }
        text += "*\n";
    }
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "C%04X*\n", sum & 0xFFFF);
    return text + checksum + "\x03" + "0000";
}
