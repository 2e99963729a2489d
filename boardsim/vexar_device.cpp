// SPDX-License-Identifier: Apache-2.0
// The Vexar flash device model; see vexar_device.h.
#include "vexar_device.h"

#include <algorithm>

namespace boardsim {
namespace {

struct PartInfo {
    std::string_view name;
    std::uint8_t siliconId;
};

constexpr PartInfo kParts[] = {
    {"VXR1100K", 0x15}, {"VXR1200K", 0x22}, {"VXR1300K", 0x32}, {"VXR1400K", 0x42}, {"VXR1500K", 0x52},
};

constexpr std::uint32_t row(std::uint32_t address) {
    return address & 0x3FF;
}

}  // namespace

VexarDevice::VexarDevice(const DeviceLine& deviceLine)
    : m_siliconId(0),
      m_noReady(deviceLine.noReady),
      m_small(deviceLine.part == "VXR1100K"),
      m_securityAddress(m_small ? 127 : 767) {
    for (const PartInfo& part : kParts) {
        if (part.name == deviceLine.part) m_siliconId = part.siliconId;
    }
    if (deviceLine.id) m_siliconId = static_cast<std::uint8_t>(*deviceLine.id);
    for (const StuckCell& cell : deviceLine.stuck) {
        m_stuck[cell.address & (kArraySize - 1)] |= static_cast<std::uint8_t>(cell.mask);
    }
}

void VexarDevice::resetTap() {
    m_instruction = kBypass;
    m_dr = 0;
    m_drLength = 1;
}

void VexarDevice::updateIr(std::uint64_t instruction) {
    m_instruction = static_cast<unsigned>(instruction & 0xF);
    m_erase = 0;
}

// The user ID, counter and security rows stay readable on a secured device, so a programmer can
// still see the security bit and the counter; everything else reads as erased.
bool VexarDevice::readable(std::uint32_t address) const {
    if (!secured()) return true;
    const std::uint32_t r = row(address);
    if (m_small) return r == 127 || r == 252;
    return r == 764 || r == 765 || r == 767;
}

void VexarDevice::captureDr() {
    switch (m_instruction) {
        case kRead:
        case kReadBlank: {
            // Reads give the complement of the data sense: an erased cell reads 1.
            const std::uint8_t sense = readable(m_address) ? m_array[m_address] : 0;
            m_dr = static_cast<std::uint8_t>(~sense) | (m_address << 8);
            m_drLength = 22;
            break;
        }
        case kLoadProgram:
            m_dr = m_data | (m_address << 8);
            m_drLength = 22;
            break;
        case kLoadAddress:
            m_dr = m_address;
            m_drLength = 14;
            break;
        case kLoadData:
            m_dr = m_data;
            m_drLength = 8;
            break;
        case kSiliconId:
            m_dr = m_siliconId;
            m_drLength = 8;
            break;
        case kProgramPulse:
            m_dr = m_ready ? 1 : 0;
            m_drLength = 1;
            break;
        default:  // BYPASS and every instruction without a register of its own
            m_dr = 0;
            m_drLength = 1;
            break;
    }
}

void VexarDevice::updateDr() {
    switch (m_instruction) {
        case kRead:
        case kReadBlank:
            m_address = (m_dr >> 8) & 0x3FFF;
            break;
        case kLoadProgram:
            m_data = static_cast<std::uint8_t>(m_dr);
            m_address = (m_dr >> 8) & 0x3FFF;
            m_pulse = 0;
            m_ready = false;
            break;
        case kLoadAddress:
            m_address = m_dr & 0x3FFF;
            m_pulse = 0;
            m_ready = false;
            break;
        case kLoadData:
            m_data = static_cast<std::uint8_t>(m_dr);
            m_pulse = 0;
            m_ready = false;
            break;
        default:
            break;
    }
}

void VexarDevice::program() {
    m_array[m_address] |= static_cast<std::uint8_t>(m_data & ~m_stuck[m_address]);
}

void VexarDevice::runTestIdle(const IdlePeriod& period) {
    // Vexar pulses and erases run only in Run-Test/Idle.
    if (period.state != TapState::runTestIdle || !period.vppApplied) return;
    switch (m_instruction) {
        case kProgramPulse:
        case kLoadData:             // bit-wise programming pulses under the data instruction too
            if (m_noReady) return;  // the cell never completes
            m_pulse += period.microseconds;
            if (m_pulse >= kPulseMicroseconds) {
                program();
                m_ready = true;
            }
            break;
        case kErase:
            m_erase += period.microseconds;
            if (m_erase >= kEraseMicroseconds) m_array.fill(0);
            break;
        default:
            break;
    }
}

void VexarDevice::resetState() {
    m_array.fill(0);
}

bool VexarDevice::loadState(std::span<const std::uint8_t> image, std::string& error) {
    if (image.size() != kArraySize) {
        error = "a Vexar state holds " + std::to_string(kArraySize) + " bytes, not " + std::to_string(image.size());
        return false;
    }
    std::copy(image.begin(), image.end(), m_array.begin());
    return true;
}

std::vector<std::uint8_t> VexarDevice::saveState() const {
    return {m_array.begin(), m_array.end()};
}

std::unique_ptr<TapDevice> createVexarDevice(const DeviceLine& deviceLine, std::string&) {
    return std::make_unique<VexarDevice>(deviceLine);
}

}  // namespace boardsim
