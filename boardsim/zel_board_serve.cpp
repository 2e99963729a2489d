// SPDX-License-Identifier: Apache-2.0
// zel-board serve: the board's JTAG chain over OpenOCD's remote_bitbang protocol, for clients
// on 127.0.0.1, one after another. A session ends on 'Q' or when its client closes; the server
// ends after its number of clients or on SIGINT/SIGTERM. The device states are saved at the end
// of every session. The board's virtual clock follows real time, so waits the client spends
// between characters count as time on the board.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <vector>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "boardsim/boardsim.h"
#include "boardsim_strings.h"
#include "zel_board.h"

namespace boardsim::tool {
namespace {

constexpr int kSendTimeoutMs = 10000;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

std::string systemError(const char* what) {
    return text::format(text::socketFailed, {what, std::strerror(errno)});
}

std::uint64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// The board's clock over the socket. The protocol carries no time, and the devices' pulse
// times are measured on this clock, so two kinds of real time are added to what the port
// accesses count (one microsecond each):
// - the time the server waited for the client's next characters, in the TAP state the last
//   ones left: a client that waits at its pins first has what came before answered ('R'), so
//   its whole wait lies in such a gap. The accesses run ahead of real time (a client sends
//   characters faster than one a microsecond), so only the gap itself can carry the wait;
// - whatever the clock is still behind the real time since serving began.
class SessionClock {
public:
    explicit SessionClock(Board& board)
        : m_board(board), m_realStart(monotonicNanoseconds()), m_boardStart(board.clockMicroseconds()) {}
    // From now on the server waits for the client's next characters.
    void waiting() { m_waitingSince = monotonicNanoseconds(); }
    // Times are kept in nanoseconds and only their differences cut to whole microseconds: a
    // gap at least as long as the client's wait never counts less than that wait.
    void catchUp() {
        const std::uint64_t now = monotonicNanoseconds();
        if (m_waitingSince) {
            if (now > *m_waitingSince) m_board.elapse((now - *m_waitingSince) / 1000u);
            m_waitingSince.reset();
        }
        const std::uint64_t target = m_boardStart + (now - m_realStart) / 1000u;
        if (m_board.clockMicroseconds() < target) m_board.elapse(target - m_board.clockMicroseconds());
    }

private:
    Board& m_board;
    std::uint64_t m_realStart;
    std::uint64_t m_boardStart;
    std::optional<std::uint64_t> m_waitingSince;
};

enum class Wake { ready, signal, timeout, failure };

// Waits until `fd` has `events` or a stop signal arrives; `timeoutMs` < 0 waits without a bound.
Wake waitFor(int fd, short events, int signals, int timeoutMs = -1) {
    pollfd fds[2] = {{.fd = fd, .events = events, .revents = 0}, {.fd = signals, .events = POLLIN, .revents = 0}};
    const std::uint64_t deadline =
        timeoutMs < 0 ? 0 : monotonicNanoseconds() + static_cast<std::uint64_t>(timeoutMs) * 1000000u;
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const std::uint64_t now = monotonicNanoseconds();
            if (now >= deadline) return Wake::timeout;
            wait = static_cast<int>((deadline - now + 999999) / 1000000);
        }
        const int n = ::poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Wake::failure;
        }
        if (fds[1].revents != 0) return Wake::signal;
        if (fds[0].revents != 0) return Wake::ready;
    }
}

enum class Sent { all, stopped, dropped };

// Sends the answers within `timeoutMs`: a client that reads nothing for that long is dropped,
// and a stop signal is acted on while the send waits.
Sent sendAnswers(int fd, const std::string& data, int signals, int timeoutMs) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Sent::dropped;  // the client went away
        switch (waitFor(fd, POLLOUT, signals, timeoutMs)) {
            case Wake::ready:
                break;
            case Wake::signal:
                return Sent::stopped;
            case Wake::timeout:
                std::fprintf(stderr, "%s\n",
                             text::format(text::toolError,
                                          {text::format(text::clientReadsNothing, {std::to_string(timeoutMs / 1000)})})
                                 .c_str());
                return Sent::dropped;
            case Wake::failure:
                return Sent::dropped;
        }
    }
    return Sent::all;
}

Fd listenOnLoopback(unsigned port, std::string& error) {
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) {
        error = systemError("socket");
        return listener;
    }
    const int one = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other hosts
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = systemError("bind 127.0.0.1");
        listener.reset();
        return listener;
    }
    if (::listen(listener.get(), 4) != 0) {
        error = systemError("listen");
        listener.reset();
        return listener;
    }
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = systemError("getsockname");
        listener.reset();
        return listener;
    }
    std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    return listener;
}

