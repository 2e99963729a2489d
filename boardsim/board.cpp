// SPDX-License-Identifier: Apache-2.0
// The board core: registers, cable loop-backs, power, the TAP chain clocked on TCK edges,
// the virtual clock and the counters, and the device-state session.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include "boardsim/boardsim.h"
#include "boardsim_strings.h"
#include "file_io.h"

namespace boardsim {
namespace {

using cable::kTck;
using cable::kTdi;
using cable::kTms;
using cable::kZelLoopOut;
constexpr std::uint8_t kVpp = cable::kVppOff;
constexpr std::uint8_t kZelLoopIn = cable::kStatusZelLoop;
constexpr std::uint8_t kNovaLoopOut = cable::kZelnovaLoopOut;
constexpr std::uint8_t kBusy = cable::kStatusBusy;
constexpr std::uint8_t kPower = cable::kStatusPower;
constexpr std::uint8_t kTdo = cable::kStatusTdo;

std::string placeOf(const std::filesystem::path& boardFile, const DeviceLine& device) {
    if (device.line > 0) return boardFile.string() + ":" + std::to_string(device.line) + ": ";
    return boardFile.string() + ": ";
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The session record: a magic, then live, VPP and TAP bytes.
constexpr char kRecordMagic[8] = {'Z', 'E', 'L', 'S', 'E', 'S', '1', '\n'};
constexpr std::size_t kRecordSize = 12;
constexpr std::size_t kLiveAt = 8;
constexpr std::size_t kVppAt = 9;
constexpr std::size_t kTapAt = 10;

bool decodeRecord(const std::uint8_t* bytes, std::size_t size, SessionInfo& info) {
    if (size < kRecordSize || std::memcmp(bytes, kRecordMagic, sizeof kRecordMagic) != 0) return false;
    if (bytes[kTapAt] > static_cast<std::uint8_t>(TapState::updateIr)) return false;
    info.live = bytes[kLiveAt] != 0;
    info.vppApplied = bytes[kVppAt] != 0;
    info.tap = static_cast<TapState>(bytes[kTapAt]);
    return true;
}

}  // namespace

// The record mapped shared into memory: every store reaches the file's pages, which outlive a
// process that is killed.
class SessionRecord {
public:
    static std::unique_ptr<SessionRecord> open(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return nullptr;
        if (::ftruncate(fd, kRecordSize) != 0) {
            ::close(fd);
            return nullptr;
        }
        void* map = ::mmap(nullptr, kRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return nullptr;
        return std::unique_ptr<SessionRecord>(new SessionRecord(static_cast<std::uint8_t*>(map)));
    }
    ~SessionRecord() { ::munmap(m_bytes, kRecordSize); }
    SessionRecord(const SessionRecord&) = delete;
    SessionRecord& operator=(const SessionRecord&) = delete;
    std::uint8_t* bytes() { return m_bytes; }

private:
    explicit SessionRecord(std::uint8_t* bytes) : m_bytes(bytes) {}
    std::uint8_t* m_bytes;
};

std::filesystem::path sessionRecordPath(const std::filesystem::path& boardFile) {
    return std::filesystem::path(boardFile.string() + ".session");
}

bool readSessionRecord(const std::filesystem::path& boardFile, SessionInfo& info) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!readWholeFile(sessionRecordPath(boardFile), bytes, reason)) return false;
    return decodeRecord(bytes.data(), bytes.size(), info);
}

std::string formatStatsLine(const std::filesystem::path& boardFile, const BoardCounters& c) {
    const auto field = [](const char* name, std::uint64_t value) {
        return std::string(",\"") + name + "\":" + std::to_string(value);
    };
    return "{\"board\":" + jsonString(boardFile.string()) + field("port_reads", c.portReads) +
           field("port_writes", c.portWrites) + field("driver_requests", c.driverRequests) + field("plays", c.plays) +
           field("tck_cycles", c.tckCycles) + field("wait_us", c.waitMicroseconds) +
           field("modeled_us", c.modeledMicroseconds) + "}";
}

std::unique_ptr<Board> Board::open(const std::filesystem::path& boardFile, std::string& error,
                                   std::span<const DeviceModel> models) {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(boardFile, ec);
    if (ec) file = boardFile;
    BoardLayout layout;
    if (!readBoardFile(file, layout, error, models)) return nullptr;
    return create(layout, file, error, models);
}

std::unique_ptr<Board> Board::create(const BoardLayout& layout, const std::filesystem::path& boardFile,
                                     std::string& error, std::span<const DeviceModel> models) {
    std::unique_ptr<Board> board(new Board());
    board->m_layout = layout;
    board->m_boardFile = boardFile;
    board->m_cable = layout.cable;
    board->m_powered = layout.powered;
    board->m_vppExternal = layout.vppExternal;
    for (std::size_t i = 0; i < layout.devices.size(); ++i) {
        const DeviceLine& device = layout.devices[i];
        const auto model =
            std::find_if(models.begin(), models.end(), [&](const DeviceModel& m) { return m.name == device.model; });
        std::string reason;
        std::unique_ptr<TapDevice> made;
        if (model == models.end() || model->create == nullptr) {
            reason = text::format(text::modelNotAvailable, {std::to_string(i + 1), device.model});
        } else {
            made = model->create(device, reason);
            if (made && (made->irLength() == 0 || made->irLength() > kMaxIrLength)) {
                reason = text::format(text::badIrLength, {std::to_string(made->irLength())});
                made.reset();
            }
        }
        if (!made) {
            error = placeOf(boardFile, device) + reason;
            return nullptr;
        }
        const unsigned length = made->irLength();
        board->m_irLength.push_back(static_cast<std::uint16_t>(length));
        board->m_irMask.push_back(length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1);
        board->m_longIr.emplace_back(length > 64 ? length : 1);
        board->m_chain.push_back(made.get());
        board->m_devices.push_back(std::move(made));
    }
    board->m_irShift.assign(board->m_devices.size(), 0);
    board->enterTestLogicReset();
    return board;
}

Board::~Board() {
    if (attached()) {
        std::string error;
        if (!detach(error)) std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    }
}

std::filesystem::path Board::statePath(std::size_t index) const {
    return stateFilePath(m_boardFile, m_layout.devices[index], index);
}

bool Board::attach(std::string& error) {
    if (attached()) {
        error = text::format(text::fileError, {m_boardFile.string(), text::boardInUse});
        return false;
    }
    // An advisory lock on the board file keeps two programs from driving one board at once.
    const int fd = ::open(m_boardFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = text::format(text::fileError,
                             {m_boardFile.string(), text::format(text::cannotLock, {std::strerror(errno)})});
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        error = text::format(
            text::fileError,
            {m_boardFile.string(), err == EWOULDBLOCK ? std::string(text::boardInUse)
                                                      : text::format(text::cannotLock, {std::strerror(err)})});
        return false;
    }
    if (!loadStates(error)) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    // What the previous session left; a board whose directory takes no record goes without one.
    m_lastSessionNotice.clear();
    SessionInfo last;
    if (readSessionRecord(m_boardFile, last) && last.live) {
        m_lastSessionNotice =
            text::format(last.vppApplied ? text::lastSessionVpp : text::lastSessionKilled, {tapStateName(last.tap)});
    }
    m_record = SessionRecord::open(sessionRecordPath(m_boardFile));
    if (m_record) {
        std::uint8_t* bytes = m_record->bytes();
        std::memcpy(bytes, kRecordMagic, sizeof kRecordMagic);
        bytes[kLiveAt] = 1;
        m_recordVpp = bytes + kVppAt;
        m_recordTap = bytes + kTapAt;
        noteVpp();
        noteState();
    }
    m_counters = BoardCounters();
    m_idleMicroseconds = 0;
    m_idleCycles = 0;
    return true;
}

bool Board::detach(std::string& error) {
    if (!attached()) return true;
    flushIdle();
    bool ok = saveStates(error);
    if (const char* stats = std::getenv("ZEL_SIM_STATS"); stats != nullptr && *stats != '\0') {
        std::string reason;
        if (!appendLine(stats, formatStatsLine(m_boardFile, m_counters), reason) && ok) {
            error = text::format(text::statsFailed, {stats, reason});
            ok = false;
        }
    }
    if (m_record) {
        // VPP and TAP as the session left them, and a clean end.
        noteVpp();
        noteState();
        m_record->bytes()[kLiveAt] = 0;
        m_record.reset();
        m_recordVpp = nullptr;
        m_recordTap = nullptr;
    }
    ::close(m_lockFd);
    m_lockFd = -1;
    return ok;
}

bool Board::loadStates(std::string& error) {
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        TapDevice& device = *m_devices[i];
        if (!device.keepsState()) continue;
        const std::filesystem::path path = statePath(i);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec) && !ec) {
            device.resetState();
            continue;
        }
        std::vector<std::uint8_t> image;
        std::string reason;
        if (!readWholeFile(path, image, reason)) {
            error = text::format(text::fileError, {path.string(), text::format(text::cannotRead, {reason})});
            return false;
        }
        if (!device.loadState(image, reason)) {
            error = text::format(text::badState, {path.string(), reason});
            return false;
        }
    }
    return true;
}

