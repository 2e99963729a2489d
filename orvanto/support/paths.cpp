// SPDX-License-Identifier: Apache-2.0
// Path helpers: taking paths apart ('\' and '/', drive prefixes), creating directory trees,
// testing existence, and the installation directory.
#include "orvanto/support/support.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

struct PathParts {
    std::string_view drive, dir, name, ext;
};

// Splits as the C run-time's _splitpath does: an optional "X:" drive, the directory up to and
// including the last separator, the name up to the last dot after it, and the extension.
PathParts SplitPath(std::string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    std::size_t lastSep = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (IsSeparator(path[i])) lastSep = i;
    if (lastSep != std::string_view::npos) {
        parts.dir = path.substr(0, lastSep + 1);
        path.remove_prefix(lastSep + 1);
    }
    std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        parts.name = path.substr(0, dot);
        parts.ext = path.substr(dot);
    } else {
        parts.name = path;
    }
    return parts;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One level; failures are not reported (the caller checks the result at the end).
void CreateOneDirectory(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return;
    ::mkdir(path.c_str(), 0777);
}

void CreateRecursively(const std::string& path) {
    if (path.empty() || path == ".") return;
    std::size_t sep = path.find_last_of("\\/");
    if (sep != std::string::npos && sep != 0 && path[sep - 1] != ':') CreateRecursively(path.substr(0, sep));
    CreateOneDirectory(path);
}

}  // namespace

std::string GetFileNameOfPath(std::string_view path) {
    return std::string(SplitPath(path).name);
}

std::string GetDirectoryOfPath(std::string_view path) {
    PathParts parts = SplitPath(path);
    std::string result(parts.drive);
    result += parts.dir;
    while (!result.empty() && IsSeparator(result.back())) result.pop_back();
    return result;
}

bool CreateDirectoryTree(const std::string& path) {
    CreateRecursively(path);
    // A file of that name is no directory tree: report failure rather than success.
    return IsDirectory(path);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string GetInstallDirectory() {
    if (const char* env = std::getenv("TVNZEL_DIR"); env != nullptr && *env != '\0') {
        std::string dir(env);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    std::string exe(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) return ".";
    exe.resize(static_cast<std::size_t>(n));
    std::size_t sep = exe.rfind('/');
    if (sep == std::string::npos) return ".";
    if (sep == 0) return "/";
    return exe.substr(0, sep);
}
