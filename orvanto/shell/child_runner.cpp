// SPDX-License-Identifier: Apache-2.0
// CChildRunner: a child process with piped standard handles and a reader
// thread that hands its output to a callback, then its exit code.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "orvanto/shell/shell.h"
#include "orvanto/support/support.h"

namespace orv {

struct CChildRunner::Shared {
    std::mutex mutex;  // held while the callback runs; the runner's end takes it
    ChildCallback callback;
    bool bCancelled = false;    // the runner is gone: no more callbacks
    std::atomic<long> nPid{0};  // non-zero while the child runs
};

namespace {

constexpr std::size_t kReadSize = 4999;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Writes to the child's standard input without letting a closed pipe end the
// process with SIGPIPE: the signal is blocked in this thread and a pending
// one is taken back before the mask is restored.
bool WriteIgnoringSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeSet;
    sigset_t oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    const bool bOk = written == static_cast<ssize_t>(size);
    if (!bOk && errno == EPIPE) {
        const timespec zero{0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    return bOk;
}

}  // namespace

std::string CChildRunner::CLineEndFilter::Filter(std::string_view chunk) {
    std::string out;
    out.reserve(chunk.size() + 1);
    for (char c : chunk) {
        if (m_bPendingCr) {
            m_bPendingCr = false;
            if (c != '\n') out += '\r';
        }
        if (c == '\r') {
            m_bPendingCr = true;
            continue;
        }
        out += c;
    }
    return out;
}

std::string CChildRunner::CLineEndFilter::Finish() {
    if (!m_bPendingCr) return {};
    m_bPendingCr = false;
    return "\r";
}

CChildRunner::~CChildRunner() {
    if (m_shared) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->bCancelled = true;
    }
    CloseFd(m_nInputFd);
    if (m_reader.joinable()) {
        // A finished child's thread is about to end; one still running keeps its
        // own share of the state and ends by itself.
        if (m_shared->nPid.load() == 0)
            m_reader.join();
        else
            m_reader.detach();
    }
}

bool CChildRunner::HasChild() const {
    return m_shared && m_shared->nPid.load() != 0;
}

bool CChildRunner::Start(const std::string& strProgram, const std::vector<std::string>& args) {
    if (m_bStarted || args.empty()) return false;
    int outPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    // Close-on-exec, so the child keeps only the ends duplicated onto 0, 1, 2.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return false;
    if (::pipe2(inPipe, O_CLOEXEC) != 0) {
        CloseFd(outPipe[0]);
        CloseFd(outPipe[1]);
        return false;
    }
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    PcHandle pid = 0;
    if (Pc_spawnvp(strProgram.c_str(), argv.data(), pid, false, inPipe[0], outPipe[1]) != 0) {
        for (int* fd : {&outPipe[0], &outPipe[1], &inPipe[0], &inPipe[1]}) CloseFd(*fd);
        return false;
    }
    m_bStarted = true;
    CloseFd(outPipe[1]);
    CloseFd(inPipe[0]);
    // A stop request must never block the UI thread on a full pipe.
    ::fcntl(inPipe[1], F_SETFL, ::fcntl(inPipe[1], F_GETFL) | O_NONBLOCK);
    m_nInputFd = inPipe[1];
    m_shared = std::make_shared<Shared>();
    m_shared->callback = m_callback;
    m_shared->nPid.store(pid);
    m_reader = std::thread(&CChildRunner::ReaderMain, m_shared, outPipe[0]);
    return true;
}

void CChildRunner::ReaderMain(std::shared_ptr<Shared> shared, int nOutputFd) {
    auto deliver = [&](const char* pszText, bool bFinished, int nExitCode) {
        std::lock_guard lock(shared->mutex);
        if (!shared->bCancelled && shared->callback) shared->callback(pszText, bFinished, nExitCode);
    };
    CLineEndFilter filter;
    char buffer[kReadSize];
    for (;;) {
        const ssize_t n = ::read(nOutputFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::string text = filter.Filter(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (!text.empty()) deliver(text.c_str(), false, 0);
    }
    const std::string rest = filter.Finish();
    if (!rest.empty()) deliver(rest.c_str(), false, 0);
    const int nExitCode = Pc_WaitChild(shared->nPid.load());
    shared->nPid.store(0);
    CloseFd(nOutputFd);
    deliver(nullptr, true, nExitCode);
}

bool CChildRunner::WaitEnded(int nMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (HasChild()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

CChildRunner::StopResult CChildRunner::Stop() {
    if (!HasChild()) return StopResult::notRunning;
    static constexpr char kStopRequest[2] = {0x03, 0x0A};  // Ctrl+C, line feed
    if (m_nInputFd >= 0) WriteIgnoringSigpipe(m_nInputFd, kStopRequest, sizeof kStopRequest);
    if (WaitEnded(m_nStopWaitMs)) return StopResult::stopped;
    // The child ignored the request: end its whole process group.
    if (const long pid = m_shared->nPid.load(); pid != 0) ::kill(static_cast<pid_t>(-pid), SIGTERM);
    if (WaitEnded(m_nKillGraceMs)) return StopResult::terminated;
    if (const long pid = m_shared->nPid.load(); pid != 0) ::kill(static_cast<pid_t>(-pid), SIGKILL);
    WaitEnded(m_nKillGraceMs);
    return StopResult::killed;
}

}  // namespace orv