bool Board::saveStates(std::string& error) {
    bool ok = true;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (!m_devices[i]->keepsState()) continue;
        const std::vector<std::uint8_t> image = m_devices[i]->saveState();
        std::string reason;
        // Every device is saved even when one fails; the first failure is reported.
        if (!writeFileAtomically(statePath(i), image, reason) && ok) {
            error = reason;
            ok = false;
        }
    }
    return ok;
}

void Board::noteState() {
    if (m_recordTap) *m_recordTap = static_cast<std::uint8_t>(m_state);
}

void Board::noteVpp() {
    if (m_recordVpp) *m_recordVpp = vppApplied() ? 1 : 0;
}

bool Board::vppApplied() const {
    return chainLive() && (m_vppExternal || (m_data & kVpp) == 0);
}

void Board::writeData(std::uint8_t value) {
    countAccess();
    ++m_counters.portWrites;
    const std::uint8_t changed = m_data ^ value;
    if (!chainLive()) {
        m_data = value;
        if ((changed & kVpp) != 0) noteVpp();
        return;
    }
    // A VPP change ends the waiting period that ran at the old level; the TAP stays where it is.
    // An external supply does not follow the cable's line.
    if ((changed & kVpp) != 0 && !m_vppExternal && isWaitState(m_state)) flushIdle(true);
    m_data = value;
    if ((changed & kVpp) != 0) noteVpp();
    if ((changed & kTck) == 0) return;
    if ((value & kTck) != 0)
        risingEdge((value & kTms) != 0, (value & kTdi) != 0);
    else
        fallingEdge();
}

