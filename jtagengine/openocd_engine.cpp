// SPDX-License-Identifier: Apache-2.0
// The OpenOCD engine: one command per scan to OpenOCD's Tcl server, which answers each command
// once its queue has run on the adapter. Commands and answers end with the byte 0x1A.
//
// Commands whose answer the program does not need are held and sent with the next one that is
// needed (a captured scan, a VPP switch, a wait, a flush), as one script. OpenOCD then runs them
// back to back: the TAP stays in a Pause or Idle state between two scans only for as long as the
// adapter takes, not for a round trip through this process. That matters where a device counts
// the time it stands there (a row program pulse runs in Pause-DR), and a wait still passes where
// the program put it, since the held commands go out before it.
#include "jtagengine/jtagengine.h"
#include "jtagengine_strings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace jtagengine {
namespace {

constexpr char kEnd = '\x1a';
constexpr std::size_t kMaxAnswer = std::size_t{16} << 20;
constexpr std::size_t kFieldBits = 32;                    // drscan fields of at most 32 bits
constexpr std::size_t kMaxIrBits = 64;                    // irscan values of at most 64 bits
constexpr std::size_t kPathMoves = 7;                     // pathmove: the current state and at most 7 more
constexpr std::uint64_t kPauseCyclesPerCommand = 7 * 64;  // held as pathmoves of 7
constexpr std::size_t kZeroPathBits = 64;                 // zero scans up to this length go as a path
constexpr std::size_t kMaxHeld = 256;                     // commands held before they go out anyway
constexpr std::string_view kFixtureVpp = "none";          // ZEL_OPENOCD_VPP=none: the fixture applies VPP

std::string hexValue(const std::vector<std::uint8_t>& bits, std::size_t first, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{bits[first + i] != 0} << i;
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

struct Tap {
    std::string name;
    std::size_t irLength = 0;
    bool bypass = false;    // as OpenOCD keeps it: set for every TAP but the last one irscan named
    std::uint8_t held = 0;  // what its BYPASS register holds, as the program shifted it
};

class OpenOcdEngine final : public ScanEngine {
public:
    OpenOcdEngine(std::unique_ptr<OpenOcdClient> client, std::vector<Tap> taps, OpenOcdOptions options,
                  std::string address)
        : m_client(std::move(client)),
          m_taps(std::move(taps)),
          m_options(std::move(options)),
          m_address(std::move(address)) {
        for (const Tap& t : m_taps) m_irLength += t.irLength;
        m_trace = std::getenv("ZEL_OPENOCD_TRACE") != nullptr;
    }
    ~OpenOcdEngine() override { send({}); }

    bool scan(bool instruction, const std::vector<std::uint8_t>& tdi, std::vector<std::uint8_t>* tdo,
              TapState end) override {
        if (!isStable(end)) return fail(format(Text::unstableEnd, {stateName(end)}));
        if (!known()) return false;
        return instruction ? irScan(tdi, tdo, end) : drScan(tdi, tdo, end);
    }

    bool moveTo(TapState target) override {
        if (!known()) return false;
        if (*m_state == target) return true;
        if (target == TapState::reset) return reset();
        if (!isStable(target)) return fail(format(Text::unstableEnd, {stateName(target)}));
        std::vector<TapState> path;
        TapState at = *m_state;
        for (bool tms : tmsPath(*m_state, target)) path.push_back(at = nextState(at, tms));
        m_cycles += path.size();
        if (!holdPath(*m_state, path)) return false;
        m_state = target;
        return true;
    }

    bool runTest(std::uint64_t count) override {
        if (!known()) return false;
        m_cycles += count;
        if (count == 0 || *m_state == TapState::reset) return true;  // TMS high in Reset: nothing moves
        if (*m_state == TapState::idle) return hold("runtest " + std::to_string(count));
        while (count > 0) {
            const std::uint64_t chunk = std::min(count, kPauseCyclesPerCommand);
            if (!holdPath(*m_state, std::vector<TapState>(chunk, *m_state))) return false;
            count -= chunk;
        }
        return true;
    }

    // OpenOCD answers a command once it has handed the queue to the adapter; an adapter across
    // the network (remote_bitbang) may run it later. In Run-Test/Idle the wait therefore also
    // clocks TCK there, a cycle per 2 us, which passes in order after the scans on any adapter;
    // the sleep then covers adapters that clock faster.
    bool waitMicroseconds(std::uint64_t microseconds) override {
        if (m_state == TapState::idle && microseconds > 0) {
            const std::uint64_t cycles = (microseconds + 1) / 2;
            m_cycles += cycles;
            if (!hold("runtest " + std::to_string(cycles))) return false;
        }
        if (!send({})) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        return true;
    }

    bool setVpp(bool applied) override {
        if (m_options.vppCommand == kFixtureVpp) return true;
        if (m_options.vppCommand.empty()) return applied ? fail(format(Text::noVppSwitch)) : true;
        return send(m_options.vppCommand + (applied ? " 1" : " 0"));
    }

    // Asserting TRST where the adapter has none is a Test-Logic-Reset through TMS.
    bool reset() override {
        if (!hold("jtag_reset 1 0; jtag_reset 0 0")) return false;
        m_cycles += 5;
        m_state = TapState::reset;
        for (Tap& t : m_taps) t.bypass = false;
        m_allBypass = false;
        return true;
    }

    bool flush() override { return send({}); }
    std::optional<TapState> state() const override { return m_state; }
    std::uint64_t cycles() const override { return m_cycles; }
    std::string lastError() const override { return m_error; }
    bool canSwitchVpp() const override { return !m_options.vppCommand.empty(); }
    bool canCaptureInstruction() const override { return false; }
    std::optional<std::size_t> instructionLength() const override { return m_irLength; }
    std::string description() const override {
        return format(Text::description, {m_address, tapNames(), std::to_string(m_irLength)});
    }

private:
    bool fail(std::string text) {
        m_error = std::move(text);
        return false;
    }
    bool known() { return m_state || reset(); }

    // OpenOCD's pathmove takes at most 8 states, the one the TAP is in first, and ends where the
    // TAP may stay or shift: a longer path goes as several, each ending in such a state.
    bool holdPath(TapState from, const std::vector<TapState>& path) {
        const auto canEnd = [](TapState s) { return isStable(s) || s == TapState::drShift || s == TapState::irShift; };
        for (std::size_t at = 0; at < path.size();) {
            std::size_t stop = std::min(path.size(), at + kPathMoves);
            while (stop > at + 1 && !canEnd(path[stop - 1])) --stop;
            std::string command = "pathmove " + std::string(stateName(at == 0 ? from : path[at - 1]));
            for (std::size_t i = at; i < stop; ++i) {
                command += ' ';
                command += stateName(path[i]);
            }
            if (!hold(std::move(command))) return false;
            at = stop;
        }
        return true;
    }

    bool hold(std::string command) {
        m_held.push_back(std::move(command));
        return m_held.size() < kMaxHeld || send({});
    }

    // Sends the held commands and then `command` (none when empty) as one script; `answer` gets
    // the last one's result. The script notes which command it is at, so that an error names it.
    bool send(const std::string& command, std::string* answer = nullptr) {
        std::vector<std::string> commands = std::move(m_held);
        m_held.clear();
        if (!command.empty()) commands.push_back(command);
        if (commands.empty()) return true;
        std::string script;
        if (commands.size() == 1) {
            script = commands[0];
        } else {
            std::string body;
            for (std::size_t i = 0; i < commands.size(); ++i) {
                body += (i == 0 ? "set orv_at 0; " : "; set orv_at " + std::to_string(i) + "; ") + commands[i];
            }
            script = "if {[catch {" + body + "} orv_e]} {error \"$orv_at $orv_e\"} else {set orv_e}";
        }
        bool ok = false;
        std::string reply;
        if (!m_client->run(script, ok, reply)) return fail(reply);
        std::size_t failed = commands.size() - 1;
        if (!ok && commands.size() > 1) {
            const std::size_t space = reply.find(' ');
            const std::string at = reply.substr(0, space);
            if (!at.empty() && at.size() < 6 && at.find_first_not_of("0123456789") == std::string::npos &&
                std::stoul(at) < commands.size()) {
                failed = std::stoul(at);
                reply = space == std::string::npos ? std::string() : reply.substr(space + 1);
            }
        }
        if (m_trace) {
            for (std::size_t i = 0; i <= failed; ++i) {
                const bool last = i == failed;
                const std::string line =
                    format(last && !ok ? Text::traceError : Text::traceLine, {commands[i], last ? reply : ""});
                std::fprintf(stderr, "%s\n", line.c_str());
            }
        }
        if (!ok) return fail(format(Text::commandFailed, {reply, commands[failed]}));
        if (answer) *answer = std::move(reply);
        return true;
    }

    std::string tapNames() const {
        std::string names;
        for (const Tap& t : m_taps) names += (names.empty() ? "" : ", ") + t.name + " " + std::to_string(t.irLength);
        return names;
    }

    // OpenOCD's irscan sets one TAP's instruction and BYPASS (all ones) in every other, so an
    // instruction scan maps onto it when at most one TAP gets something else. A scan longer than
    // the chain leaves its last bits in the instruction registers; the bits before them only pass
    // through, so the chain ends as after the last m_irLength bits.
    bool irScan(const std::vector<std::uint8_t>& tdi, std::vector<std::uint8_t>* tdo, TapState end) {
        if (tdo != nullptr) return fail(format(Text::noIrCapture));
        if (tdi.size() < m_irLength) {
            return fail(format(Text::irLength, {std::to_string(tdi.size()), description()}));
        }
        std::size_t active = 0;
        std::size_t activeAt = tdi.size() - m_irLength;
        std::size_t count = 0;
        std::string reached;
        for (std::size_t k = 0, at = tdi.size() - m_irLength; k < m_taps.size(); at += m_taps[k].irLength, ++k) {
            const auto first = tdi.begin() + static_cast<std::ptrdiff_t>(at);
            const bool ones = std::all_of(first, first + static_cast<std::ptrdiff_t>(m_taps[k].irLength),
                                          [](std::uint8_t b) { return b != 0; });
            if (ones) continue;
            if (count++ == 0) {
                active = k;
                activeAt = at;
            }
            reached += (reached.empty() ? "" : ", ") + m_taps[k].name;
        }
        if (count > 1) return fail(format(Text::irThroughTaps, {std::to_string(count), reached}));
        // Every TAP in BYPASS: OpenOCD's scanned TAP is the one nearest TDI, so that the data
        // scans that follow send every bit of theirs that stays in the chain.
        m_allBypass = count == 0;
        if (m_allBypass) {
            active = m_taps.size() - 1;
            activeAt = tdi.size() - m_taps.back().irLength;
        }
        const Tap& tap = m_taps[active];
        if (tap.irLength > kMaxIrBits) return fail(format(Text::irTooWide, {tap.name, std::to_string(tap.irLength)}));
        std::string command = "irscan " + tap.name + ' ' + hexValue(tdi, activeAt, tap.irLength) + " -endstate " +
                              std::string(stateName(end));
        if (!hold(std::move(command))) return false;
        // As OpenOCD counts it: the TAP scanned is out of BYPASS, whatever its instruction.
        for (std::size_t k = 0; k < m_taps.size(); ++k) m_taps[k].bypass = k != active;
        moved(true, tdi.size(), end);
        return true;
    }

    // A data scan shorter than the TAPs cannot go through drscan, which gives each of them a bit
    // at least. With zeros in and nothing read, it is a path through Shift-DR, and OpenOCD sends
    // TDI low along a path.
    bool shortScan(const std::vector<std::uint8_t>& tdi, std::vector<std::uint8_t>* tdo, TapState end) {
        const bool zeros = std::all_of(tdi.begin(), tdi.end(), [](std::uint8_t b) { return b == 0; });
        if (tdo != nullptr || !zeros) {
            return fail(format(Text::drTooShort, {std::to_string(tdi.size()), std::to_string(m_taps.size())}));
        }
        std::vector<TapState> path;
        TapState at = *m_state;
        for (bool tms : tmsPath(*m_state, TapState::drShift)) path.push_back(at = nextState(at, tms));
        for (std::size_t i = 1; i < tdi.size(); ++i) path.push_back(TapState::drShift);
        path.push_back(at = TapState::drExit1);
        for (bool tms : tmsPath(TapState::drExit1, end)) path.push_back(at = nextState(at, tms));
        if (!holdPath(*m_state, path)) return false;
        moved(false, tdi.size(), end);
        return true;
    }

    // OpenOCD gives one bit to every TAP but the scanned one, the TAP in BYPASS: it sends 0 there
    // and returns nothing. What those registers would give is known: 0 after Capture-DR (a scan
    // that does not resume from Pause-DR), otherwise the bit the program left there, which this
    // engine keeps.
    bool drScan(const std::vector<std::uint8_t>& given, std::vector<std::uint8_t>* tdo, TapState end) {
        const std::size_t n = m_taps.size();
        std::size_t active = 0;
        std::string reached;
        std::size_t count = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (m_taps[k].bypass) continue;
            if (count++ == 0) active = k;
            reached += (reached.empty() ? "" : ", ") + m_taps[k].name;
        }
        if (count != 1) return fail(format(Text::drThroughTaps, {std::to_string(count), reached}));
        // A short scan of zeros that nothing reads (the address step of a row loop) goes as a path
        // too: drscan waits for the bits it reads back, a path does not, so the commands held
        // around it reach the adapter back to back and the TAP does not stand in Pause-DR, with
        // a row program armed, while the adapter answers.
        const bool zeros = std::all_of(given.begin(), given.end(), [](std::uint8_t b) { return b == 0; });
        if (tdo == nullptr && zeros && given.size() <= kZeroPathBits) {
            for (Tap& t : m_taps) t.held = 0;
            return shortScan(given, tdo, end);
        }
        if (given.size() < n) return shortScan(given, tdo, end);
        const std::vector<std::uint8_t>& tdi = given;
        const std::size_t total = tdi.size();
        const std::size_t length = total - (n - 1);
        // The stream position of a BYPASS bit: one per TAP nearer TDO, then the scanned field.
        const auto position = [&](std::size_t k) { return k < active ? k : total - n + k; };
        std::string command = "drscan " + m_taps[active].name;
        for (std::size_t at = 0; at < length; at += kFieldBits) {
            const std::size_t bits = std::min(kFieldBits, length - at);
            command += ' ' + std::to_string(bits) + ' ' + hexValue(tdi, active + at, bits);
        }
        command += " -endstate " + std::string(stateName(end));
        const bool captures = *m_state != TapState::drPause;
        std::string answer;
        if (tdo == nullptr ? !hold(command) : !send(command, &answer)) return false;
        moved(false, given.size(), end);
        std::vector<std::uint8_t> out(total, 0);
        for (std::size_t k = 0; k < n; ++k) {
            if (k == active) continue;
            out[position(k)] = captures ? 0 : m_taps[k].held;
            // With every TAP in BYPASS the chain is one bit per TAP: it keeps the last n bits.
            m_taps[k].held = m_allBypass ? tdi[total - n + k] : tdi[position(k)];
        }
        if (tdo == nullptr) return true;
        std::vector<std::size_t> fields;
        for (std::size_t at = 0; at < length; at += kFieldBits) fields.push_back(std::min(kFieldBits, length - at));
        std::vector<std::uint8_t> field;
        if (!parseScanAnswer(answer, fields, field)) return fail(format(Text::badAnswer, {answer, command}));
        std::copy(field.begin(), field.end(), out.begin() + static_cast<std::ptrdiff_t>(active));
        // With every TAP in BYPASS, the bits OpenOCD sent in place of the program's first n - 1
        // come out again n bits later.
        if (m_allBypass) {
            for (std::size_t j = n; j < total && j < 2 * n - 1; ++j) out[j] = tdi[j - n];
        }
        out.resize(given.size());
        *tdo = std::move(out);
        return true;
    }

    // Counts the TCK cycles of a scan as the pin engine would clock them.
    void moved(bool instruction, std::size_t bits, TapState end) {
        const TapState shift = instruction ? TapState::irShift : TapState::drShift;
        const TapState exit1 = instruction ? TapState::irExit1 : TapState::drExit1;
        m_cycles += tmsPath(*m_state, shift).size() + bits + tmsPath(exit1, end).size();
        m_state = end;
    }

    std::unique_ptr<OpenOcdClient> m_client;
    std::vector<Tap> m_taps;
    OpenOcdOptions m_options;
    std::string m_address;
    std::size_t m_irLength = 0;
    bool m_trace = false;      // ZEL_OPENOCD_TRACE: every command and answer on standard error
    bool m_allBypass = false;  // the last instruction scan put every TAP in BYPASS
    std::optional<TapState> m_state;
    std::uint64_t m_cycles = 0;
    std::string m_error;
    std::vector<std::string> m_held;  // sent with the next command whose answer is needed
};

}  // namespace

