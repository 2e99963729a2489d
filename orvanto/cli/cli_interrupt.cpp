// SPDX-License-Identifier: Apache-2.0
// SIGINT, SIGTERM and SIGHUP: an interrupted command leaves no file of its
// own half-written, and a running Play is asked to stop as the window does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "cli.h"

namespace cli::interrupts {

namespace {

// Signals are process-wide, and so is this state: the handler only sets a
// flag or writes the signal's number to a pipe; a watcher thread does the
// removals, which need the file system library, then ends the program by the
// same signal.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_bStopMode = 0;
volatile sig_atomic_t g_bStopRequested = 0;
std::mutex g_mutex;
std::string g_strWorkDir;
std::string g_strChainName;

void OnSignal(int nSignal) {
    if (g_bStopMode && !g_bStopRequested) {
        g_bStopRequested = 1;
        return;
    }
    const int nSaved = errno;
    const unsigned char byte = static_cast<unsigned char>(nSignal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = nSaved;
}

// The partial programs a compose of the chain was writing ("CHAIN_Dev3.jam.part").
void RemoveComposeLeftovers() {
    std::lock_guard lock(g_mutex);
    if (g_strChainName.empty()) return;
    const std::string strPrefix = g_strChainName + "_";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(g_strWorkDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (strName.compare(0, strPrefix.size(), strPrefix) == 0 && strName.find(".jam.part") != std::string::npos)
            std::filesystem::remove(it->path(), ec);
        ec.clear();
    }
}

void Watch() {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    const int nSignal = byte;
    orv::RemovePendingFiles();
    RemoveComposeLeftovers();
    orv::RemovePendingFiles();
    // End as the signal would have ended the program.
    std::signal(nSignal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, nSignal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(nSignal);
    ::_exit(128 + nSignal);
}

}  // namespace

void Install() {
    // A write beyond the file size limit then fails (EFBIG) and is reported
    // like a full disk, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    std::thread(Watch).detach();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(nSignal, &action, nullptr);
}

void WatchComposeOf(const std::string& strWorkDir, const std::string& strChainName) {
    std::lock_guard lock(g_mutex);
    g_strWorkDir = strWorkDir;
    g_strChainName = strChainName;
}

void SetStopMode(bool bOn) {
    g_bStopMode = bOn ? 1 : 0;
}

bool StopRequested() {
    return g_bStopRequested != 0;
}

}  // namespace cli::interrupts
