// SPDX-License-Identifier: Apache-2.0
// The IEEE 1149.1 TAP controller: its states, shortest TMS paths and the moves over a PinDriver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace jamplayer {

class PinDriver;

enum class TapState : std::uint8_t {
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
inline constexpr int kTapStateCount = 16;

// The state the controller enters from `from` on a TCK rising edge with the given TMS.
TapState nextState(TapState from, bool tms);

// The TMS values of the shortest path from `from` to `to` (empty when they are equal).
std::vector<bool> tmsPath(TapState from, TapState to);

// The Jam name of a state (RESET, IDLE, DRPAUSE ...) and back.
std::string_view stateName(TapState state);
std::optional<TapState> stateFromName(std::string_view name);

bool isStable(TapState state);

// Drives one chain's TAP through the pins, keeping track of its state.
class TapController {
public:
    explicit TapController(PinDriver& pins) : m_pins(pins) {}

    // One TCK cycle: TCK low with TMS/TDI, optionally a TDO sample, TCK high.
    bool clock(bool tms, bool tdi, bool sample = false);

    // Along the shortest path; from an unknown state, five TMS=1 cycles reach RESET first.
    bool moveTo(TapState target);

    // Five cycles with TMS=1, whatever the current state.
    bool reset();

    // From Shift-IR/DR: shifts the bits (first element first), leaving Shift on the last one
    // into Exit1. With `sample` each bit's TDO is queued before its rising edge. When given,
    // `keepGoing` is asked after every `bitsPerCheck` bits; false from it ends the shift there
    // (in the Shift state) and the shift returns false.
    bool shift(const std::vector<std::uint8_t>& bits, bool sample, std::size_t bitsPerCheck = 0,
               const std::function<bool()>& keepGoing = {});

    std::optional<TapState> state() const { return m_state; }
    std::uint64_t cycles() const { return m_cycles; }
    void forgetState() { m_state.reset(); }

private:
    PinDriver& m_pins;
    std::optional<TapState> m_state;
    std::uint64_t m_cycles = 0;
};

}  // namespace jamplayer