// The rows of `scan_chain`: " 0 chain.tap  Y  0x0107016b 0x00000000  14 0x01 0x03".
bool parseScanChain(std::string_view text, std::vector<OpenOcdTap>& taps) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos) stop = text.size();
        std::vector<std::string_view> words;
        std::size_t at = start;
        while (at < stop) {
            while (at < stop && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            std::size_t end = at;
            while (end < stop && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
            if (end > at) words.push_back(text.substr(at, end - at));
            at = end;
        }
        start = stop + 1;
        if (words.size() < 6 || !std::isdigit(static_cast<unsigned char>(words[0][0]))) continue;
        if (words[2] != "Y") continue;  // a disabled TAP is not in the chain
        const std::string_view ir = words[5];
        if (ir.empty() || ir.size() > 4 || ir.find_first_not_of("0123456789") != std::string_view::npos) return false;
        const std::string_view id = words[3];
        std::uint32_t idcode = 0;
        if (id.size() == 10 && id.substr(0, 2) == "0x" &&
            id.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos) {
            idcode = static_cast<std::uint32_t>(std::stoul(std::string(id.substr(2)), nullptr, 16));
        }
        taps.push_back({std::string(words[1]), static_cast<std::size_t>(std::stoul(std::string(ir))), idcode});
    }
    return true;
}

