// SPDX-License-Identifier: Apache-2.0
#include "jtagengine/jtagengine.h"

#include <array>
#include <utility>

namespace jtagengine {
namespace {

using S = TapState;

// next[state][tms], the IEEE 1149.1 state diagram.
constexpr std::array<std::array<S, 2>, kTapStateCount> kNext = {{
    {S::idle, S::reset},          // reset
    {S::idle, S::drSelect},       // idle
    {S::drCapture, S::irSelect},  // drSelect
    {S::drShift, S::drExit1},     // drCapture
    {S::drShift, S::drExit1},     // drShift
    {S::drPause, S::drUpdate},    // drExit1
    {S::drPause, S::drExit2},     // drPause
    {S::drShift, S::drUpdate},    // drExit2
    {S::idle, S::drSelect},       // drUpdate
    {S::irCapture, S::reset},     // irSelect
    {S::irShift, S::irExit1},     // irCapture
    {S::irShift, S::irExit1},     // irShift
    {S::irPause, S::irUpdate},    // irExit1
    {S::irPause, S::irExit2},     // irPause
    {S::irShift, S::irUpdate},    // irExit2
    {S::idle, S::drSelect},       // irUpdate
}};

constexpr std::array<std::string_view, kTapStateCount> kNames = {
    "RESET",    "IDLE",     "DRSELECT",  "DRCAPTURE", "DRSHIFT", "DREXIT1", "DRPAUSE", "DREXIT2",
    "DRUPDATE", "IRSELECT", "IRCAPTURE", "IRSHIFT",   "IREXIT1", "IRPAUSE", "IREXIT2", "IRUPDATE",
};

constexpr int kResetCycles = 5;

int index(S state) {
    return static_cast<int>(state);
}

}  // namespace

TapState nextState(TapState from, bool tms) {
    return kNext[index(from)][tms ? 1 : 0];
}

std::vector<bool> tmsPath(TapState from, TapState to) {
    // Breadth-first search over the 16 states; TMS=0 is explored first, so among equally short
    // paths the one that stays longer in the current branch wins.
    std::array<int, kTapStateCount> previous{};
    std::array<bool, kTapStateCount> previousTms{};
    std::array<bool, kTapStateCount> seen{};
    previous.fill(-1);
    std::array<S, kTapStateCount> queue{};
    int head = 0;
    int tail = 0;
    queue[tail++] = from;
    seen[index(from)] = true;
    while (head < tail && !seen[index(to)]) {
        const S state = queue[head++];
        for (int tms = 0; tms < 2; ++tms) {
            const S next = kNext[index(state)][tms];
            if (seen[index(next)]) continue;
            seen[index(next)] = true;
            previous[index(next)] = index(state);
            previousTms[index(next)] = tms == 1;
            queue[tail++] = next;
        }
    }
    std::vector<bool> path;
    for (int at = index(to); at != index(from); at = previous[at]) path.insert(path.begin(), previousTms[at]);
    return path;
}

std::string_view stateName(TapState state) {
    return kNames[index(state)];
}

std::optional<TapState> stateFromName(std::string_view name) {
    for (int i = 0; i < kTapStateCount; ++i) {
        if (kNames[i] == name) return static_cast<TapState>(i);
    }
    return std::nullopt;
}

bool isStable(TapState state) {
    return state == S::reset || state == S::idle || state == S::drPause || state == S::irPause;
}

bool TapController::clock(bool tms, bool tdi, bool sample) {
    if (!m_pins.setPins(false, tms, tdi)) return false;
    if (sample && !m_pins.sampleTdo()) return false;
    if (!m_pins.setPins(true, tms, tdi)) return false;
    ++m_cycles;
    if (m_state) m_state = nextState(*m_state, tms);
    return true;
}

bool TapController::reset() {
    for (int i = 0; i < kResetCycles; ++i) {
        if (!clock(true, false)) return false;
    }
    m_state = S::reset;
    return true;
}

bool TapController::moveTo(TapState target) {
    if (!m_state && !reset()) return false;
    for (bool tms : tmsPath(*m_state, target)) {
        if (!clock(tms, false)) return false;
    }
    return true;
}

bool TapController::shift(const std::vector<std::uint8_t>& bits, bool sample, std::size_t bitsPerCheck,
                          const std::function<bool()>& keepGoing) {
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (keepGoing && bitsPerCheck != 0 && i != 0 && i % bitsPerCheck == 0 && !keepGoing()) return false;
        if (!clock(i + 1 == bits.size(), bits[i] != 0, sample)) return false;
    }
    return true;
}

}  // namespace jtagengine
