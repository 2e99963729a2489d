// SPDX-License-Identifier: Apache-2.0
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

std::span<const NorrinDie> norrinDies() {
    return kDies;
}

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
    : m_die(die),
      m_idCode(idCode),
      m_cells(std::size_t{die.addrLength} * die.dataLength, 1),
      m_stuck(m_cells.size(), 0),
      m_weak(m_cells.size(), 0),
      m_address(die.addrLength),
      m_data(die.dataLength),
      m_trim(die.trim) {
    const auto mark = [&](std::vector<std::uint8_t>& cells, std::span<const StuckCell> list) {
        for (const StuckCell& entry : list) {
            for (unsigned bit = 0; bit < 64 && bit < m_die.dataLength; ++bit) {
                if (entry.address < m_die.addrLength && ((entry.mask >> bit) & 1U) != 0) {
                    cells[index(entry.address, bit)] = 1;
                }
            }
        }
    };
    mark(m_stuck, stuck);
    mark(m_weak, weak);
    resetState();
    resetTap();
}

bool NorrinDevice::cell(unsigned row, unsigned bit) const {
    return row < m_die.addrLength && bit < m_die.dataLength && m_cells[index(row, bit)] != 0;
}

void NorrinDevice::setCell(unsigned row, unsigned bit, bool value) {
    if (row < m_die.addrLength && bit < m_die.dataLength) m_cells[index(row, bit)] = value ? 1 : 0;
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
    m_instruction = kDeviceId;
    m_isp = false;
    m_voltage = 0;
    m_armed = Armed::none;
    m_pulse = 0;
    m_inPauseIr = false;
}

void NorrinDevice::arm(Armed operation) {
    m_armed = operation;
    m_pulse = 0;
}

void NorrinDevice::updateIr(std::uint64_t instruction) {
    m_instruction = static_cast<unsigned>(instruction & ((1U << kIrLength) - 1));
    // A new instruction ends any pulse (its Capture-IR came first); the bulk operations start theirs.
    if (m_instruction == kBulkProgram)
        arm(Armed::bulkProgram);
    else if (m_instruction == kBulkErase)
        arm(Armed::bulkErase);
    else
        arm(Armed::none);
}

NorrinDevice::Selection NorrinDevice::selection() const {
    Selection s;
    for (int bit = static_cast<int>(m_die.addrLength) - 1; bit >= 0; --bit) {
        if (!m_address.bit(static_cast<unsigned>(bit))) continue;
        if (s.row < 0) {
            s.row = bit;
            continue;
        }
        // Only the second set bit counts, and only when it is one of the folded rows.
        if (static_cast<unsigned>(bit) < m_die.palAddrLocs) s.folded = bit;
        break;
    }
    return s;
}

NorrinDevice::Level NorrinDevice::readLevel() const {
    if (m_voltage == 0) return Level::normal;
    if (m_voltage == m_die.lowMargin) return Level::lowMargin;
    if (m_voltage == m_die.highMargin) return Level::highMargin;
    return Level::normal;  // levels between the margins read as a sound cell does
}

bool NorrinDevice::readCell(unsigned row, unsigned bit, Level level) const {
    if (row <= m_die.jedLastAddr && secured()) return true;
    const bool value = m_cells[index(row, bit)] != 0;
    return level != Level::normal && m_weak[index(row, bit)] != 0 ? !value : value;
}

