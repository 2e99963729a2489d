// SPDX-License-Identifier: Apache-2.0
// A small simulated parallel port for the port-stack tests: a cable loop-back, board power,
// TDO, a virtual clock, and counters the test reads after the platform took ownership.
#pragma once

#include "platform/port_backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fake {

enum class Cable { zel, zelnova, none };

struct Board {
    Cable cable = Cable::zel;
    bool powered = true;
    bool virtualClock = true;
    bool frozenClock = false;  // elapse() moves the clock by at most 1 us
    bool claimFails = false;
    std::uint8_t tdo = 0;
    std::uint32_t base = 0x378;

    std::uint8_t data = 0;
    std::uint8_t control = 0;
    std::uint64_t clock = 0;
    int claims = 0;
    int releases = 0;
    int statusReads = 0;
    int requests = 0;
    int plays = 0;
    std::vector<std::uint8_t> dataWrites;
    std::vector<std::uint64_t> dataWriteTimes;

    bool held() const { return claims > releases; }
    std::uint8_t status() const {
        // Undriven inputs float high; BUSY (bit 7) reads inverted, so floating it reads 0.
        std::uint8_t value = 0x1F;
        if (powered) value |= 0x20;
        value = static_cast<std::uint8_t>((value & ~0x40) | (powered && tdo ? 0x40 : 0));
        if (cable == Cable::zel) value = static_cast<std::uint8_t>((value & ~0x08) | ((data & 0x80) ? 0x08 : 0));
        if (cable == Cable::zelnova && !(data & 0x10)) value |= 0x80;
        return value;
    }
};

class Port final : public platform::PortBackend {
public:
    explicit Port(std::shared_ptr<Board> board) : m_board(std::move(board)) {}
    std::string sourceName() const override { return "fake:board"; }
    std::uint32_t baseAddress() const override { return m_board->base; }
    bool claim() override {
        if (m_board->claimFails || m_board->held()) {
            m_error = "fake: the board is in use by another program";
            return false;
        }
        ++m_board->claims;
        return true;
    }
    void release() override { ++m_board->releases; }
    bool read(unsigned offset, std::uint8_t& value) override {
        ++m_board->clock;
        switch (offset) {
            case 0:
                value = m_board->data;
                return true;
            case 1:
                ++m_board->statusReads;
                value = m_board->status();
                return true;
            case 2:
                value = m_board->control;
                return true;
            default:
                value = 0xFF;
                m_error = "fake: bad register";
                return false;
        }
    }
    bool write(unsigned offset, std::uint8_t value) override {
        ++m_board->clock;
        if (offset == 0) {
            m_board->data = value;
            m_board->dataWrites.push_back(value);
            m_board->dataWriteTimes.push_back(m_board->clock);
        } else if (offset == 2) {
            m_board->control = value;
        }
        return true;
    }
    void elapse(std::uint64_t microseconds) override {
        m_board->clock += m_board->frozenClock ? (microseconds ? 1 : 0) : microseconds;
    }
    std::uint64_t clockMicroseconds() override { return m_board->clock; }
    bool virtualClock() const override { return m_board->virtualClock; }
    void beginRequest(bool playsBuffer) override {
        ++m_board->requests;
        if (playsBuffer) ++m_board->plays;
    }
    const std::string& lastError() const override { return m_error; }

private:
    std::shared_ptr<Board> m_board;
    std::string m_error;
};

}  // namespace fake
