// SPDX-License-Identifier: Apache-2.0
// SIGINT, SIGTERM and SIGHUP: an interrupted command leaves no file of its
// own half-written, and a running Play is asked to stop as the window does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "cli.h"
#include "orvanto/support/support.h"

namespace cli::interrupts {

namespace {

// Signals are process-wide, and so is this state. The handler sets the stop
// flag, or removes the registered files and hands the signal to a watcher
// thread, which scans the folder for the rest (that needs the file system
// library) and ends the program by the same signal.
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
    // What is registered goes at once, from here (async-signal-safe).
    orv::RemovePendingFiles();
    ::RemoveRegisteredPaths();  // the compose run's private scratch folder
    if (g_pipe[1] >= 0) {
        const unsigned char byte = static_cast<unsigned char>(nSignal);
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
        // The interrupted thread writes nothing more while the watcher scans
        // for the rest and ends the process; should the watcher not manage
        // within the bound, the process ends here.
        ::poll(nullptr, 0, 2000);
    }
    ::_exit(128 + nSignal);
}

// Runs with the signals of the interrupted thread blocked, so the handler
// never waits on a lock that its own thread holds.
template <typename F>
void WithoutSignals(F&& f) {
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    f();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
    // The handler runs on the threads that do the work, never on this one.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    const int nSignal = byte;
    RemoveComposeLeftovers();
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
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        g_pipe[0] = fds[0];
        try {
            std::thread(Watch).detach();
            g_pipe[1] = fds[1];
        } catch (const std::system_error&) {
            // No watcher: registered files are still removed by the handler.
        }
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(nSignal, &action, nullptr);
}

void WatchComposeOf(const std::string& strWorkDir, const std::string& strChainName) {
    WithoutSignals([&] {
        std::lock_guard lock(g_mutex);
        g_strWorkDir = strWorkDir;
        g_strChainName = strChainName;
    });
}

void SetStopMode(bool bOn) {
    g_bStopMode = bOn ? 1 : 0;
}

bool StopRequested() {
    return g_bStopRequested != 0;
}

}  // namespace cli::interrupts
