// SPDX-License-Identifier: Apache-2.0
// The configuration file: one device line per chain position, checked in full
// before any hardware is touched.
#include "plessor/plessor.h"
#include "plessor_strings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace plessor {
namespace {

constexpr std::string_view kVexarOperations = "deinprsuv";
constexpr std::string_view kNorrinNames[] = {"NRN1010", "NRN1020", "NRN1030", "NRN1040",
                                             "NRN1050", "NRN1060", "NRN1070"};

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsValidOperation(const ChainEntry& entry) {
    const std::string& op = entry.operation;
    if (!entry.bypass) return op.size() == 1 && kVexarOperations.find(op[0]) != std::string_view::npos;
    // An instruction register length, 0 to 100.
    if (op.empty() || op.size() > kOperationField ||
        !std::all_of(op.begin(), op.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int value = 0;
    for (char c : op) value = value * 10 + (c - '0');
    return value <= kMaxInstructionLength;
}

bool EndsWithJed(std::string_view name) {
    return name.size() >= 4 && name.substr(name.size() - 4) == ".jed";
}

bool CanOpenForReading(const std::string& name) {
    if (name.empty()) return false;
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) return false;
    std::ifstream in(name, std::ios::binary);
    return in.is_open();
}

char Operation(const ChainEntry& entry) {
    return entry.operation.empty() ? '\0' : entry.operation[0];
}

// A name for comparing two JEDEC names: the same file however it is spelled.
std::filesystem::path SameFileKey(const std::string& file) {
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec), ec);
    return ec ? std::filesystem::path(file).lexically_normal() : key;
}

// Whether a read device's file can be written: its directory exists and takes new files, and
// the name is no directory.
bool CanCreate(const std::string& file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return false;
    std::filesystem::path dir = std::filesystem::path(file).parent_path();
    if (dir.empty()) dir = ".";
    return std::filesystem::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// Lines sent while a JEDEC file is checked, replayed only when the check fails: a good file's
// warnings are given once, when it is translated.
class HeldLines final : public LogSink {
public:
    void LogLine(std::string_view t) override { m_lines.push_back({0, std::string(t)}); }
    void LogAndConsole(std::string_view t) override { m_lines.push_back({1, std::string(t)}); }
    void Console(std::string_view t) override { m_lines.push_back({2, std::string(t)}); }
    void Progress(std::string_view t) override { m_lines.push_back({3, std::string(t)}); }
    void Detail(std::string_view t) override { m_lines.push_back({4, std::string(t)}); }
    void Replay(LogSink& log) const {
        for (const auto& [kind, t] : m_lines) {
            switch (kind) {
                case 0:
                    log.LogLine(t);
                    break;
                case 1:
                    log.LogAndConsole(t);
                    break;
                case 2:
                    log.Console(t);
                    break;
                case 3:
                    log.Progress(t);
                    break;
                default:
                    log.Detail(t);
                    break;
            }
        }
    }

private:
    std::vector<std::pair<int, std::string>> m_lines;
};

// Reads a p or v device's JEDEC file and checks it as the translation will read it; the text
// is kept for the translation.
int LoadJedec(ChainEntry& entry, int device, LogSink& log) {
    std::ifstream in(entry.jedec_file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        log.LogAndConsole(text::Format(text::kError051, device, entry.jedec_file.c_str()));
        return 1;
    }
    ChainEntry check;
    check.name = entry.name;
    check.jedec_file = entry.jedec_file;
    check.table = FindVexarDeviceTable(entry.name);
    // The only silicon ID the board scan accepts for the device.
    check.silicon_id = entry.name == "VXR1100K" ? kVxr1100kSiliconId : 0;
    JedecRunValues scratch;
    HeldLines held;
    if (ReadJedecText(check, device, content, scratch, held) != 0) {
        held.Replay(log);
        return 1;
    }
    entry.jedec_text = std::move(content);
    entry.jedec_loaded = true;
    return 0;
}

}  // namespace

bool IsBypassName(std::string_view upper_name) {
    if (upper_name.find("NONTALVERN") != std::string_view::npos) return true;
    return std::any_of(std::begin(kNorrinNames), std::end(kNorrinNames),
                       [&](std::string_view n) { return upper_name.find(n) != std::string_view::npos; });
}

std::string BackupName(const std::string& jedec_file) {
    // Cut at the first "." of the file name itself, so that "./a.jed" and
    // "../b.jed" keep their directories and do not share one backup.
    std::size_t slash = jedec_file.find_last_of('/');
    std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = jedec_file.find('.', name_start);
    return jedec_file.substr(0, dot) + ".bak";
}