std::uint8_t Board::readData() {
    countAccess();
    ++m_counters.portReads;
    return m_data;
}

std::uint8_t Board::readStatus() {
    countAccess();
    ++m_counters.portReads;
    std::uint8_t pins = 0xFF;  // undriven inputs float high
    switch (m_cable) {
        case Cable::zel:
            if ((m_data & kZelLoopOut) == 0) pins &= static_cast<std::uint8_t>(~kZelLoopIn);
            break;
        case Cable::zelnova:
            if ((m_data & kNovaLoopOut) == 0) pins &= static_cast<std::uint8_t>(~kBusy);
            break;
        case Cable::none:
            return pins ^ kBusy;
    }
    if (!m_powered) {
        pins &= static_cast<std::uint8_t>(~(kPower | kTdo));
    } else {
        // An empty chain is a wire from TDI to TDO.
        const bool tdo = m_chain.empty() ? (m_data & kTdi) != 0 : m_tdo;
        if (!tdo) pins &= static_cast<std::uint8_t>(~kTdo);
    }
    return pins ^ kBusy;  // the port hardware inverts BUSY
}

void Board::writeControl(std::uint8_t value) {
    countAccess();
    ++m_counters.portWrites;
    m_control = value;
}

std::uint8_t Board::readControl() {
    countAccess();
    ++m_counters.portReads;
    return m_control;
}

void Board::elapse(std::uint64_t microseconds) {
    m_clock += microseconds;
    m_counters.waitMicroseconds += microseconds;
    m_counters.modeledMicroseconds += microseconds;
    if (isWaitState(m_state)) m_idleMicroseconds += microseconds;
}

