// The board core: registers, cable loop-backs, power, the TAP chain clocked on TCK edges,
// the virtual clock and the counters, and the device-state session.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "boardsim/boardsim.h"
#include "boardsim_strings.h"
#include "file_io.h"

namespace boardsim {
namespace {

constexpr std::uint8_t kTck = 0x01;
constexpr std::uint8_t kTdi = 0x02;
constexpr std::uint8_t kTms = 0x04;
constexpr std::uint8_t kVpp = 0x08;          // 0 = applied
constexpr std::uint8_t kZelLoopOut = 0x80;   // data bit 7 ...
constexpr std::uint8_t kZelLoopIn = 0x08;    // ... drives status bit 3
constexpr std::uint8_t kNovaLoopOut = 0x10;  // data bit 4 ...
constexpr std::uint8_t kBusy = 0x80;         // ... drives the BUSY pin, status bit 7
constexpr std::uint8_t kPower = 0x20;
constexpr std::uint8_t kTdo = 0x40;

std::string placeOf(const std::filesystem::path& boardFile, const DeviceSpec& device) {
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

}  // namespace

std::string formatStatsLine(const std::filesystem::path& boardFile, const BoardCounters& c) {
    const auto field = [](const char* name, std::uint64_t value) {
        return std::string(",\"") + name + "\":" + std::to_string(value);
    };
    return "{\"board\":" + jsonString(boardFile.string()) + field("port_reads", c.portReads) +
           field("port_writes", c.portWrites) + field("driver_requests", c.driverRequests) +
           field("plays", c.plays) + field("tck_cycles", c.tckCycles) +
           field("wait_us", c.waitMicroseconds) + field("modeled_us", c.modeledMicroseconds) + "}";
}

std::unique_ptr<Board> Board::open(const std::filesystem::path& boardFile, std::string& error,
                                   std::span<const DeviceModel> models) {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(boardFile, ec);
    if (ec) file = boardFile;
    BoardSpec spec;
    if (!readBoardFile(file, spec, error, models)) return nullptr;
    return create(spec, file, error, models);
}

std::unique_ptr<Board> Board::create(const BoardSpec& spec, const std::filesystem::path& boardFile,
                                     std::string& error, std::span<const DeviceModel> models) {
    std::unique_ptr<Board> board(new Board());
    board->spec_ = spec;
    board->boardFile_ = boardFile;
    board->cable_ = spec.cable;
    board->powered_ = spec.powered;
    for (std::size_t i = 0; i < spec.devices.size(); ++i) {
        const DeviceSpec& device = spec.devices[i];
        const auto model = std::find_if(models.begin(), models.end(),
                                         [&](const DeviceModel& m) { return m.name == device.model; });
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
        board->irLength_.push_back(static_cast<std::uint16_t>(length));
        board->irMask_.push_back(length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1);
        board->longIr_.emplace_back(length > 64 ? length : 1);
        board->chain_.push_back(made.get());
        board->devices_.push_back(std::move(made));
    }
    board->irShift_.assign(board->devices_.size(), 0);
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
    return stateFilePath(boardFile_, spec_.devices[index], index);
}

bool Board::attach(std::string& error) {
    if (attached()) {
        error = text::format(text::fileError, {boardFile_.string(), text::boardInUse});
        return false;
    }
    // An advisory lock on the board file keeps two programs from driving one board at once.
    const int fd = ::open(boardFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = text::format(text::fileError,
                             {boardFile_.string(), text::format(text::cannotLock, {std::strerror(errno)})});
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        error = text::format(text::fileError,
                             {boardFile_.string(), err == EWOULDBLOCK
                                                       ? std::string(text::boardInUse)
                                                       : text::format(text::cannotLock, {std::strerror(err)})});
        return false;
    }
    if (!loadStates(error)) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    counters_ = BoardCounters();
    idleMicroseconds_ = 0;
    idleCycles_ = 0;
    return true;
}

bool Board::detach(std::string& error) {
    if (!attached()) return true;
    flushIdle();
    bool ok = saveStates(error);
    if (const char* stats = std::getenv("ZEL_SIM_STATS"); stats != nullptr && *stats != '\0') {
        std::string reason;
        if (!appendLine(stats, formatStatsLine(boardFile_, counters_), reason) && ok) {
            error = text::format(text::statsFailed, {stats, reason});
            ok = false;
        }
    }
    ::close(lockFd_);
    lockFd_ = -1;
    return ok;
}

bool Board::loadStates(std::string& error) {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        TapDevice& device = *devices_[i];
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
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (!devices_[i]->keepsState()) continue;
        const std::vector<std::uint8_t> image = devices_[i]->saveState();
        std::string reason;
        // Every device is saved even when one fails; the first failure is reported.
        if (!writeFileAtomically(statePath(i), image, reason) && ok) {
            error = reason;
            ok = false;
        }
    }
    return ok;
}

bool Board::vppApplied() const { return chainLive() && (data_ & kVpp) == 0; }

void Board::writeData(std::uint8_t value) {
    countAccess();
    ++counters_.portWrites;
    const std::uint8_t changed = data_ ^ value;
    if (!chainLive()) {
        data_ = value;
        return;
    }
    // A VPP change ends the waiting period that ran at the old level; the TAP stays where it is.
    if ((changed & kVpp) != 0 && isWaitState(state_)) flushIdle(true);
    data_ = value;
    if ((changed & kTck) == 0) return;
    if ((value & kTck) != 0) risingEdge((value & kTms) != 0, (value & kTdi) != 0);
    else fallingEdge();
}

std::uint8_t Board::readData() {
    countAccess();
    ++counters_.portReads;
    return data_;
}

std::uint8_t Board::readStatus() {
    countAccess();
    ++counters_.portReads;
    std::uint8_t pins = 0xFF;  // undriven inputs float high
    switch (cable_) {
    case Cable::zel:
        if ((data_ & kZelLoopOut) == 0) pins &= static_cast<std::uint8_t>(~kZelLoopIn);
        break;
    case Cable::zelnova:
        if ((data_ & kNovaLoopOut) == 0) pins &= static_cast<std::uint8_t>(~kBusy);
        break;
    case Cable::none:
        return pins ^ kBusy;
    }
    if (!powered_) {
        pins &= static_cast<std::uint8_t>(~(kPower | kTdo));
    } else {
        // An empty chain is a wire from TDI to TDO.
        const bool tdo = chain_.empty() ? (data_ & kTdi) != 0 : tdo_;
        if (!tdo) pins &= static_cast<std::uint8_t>(~kTdo);
    }
    return pins ^ kBusy;  // the port hardware inverts BUSY
}

void Board::writeControl(std::uint8_t value) {
    countAccess();
    ++counters_.portWrites;
    control_ = value;
}

std::uint8_t Board::readControl() {
    countAccess();
    ++counters_.portReads;
    return control_;
}

void Board::elapse(std::uint64_t microseconds) {
    clock_ += microseconds;
    counters_.waitMicroseconds += microseconds;
    counters_.modeledMicroseconds += microseconds;
    if (isWaitState(state_)) idleMicroseconds_ += microseconds;
}

void Board::countRequest(bool playsBuffer) {
    ++counters_.driverRequests;
    if (playsBuffer) ++counters_.plays;
}

void Board::risingEdge(bool tms, bool tdi) {
    ++counters_.tckCycles;
    const std::size_t n = chain_.size();
    switch (state_) {
    case TapState::captureDr:
        for (TapDevice* device : chain_) device->captureDr();
        break;
    case TapState::shiftDr: {
        bool bit = tdi;
        for (TapDevice* device : chain_) bit = device->shiftDr(bit);
        break;
    }
    case TapState::captureIr:
        for (std::size_t i = 0; i < n; ++i) {
            if (irLength_[i] > 64) longIr_[i].load(chain_[i]->irCapture());
            else irShift_[i] = chain_[i]->irCapture() & irMask_[i];
        }
        break;
    case TapState::shiftIr: {
        std::uint64_t bit = tdi ? 1 : 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (irLength_[i] > 64) {
                bit = longIr_[i].shift(bit != 0) ? 1 : 0;
                continue;
            }
            const std::uint64_t out = irShift_[i] & 1U;
            irShift_[i] = (irShift_[i] >> 1) | (bit << (irLength_[i] - 1));
            bit = out;
        }
        break;
    }
    case TapState::runTestIdle:
    case TapState::pauseDr:
    case TapState::pauseIr:
        ++idleCycles_;
        if (tms) flushIdle();  // leaves the state
        break;
    default:
        break;
    }
    const TapState next = nextTapState(state_, tms);
    const bool entersReset = next == TapState::testLogicReset && state_ != TapState::testLogicReset;
    state_ = next;
    if (entersReset) enterTestLogicReset();
}