int ParseConfiguration(std::string_view text, std::vector<ChainEntry>& chain_ptr, LogSink& log) {
    chain_ptr.clear();
    chain_ptr.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1);

    int line = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line is one line however long: a longer one than the reader takes is refused
        // whole, never read on as a line of its own.
        std::size_t newline = text.find('\n', pos);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        std::string_view piece = text.substr(pos, end - pos);
        pos = end;
        ++line;
        std::string_view body = piece;
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        if (body.size() > kLineLimit) {
            log.LogAndConsole(text::Format(text::kError027, line, static_cast<int>(kLineLimit)));
            return 1;
        }
        // Text ends at a NUL character, as it does for the line reader of C.
        piece = piece.substr(0, piece.find('\0'));

        std::size_t semicolon = piece.find(';');
        std::vector<std::string_view> words = SplitWords(piece.substr(0, semicolon));
        if (semicolon == std::string_view::npos) {
            if (!words.empty()) {
                log.LogAndConsole(text::Format(text::kError024, line));
                return 1;
            }
            continue;
        }
        if (words.empty()) continue;
        // A word longer than its field is refused rather than cut: a cut JEDEC
        // name could make a read overwrite a different file. An operation of any
        // length is checked as an operation below.
        if (words.size() < 2 || words.size() > 3 || words[0].size() > kNameField ||
            (words.size() == 3 && words[2].size() > kJedecField)) {
            log.LogAndConsole(text::Format(text::kError025, line));
            return 1;
        }
        ChainEntry entry;
        entry.name = Upper(words[0]);
        entry.operation = Lower(words[1]);
        if (words.size() == 3) entry.jedec_file = std::string(words[2]);
        chain_ptr.push_back(std::move(entry));
    }

    if (chain_ptr.empty()) {
        log.LogAndConsole(text::kError026);
        return 1;
    }
    for (ChainEntry& entry : chain_ptr) entry.bypass = IsBypassName(entry.name) ? 1 : 0;
    for (std::size_t i = 0; i < chain_ptr.size(); ++i) {
        if (!chain_ptr[i].bypass && !FindVexarDeviceTable(chain_ptr[i].name)) {
            log.LogAndConsole(text::Format(text::kError007, static_cast<int>(i + 1)));
            return 1;
        }
    }
    for (std::size_t i = 0; i < chain_ptr.size(); ++i) {
        if (!IsValidOperation(chain_ptr[i])) {
            log.LogAndConsole(text::Format(text::kError028, static_cast<int>(i + 1), chain_ptr[i].operation.c_str()));
            return 1;
        }
    }
    return 0;
}

int CheckJedecFiles(std::vector<ChainEntry>& chain_ptr, LogSink& log) {
    // Every check comes before the first backup rename, so a refused configuration moves nothing.
    std::vector<std::pair<std::filesystem::path, std::size_t>> named;  // file, device index
    for (std::size_t i = 0; i < chain_ptr.size(); ++i) {
        ChainEntry& entry = chain_ptr[i];
        if (entry.bypass) continue;
        const int device = static_cast<int>(i + 1);
        const std::string& file = entry.jedec_file;
        const char op = Operation(entry);
        if (op == 'p' || op == 'v') {
            if (!file.empty() && !EndsWithJed(file)) {
                log.LogAndConsole(text::Format(text::kError029, device, file.c_str()));
                return 1;
            }
            if (!CanOpenForReading(file)) {
                log.LogAndConsole(text::Format(text::kError030, device, file.c_str()));
                return 1;
            }
            if (LoadJedec(entry, device, log) != 0) return 1;
        } else if (op == 'r') {
            // The device is read only to be written somewhere: a read without a file is refused.
            if (file.empty()) {
                log.LogAndConsole(text::Format(text::kError029, device, file.c_str()));
                return 1;
            }
            if (!CanCreate(file)) {
                log.LogAndConsole(text::Format(text::kError031, file.c_str()));
                return 1;
            }
        } else {
            continue;
        }
        // A read device writes its file: no other device may read or write the same file.
        const std::filesystem::path key = SameFileKey(file);
        for (const auto& [other_key, other] : named) {
            if (other_key != key) continue;
            if (op != 'r' && Operation(chain_ptr[other]) != 'r') continue;
            log.LogAndConsole(text::Format(text::kError034, device, file.c_str(), static_cast<int>(other + 1)));
            return 1;
        }
        named.emplace_back(key, i);
    }
    for (const ChainEntry& entry : chain_ptr) {
        const std::string& file = entry.jedec_file;
        if (entry.bypass || Operation(entry) != 'r' || file.empty()) continue;
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) continue;
        const std::string backup = BackupName(file);
        log.LogLine(text::Format(text::kBackupRename, file.c_str(), backup.c_str()));
        // rename() replaces an older backup in one step; a name that is its
        // own backup cannot be moved without losing it.
        if (backup == file || std::rename(file.c_str(), backup.c_str()) != 0) {
            log.LogAndConsole(text::Format(text::kError031, file.c_str()));
            return 1;
        }
    }
    return 0;
}

int CheckConfiguration(const std::string& file, std::vector<ChainEntry>& chain_ptr, LogSink& log) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    if (!in.is_open() || std::filesystem::is_directory(file, ec)) {
        log.LogAndConsole(text::Format(text::kError023, file.c_str()));
        return 1;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        log.LogAndConsole(text::Format(text::kError023, file.c_str()));
        return 1;
    }
    if (ParseConfiguration(content, chain_ptr, log) != 0) return 1;
    return CheckJedecFiles(chain_ptr, log);
}

}  // namespace plessor