void Board::countRequest(bool playsBuffer) {
    ++m_counters.driverRequests;
    if (playsBuffer) ++m_counters.plays;
}

void Board::risingEdge(bool tms, bool tdi) {
    ++m_counters.tckCycles;
    const std::size_t n = m_chain.size();
    switch (m_state) {
        case TapState::captureDr:
            for (TapDevice* device : m_chain) device->captureDr();
            break;
        case TapState::shiftDr: {
            bool bit = tdi;
            for (TapDevice* device : m_chain) bit = device->shiftDr(bit);
            break;
        }
        case TapState::captureIr:
            for (std::size_t i = 0; i < n; ++i) {
                if (m_irLength[i] > 64)
                    m_longIr[i].load(m_chain[i]->irCapture());
                else
                    m_irShift[i] = m_chain[i]->irCapture() & m_irMask[i];
            }
            break;
        case TapState::shiftIr: {
            std::uint64_t bit = tdi ? 1 : 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (m_irLength[i] > 64) {
                    bit = m_longIr[i].shift(bit != 0) ? 1 : 0;
                    continue;
                }
                const std::uint64_t out = m_irShift[i] & 1U;
                m_irShift[i] = (m_irShift[i] >> 1) | (bit << (m_irLength[i] - 1));
                bit = out;
            }
            break;
        }
        case TapState::runTestIdle:
        case TapState::pauseDr:
        case TapState::pauseIr:
            ++m_idleCycles;
            if (tms) flushIdle();  // leaves the state
            break;
        default:
            break;
    }
    const TapState next = nextTapState(m_state, tms);
    const bool entersReset = next == TapState::testLogicReset && m_state != TapState::testLogicReset;
    m_state = next;
    noteState();
    if (entersReset) enterTestLogicReset();
}

void Board::fallingEdge() {
    const std::size_t n = m_chain.size();
    switch (m_state) {
        case TapState::updateDr:
            for (TapDevice* device : m_chain) device->updateDr();
            break;
        case TapState::updateIr:
            for (std::size_t i = 0; i < n; ++i)
                m_chain[i]->updateIr(m_irLength[i] > 64 ? m_longIr[i].low64() : m_irShift[i]);
            break;
        default:
            break;
    }
    // TDO follows the last device on the falling edge; it is undriven (reads 1) elsewhere.
    if (n == 0)
        m_tdo = true;
    else if (m_state == TapState::shiftDr)
        m_tdo = m_chain[n - 1]->drOut();
    else if (m_state == TapState::shiftIr)
        m_tdo = m_irLength[n - 1] > 64 ? m_longIr[n - 1].out() : (m_irShift[n - 1] & 1U) != 0;
    else
        m_tdo = true;
}

void Board::enterTestLogicReset() {
    for (TapDevice* device : m_chain) device->resetTap();
    m_tdo = true;
}

void Board::flushIdle(bool stays) {
    if (m_idleMicroseconds == 0 && m_idleCycles == 0) return;
    IdlePeriod period{.microseconds = m_idleMicroseconds,
                      .tckCycles = m_idleCycles,
                      .vppApplied = vppApplied(),
                      .state = m_state,
                      .stays = stays};
    m_idleMicroseconds = 0;
    m_idleCycles = 0;
    for (std::size_t i = 0; i < m_chain.size(); ++i) {
        if (m_state == TapState::pauseIr)
            period.shiftedInstruction = m_irLength[i] > 64 ? m_longIr[i].low64() : m_irShift[i];
        m_chain[i]->runTestIdle(period);
    }
}

void Board::resetTaps() {
    if (!chainLive()) return;
    if (isWaitState(m_state)) flushIdle();
    m_state = TapState::testLogicReset;
    noteState();
    enterTestLogicReset();
}

void Board::setPower(bool on) {
    if (on == m_powered) return;
    if (!on && isWaitState(m_state)) flushIdle();
    m_powered = on;
    m_idleMicroseconds = 0;
    m_idleCycles = 0;
    // Power-on (and the dead board) leave every TAP in Test-Logic-Reset.
    m_state = TapState::testLogicReset;
    noteState();
    noteVpp();
    enterTestLogicReset();
}

}  // namespace boardsim
