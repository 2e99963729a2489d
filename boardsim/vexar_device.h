// SPDX-License-Identifier: Apache-2.0
// A simulated Vexar flash device: 4-bit instruction register, the data registers of each
// instruction, and the 16384-byte array (address = row + 1024 x column) in data sense (a set
// bit is a programmed cell). Programming and erase happen only in Run-Test/Idle with VPP
// applied, and only once the minimum pulse or erase time has passed on the virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "boardsim/boardsim.h"

namespace boardsim {

class VexarDevice final : public TapDevice {
public:
    static constexpr std::size_t kArraySize = 16384;
    // A program pulse completes after this much time under VPP; erase after kEraseMicroseconds.
    static constexpr std::uint64_t kPulseMicroseconds = 300;
    static constexpr std::uint64_t kEraseMicroseconds = 500000;

    // Instructions.
    static constexpr unsigned kRead = 4;
    static constexpr unsigned kLoadProgram = 5;
    static constexpr unsigned kReadBlank = 6;
    static constexpr unsigned kLoadAddress = 7;
    static constexpr unsigned kPowerOnReset = 8;
    static constexpr unsigned kSiliconId = 9;
    static constexpr unsigned kProgramPulse = 10;
    static constexpr unsigned kErase = 12;
    static constexpr unsigned kLoadData = 13;
    static constexpr unsigned kBypass = 15;

    explicit VexarDevice(const DeviceLine& deviceLine);

    unsigned irLength() const override { return 4; }
    void resetTap() override;
    void updateIr(std::uint64_t instruction) override;
    void captureDr() override;
    bool shiftDr(bool tdi) override {
        const bool out = (m_dr & 1U) != 0;
        m_dr = (m_dr >> 1) | (static_cast<std::uint32_t>(tdi) << (m_drLength - 1));
        return out;
    }
    bool drOut() const override { return (m_dr & 1U) != 0; }
    void updateDr() override;
    void runTestIdle(const IdlePeriod& period) override;

    bool keepsState() const override { return true; }
    void resetState() override;
    bool loadState(std::span<const std::uint8_t> image, std::string& error) override;
    std::vector<std::uint8_t> saveState() const override;

    std::uint8_t cell(std::uint32_t address) const { return m_array[address & (kArraySize - 1)]; }
    bool secured() const { return (m_array[m_securityAddress] & 1U) != 0; }
    std::uint8_t siliconId() const { return m_siliconId; }
    unsigned instruction() const { return m_instruction; }
    std::uint32_t securityAddress() const { return m_securityAddress; }

private:
    bool readable(std::uint32_t address) const;
    void program();

    std::array<std::uint8_t, kArraySize> m_array{};
    std::array<std::uint8_t, kArraySize> m_stuck{};  // bits that never program
    std::uint8_t m_siliconId;
    bool m_noReady;
    bool m_small;  // VXR1100K: its own special rows
    std::uint32_t m_securityAddress;
    unsigned m_instruction = kBypass;
    std::uint32_t m_dr = 0;
    unsigned m_drLength = 1;
    std::uint32_t m_address = 0;  // latched by instructions 4, 5, 6, 7
    std::uint8_t m_data = 0;      // latched by instructions 5, 13
    std::uint64_t m_pulse = 0;    // programming time since the last latch
    std::uint64_t m_erase = 0;    // erase time since instruction 12 was loaded
    bool m_ready = false;
};

// The factory of the "vexar" board line.
std::unique_ptr<TapDevice> createVexarDevice(const DeviceLine& deviceLine, std::string& error);

}  // namespace boardsim