bool parseScanAnswer(std::string_view answer, const std::vector<std::size_t>& fieldBits,
                     std::vector<std::uint8_t>& bits) {
    std::size_t pos = 0;
    for (const std::size_t n : fieldBits) {
        if (n == 0 || n > 64) return false;
        while (pos < answer.size() && std::isspace(static_cast<unsigned char>(answer[pos]))) ++pos;
        std::size_t stop = pos;
        while (stop < answer.size() && std::isxdigit(static_cast<unsigned char>(answer[stop]))) ++stop;
        if (stop == pos || stop - pos > 16) return false;
        const std::uint64_t value = std::stoull(std::string(answer.substr(pos, stop - pos)), nullptr, 16);
        for (std::size_t i = 0; i < n; ++i) bits.push_back(static_cast<std::uint8_t>((value >> i) & 1U));
        pos = stop;
    }
    return true;
}

OpenOcdClient::~OpenOcdClient() {
    if (m_fd >= 0) ::close(m_fd);
}

std::unique_ptr<OpenOcdClient> OpenOcdClient::connect(const std::string& host, std::uint16_t port, std::string& error) {
    const std::string address = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int looked = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (looked != 0) {
        error = format(Text::cannotConnect, {address, ::gai_strerror(looked), std::to_string(port)});
        return nullptr;
    }
    int fd = -1;
    int lastErrno = 0;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            lastErrno = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        error = format(Text::cannotConnect, {address, std::strerror(lastErrno), std::to_string(port)});
        return nullptr;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::unique_ptr<OpenOcdClient>(new OpenOcdClient(fd, address));
}