void Board::fallingEdge() {
    const std::size_t n = chain_.size();
    switch (state_) {
    case TapState::updateDr:
        for (TapDevice* device : chain_) device->updateDr();
        break;
    case TapState::updateIr:
        for (std::size_t i = 0; i < n; ++i) chain_[i]->updateIr(irLength_[i] > 64 ? longIr_[i].low64() : irShift_[i]);
        break;
    default:
        break;
    }
    // TDO follows the last device on the falling edge; it is undriven (reads 1) elsewhere.
    if (n == 0) tdo_ = true;
    else if (state_ == TapState::shiftDr) tdo_ = chain_[n - 1]->drOut();
    else if (state_ == TapState::shiftIr) tdo_ = irLength_[n - 1] > 64 ? longIr_[n - 1].out() : (irShift_[n - 1] & 1U) != 0;
    else tdo_ = true;
}

void Board::enterTestLogicReset() {
    for (TapDevice* device : chain_) device->resetTap();
    tdo_ = true;
}

void Board::flushIdle(bool stays) {
    if (idleMicroseconds_ == 0 && idleCycles_ == 0) return;
    IdlePeriod period{.microseconds = idleMicroseconds_, .tckCycles = idleCycles_, .vppApplied = vppApplied(),
                      .state = state_, .stays = stays};
    idleMicroseconds_ = 0;
    idleCycles_ = 0;
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        if (state_ == TapState::pauseIr) period.shiftedInstruction = irLength_[i] > 64 ? longIr_[i].low64() : irShift_[i];
        chain_[i]->runTestIdle(period);
    }
}

void Board::resetTaps() {
    if (!chainLive()) return;
    if (isWaitState(state_)) flushIdle();
    state_ = TapState::testLogicReset;
    enterTestLogicReset();
}

void Board::setPower(bool on) {
    if (on == powered_) return;
    if (!on && isWaitState(state_)) flushIdle();
    powered_ = on;
    idleMicroseconds_ = 0;
    idleCycles_ = 0;
    // Power-on (and the dead board) leave every TAP in Test-Logic-Reset.
    state_ = TapState::testLogicReset;
    enterTestLogicReset();
}

}  // namespace boardsim
