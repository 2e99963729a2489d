// SPDX-License-Identifier: Apache-2.0
// The IEEE 1149.1 TAP controller: the next state for each state and TMS level.
#include "boardsim/boardsim.h"

namespace boardsim {
namespace {

using S = TapState;
constexpr TapState kNext[16][2] = {
    /* testLogicReset */ {S::runTestIdle, S::testLogicReset},
    /* runTestIdle    */ {S::runTestIdle, S::selectDrScan},
    /* selectDrScan   */ {S::captureDr, S::selectIrScan},
    /* captureDr      */ {S::shiftDr, S::exit1Dr},
    /* shiftDr        */ {S::shiftDr, S::exit1Dr},
    /* exit1Dr        */ {S::pauseDr, S::updateDr},
    /* pauseDr        */ {S::pauseDr, S::exit2Dr},
    /* exit2Dr        */ {S::shiftDr, S::updateDr},
    /* updateDr       */ {S::runTestIdle, S::selectDrScan},
    /* selectIrScan   */ {S::captureIr, S::testLogicReset},
    /* captureIr      */ {S::shiftIr, S::exit1Ir},
    /* shiftIr        */ {S::shiftIr, S::exit1Ir},
    /* exit1Ir        */ {S::pauseIr, S::updateIr},
    /* pauseIr        */ {S::pauseIr, S::exit2Ir},
    /* exit2Ir        */ {S::shiftIr, S::updateIr},
    /* updateIr       */ {S::runTestIdle, S::selectDrScan},
};

constexpr std::string_view kNames[16] = {
    "Test-Logic-Reset", "Run-Test/Idle", "Select-DR-Scan", "Capture-DR",     "Shift-DR",   "Exit1-DR",
    "Pause-DR",         "Exit2-DR",      "Update-DR",      "Select-IR-Scan", "Capture-IR", "Shift-IR",
    "Exit1-IR",         "Pause-IR",      "Exit2-IR",       "Update-IR",
};

}  // namespace

TapState nextTapState(TapState state, bool tms) {
    return kNext[static_cast<unsigned>(state) & 15U][tms ? 1 : 0];
}

std::string_view tapStateName(TapState state) {
    return kNames[static_cast<unsigned>(state) & 15U];
}

}  // namespace boardsim