void NorrinDevice::loadRead() {
    const Selection s = selection();
    const Level level = readLevel();
    std::vector<std::uint64_t> words((m_die.dataLength + 63) / 64, 0);
    for (unsigned bit = 0; bit < m_die.dataLength; ++bit) {
        bool value = true;  // nothing selected reads all ones
        if (s.row >= 0) {
            const int row = s.folded >= 0 && bit <= m_die.dataXoverPoint ? s.folded : s.row;
            value = readCell(static_cast<unsigned>(row), bit, level);
        }
        if (value) words[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    m_data.loadWords(words);
}

void NorrinDevice::captureDr() {
    // Capture-DR ends any pulse: its time was delivered when the TAP left the state it waited in.
    arm(Armed::none);
    switch (m_instruction) {
        case kDeviceId:
            m_id.load(m_idCode);
            break;
        case kZelEnable:
            m_enable.load(m_isp ? 1 : 0);
            break;
        case kVerifyLoad:
            loadRead();
            break;
        case kVerifyVoltage:
            m_voltageShift.load(m_voltage);
            break;
        case kTrim:
            m_trimShift.load(m_trim);
            break;
        case kPgmShftAr:
        case kVrfyShftDr:
            break;  // keep their contents
        default:
            m_bypass.load(0);
            break;
    }
}

bool NorrinDevice::shiftDr(bool tdi) {
    switch (m_instruction) {
        case kDeviceId:
            return m_id.shift(tdi);
        case kZelEnable:
            return m_enable.shift(tdi);
        case kPgmShftAr: {
            // The end of this shift starts the row program's pulse.
            arm(Armed::rowProgram);
            return m_address.shift(tdi);
        }
        case kVerifyLoad:
        case kVrfyShftDr:
            return m_data.shift(tdi);
        case kVerifyVoltage:
            return m_voltageShift.shift(tdi);
        case kTrim:
            return m_trimShift.shift(tdi);
        default:
            return m_bypass.shift(tdi);
    }
}

bool NorrinDevice::drOut() const {
    switch (m_instruction) {
        case kDeviceId:
            return m_id.out();
        case kZelEnable:
            return m_enable.out();
        case kPgmShftAr:
            return m_address.out();
        case kVerifyLoad:
        case kVrfyShftDr:
            return m_data.out();
        case kVerifyVoltage:
            return m_voltageShift.out();
        case kTrim:
            return m_trimShift.out();
        default:
            return m_bypass.out();
    }
}

void NorrinDevice::updateDr() {
    switch (m_instruction) {
        case kZelEnable:
            m_isp = m_enable.bit(0);
            break;
        case kVerifyVoltage:
            m_voltage = static_cast<unsigned>(m_voltageShift.low64());
            break;
        case kTrim:
            m_trim = static_cast<unsigned>(m_trimShift.low64());
            break;
        default:
            break;
    }
}

void NorrinDevice::programRow(unsigned row, unsigned bit, bool data) {
    const std::size_t i = index(row, bit);
    if (!data && m_stuck[i] == 0) m_cells[i] = 0;
}

void NorrinDevice::complete() {
    const Armed operation = m_armed;
    arm(Armed::none);
    if (!m_isp) return;
    const unsigned rows = m_die.addrLength - 1;  // the factory row is never bulk-programmed or erased
    switch (operation) {
        case Armed::rowProgram: {
            const Selection s = selection();
            if (s.row < 0) return;
            for (unsigned bit = 0; bit < m_die.dataLength; ++bit) {
                const int row = s.folded >= 0 && bit <= m_die.dataXoverPoint ? s.folded : s.row;
                programRow(static_cast<unsigned>(row), bit, m_data.bit(bit));
            }
            break;
        }
        case Armed::bulkProgram:
            for (unsigned row = 0; row < rows; ++row) {
                for (unsigned bit = 0; bit < m_die.dataLength; ++bit) programRow(row, bit, false);
            }
            break;
        case Armed::bulkErase:
            std::fill(m_cells.begin(), m_cells.begin() + static_cast<std::ptrdiff_t>(index(rows, 0)), 1);
            break;
        case Armed::none:
            break;
    }
}

// Pulses count in Run-Test/Idle, Pause-DR and Pause-IR alike; VERIFYLOAD reads only in Run-Test/Idle.
void NorrinDevice::runTestIdle(const IdlePeriod& period) {
    const bool resumed = m_inPauseIr;
    m_inPauseIr = period.state == TapState::pauseIr && period.stays;
    if (period.state == TapState::runTestIdle && m_instruction == kVerifyLoad) loadRead();
    if (period.state == TapState::pauseIr && !resumed) {
        // A stay in Pause-IR begins after Capture-IR or a shift of the instruction register, which
        // ends any pulse. A bulk code just shifted in starts its pulse here, before Update-IR (the
        // ATE programs wait on it in Pause-IR and shift the next code without an update).
        const auto code = static_cast<unsigned>(period.shiftedInstruction & ((1U << kIrLength) - 1));
        if (code == kBulkProgram)
            arm(Armed::bulkProgram);
        else if (code == kBulkErase)
            arm(Armed::bulkErase);
        else
            arm(Armed::none);
    }
    if (m_armed == Armed::none || !period.vppApplied) return;
    const unsigned units = m_armed == Armed::bulkErase ? m_die.erasePulse : m_die.programPulse;
    m_pulse += period.microseconds;
    if (m_pulse >= std::uint64_t{units} * 100) complete();
}

}  // namespace boardsim