bool OpenOcdClient::run(const std::string& command, bool& ok, std::string& answer, int timeoutMs) {
    // The command's own result, or its error, marked so that the two cannot be mistaken.
    const std::string wrapped =
        "if {[catch {" + command + "} orv_r]} {set orv_r \"E$orv_r\"} else {set orv_r \"O$orv_r\"}" + kEnd;
    ++m_roundTrips;
    for (std::size_t sent = 0; sent < wrapped.size();) {
        const ssize_t n = ::send(m_fd, wrapped.data() + sent, wrapped.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            answer = format(Text::connectionLost, {m_address, std::strerror(errno)});
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t end;
    while ((end = m_pending.find(kEnd)) == std::string::npos) {
        if (m_pending.size() > kMaxAnswer) {
            answer = format(Text::answerTooLong, {m_address});
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{.fd = m_fd, .events = POLLIN, .revents = 0};
        const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            answer = format(Text::connectionLost,
                            {m_address, ready == 0 ? format(Text::noAnswer) : std::string(std::strerror(errno))});
            return false;
        }
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            answer = format(Text::connectionLost,
                            {m_address, n == 0 ? format(Text::closedByPeer) : std::string(std::strerror(errno))});
            return false;
        }
        m_pending.append(chunk, static_cast<std::size_t>(n));
    }
    std::string reply = m_pending.substr(0, end);
    m_pending.erase(0, end + 1);
    ok = !reply.empty() && reply[0] == 'O';
    answer = reply.empty() ? reply : reply.substr(1);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) answer.pop_back();
    return true;
}