enum class SessionEnd { closed, stopped, failed };

// One client's session on the attached board: until 'Q', the client's close, its silence for
// `idleSeconds` (0: no limit), or a stop signal.
SessionEnd runSession(Board& board, int client, SessionClock& clock, int signals, unsigned idleSeconds,
                      std::string& error) {
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int idleMs = idleSeconds == 0 ? -1 : static_cast<int>(std::min(idleSeconds, 2000000u) * 1000);
    // Answers the client does not take are given up on after the idle time, and 10 s at most.
    const int sendMs = idleMs < 0 ? kSendTimeoutMs : std::min(idleMs, kSendTimeoutMs);
    RemoteBitbang protocol(board);
    std::string answers;
    std::vector<char> buffer(1 << 16);
    clock.waiting();
    for (;;) {
        switch (waitFor(client, POLLIN, signals, idleMs)) {
            case Wake::signal:
                return SessionEnd::stopped;
            case Wake::timeout:
                std::fprintf(
                    stderr, "%s\n",
                    text::format(text::toolError, {text::format(text::clientIdle, {std::to_string(idleSeconds)})})
                        .c_str());
                return SessionEnd::closed;
            case Wake::failure:
                error = systemError("poll");
                return SessionEnd::failed;
            case Wake::ready:
                break;
        }
        // One read takes the whole burst the client sent, and one send carries all its answers.
        const ssize_t n = ::recv(client, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            if (errno == ECONNRESET) return SessionEnd::closed;
            error = systemError("recv");
            return SessionEnd::failed;
        }
        if (n == 0) return SessionEnd::closed;  // the client closed
        clock.catchUp();                        // the characters of one read arrived together
        answers.clear();
        const bool more = protocol.feed({buffer.data(), static_cast<std::size_t>(n)}, answers);
        // Marked before the answers go out: a client's wait begins only once it has its answer,
        // so the gap is never shorter than the wait.
        clock.waiting();
        if (!answers.empty()) {
            switch (sendAnswers(client, answers, signals, sendMs)) {
                case Sent::all:
                    break;
                case Sent::stopped:
                    return SessionEnd::stopped;
                case Sent::dropped:
                    return SessionEnd::closed;
            }
        }
        if (!more) return SessionEnd::closed;
    }
}

// Serves `clients` clients (0: until a stop signal), each one session of the board: the states
// are loaded when it connects and saved when it leaves. The first session's board is attached
// before the port is printed, so a board that cannot be used fails at once. The board's clock
// follows real time from the start, also between sessions, when the devices are detached and
// get no time.
bool serveClients(Board& board, const ServeOptions& options, int signals, std::string& error) {
    const unsigned long clients = options.clients;
    Fd listener = listenOnLoopback(options.port, error);
    if (listener.get() < 0) return false;
    SessionClock clock(board);
    for (unsigned long served = 0; clients == 0 || served < clients; ++served) {
        switch (waitFor(listener.get(), POLLIN, signals)) {
            case Wake::signal:
                return true;
            case Wake::timeout:
            case Wake::failure:
                error = systemError("poll");
                return false;
            case Wake::ready:
                break;
        }
        Fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client.get() < 0) {
            error = systemError("accept");
            return false;
        }
        if (served + 1 == clients) listener.reset();  // the last client: no one else connects
        if (!board.attached()) {
            clock.catchUp();
            if (!board.attach(error)) return false;
        }
        const SessionEnd end = runSession(board, client.get(), clock, signals, options.idleSeconds, error);
        client.reset();
        clock.catchUp();
        if (end == SessionEnd::failed) return false;
        if (!board.detach(error)) return false;
        if (end == SessionEnd::stopped) return true;
    }
    return true;
}

}  // namespace

int serve(const std::string& boardFile, const ServeOptions& options) {
    // Stop signals are taken from a descriptor, so the session ends cleanly and saves the states.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    if (::sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) return fail(systemError("sigprocmask"));
    Fd signals(::signalfd(-1, &stops, SFD_CLOEXEC));
    if (signals.get() < 0) return fail(systemError("signalfd"));

    std::string error;
    std::unique_ptr<Board> board = Board::open(boardFile, error);
    if (!board) return fail(error);
    if (!board->attach(error)) return fail(error);
    if (!board->lastSessionNotice().empty()) fail(board->lastSessionNotice());
    std::string sessionError;
    const bool ok = serveClients(*board, options, signals.get(), sessionError);
    if (!board->detach(error)) return fail(error);
    if (!ok) return fail(sessionError);
    return 0;
}

}  // namespace boardsim::tool
