// zel-board serve: the board's JTAG chain over OpenOCD's remote_bitbang protocol, for one
// client on 127.0.0.1. Ends on 'Q', when the client closes, or on SIGINT/SIGTERM; the device
// states are saved in every case. The board's virtual clock follows the real time of the
// session, so waits the client spends between characters count as time on the board.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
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

// Keeps the board's clock at least as far as the real time since the session began: the
// protocol carries no time, and the devices' pulse times are measured on this clock. Time the
// port accesses already counted is not counted twice.
class SessionClock {
public:
    explicit SessionClock(Board& board)
        : board_(board), realStart_(monotonicMicroseconds()), boardStart_(board.clockMicroseconds()) {}
    void catchUp() {
        const std::uint64_t target = boardStart_ + (monotonicMicroseconds() - realStart_);
        if (board_.clockMicroseconds() < target) board_.elapse(target - board_.clockMicroseconds());
    }

private:
    Board& board_;
    std::uint64_t realStart_;
    std::uint64_t boardStart_;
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

// Runs the session once the board is attached; false with `error` on a socket failure.
bool runSession(Board& board, unsigned port, int signals, std::string& error) {
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) {
        error = systemError("socket");
        return false;
    }
    const int one = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other hosts
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = systemError("bind 127.0.0.1");
        return false;
    }
    if (::listen(listener.get(), 1) != 0) {
        error = systemError("listen");
        return false;
    }
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = systemError("getsockname");
        return false;
    }
    std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);

    switch (waitFor(listener.get(), signals)) {
    case Wake::signal: return true;
    case Wake::failure: error = systemError("poll"); return false;
    case Wake::ready: break;
    }
    Fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (client.get() < 0) {
        error = systemError("accept");
        return false;
    }
    listener.reset();
    ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    RemoteBitbang protocol(board);
    SessionClock clock(board);
    std::string answers;
    char buffer[65536];
    for (;;) {
        switch (waitFor(client.get(), signals)) {
        case Wake::signal: return true;
        case Wake::failure: error = systemError("poll"); return false;
        case Wake::ready: break;
        }
        const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ECONNRESET) return true;
            error = systemError("recv");
            return false;
        }
        if (n == 0) return true;  // the client closed
        clock.catchUp();  // the characters of one read arrived together
        answers.clear();
        const bool more = protocol.feed({buffer, static_cast<std::size_t>(n)}, answers);
        if (!answers.empty() && !sendAll(client.get(), answers)) return true;  // the client went away
        if (!more) return true;
    }
}

}  // namespace

int serve(const std::string& boardFile, unsigned port) {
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
    const bool ok = runSession(*board, port, signals.get(), sessionError);
    if (!board->detach(error)) return fail(error);
    if (!ok) return fail(sessionError);
    return 0;
}

}  // namespace boardsim::tool
