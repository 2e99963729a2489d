// SPDX-License-Identifier: Apache-2.0
#include "soft_tap.h"

namespace jamtest {
namespace {

// Indices as jamplayer::TapState.
enum S {
    reset,
    idle,
    drSelect,
    drCapture,
    drShift,
    drExit1,
    drPause,
    drExit2,
    drUpdate,
    irSelect,
    irCapture,
    irShift,
    irExit1,
    irPause,
    irExit2,
    irUpdate,
};
constexpr int kNext[16][2] = {
    {idle, reset},       {idle, drSelect},    {drCapture, irSelect}, {drShift, drExit1},
    {drShift, drExit1},  {drPause, drUpdate}, {drPause, drExit2},    {drShift, drUpdate},
    {idle, drSelect},    {irCapture, reset},  {irShift, irExit1},    {irShift, irExit1},
    {irPause, irUpdate}, {irPause, irExit2},  {irShift, irUpdate},   {idle, drSelect},
};

std::uint32_t allOnes(int bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

}  // namespace

SoftTapCable::SoftTapCable(std::vector<SoftDevice> devices) : m_devices(std::move(devices)) {
    for (SoftDevice& d : m_devices) d.instruction = d.resetInstruction;
}

bool SoftTapCable::failing() {
    if (m_failAfter >= 0 && static_cast<long>(m_writes) >= m_failAfter) {
        m_error = "simulated cable failure";
        return true;
    }
    return false;
}

bool SoftTapCable::setPins(bool tck, bool tms, bool tdi) {
    if (failing()) return false;
    ++m_writes;
    if (tck && !m_tck) risingEdge(tms, tdi);
    m_tck = tck;
    return true;
}

bool SoftTapCable::setVpp(bool applied) {
    if (failing()) return false;
    ++m_writes;
    if (applied != m_vpp) m_vppHistory.push_back(applied);
    m_vpp = applied;
    return true;
}

bool SoftTapCable::tdo() const {
    if (m_devices.empty()) return false;
    const SoftDevice& last = m_devices.back();
    if (m_state == drShift) return !last.drShift.empty() && last.drShift.front() != 0;
    if (m_state == irShift) return !last.irShift.empty() && last.irShift.front() != 0;
    return false;
}

bool SoftTapCable::sampleTdo() {
    if (failing()) return false;
    ++m_sampleCount;
    m_pending.push_back(tdo() ? 1 : 0);
    return true;
}

bool SoftTapCable::takeSamples(std::vector<std::uint8_t>& bits) {
    bits.insert(bits.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
    return true;
}

bool SoftTapCable::waitMicroseconds(std::uint64_t microseconds) {
    if (failing()) return false;
    m_waited += microseconds;
    return true;
}

bool SoftTapCable::flush() {
    return !failing();
}

void SoftTapCable::risingEdge(bool tms, bool tdi) {
    ++m_edges;
    // Shifting happens on the edge that leaves (or stays in) a Shift state.
    if (m_state == drShift || m_state == irShift) {
        std::uint8_t carry = tdi ? 1 : 0;
        for (SoftDevice& d : m_devices) {
            std::vector<std::uint8_t>& reg = m_state == drShift ? d.drShift : d.irShift;
            if (reg.empty()) continue;
            const std::uint8_t out = reg.front();
            reg.erase(reg.begin());
            reg.push_back(carry);
            carry = out;
        }
    }
    const int next = kNext[m_state][tms ? 1 : 0];
    switch (next) {
        case reset:
            for (SoftDevice& d : m_devices) d.instruction = d.resetInstruction;
            break;
        case irCapture:
            for (SoftDevice& d : m_devices) {
                d.irShift.assign(static_cast<std::size_t>(d.irLength), 0);
                d.irShift[0] = 1;  // IR capture ends in binary 01
            }
            break;
        case irUpdate:
            for (SoftDevice& d : m_devices) {
                std::uint32_t v = 0;
                for (std::size_t i = 0; i < d.irShift.size() && i < 32; ++i) v |= std::uint32_t{d.irShift[i]} << i;
                d.instruction = v;
            }
            break;
        case drCapture:
            for (SoftDevice& d : m_devices) {
                const auto it =
                    d.instruction == allOnes(d.irLength) ? d.registers.end() : d.registers.find(d.instruction);
                if (it == d.registers.end())
                    d.drShift.assign(1, 0);
                else
                    d.drShift = it->second.value;
            }
            break;
        case drUpdate:
            for (SoftDevice& d : m_devices) {
                const auto it = d.registers.find(d.instruction);
                if (it != d.registers.end() && !it->second.readOnly && d.instruction != allOnes(d.irLength)) {
                    it->second.value = d.drShift;
                }
            }
            break;
        default:
            break;
    }
    m_state = next;
    if (m_trace) m_visited.push_back(m_state);
}

SoftDevice idDevice(int irLength, std::uint32_t idInstruction, std::uint32_t id, int idLength) {
    SoftDevice d;
    d.irLength = irLength;
    d.resetInstruction = idInstruction;
    SoftRegister reg;
    reg.readOnly = true;
    for (int i = 0; i < idLength; ++i) reg.value.push_back(static_cast<std::uint8_t>((id >> (i % 32)) & 1));
    d.registers[idInstruction] = reg;
    return d;
}

SoftDevice registerDevice(int irLength, std::uint32_t code, int length) {
    SoftDevice d;
    d.irLength = irLength;
    d.resetInstruction = allOnes(irLength);
    d.registers[code].value.assign(static_cast<std::size_t>(length), 0);
    return d;
}

}  // namespace jamtest
