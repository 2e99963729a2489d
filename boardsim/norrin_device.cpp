// The Norrin CPLD model: instructions, data registers, row selection, reads and timed
// operations; see norrin_device.h. The state image and the factory are in norrin_state.cpp.
#include <algorithm>
#include <cctype>

#include "norrin_device.h"

namespace boardsim {
namespace {

// Geometry and factory values of the five dies.
constexpr NorrinDie kDies[] = {
    {"NRN1010", 0x0101016B, 14, 48, 11, 2, 7, 10, 100, 0b0001, 0b1110, 0x5A},
    {"NRN1020", 0x0102016B, 24, 56, 21, 3, 9, 12, 120, 0b0010, 0b1101, 0x63},
    {"NRN1030", 0x0103016B, 40, 64, 37, 4, 11, 15, 150, 0b0100, 0b1011, 0x71},
    {"NRN1050", 0x0105016B, 64, 80, 61, 6, 13, 20, 180, 0b0001, 0b0111, 0x8C},
    {"NRN1070", 0x0107016B, 120, 192, 117, 8, 15, 25, 200, 0b1000, 0b1110, 0x96},
};

}  // namespace

std::span<const NorrinDie> norrinDies() { return kDies; }

const NorrinDie* findNorrinDie(std::string_view part) {
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
               });
    };
    const auto known = std::find_if(std::begin(kNorrinParts), std::end(kNorrinParts),
                                    [&](std::string_view name) { return same(name, part); });
    if (known == std::end(kNorrinParts)) return nullptr;
    for (const NorrinDie& die : kDies) {
        if (known->substr(0, die.name.size()) == die.name) return &die;
    }
    return nullptr;
}

NorrinDevice::NorrinDevice(const NorrinDie& die, std::uint32_t idCode, std::span<const StuckCell> stuck,
                           std::span<const StuckCell> weak)
    : die_(die), idCode_(idCode),
      cells_(std::size_t{die.addrLength} * die.dataLength, 1),
      stuck_(cells_.size(), 0), weak_(cells_.size(), 0),
      address_(die.addrLength), data_(die.dataLength), trim_(die.trim) {
    const auto mark = [&](std::vector<std::uint8_t>& cells, std::span<const StuckCell> list) {
        for (const StuckCell& entry : list) {
            for (unsigned bit = 0; bit < 64 && bit < die_.dataLength; ++bit) {
                if (entry.address < die_.addrLength && ((entry.mask >> bit) & 1U) != 0) {
                    cells[index(entry.address, bit)] = 1;
                }
            }
        }
    };
    mark(stuck_, stuck);
    mark(weak_, weak);
    resetState();
    resetTap();
}

bool NorrinDevice::cell(unsigned row, unsigned bit) const {
    return row < die_.addrLength && bit < die_.dataLength && cells_[index(row, bit)] != 0;
}

void NorrinDevice::setCell(unsigned row, unsigned bit, bool value) {
    if (row < die_.addrLength && bit < die_.dataLength) cells_[index(row, bit)] = value ? 1 : 0;
}

unsigned NorrinDevice::programCounter() const {
    unsigned value = 0;
    for (unsigned k = 0; k <= kCounterLast - kCounterFirst; ++k) {
        if (cell(statusRow(), kCounterFirst + k)) value |= 1U << k;
    }
    return value == 0xFFFF ? 0 : value;
}

// Test-Logic-Reset: DEVICEID, ISP mode off, normal reads, nothing armed. The array, TRIM and the
// shift registers keep their contents.
void NorrinDevice::resetTap() {
    instruction_ = kDeviceId;
    isp_ = false;
    voltage_ = 0;
    armed_ = Armed::none;
    pulse_ = 0;
    inPauseIr_ = false;
}

void NorrinDevice::arm(Armed operation) {
    armed_ = operation;
    pulse_ = 0;
}

void NorrinDevice::updateIr(std::uint64_t instruction) {
    instruction_ = static_cast<unsigned>(instruction & ((1U << kIrLength) - 1));
    // A new instruction ends any pulse (its Capture-IR came first); the bulk operations start theirs.
    if (instruction_ == kBulkProgram) arm(Armed::bulkProgram);
    else if (instruction_ == kBulkErase) arm(Armed::bulkErase);
    else arm(Armed::none);
}

NorrinDevice::Selection NorrinDevice::selection() const {
    Selection s;
    for (int bit = static_cast<int>(die_.addrLength) - 1; bit >= 0; --bit) {
        if (!address_.bit(static_cast<unsigned>(bit))) continue;
        if (s.row < 0) {
            s.row = bit;
            continue;
        }
        // Only the second set bit counts, and only when it is one of the folded rows.
        if (static_cast<unsigned>(bit) < die_.palAddrLocs) s.folded = bit;
        break;
    }
    return s;
}

NorrinDevice::Level NorrinDevice::readLevel() const {
    if (voltage_ == 0) return Level::normal;
    if (voltage_ == die_.lowMargin) return Level::lowMargin;
    if (voltage_ == die_.highMargin) return Level::highMargin;
    return Level::normal;  // levels between the margins read as a sound cell does
}

