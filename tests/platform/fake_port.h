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
    explicit Port(std::shared_ptr<Board> board) : board_(std::move(board)) {}
    std::string sourceName() const override { return "fake:board"; }
    std::uint32_t baseAddress() const override { return board_->base; }
    bool claim() override {
        if (board_->claimFails || board_->held()) {
            error_ = "fake: the board is in use by another program";
            return false;
        }
        ++board_->claims;
        return true;
    }
    void release() override { ++board_->releases; }
    bool read(unsigned offset, std::uint8_t& value) override {
        ++board_->clock;
        switch (offset) {
        case 0: value = board_->data; return true;
        case 1: ++board_->statusReads; value = board_->status(); return true;
        case 2: value = board_->control; return true;
        default: value = 0xFF; error_ = "fake: bad register"; return false;
        }
    }
    bool write(unsigned offset, std::uint8_t value) override {
        ++board_->clock;
        if (offset == 0) {
            board_->data = value;
            board_->dataWrites.push_back(value);
            board_->dataWriteTimes.push_back(board_->clock);
        } else if (offset == 2) {
            board_->control = value;
        }
        return true;
    }
    void elapse(std::uint64_t microseconds) override {
        board_->clock += board_->frozenClock ? (microseconds ? 1 : 0) : microseconds;
    }
    std::uint64_t clockMicroseconds() override { return board_->clock; }
    bool virtualClock() const override { return board_->virtualClock; }
    void beginRequest(bool playsBuffer) override {
        ++board_->requests;
        if (playsBuffer) ++board_->plays;
    }
    const std::string& lastError() const override { return error_; }

private:
    std::shared_ptr<Board> board_;
    std::string error_;
};

}  // namespace fake
