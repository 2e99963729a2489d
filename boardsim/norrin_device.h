// SPDX-License-Identifier: Apache-2.0
// A simulated Norrin CPLD: 10-bit instruction register, the data registers of each instruction,
// and the array of ADDRLENGTH rows of DATALENGTH cells (1 = erased, 0 = programmed) with its
// status row (program counter, security bit) and factory row (pulse widths, trim, margins).
// Rows are selected by the set bits of the address register; row programs, bulk program and
// bulk erase take effect once their pulse has lasted long enough in Run-Test/Idle with ISP mode
// on and VPP applied. The install/README.md section "Simulation model" lists every rule.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boardsim/boardsim.h"

namespace boardsim {

// One Norrin die as the silicon is: geometry, ID code and factory values.
struct NorrinDie {
    std::string_view name;  // "NRN1010"
    std::uint32_t idCode;
    unsigned addrLength;  // rows
    unsigned dataLength;  // cells per row
    unsigned jedLastAddr;
    unsigned palAddrLocs;
    unsigned dataXoverPoint;
    unsigned programPulse;  // units of 100 us
    unsigned erasePulse;    // units of 100 us
    unsigned lowMargin;     // 4-bit read levels, label bit 0 = value bit 0
    unsigned highMargin;
    unsigned trim;  // factory trim code
};

// The dies, smallest first, and the catalogue names that name them.
std::span<const NorrinDie> norrinDies();
inline constexpr std::string_view kNorrinParts[] = {
    "NRN1010VP44",  "NRN1020VP48",       "NRN1020VP48-FBGA", "NRN1030VP160",      "NRN1030VP100-FBGA",
    "NRN1050VP256", "NRN1050VP256-FBGA", "NRN1070VP400",     "NRN1070VP400-FBGA",
};
// The die of a catalogue name (any case); null when none.
const NorrinDie* findNorrinDie(std::string_view part);

class NorrinDevice final : public TapDevice {
public:
    // Instruction codes (bit 0 = the character nearest TDO).
    static constexpr unsigned kDeviceId = 0b0000000110;
    static constexpr unsigned kZelEnable = 0b0000101100;
    static constexpr unsigned kPgmShftAr = 0b0000010011;
    static constexpr unsigned kVrfyShftDr = 0b0000010111;
    static constexpr unsigned kVerifyLoad = 0b0000001010;
    static constexpr unsigned kVerifyVoltage = 0b0000011001;
    static constexpr unsigned kTrim = 0b0000110101;
    static constexpr unsigned kBulkProgram = 0b0000011100;
    static constexpr unsigned kBulkErase = 0b0000010010;
    static constexpr unsigned kBypass = 0b1111111111;

    static constexpr unsigned kIrLength = 10;
    static constexpr unsigned kVoltageLength = 4;
    static constexpr unsigned kTrimLength = 15;
    // Label cells of the status and factory rows.
    static constexpr unsigned kCounterFirst = 2;  // program counter: data bits 2..17
    static constexpr unsigned kCounterLast = 17;
    static constexpr unsigned kSecurityBit = 24;
    static constexpr unsigned kProgramPulseBit = 0;
    static constexpr unsigned kErasePulseBit = 9;
    static constexpr unsigned kTrimBit = 20;
    static constexpr unsigned kLowMarginBit = 32;
    static constexpr unsigned kHighMarginBit = 36;

    // `weak` lists cells (row, mask of data bits 0..63) that read inverted at a margin level.
    NorrinDevice(const NorrinDie& die, std::uint32_t idCode, std::span<const StuckCell> stuck,
                 std::span<const StuckCell> weak);

    unsigned irLength() const override { return kIrLength; }
    void resetTap() override;
    void updateIr(std::uint64_t instruction) override;
    void captureDr() override;
    bool shiftDr(bool tdi) override;
    bool drOut() const override;
    void updateDr() override;
    void runTestIdle(const IdlePeriod& period) override;

    bool keepsState() const override { return true; }
    void resetState() override;
    bool loadState(std::span<const std::uint8_t> image, std::string& error) override;
    std::vector<std::uint8_t> saveState() const override;

    const NorrinDie& die() const { return m_die; }
    bool cell(unsigned row, unsigned bit) const;
    void setCell(unsigned row, unsigned bit, bool value);
    bool secured() const { return !cell(statusRow(), kSecurityBit); }
    // Program counter as stored (all ones counts as 0).
    unsigned programCounter() const;
    bool ispMode() const { return m_isp; }
    unsigned instruction() const { return m_instruction; }
    unsigned verifyVoltage() const { return m_voltage; }
    unsigned trimValue() const { return m_trim; }
    const ShiftRegister& addressRegister() const { return m_address; }
    const ShiftRegister& dataRegister() const { return m_data; }
    unsigned statusRow() const { return m_die.addrLength - 2; }
    unsigned factoryRow() const { return m_die.addrLength - 1; }
    // The factory row as shipped, data bit 0 first ('0'/'1').
    std::string factoryRowText() const;

private:
    enum class Armed : std::uint8_t { none, rowProgram, bulkProgram, bulkErase };
    enum class Level : std::uint8_t { normal, lowMargin, highMargin };

    struct Selection {
        int row = -1;     // highest set bit of the address register; -1: none
        int folded = -1;  // second set bit when it lies below PALADDRLOCS; -1: none
    };

    Selection selection() const;
    Level readLevel() const;
    bool readCell(unsigned row, unsigned bit, Level level) const;
    void loadRead();
    void arm(Armed operation);
    void complete();
    void programRow(unsigned row, unsigned bit, bool data);
    std::size_t index(unsigned row, unsigned bit) const { return std::size_t{row} * m_die.dataLength + bit; }

    const NorrinDie& m_die;
    std::uint32_t m_idCode;
    std::vector<std::uint8_t> m_cells;  // row-major, 1 = erased
    std::vector<std::uint8_t> m_stuck;  // 1 = the cell never programs
    std::vector<std::uint8_t> m_weak;   // 1 = the cell reads inverted at a margin level
    unsigned m_instruction = kDeviceId;
    ShiftRegister m_id{32};
    ShiftRegister m_enable{1};
    ShiftRegister m_address;
    ShiftRegister m_data;
    ShiftRegister m_voltageShift{kVoltageLength};
    ShiftRegister m_trimShift{kTrimLength};
    ShiftRegister m_bypass{1};
    bool m_isp = false;
    unsigned m_voltage = 0;
    unsigned m_trim;
    Armed m_armed = Armed::none;
    std::uint64_t m_pulse = 0;  // microseconds of the armed pulse so far
    bool m_inPauseIr = false;   // the last period ended with the TAP still in Pause-IR
};

// The factory of the "norrin" board line.
std::unique_ptr<TapDevice> createNorrinDevice(const DeviceLine& deviceLine, std::string& error);

}  // namespace boardsim
