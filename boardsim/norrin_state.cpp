// SPDX-License-Identifier: Apache-2.0
// The Norrin device's state image, its factory state and the factory of the board line.
//
// The image is text, so `zel-board image` shows the array as it is:
//     norrin NRN1010 14 48
//     <row 0: DATALENGTH characters '0'/'1', data bit 0 first>
//     ...
//     <row ADDRLENGTH-1>
#include <charconv>

#include "boardsim_strings.h"
#include "norrin_device.h"
#include "norrin_strings.h"

namespace boardsim {
namespace {

// Value bits 0..width-2 of `value` and, in the top bit, the parity that makes the ones odd.
std::string withOddParity(unsigned value, unsigned width) {
    std::string bits;
    unsigned ones = 0;
    for (unsigned k = 0; k + 1 < width; ++k) {
        const bool one = ((value >> k) & 1U) != 0;
        ones += one ? 1 : 0;
        bits += one ? '1' : '0';
    }
    bits += ones % 2 == 0 ? '1' : '0';
    return bits;
}

std::string bitsOf(unsigned value, unsigned width) {
    std::string bits;
    for (unsigned k = 0; k < width; ++k) bits += ((value >> k) & 1U) != 0 ? '1' : '0';
    return bits;
}

std::string header(const NorrinDie& die) {
    return "norrin " + std::string(die.name) + " " + std::to_string(die.addrLength) + " " +
           std::to_string(die.dataLength);
}

}  // namespace

std::string NorrinDevice::factoryRowText() const {
    std::string row(m_die.dataLength, '1');
    row.replace(kProgramPulseBit, 9, withOddParity(m_die.programPulse, 9));
    row.replace(kErasePulseBit, 9, withOddParity(m_die.erasePulse, 9));
    row.replace(kTrimBit, 8, bitsOf(m_die.trim, 8));
    // The margin levels as stored already carry their odd parity.
    row.replace(kLowMarginBit, kVoltageLength, bitsOf(m_die.lowMargin, kVoltageLength));
    row.replace(kHighMarginBit, kVoltageLength, bitsOf(m_die.highMargin, kVoltageLength));
    return row;
}

// A new device: every cell erased, the status row too, and the factory row as shipped.
void NorrinDevice::resetState() {
    std::fill(m_cells.begin(), m_cells.end(), 1);
    const std::string factory = factoryRowText();
    for (unsigned bit = 0; bit < m_die.dataLength; ++bit) setCell(factoryRow(), bit, factory[bit] == '1');
}

std::vector<std::uint8_t> NorrinDevice::saveState() const {
    std::string text = header(m_die) + "\n";
    text.reserve(text.size() + m_cells.size() + m_die.addrLength);
    for (unsigned row = 0; row < m_die.addrLength; ++row) {
        for (unsigned bit = 0; bit < m_die.dataLength; ++bit) text += cell(row, bit) ? '1' : '0';
        text += '\n';
    }
    return {text.begin(), text.end()};
}

bool NorrinDevice::loadState(std::span<const std::uint8_t> image, std::string& error) {
    const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    const std::string expected = header(m_die);
    if (lines.empty() || lines[0] != expected) {
        const std::string_view first = lines.empty() ? std::string_view() : lines[0].substr(0, 60);
        error = text::format(text::norrinStateHeader, {m_die.name, first});
        return false;
    }
    if (lines.size() != std::size_t{m_die.addrLength} + 1) {
        error = text::format(text::norrinStateRows,
                             {m_die.name, std::to_string(m_die.addrLength), std::to_string(m_die.dataLength)});
        return false;
    }
    std::vector<std::uint8_t> cells(m_cells.size());
    for (unsigned row = 0; row < m_die.addrLength; ++row) {
        const std::string_view line = lines[row + 1];
        if (line.size() != m_die.dataLength || line.find_first_not_of("01") != std::string_view::npos) {
            error = text::format(text::norrinStateLine, {std::to_string(row + 2), std::to_string(m_die.dataLength)});
            return false;
        }
        for (unsigned bit = 0; bit < m_die.dataLength; ++bit) cells[index(row, bit)] = line[bit] == '1' ? 1 : 0;
    }
    m_cells = std::move(cells);
    return true;
}

std::unique_ptr<TapDevice> createNorrinDevice(const DeviceLine& deviceLine, std::string& error) {
    const NorrinDie* die = findNorrinDie(deviceLine.part);
    if (die == nullptr) {
        std::string names;
        for (const std::string_view name : kNorrinParts) names += (names.empty() ? "" : ", ") + std::string(name);
        error = text::format(text::norrinUnknownPart, {deviceLine.part, names});
        return nullptr;
    }
    // Stuck and weak cells must lie in the array: a mask bit past the row would be silently lost.
    const auto check = [&](std::string_view option, const std::vector<StuckCell>& cells) {
        for (const StuckCell& entry : cells) {
            const bool rowOk = entry.address < die->addrLength;
            const bool maskOk = die->dataLength >= 64 || (entry.mask >> die->dataLength) == 0;
            if (!rowOk || !maskOk) {
                char mask[24];
                const auto end = std::to_chars(mask, mask + sizeof mask, entry.mask, 16).ptr;
                error = text::format(text::norrinCellOutside,
                                     {option, std::to_string(entry.address), "0x" + std::string(mask, end),
                                      std::to_string(die->addrLength - 1), std::to_string(die->dataLength)});
                return false;
            }
        }
        return true;
    };
    if (!check("stuck", deviceLine.stuck) || !check("weak", deviceLine.weak)) return nullptr;
    return std::make_unique<NorrinDevice>(*die, deviceLine.id.value_or(die->idCode), deviceLine.stuck, deviceLine.weak);
}

}  // namespace boardsim
