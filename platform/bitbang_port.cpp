// SPDX-License-Identifier: Apache-2.0
// The remote_bitbang backend. The bridge drives TCK, TMS and TDI and samples TDO; everything else
// a parallel port with the Zel cable shows is produced here:
//   data bit 0 TCK, 1 TDI, 2 TMS -> '0' + (TCK << 2 | TMS << 1 | TDI), sent when one of them changes;
//   data bit 3 (VPP, applied when low) -> 'B' when applied, 'b' when removed;
//   status bit 6 = TDO, asked with 'R' and answered '0'/'1'; bit 5 (board power) reads 1;
//   status bit 3 follows data bit 7 (the Zel cable's loop-back), so the cable check finds the
//   twelve-volt cable; the other inputs read as undriven lines do (bits 0-2 and 4 high, BUSY low).
// Writes are buffered during a driver request and sent in one socket write at its end, before
// a status read and before a wait, so a played buffer costs one round trip per TDO sample. The
// capture request's samples are deferred: its characters, every 'R' included, go out in one write
// and the answers are read together at the end (or before a wait), one round trip per request.
// The protocol has no time: waits are real time, spent here once the bridge has confirmed
// (by answering an 'R') the writes before them; that costs one round trip per wait.
#include "bitbang_port.h"

#include "platform_strings.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

using cable::kStatusPower;
using cable::kStatusTdo;
using cable::kTck;
using cable::kTdi;
using cable::kTms;
using cable::kVppOff;
constexpr std::uint8_t kPinMask = cable::kJtagPins;
constexpr std::uint8_t kCableLoopOut = cable::kZelLoopOut;
constexpr std::uint8_t kStatusCableLoop = cable::kStatusZelLoop;
constexpr std::uint8_t kStatusUndriven = 0x17;  // bits 0-2 and 4 float high; BUSY (bit 7) reads low

// Bounds on a bridge that stops answering: the program then fails instead of hanging.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kIoTimeoutMs = 10000;
// Deferred samples are read back once this many are outstanding, so neither side's socket
// buffers fill with answers nobody reads.
constexpr std::size_t kMaxDeferred = 4096;
// The longest stretch of a wait without a word to the bridge.
constexpr std::uint64_t kKeepAliveMicroseconds = 20000000;

constexpr std::uint32_t kBaseAddress = 0;  // no I/O address: the port is a socket

struct BitbangAddress {
    bool unixSocket = false;
    std::string host;   // TCP: host name or address (without IPv6 brackets)
    std::string port;   // TCP: decimal port
    std::string path;   // UNIX socket path
    std::string shown;  // as written after "bitbang:", for messages
};

bool parseAddress(const std::string& text, BitbangAddress& address, std::string& reason) {
    address = BitbangAddress{};
    address.shown = text;
    if (text.rfind("unix:", 0) == 0) {
        address.unixSocket = true;
        address.path = text.substr(5);
        if (address.path.empty()) {
            reason = std::string(text::bitbangNoSocketPath);
            return false;
        }
        if (address.path.size() >= sizeof(sockaddr_un::sun_path)) {
            reason = text::format(text::bitbangPathTooLong, {std::to_string(sizeof(sockaddr_un::sun_path) - 1)});
            return false;
        }
        return true;
    }
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        reason = std::string(text::bitbangExpectedAddress);
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        reason = std::string(text::bitbangIpv6Brackets);
        return false;
    }
    const std::string port = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (host.empty() || port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
        reason = host.empty() ? std::string(text::bitbangExpectedAddress) : text::format(text::bitbangBadPort, {port});
        return false;
    }
    address.host = host;
    address.port = port;
    return true;
}

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() { reset(); }
    Socket(Socket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

std::uint64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t monotonicMicroseconds() {
    return monotonicNanoseconds() / 1000u;
}

// Waits for `events` on `fd` until `deadline` (monotonic microseconds): 1 ready, 0 timeout, -1 error.
int pollUntil(int fd, short events, std::uint64_t deadline) {
    for (;;) {
        const std::uint64_t now = monotonicMicroseconds();
        if (now >= deadline) return 0;
        pollfd p{.fd = fd, .events = events, .revents = 0};
        const int ms = static_cast<int>((deadline - now + 999) / 1000);
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n > 0) return 1;
    }
}

