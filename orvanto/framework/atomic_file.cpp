// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "orvanto/framework/framework.h"

namespace orv {

namespace {

// The temporary files being written right now. Process-wide because a signal
// is: the SIGINT/SIGTERM path of a program unlinks them without locks or
// allocation. A path too long for a slot, or a ninth file at once, is simply
// not registered (it is then removed as stale by the next save).
struct PendingSlot {
    std::atomic<bool> bClaimed{false};
    std::atomic<bool> bReady{false};
    char szPath[4096] = {};
};
std::array<PendingSlot, 8> g_pending;

PendingSlot* RegisterPending(const char* pszPath) {
    const std::size_t nLength = std::strlen(pszPath);
    for (PendingSlot& slot : g_pending) {
        if (nLength >= sizeof slot.szPath) return nullptr;
        bool bFree = false;
        if (!slot.bClaimed.compare_exchange_strong(bFree, true)) continue;
        std::memcpy(slot.szPath, pszPath, nLength + 1);
        slot.bReady.store(true);
        return &slot;
    }
    return nullptr;
}

void ReleasePending(PendingSlot* pSlot) {
    if (!pSlot) return;
    pSlot->bReady.store(false);
    pSlot->bClaimed.store(false);
}

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A temporary file of ours for this target that no running process writes:
// "NAME.tmpXXXXXX" (the naming before the process id was part of it) or
// "NAME.tmp.PID.XXXXXX" of a process that has ended.
bool IsStaleTemporary(const std::string& strName, const std::string& strPrefix) {
    if (strName.compare(0, strPrefix.size(), strPrefix) != 0) return false;
    const std::string strRest = strName.substr(strPrefix.size());
    auto isRandom = [](std::string_view text) {
        if (text.size() != 6) return false;
        for (char c : text)
            if (!IsAlnum(c)) return false;
        return true;
    };
    if (isRandom(strRest)) return true;
    if (strRest.empty() || strRest[0] != '.') return false;
    const std::size_t nDot = strRest.find('.', 1);
    if (nDot == std::string::npos || nDot == 1 || !isRandom(std::string_view(strRest).substr(nDot + 1))) return false;
    long nPid = 0;
    for (std::size_t i = 1; i < nDot; ++i) {
        if (strRest[i] < '0' || strRest[i] > '9' || nPid > 100000000) return false;
        nPid = nPid * 10 + (strRest[i] - '0');
    }
    if (nPid <= 0 || nPid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH;
}

void RemoveStaleTemporaries(const std::filesystem::path& target) {
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string strPrefix = target.filename().string() + ".tmp";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (IsStaleTemporary(strName, strPrefix)) std::filesystem::remove(it->path(), ec);
        ec.clear();
    }
}

}  // namespace

void RemovePendingFiles() {
    for (PendingSlot& slot : g_pending)
        if (slot.bReady.load()) ::unlink(slot.szPath);
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string& strError) {
    RemoveStaleTemporaries(target);
    // The temporary file sits in the target's directory so the rename stays on
    // one file system and replaces the target in one step. Its name carries the
    // process id, so a later run can tell a leftover from a file being written.
    std::string strTemplate = target.string() + ".tmp." + std::to_string(::getpid()) + ".XXXXXX";
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back('\0');
    // Registered before it exists, so an interrupt never misses it.
    PendingSlot* pSlot = nullptr;
    int fd = -1;
    {
        sigset_t all;
        sigset_t old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        fd = ::mkstemp(name.data());
        const int nError = errno;
        if (fd >= 0) pSlot = RegisterPending(name.data());
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        errno = nError;
    }
    if (fd < 0) {
        strError = std::strerror(errno);
        return false;
    }
    // mkstemp creates mode 0600; give the file the usual mode for new files.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const char* p = bytes.data();
    std::size_t nLeft = bytes.size();
    bool bOk = true;
    while (nLeft > 0) {
        ssize_t n = ::write(fd, p, nLeft);
        if (n < 0) {
            if (errno == EINTR) continue;
            bOk = false;
            break;
        }
        p += n;
        nLeft -= static_cast<std::size_t>(n);
    }
    if (bOk && ::fsync(fd) != 0) bOk = false;
    if (!bOk) strError = std::strerror(errno);
    if (::close(fd) != 0 && bOk) {
        bOk = false;
        strError = std::strerror(errno);
    }
    if (bOk && std::rename(name.data(), target.c_str()) != 0) {
        bOk = false;
        strError = std::strerror(errno);
    }
    if (!bOk) ::unlink(name.data());
    ReleasePending(pSlot);
    return bOk;
}

}  // namespace orv
