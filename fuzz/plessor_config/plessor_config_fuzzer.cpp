// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary text to the configuration reader: the device-line checks, then the file
// checks in a scratch directory of its own. The input is a configuration, optionally followed
// by two NUL characters and the text of "f.jed", which the lines may name. Only relative names
// that stay inside the scratch directory reach the file checks (a read device moves files).
#include "plessor/plessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct NullSink : plessor::LogSink {
    void LogLine(std::string_view) override {}
    void LogAndConsole(std::string_view) override {}
    void Console(std::string_view) override {}
    void Progress(std::string_view) override {}
    void Detail(std::string_view) override {}
};

// The scratch directory, made once and entered; removed when the process ends.
struct Scratch {
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "plessor-config-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
        m_path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::current_path(m_path.parent_path(), ec);
        fs::remove_all(m_path, ec);
    }
    // Empties the directory and writes the files a run may name.
    void Reset(std::string_view jedec) const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_path, ec)) fs::remove_all(entry.path(), ec);
        std::ofstream("f.jed", std::ios::binary).write(jedec.data(), static_cast<std::streamsize>(jedec.size()));
        std::ofstream("out.jed", std::ios::binary) << "old";
        fs::create_directory("sub", ec);
    }
    fs::path m_path;
};

// A name the file checks may touch: relative, and never above the scratch directory.
bool StaysInside(const std::string& name) {
    if (name.empty()) return true;
    const fs::path path(name);
    if (path.is_absolute() || name.find('\\') != std::string::npos) return false;
    int depth = 0;
    for (const fs::path& part : path) {
        if (part == "..")
            --depth;
        else if (part != "." && !part.empty())
            ++depth;
        if (depth < 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view jedec;
    if (const std::size_t split = input.find(std::string_view("\0\0", 2)); split != std::string_view::npos) {
        jedec = input.substr(split + 2);
        input = input.substr(0, split);
    }
    std::vector<plessor::ChainEntry> chain;
    NullSink log;
    if (plessor::ParseConfiguration(input, chain, log) != 0) return 0;
    if (chain.empty()) __builtin_trap();
    for (const plessor::ChainEntry& e : chain) {
        if (e.name.size() > plessor::kNameField || e.jedec_file.size() > plessor::kJedecField) __builtin_trap();
        if (!e.bypass && !plessor::FindVexarDeviceTable(e.name)) __builtin_trap();
        if (e.bypass && e.operation.size() > plessor::kOperationField) __builtin_trap();
        if (!StaysInside(e.jedec_file)) return 0;
    }
    scratch.Reset(jedec);
    if (plessor::CheckJedecFiles(chain, log) != 0) {
        // A refused configuration moves nothing: the read target is still in place.
        std::ifstream out("out.jed", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        if (text != "old") __builtin_trap();
        return 0;
    }
    // Every checked JEDEC file translates as it was checked.
    plessor::JedecRunValues run;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        plessor::ChainEntry& e = chain[i];
        if (!e.jedec_loaded) continue;
        e.table = plessor::FindVexarDeviceTable(e.name);
        e.silicon_id = e.name == "VXR1100K" ? plessor::kVxr1100kSiliconId : 0;
        if (plessor::InitBitstream(e, log) != 0 || plessor::GetBitstreamAddress(e) != 0 ||
            plessor::JedecToBitstream(e, static_cast<int>(i + 1), run, log) != 0)
            __builtin_trap();
    }
    return 0;
}