// Waits at least `microseconds` of real time: a sleep for the bulk, then a spin on the clock
// (a sleep alone overshoots by tens of microseconds).
void waitRealTime(std::uint64_t microseconds) {
    // The end in nanoseconds: a clock cut to whole microseconds would end the wait up to 1 us early.
    const std::uint64_t end = monotonicNanoseconds() + microseconds * 1000u;
    if (microseconds > 2000) {
        const std::uint64_t sleep = microseconds - 1000;
        timespec pause{static_cast<time_t>(sleep / 1000000), static_cast<long>((sleep % 1000000) * 1000)};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
    }
    while (monotonicNanoseconds() < end) {}
}

// Connects with a bounded wait; an invalid socket with `reason` set on failure.
Socket connectTo(const BitbangAddress& address, std::string& reason) {
    if (address.unixSocket) {
        Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket.valid()) {
            reason = text::format(text::bitbangCannotConnect, {std::strerror(errno)});
            return {};
        }
        sockaddr_un target{};
        target.sun_family = AF_UNIX;
        std::memcpy(target.sun_path, address.path.c_str(), address.path.size() + 1);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            reason = text::format(text::bitbangCannotConnect, {std::strerror(errno)});
            return {};
        }
        return socket;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int code = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found); code != 0) {
        reason = text::format(text::bitbangCannotFindHost, {::gai_strerror(code)});
        return {};
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> results(found, ::freeaddrinfo);
    reason = std::string(text::bitbangNoAddress);
    // The addresses of the one host name given, in the resolver's order (e.g. ::1, then 127.0.0.1).
    for (const addrinfo* entry = results.get(); entry; entry = entry->ai_next) {
        Socket socket(::socket(entry->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket.valid()) {
            reason = text::format(text::bitbangCannotConnect, {std::strerror(errno)});
            continue;
        }
        if (::connect(socket.get(), entry->ai_addr, entry->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                reason = text::format(text::bitbangCannotConnect, {std::strerror(errno)});
                continue;
            }
            const int ready = pollUntil(socket.get(), POLLOUT, monotonicMicroseconds() + kConnectTimeoutMs * 1000ull);
            int error = 0;
            socklen_t length = sizeof error;
            if (ready == 0) {
                reason = text::format(text::bitbangConnectTimeout, {std::to_string(kConnectTimeoutMs / 1000)});
                continue;
            }
            if (ready < 0 || ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            if (error != 0) {
                reason = text::format(text::bitbangCannotConnect, {std::strerror(error)});
                continue;
            }
        }
        const int one = 1;
        // Small writes go out at once: a request's characters are one write.
        ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return socket;
    }
    return {};
}

class BitbangPort final : public PortBackend {
public:
    explicit BitbangPort(BitbangAddress address) : m_address(std::move(address)) {}
    ~BitbangPort() override {
        if (m_socket.valid()) release();
    }
    BitbangPort(const BitbangPort&) = delete;
    BitbangPort& operator=(const BitbangPort&) = delete;

    std::string sourceName() const override { return "bitbang:" + m_address.shown; }
    std::uint32_t baseAddress() const override { return kBaseAddress; }

    bool claim() override {
        std::string reason;
        m_socket = connectTo(m_address, reason);
        if (!m_socket.valid()) {
            m_error = prefix() + reason;
            return false;
        }
        m_lost = false;
        m_out.clear();
        m_afterLastR = false;
        m_deferredLoop.clear();
        m_answers.clear();
        m_pinsKnown = false;
        m_vpp = Vpp::unknown;
        m_inRequest = false;
        return true;
    }

    void release() override {
        if (m_socket.valid()) {
            // The bridge is left without programming voltage, whatever the program did.
            if (m_vpp != Vpp::removed) m_out += 'b';
            m_out += 'Q';
            flush();
        }
        m_socket.reset();
        m_out.clear();
        m_inRequest = false;
    }

    bool read(unsigned offset, std::uint8_t& value) override {
        value = 0xFF;
        switch (offset) {
            case 0:
                value = m_data;
                return true;
            case 1:
                return readStatus(value);
            case 2:
                value = m_control;
                return true;
            default:
                return noRegister(offset);
        }
    }

    bool write(unsigned offset, std::uint8_t value) override {
        switch (offset) {
            case 0:
                return writeData(value);
            case 1:
                return true;  // the status register is read-only; a write changes nothing
            case 2:
                m_control = value;
                return true;  // the protocol has no control lines
            default:
                return noRegister(offset);
        }
    }

    void elapse(std::uint64_t microseconds) override {
        // What came before the wait must have reached the pins before the wait runs. A bridge
        // may run behind and take two sends as one, which would lose the wait between them:
        // its answer to an 'R' shows it has done everything before it.
        if (m_socket.valid()) {
            bool tdo = false;
            // a failure loses the port; the request then fails
            if (m_afterLastR)
                sample(tdo);
            else if (!m_deferredLoop.empty())
                readDeferred();
        }
        // A long wait is cut into slices with an 'R' between them, so that a server which drops
        // silent clients (zel-board serve after 60 s) keeps the session.
        for (std::uint64_t left = microseconds; left > 0;) {
            const std::uint64_t slice = std::min(left, kKeepAliveMicroseconds);
            waitRealTime(slice);
            left -= slice;
            bool tdo = false;
            if (left > 0 && m_socket.valid()) sample(tdo);
        }
        m_clock += microseconds;
    }
    // The driver's waits and its calibration count on this clock, which advances exactly by
    // the waits done here: calibrated waits are then never shorter than asked.
    std::uint64_t clockMicroseconds() override { return m_clock; }
    bool virtualClock() const override { return true; }

    void beginRequest(bool /*playsBuffer*/) override { m_inRequest = true; }
    void endRequest() override {
        m_inRequest = false;
        flush();
    }

    bool sampleStatus(std::vector<std::uint8_t>& samples) override {
        if (!m_socket.valid()) {
            samples.push_back(0xFF);
            return fail();
        }
        m_out += 'R';
        m_afterLastR = false;
        m_deferredLoop.push_back(m_data & kCableLoopOut);
        if (m_deferredLoop.size() >= kMaxDeferred) return readDeferred();
        return true;
    }

    bool collectSamples(std::vector<std::uint8_t>& samples) override {
        const bool ok = readDeferred();
        samples.insert(samples.end(), m_answers.begin(), m_answers.end());
        m_answers.clear();
        return ok;
    }

    bool lost() const override { return m_lost; }
    const std::string& lastError() const override { return m_error; }

private:
    enum class Vpp { unknown, applied, removed };

    std::string prefix() const { return text::format(text::bitbangPrefix, {m_address.shown}); }

    bool noRegister(unsigned offset) {
        m_error = prefix() + text::format(text::bitbangNoRegister, {std::to_string(offset)});
        return false;
    }

    bool writeData(std::uint8_t value) {
        m_data = value;
        if (!m_socket.valid()) return fail();
        const std::uint8_t pins = value & kPinMask;
        if (!m_pinsKnown || pins != m_pins) {
            const unsigned tck = (pins & kTck) ? 1 : 0;
            const unsigned tdi = (pins & kTdi) ? 1 : 0;
            const unsigned tms = (pins & kTms) ? 1 : 0;
            m_out += static_cast<char>('0' + (tck << 2 | tms << 1 | tdi));
            m_pins = pins;
            m_pinsKnown = true;
            m_afterLastR = true;
        }
        const Vpp vpp = (value & kVppOff) ? Vpp::removed : Vpp::applied;
        if (vpp != m_vpp) {
            m_out += vpp == Vpp::applied ? 'B' : 'b';
            m_vpp = vpp;
            m_afterLastR = true;
        }
        return m_inRequest ? true : flush();
    }

    bool readStatus(std::uint8_t& value) {
        bool tdo = false;
        if (!sample(tdo)) return false;
        value = statusOf(tdo, m_data & kCableLoopOut);
        return true;
    }

    // The status value of a sample: TDO from the bridge's answer, the rest produced here.
    static std::uint8_t statusOf(bool tdo, std::uint8_t loop) {
        return static_cast<std::uint8_t>(kStatusUndriven | kStatusPower | (tdo ? kStatusTdo : 0) |
                                         (loop ? kStatusCableLoop : 0));
    }

    // Sends what is buffered and 'R', and reads TDO from the answer (after the answers of the
    // deferred samples before it, which are kept).
    bool sample(bool& tdo) {
        if (!m_socket.valid()) return fail();
        m_out += 'R';
        m_afterLastR = false;
        if (!flush()) return false;
        if (!receiveAnswers(m_deferredLoop.size() + 1)) return false;
        tdo = m_received.back() == '1';
        keepDeferred();
        return true;
    }

    // Reads the answers of every deferred sample.
    bool readDeferred() {
        if (m_deferredLoop.empty()) return true;
        if (!m_socket.valid()) return fail();
        if (!flush() || !receiveAnswers(m_deferredLoop.size())) return false;
        keepDeferred();
        return true;
    }

    // The first answers received belong to the deferred samples, in order.
    void keepDeferred() {
        for (std::size_t i = 0; i < m_deferredLoop.size(); ++i)
            m_answers.push_back(statusOf(m_received[i] == '1', m_deferredLoop[i]));
        m_deferredLoop.clear();
    }

    // Receives `count` answers to 'R' into m_received; each must be '0' or '1'.
    bool receiveAnswers(std::size_t count) {
        m_received.resize(count);
        std::size_t done = 0;
        const std::uint64_t deadline = monotonicMicroseconds() + kIoTimeoutMs * 1000ull;
        while (done < count) {
            const ssize_t n = ::recv(m_socket.get(), m_received.data() + done, count - done, 0);
            if (n > 0) {
                for (std::size_t i = done; i < done + static_cast<std::size_t>(n); ++i) {
                    const char answer = m_received[i];
                    if (answer == '0' || answer == '1') continue;
                    char shown[8];
                    if (answer > 0x20 && answer < 0x7F)
                        std::snprintf(shown, sizeof shown, "'%c'", answer);
                    else
                        std::snprintf(shown, sizeof shown, "0x%02X",
                                      static_cast<unsigned>(static_cast<unsigned char>(answer)));
                    return lose(text::format(text::bitbangBadAnswer, {shown}));
                }
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0) return lose(std::string(text::bitbangServerClosed));
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return lose(text::format(text::bitbangConnectionLost, {std::strerror(errno)}));
            const int ready = pollUntil(m_socket.get(), POLLIN, deadline);
            if (ready == 0) return lose(text::format(text::bitbangNoAnswer, {std::to_string(kIoTimeoutMs / 1000)}));
            if (ready < 0) return lose(text::format(text::bitbangConnectionLost, {std::strerror(errno)}));
        }
        return true;
    }

    // Sends what is buffered; false (the port lost) when the bridge cannot take it.
    bool flush() {
        if (!m_socket.valid()) return fail();
        std::size_t done = 0;
        const std::uint64_t deadline = monotonicMicroseconds() + kIoTimeoutMs * 1000ull;
        while (done < m_out.size()) {
            const ssize_t n = ::send(m_socket.get(), m_out.data() + done, m_out.size() - done, MSG_NOSIGNAL);
            if (n >= 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return lose(text::format(text::bitbangConnectionLost, {std::strerror(errno)}));
            const int ready = pollUntil(m_socket.get(), POLLOUT, deadline);
            if (ready == 0) return lose(text::format(text::bitbangTakesNoData, {std::to_string(kIoTimeoutMs / 1000)}));
            if (ready < 0) return lose(text::format(text::bitbangConnectionLost, {std::strerror(errno)}));
        }
        m_out.clear();
        return true;
    }

    // The port is unusable from here on. One last 'b' is tried first (it may still get through
    // when the bridge answered nonsense), then the connection is dropped.
    bool lose(const std::string& reason) {
        m_error = prefix() + reason;
        if (m_vpp != Vpp::removed) ::send(m_socket.get(), "b", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        m_socket.reset();
        m_out.clear();
        m_deferredLoop.clear();
        m_lost = true;
        return false;
    }

    // An access after the connection was lost or before it was made.
    bool fail() {
        if (!m_lost) m_error = prefix() + std::string(text::bitbangNotConnected);
        m_out.clear();
        return false;
    }

    BitbangAddress m_address;
    Socket m_socket;
    std::string m_out;  // characters waiting for the end of the request
    bool m_inRequest = false;
    bool m_afterLastR = false;                 // characters buffered or sent after the last 'R': not yet confirmed
    std::vector<std::uint8_t> m_deferredLoop;  // per deferred 'R': the cable loop-back bit at its time
    std::vector<std::uint8_t> m_answers;       // status values of deferred samples, not yet collected
    std::string m_received;                    // answers of the last exchange
    bool m_lost = false;
    bool m_pinsKnown = false;  // the bridge's pins are unknown until the first write
    std::uint8_t m_pins = 0;
    Vpp m_vpp = Vpp::unknown;
    std::uint8_t m_data = 0;
    std::uint8_t m_control = 0;
    std::uint64_t m_clock = 0;
    std::string m_error;
};

}  // namespace

std::unique_ptr<PortBackend> openBitbangPort(const std::string& address, std::string& error) {
    BitbangAddress parsed;
    std::string reason;
    if (!parseAddress(address, parsed, reason)) {
        error = text::format(text::badBitbangSource, {address, reason});
        return nullptr;
    }
    return std::make_unique<BitbangPort>(std::move(parsed));
}

}  // namespace platform
