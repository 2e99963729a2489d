// SPDX-License-Identifier: Apache-2.0
// Helpers of the plessor tests: a sink that records every line, scratch directories.
#pragma once

#include "plessor/plessor.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

namespace plessor::test {

struct RecordingSink : LogSink {
    struct Line {
        std::string kind;  // "log", "both", "console", "progress", "detail"
        std::string text;
    };
    std::vector<Line> lines;

    void LogLine(std::string_view t) override { lines.push_back({"log", std::string(t)}); }
    void LogAndConsole(std::string_view t) override { lines.push_back({"both", std::string(t)}); }
    void Console(std::string_view t) override { lines.push_back({"console", std::string(t)}); }
    void Progress(std::string_view t) override { lines.push_back({"progress", std::string(t)}); }
    void Detail(std::string_view t) override { lines.push_back({"detail", std::string(t)}); }

    // Every text, in order, joined by newlines.
    std::string All() const {
        std::string out;
        for (const Line& l : lines) out += l.text + "\n";
        return out;
    }
};

// A fresh directory under the system's temporary directory, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        m_path = std::filesystem::temp_directory_path() /
                 ("plessor-test-" + std::to_string(::getpid()) + "-" + std::to_string(m_counter++));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(const std::string& name) const { return (m_path / name).string(); }
    void Write(const std::string& name, const std::string& content) const {
        std::ofstream(File(name), std::ios::binary) << content;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    static inline int m_counter = 0;
    std::filesystem::path m_path;
};

inline const VexarDeviceTable& Table(const char* name) {
    return *FindVexarDeviceTable(name);
}

// The text of a good JEDEC file of the device with every fuse 0.
inline std::string BlankJedec(const char* name) {
    ChainEntry e;
    e.name = name;
    e.table = FindVexarDeviceTable(name);
    e.fuses.assign(e.table->fuse_count, 0);
    return JedecFileText(e, JedecRunValues{}, "Mon Jan  1 00:00:00 2001\n");
}

}  // namespace plessor::test
