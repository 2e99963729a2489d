// SPDX-License-Identifier: Apache-2.0
// TAP moves, seen through the soft chain's trace of the state after every rising edge.
#include "jam_test_util.h"

namespace {

using jamtest::SoftTapCable;

// 0 reset, 1 idle, 2 drSelect, 3 drCapture, 4 drShift, 5 drExit1, 6 drPause, 7 drExit2,
// 8 drUpdate, 9 irSelect, 10 irCapture, 11 irShift, 12 irExit1, 13 irPause, 14 irExit2, 15 irUpdate
std::vector<int> trace(const std::string& program) {
    SoftTapCable cable;
    cable.trace(true);
    const jamtest::Run run = jamtest::play(program, cable);
    EXPECT_EQ(run.result.status, jamplayer::PlayStatus::exited) << run.result.error;
    return cable.visited();
}

std::vector<int> afterReset(std::vector<int> path) {
    std::vector<int> all(5, 0);  // a program starts from an unknown state: five TMS=1 cycles
    all.insert(all.end(), path.begin(), path.end());
    return all;
}

TEST(TapPaths, StateMovesAlongTheShortestPath) {
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"STATE IDLE;", {1}},
        {"STATE IDLE IDLE;", {1}},
        {"STATE DRPAUSE;", {1, 2, 3, 5, 6}},  // from Run-Test/Idle the path passes Capture-DR
        {"STATE IRPAUSE;", {1, 2, 9, 10, 12, 13}},
        {"STATE DRPAUSE IRPAUSE;", {1, 2, 3, 5, 6, 7, 8, 2, 9, 10, 12, 13}},
        {"STATE IRPAUSE DRPAUSE;", {1, 2, 9, 10, 12, 13, 14, 15, 2, 3, 5, 6}},
        {"STATE DRPAUSE IDLE RESET;", {1, 2, 3, 5, 6, 7, 8, 1, 2, 9, 0}},
        {"STATE RESET RESET;", {}},
        {"STATE DRSHIFT DREXIT2;", {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& [program, path] : cases) EXPECT_EQ(trace(program), afterReset(path)) << program;
}

TEST(TapPaths, ScansEnterShiftAndEndInTheirStopState) {
    // DRSCAN from RESET passes Capture-DR; from Pause-DR it goes Exit2-DR -> Shift-DR without a
    // capture; an IRSCAN from Pause-DR goes through Update-DR. The last bit leaves Shift.
    EXPECT_EQ(trace("DRSTOP DRPAUSE; IRSTOP IRPAUSE; STATE RESET; DRSCAN 2, #11; DRSCAN 1, #1; IRSCAN 2, #11;"),
              afterReset({1, 2, 3, 4, 4,  5,  6,  //
                          7, 4, 5, 6,             //
                          7, 8, 2, 9, 10, 11, 11, 12, 13}));
    // The default stop state is IDLE, reached through Update.
    EXPECT_EQ(trace("IRSCAN 1, 1; DRSCAN 1, 0;"), afterReset({1, 2, 9, 10, 11, 12, 15, 1, 2, 3, 4, 5, 8, 1}));
    // RESET as a stop state.
    EXPECT_EQ(trace("DRSTOP RESET; DRSCAN 1, 0;"), afterReset({1, 2, 3, 4, 5, 8, 2, 9, 0}));
}

TEST(TapPaths, WaitClocksInTheStableState) {
    EXPECT_EQ(trace("WAIT IDLE, 3 CYCLES, 10 USEC, DRPAUSE;"), afterReset({1, 1, 1, 1, 2, 3, 5, 6}));
    EXPECT_EQ(trace("STATE RESET; WAIT 2 CYCLES;"), afterReset({0, 0}));  // TMS stays 1 in RESET
}

}  // namespace
