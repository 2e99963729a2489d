// SPDX-License-Identifier: Apache-2.0
// Paths removed when a stop signal ends the process, and private scratch directories whose
// leftovers a later run can tell from live ones.
#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "orvanto/support/support.h"

namespace {

// The removal table. A slot is written only while its state is kBusy; the signal side reads a
// slot whose state is kReady and checks afterwards that the slot's generation did not move.
constexpr int kSlots = 64;
constexpr std::size_t kMaxPath = 4096;
enum SlotState : int { kFree = 0, kBusy = 1, kReady = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<unsigned> generation{0};
    bool directory = false;
    char path[kMaxPath] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

std::array<Slot, kSlots>& Slots() {
    static std::array<Slot, kSlots> slots;
    return slots;
}

// Removes the entries of the directory at fd, one level deep (no recursion: the scratch
// directories hold plain files). Only system calls, so it may run in a signal handler.
void RemoveEntries(int fd) {
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) return;
        bool removed = false;
        for (long at = 0; at < n;) {
            struct Entry {
                std::uint64_t ino;
                std::int64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
            at += entry->reclen;
            const char* name = entry->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (::unlinkat(fd, name, 0) == 0) removed = true;
        }
        // The listing moves on as entries go; start again from the top after removals.
        if (removed) ::lseek(fd, 0, SEEK_SET);
    }
}

void RemoveDirectory(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        RemoveEntries(fd);
        ::close(fd);
    }
    ::rmdir(path);
}

void RemoveSlots(bool directories) {
    char path[kMaxPath];
    for (Slot& slot : Slots()) {
        const unsigned generation = slot.generation.load(std::memory_order_acquire);
        if (slot.state.load(std::memory_order_acquire) != kReady || slot.directory != directories) continue;
        std::memcpy(path, slot.path, kMaxPath);
        path[kMaxPath - 1] = '\0';
        if (slot.state.load(std::memory_order_acquire) != kReady ||
            slot.generation.load(std::memory_order_acquire) != generation)
            continue;
        if (directories)
            RemoveDirectory(path);
        else
            ::unlink(path);
    }
}

// An absolute form of path, so that a change of the current directory cannot misdirect the
// removal; "" when the current directory cannot be read.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[kMaxPath];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
    std::string absolute = cwd;
    if (absolute.back() != '/') absolute += '/';
    return absolute + path;
}

void OnStopSignal(int signal) {
    const int savedErrno = errno;
    RemoveRegisteredPaths();
    // End as the signal would have ended the process.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    errno = savedErrno;
    ::raise(signal);
}

bool IsRunning(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

CRemoveOnStop::CRemoveOnStop(const std::string& path, PathKind kind) {
    Reset(path, kind);
}

CRemoveOnStop::~CRemoveOnStop() {
    Release();
}

CRemoveOnStop::CRemoveOnStop(CRemoveOnStop&& other) noexcept : m_nSlot(other.m_nSlot) {
    other.m_nSlot = -1;
}

CRemoveOnStop& CRemoveOnStop::operator=(CRemoveOnStop&& other) noexcept {
    if (this != &other) {
        Release();
        m_nSlot = other.m_nSlot;
        other.m_nSlot = -1;
    }
    return *this;
}

bool CRemoveOnStop::Reset(const std::string& path, PathKind kind) {
    Release();
    const std::string absolute = Absolute(path);
    if (absolute.empty() || absolute.size() >= kMaxPath) return false;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = Slots()[static_cast<std::size_t>(i)];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) continue;
        slot.generation.fetch_add(1, std::memory_order_acq_rel);
        std::memcpy(slot.path, absolute.c_str(), absolute.size() + 1);
        slot.directory = kind == PathKind::directory;
        slot.state.store(kReady, std::memory_order_release);
        m_nSlot = i;
        return true;
    }
    return false;
}

void CRemoveOnStop::Release() {
    if (m_nSlot < 0) return;
    Slot& slot = Slots()[static_cast<std::size_t>(m_nSlot)];
    slot.state.store(kBusy, std::memory_order_release);
    slot.generation.fetch_add(1, std::memory_order_acq_rel);
    slot.state.store(kFree, std::memory_order_release);
    m_nSlot = -1;
}

void RemoveRegisteredPaths() noexcept {
    RemoveSlots(false);
    RemoveSlots(true);
}

bool InstallRemoveOnStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaddset(&action.sa_mask, SIGINT);
    ::sigaddset(&action.sa_mask, SIGTERM);
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// ---------------------------------------------------------------------------------------------

CScratchDirectory::~CScratchDirectory() {
    Remove();
}

bool CScratchDirectory::Create(const std::string& parent, std::string_view prefix) {
    Remove();
    RemoveStaleScratchDirectories(parent, prefix);
    std::string pattern = parent.empty() ? std::string() : parent + "/";
    pattern.append(prefix);
    pattern += std::to_string(::getpid());
    pattern += "-XXXXXX";
    // A stop between making the directory and registering it would leave it behind.
    sigset_t stops;
    sigset_t old;
    ::sigemptyset(&stops);
    ::sigaddset(&stops, SIGINT);
    ::sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stops, &old);
    const bool made = ::mkdtemp(pattern.data()) != nullptr;
    if (made) {
        m_strPath = Absolute(pattern);
        if (m_strPath.empty()) m_strPath = pattern;
        // Held for the directory's life: a later run takes the lock only when this process is gone.
        m_nLockFd = ::open(m_strPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_nLockFd >= 0) ::flock(m_nLockFd, LOCK_EX | LOCK_NB);
        m_registration.Reset(m_strPath, CRemoveOnStop::PathKind::directory);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return made;
}

std::string CScratchDirectory::File(std::string_view name) const {
    std::string path = m_strPath;
    path += '/';
    path.append(name);
    return path;
}

void CScratchDirectory::Remove() {
    if (m_strPath.empty()) return;
    RemoveDirectory(m_strPath.c_str());
    m_registration.Release();
    if (m_nLockFd >= 0) ::close(m_nLockFd);
    m_nLockFd = -1;
    m_strPath.clear();
}

int RemoveStaleScratchDirectories(const std::string& parent, std::string_view prefix) {
    const std::string dirPath = parent.empty() ? std::string(".") : parent;
    DIR* dir = ::opendir(dirPath.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (prefix.empty() || name.substr(0, prefix.size()) != prefix) continue;
        // <prefix><pid>-XXXXXX
        const std::string_view rest = name.substr(prefix.size());
        long pid = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-') continue;
        if (std::string_view(end + 1, static_cast<std::size_t>(rest.data() + rest.size() - end - 1)).size() != 6)
            continue;
        if (pid == ::getpid() || IsRunning(pid)) continue;
        const std::string path = dirPath + "/" + std::string(name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A process of another PID namespace may still hold it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            RemoveEntries(fd);
            if (::rmdir(path.c_str()) == 0) ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

// ---------------------------------------------------------------------------------------------

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // One read of the whole size, then reads until the end for files that grew or report no size.
    std::size_t room = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
    bool ok = true;
    for (;;) {
        if (bytes.size() == room) room *= 2;
        const std::size_t at = bytes.size();
        bytes.resize(room);
        const ssize_t n = ::read(fd, bytes.data() + at, room - at);
        if (n < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (n <= 0) {
            bytes.resize(at);
            ok = n == 0;
            break;
        }
        bytes.resize(at + static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}
