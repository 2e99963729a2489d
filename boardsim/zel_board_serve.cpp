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

bool sendAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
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
        : m_board(board), m_realStart(monotonicMicroseconds()), m_boardStart(board.clockMicroseconds()) {}
    // From now on the server waits for the client's next characters.
    void waiting() { m_waitingSince = monotonicMicroseconds(); }
    void catchUp() {
        const std::uint64_t now = monotonicMicroseconds();
        if (m_waitingSince) {
            if (now > *m_waitingSince) m_board.elapse(now - *m_waitingSince);
            m_waitingSince.reset();
        }
        const std::uint64_t target = m_boardStart + (now - m_realStart);
        if (m_board.clockMicroseconds() < target) m_board.elapse(target - m_board.clockMicroseconds());
    }

private:
    Board& m_board;
    std::uint64_t m_realStart;
    std::uint64_t m_boardStart;
    std::optional<std::uint64_t> m_waitingSince;
};

enum class Wake { ready, signal, failure };

// Waits until `fd` is readable or a stop signal arrives.
Wake waitFor(int fd, int signals) {
    pollfd fds[2] = {{.fd = fd, .events = POLLIN, .revents = 0}, {.fd = signals, .events = POLLIN, .revents = 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return Wake::failure;
        }
        if (fds[1].revents != 0) return Wake::signal;
        if (fds[0].revents != 0) return Wake::ready;
    }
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

// One client's session on the attached board: until 'Q', the client's close or a stop signal.
SessionEnd runSession(Board& board, int client, SessionClock& clock, int signals, std::string& error) {
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    RemoteBitbang protocol(board);
    std::string answers;
    char buffer[65536];
    clock.waiting();
    for (;;) {
        switch (waitFor(client, signals)) {
            case Wake::signal:
                return SessionEnd::stopped;
            case Wake::failure:
                error = systemError("poll");
                return SessionEnd::failed;
            case Wake::ready:
                break;
        }
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ECONNRESET) return SessionEnd::closed;
            error = systemError("recv");
            return SessionEnd::failed;
        }
        if (n == 0) return SessionEnd::closed;  // the client closed
        clock.catchUp();                        // the characters of one read arrived together
        answers.clear();
        const bool more = protocol.feed({buffer, static_cast<std::size_t>(n)}, answers);
        // Marked before the answers go out: a client's wait begins only once it has its answer,
        // so the gap is never shorter than the wait.
        clock.waiting();
        if (!answers.empty() && !sendAll(client, answers)) return SessionEnd::closed;  // the client went away
        if (!more) return SessionEnd::closed;
    }
}

// Serves `clients` clients (0: until a stop signal), each one session of the board: the states
// are loaded when it connects and saved when it leaves. The first session's board is attached
// before the port is printed, so a board that cannot be used fails at once. The board's clock
// follows real time from the start, also between sessions, when the devices are detached and
// get no time.
bool serveClients(Board& board, unsigned port, unsigned long clients, int signals, std::string& error) {
    Fd listener = listenOnLoopback(port, error);
    if (listener.get() < 0) return false;
    SessionClock clock(board);
    for (unsigned long served = 0; clients == 0 || served < clients; ++served) {
        switch (waitFor(listener.get(), signals)) {
            case Wake::signal:
                return true;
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
        const SessionEnd end = runSession(board, client.get(), clock, signals, error);
        client.reset();
        clock.catchUp();
        if (end == SessionEnd::failed) return false;
        if (!board.detach(error)) return false;
        if (end == SessionEnd::stopped) return true;
    }
    return true;
}

}  // namespace

int serve(const std::string& boardFile, unsigned port, unsigned long clients) {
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
    std::string sessionError;
    const bool ok = serveClients(*board, port, clients, signals.get(), sessionError);
    if (!board->detach(error)) return fail(error);
    if (!ok) return fail(sessionError);
    return 0;
}

}  // namespace boardsim::tool