std::optional<OpenOcdSource> openOcdSource(const char* zelPorts, const char* vppCommand) {
    static constexpr std::string_view kPrefix = "openocd:";
    if (zelPorts == nullptr) return std::nullopt;
    const std::string_view value(zelPorts);
    if (value.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    OpenOcdSource source;
    if (vppCommand != nullptr) source.options.vppCommand = vppCommand;
    const std::string_view rest = value.substr(kPrefix.size());
    const std::size_t colon = rest.rfind(':');
    const std::string_view host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
    if (!host.empty()) source.options.host = std::string(host);
    if (colon != std::string_view::npos) {
        const std::string_view port = rest.substr(colon + 1);
        unsigned long number = 0;
        const bool digits =
            !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
        if (digits) number = std::stoul(std::string(port));
        if (!digits || number == 0 || number > 65535 || host.find(',') != std::string_view::npos) {
            source.error = format(Text::badSource, {value});
            return source;
        }
        source.options.port = static_cast<std::uint16_t>(number);
    }
    if (source.options.host.find(',') != std::string::npos) source.error = format(Text::badSource, {value});
    return source;
}

std::unique_ptr<ScanEngine> openOpenOcd(const OpenOcdOptions& options, std::string& error) {
    auto client = OpenOcdClient::connect(options.host, options.port, error);
    if (!client) return nullptr;
    const std::string address = options.host + ":" + std::to_string(options.port);
    bool ok = false;
    std::string answer;
    if (!client->run("scan_chain", ok, answer)) {
        error = answer;
        return nullptr;
    }
    std::vector<OpenOcdTap> declared;
    if (!ok || !parseScanChain(answer, declared)) {
        error = format(Text::badAnswer, {answer, "scan_chain"});
        return nullptr;
    }
    if (declared.empty()) {
        error = format(Text::noTaps, {address});
        return nullptr;
    }
    std::vector<Tap> taps;
    for (const OpenOcdTap& t : declared) taps.push_back({t.name, t.irLength, false, 0});
    auto engine = std::make_unique<OpenOcdEngine>(std::move(client), std::move(taps), options, address);
    if (!engine->setVpp(false)) {
        error = engine->lastError();
        return nullptr;
    }
    return engine;
}

}  // namespace jtagengine
