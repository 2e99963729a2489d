// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the simulated-board tests: a scratch directory and a small JTAG master.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "boardsim/boardsim.h"

namespace boardsim::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        m_path =
            std::filesystem::temp_directory_path() / ("boardsim-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const auto file = m_path / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path m_path;
};

// Drives the board's data register as a bit-banging program does: TMS/TDI with TCK low,
// sample TDO, rising edge, falling edge.
class Jtag {
public:
    explicit Jtag(Board& board, std::uint8_t rest = 0x08) : m_board(board), m_rest(rest) {}

    bool pulse(bool tms, bool tdi = false) {
        const auto d = static_cast<std::uint8_t>(m_rest | (tdi ? 0x02 : 0) | (tms ? 0x04 : 0));
        m_board.writeData(d);
        const bool tdo = (m_board.readStatus() & 0x40) != 0;
        m_board.writeData(static_cast<std::uint8_t>(d | 0x01));
        m_board.writeData(d);
        return tdo;
    }
    void reset() {
        for (int i = 0; i < 5; ++i) pulse(true);
    }
    // From Test-Logic-Reset or Run-Test/Idle (TLR goes through Run-Test/Idle).
    void toShiftDr() {
        pulse(false);
        pulse(true);
        pulse(false);
        pulse(false);
    }
    void toShiftIr() {
        pulse(false);
        pulse(true);
        pulse(true);
        pulse(false);
        pulse(false);
    }
    // Shifts n bits of `in` (LSB first), leaving Shift on the last bit when `exit`; returns TDO bits.
    std::uint64_t shift(unsigned n, std::uint64_t in, bool exit = true) {
        std::uint64_t out = 0;
        for (unsigned i = 0; i < n; ++i) {
            const bool last = exit && i + 1 == n;
            if (pulse(last, ((in >> i) & 1U) != 0)) out |= std::uint64_t{1} << i;
        }
        return out;
    }
    // From Exit1: Update, then Run-Test/Idle.
    void updateToIdle() {
        pulse(true);
        pulse(false);
    }
    void setRest(std::uint8_t rest) { m_rest = rest; }

private:
    Board& m_board;
    std::uint8_t m_rest;
};

}  // namespace boardsim::testing
