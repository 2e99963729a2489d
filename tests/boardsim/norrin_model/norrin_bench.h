// SPDX-License-Identifier: Apache-2.0
// One Norrin device on a simulated board, driven scan by scan as a Jam program does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boardsim_test_support.h"
#include "norrin_device.h"

namespace boardsim::testing {

inline constexpr std::uint8_t kVppOn = 0x00;
inline constexpr std::uint8_t kVppOff = 0x08;

using Bits = std::vector<bool>;

struct NorrinBench {
    explicit NorrinBench(const std::string& words = "norrin NRN1010VP44") {
        BoardLayout layout;
        DeviceLine device;
        std::string error;
        EXPECT_TRUE(parseDeviceWords(words, device, error)) << error;
        layout.devices.push_back(device);
        board = Board::create(layout, dir.path() / "b.txt", error);
        EXPECT_TRUE(board) << error;
        if (!board) return;
        norrin = dynamic_cast<NorrinDevice*>(&board->device(0));
        jtag = std::make_unique<Jtag>(*board, kVppOn);
        board->writeData(kVppOn);
        jtag->reset();
        jtag->pulse(false);  // Run-Test/Idle
    }
    const NorrinDie& die() const { return norrin->die(); }
    // Scans start and end in Run-Test/Idle.
    std::uint64_t ir(unsigned instruction) {
        jtag->toShiftIr();
        const std::uint64_t out = jtag->shift(NorrinDevice::kIrLength, instruction);
        jtag->updateToIdle();
        return out;
    }
    Bits dr(const Bits& in) {
        jtag->toShiftDr();
        Bits out(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = jtag->pulse(i + 1 == in.size(), in[i]);
        jtag->updateToIdle();
        return out;
    }
    std::uint64_t dr(unsigned length, std::uint64_t value) {
        jtag->toShiftDr();
        const std::uint64_t out = jtag->shift(length, value);
        jtag->updateToIdle();
        return out;
    }
    // Stays `us` in Run-Test/Idle, then passes Capture-DR (which ends a pulse) and comes back.
    void wait(std::uint64_t us) {
        board->elapse(us);
        jtag->pulse(true);   // Select-DR-Scan
        jtag->pulse(false);  // Capture-DR
        jtag->pulse(true);   // Exit1-DR
        jtag->pulse(true);   // Update-DR
        jtag->pulse(false);  // Run-Test/Idle
    }
    // Instruction scan from Run-Test/Idle (or, `fromPause`, from Pause-IR) that ends in Pause-IR
    // without Update-IR, as with IRSTOP IRPAUSE.
    void irToPause(unsigned instruction, bool fromPause = false) {
        if (fromPause) {
            jtag->pulse(true);   // Exit2-IR
            jtag->pulse(false);  // Shift-IR
        } else {
            jtag->toShiftIr();
        }
        jtag->shift(NorrinDevice::kIrLength, instruction);
        jtag->pulse(false);  // Pause-IR
    }
    // Data scan from Run-Test/Idle that ends in Pause-DR, as with DRSTOP DRPAUSE.
    Bits drToPause(const Bits& in) {
        jtag->toShiftDr();
        Bits out(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = jtag->pulse(i + 1 == in.size(), in[i]);
        jtag->pulse(false);  // Pause-DR
        return out;
    }
    // From Pause-DR or Pause-IR: Exit2, Update, Run-Test/Idle.
    void pauseToIdle() {
        jtag->pulse(true);
        jtag->pulse(true);
        jtag->pulse(false);
    }
    void setVpp(bool on) {
        jtag->setRest(on ? kVppOn : kVppOff);
        board->writeData(on ? kVppOn : kVppOff);
    }
    void enable(bool on) {
        ir(NorrinDevice::kZelEnable);
        dr(1, on ? 1 : 0);
    }
    // Address register with the given set bits.
    void address(std::initializer_list<unsigned> rows) {
        Bits bits(die().addrLength, false);
        for (unsigned r : rows) bits[r] = true;
        ir(NorrinDevice::kPgmShftAr);
        dr(bits);
    }
    Bits read() {
        ir(NorrinDevice::kVerifyLoad);
        jtag->pulse(true);  // Select-DR: the read happens at Capture-DR
        jtag->pulse(false);
        jtag->pulse(true);
        jtag->pulse(true);
        jtag->pulse(false);
        ir(NorrinDevice::kVrfyShftDr);
        return dr(Bits(die().dataLength, true));
    }
    Bits readRow(unsigned row) {
        address({row});
        return read();
    }
    // Loads `data`, selects the rows and pulses for the program width.
    void program(std::initializer_list<unsigned> rows, const Bits& data, std::uint64_t us = 0) {
        ir(NorrinDevice::kVrfyShftDr);
        dr(data);
        address(rows);
        wait(us != 0 ? us : std::uint64_t{die().programPulse} * 100);
    }
    void margin(unsigned level) {
        ir(NorrinDevice::kVerifyVoltage);
        dr(NorrinDevice::kVoltageLength, level);
    }

    TempDir dir;
    std::unique_ptr<Board> board;
    NorrinDevice* norrin = nullptr;
    std::unique_ptr<Jtag> jtag;
};

inline Bits bitsOf(const std::string& text) {
    Bits bits;
    for (char c : text) bits.push_back(c == '1');
    return bits;
}

inline std::string textOf(const Bits& bits) {
    std::string text;
    for (bool b : bits) text += b ? '1' : '0';
    return text;
}

}  // namespace boardsim::testing