bool NorrinDevice::readCell(unsigned row, unsigned bit, Level level) const {
    if (row <= die_.jedLastAddr && secured()) return true;
    const bool value = cells_[index(row, bit)] != 0;
    return level != Level::normal && weak_[index(row, bit)] != 0 ? !value : value;
}

void NorrinDevice::loadRead() {
    const Selection s = selection();
    const Level level = readLevel();
    std::vector<std::uint64_t> words((die_.dataLength + 63) / 64, 0);
    for (unsigned bit = 0; bit < die_.dataLength; ++bit) {
        bool value = true;  // nothing selected reads all ones
        if (s.row >= 0) {
            const int row = s.folded >= 0 && bit <= die_.dataXoverPoint ? s.folded : s.row;
            value = readCell(static_cast<unsigned>(row), bit, level);
        }
        if (value) words[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    data_.loadWords(words);
}

void NorrinDevice::captureDr() {
    // Capture-DR ends any pulse: its time was delivered when the TAP left the state it waited in.
    arm(Armed::none);
    switch (instruction_) {
    case kDeviceId: id_.load(idCode_); break;
    case kZelEnable: enable_.load(isp_ ? 1 : 0); break;
    case kVerifyLoad: loadRead(); break;
    case kVerifyVoltage: voltageShift_.load(voltage_); break;
    case kTrim: trimShift_.load(trim_); break;
    case kPgmShftAr:
    case kVrfyShftDr: break;  // keep their contents
    default: bypass_.load(0); break;
    }
}

bool NorrinDevice::shiftDr(bool tdi) {
    switch (instruction_) {
    case kDeviceId: return id_.shift(tdi);
    case kZelEnable: return enable_.shift(tdi);
    case kPgmShftAr: {
        // The end of this shift starts the row program's pulse.
        arm(Armed::rowProgram);
        return address_.shift(tdi);
    }
    case kVerifyLoad:
    case kVrfyShftDr: return data_.shift(tdi);
    case kVerifyVoltage: return voltageShift_.shift(tdi);
    case kTrim: return trimShift_.shift(tdi);
    default: return bypass_.shift(tdi);
    }
}

bool NorrinDevice::drOut() const {
    switch (instruction_) {
    case kDeviceId: return id_.out();
    case kZelEnable: return enable_.out();
    case kPgmShftAr: return address_.out();
    case kVerifyLoad:
    case kVrfyShftDr: return data_.out();
    case kVerifyVoltage: return voltageShift_.out();
    case kTrim: return trimShift_.out();
    default: return bypass_.out();
    }
}

void NorrinDevice::updateDr() {
    switch (instruction_) {
    case kZelEnable: isp_ = enable_.bit(0); break;
    case kVerifyVoltage: voltage_ = static_cast<unsigned>(voltageShift_.low64()); break;
    case kTrim: trim_ = static_cast<unsigned>(trimShift_.low64()); break;
    default: break;
    }
}

void NorrinDevice::programRow(unsigned row, unsigned bit, bool data) {
    const std::size_t i = index(row, bit);
    if (!data && stuck_[i] == 0) cells_[i] = 0;
}

void NorrinDevice::complete() {
    const Armed operation = armed_;
    arm(Armed::none);
    if (!isp_) return;
    const unsigned rows = die_.addrLength - 1;  // the factory row is never bulk-programmed or erased
    switch (operation) {
    case Armed::rowProgram: {
        const Selection s = selection();
        if (s.row < 0) return;
        for (unsigned bit = 0; bit < die_.dataLength; ++bit) {
            const int row = s.folded >= 0 && bit <= die_.dataXoverPoint ? s.folded : s.row;
            programRow(static_cast<unsigned>(row), bit, data_.bit(bit));
        }
        break;
    }
    case Armed::bulkProgram:
        for (unsigned row = 0; row < rows; ++row) {
            for (unsigned bit = 0; bit < die_.dataLength; ++bit) programRow(row, bit, false);
        }
        break;
    case Armed::bulkErase:
        std::fill(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(index(rows, 0)), 1);
        break;
    case Armed::none: break;
    }
}

// Pulses count in Run-Test/Idle, Pause-DR and Pause-IR alike; VERIFYLOAD reads only in Run-Test/Idle.
void NorrinDevice::runTestIdle(const IdlePeriod& period) {
    const bool resumed = inPauseIr_;
    inPauseIr_ = period.state == TapState::pauseIr && period.stays;
    if (period.state == TapState::runTestIdle && instruction_ == kVerifyLoad) loadRead();
    if (period.state == TapState::pauseIr && !resumed) {
        // A stay in Pause-IR begins after Capture-IR or a shift of the instruction register, which
        // ends any pulse. A bulk code just shifted in starts its pulse here, before Update-IR (the
        // ATE programs wait on it in Pause-IR and shift the next code without an update).
        const auto code = static_cast<unsigned>(period.shiftedInstruction & ((1U << kIrLength) - 1));
        if (code == kBulkProgram) arm(Armed::bulkProgram);
        else if (code == kBulkErase) arm(Armed::bulkErase);
        else arm(Armed::none);
    }
    if (armed_ == Armed::none || !period.vppApplied) return;
    const unsigned units = armed_ == Armed::bulkErase ? die_.erasePulse : die_.programPulse;
    pulse_ += period.microseconds;
    if (pulse_ >= std::uint64_t{units} * 100) complete();
}

}  // namespace boardsim
