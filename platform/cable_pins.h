// SPDX-License-Identifier: Apache-2.0
// The cable's pins on the parallel port's registers: one definition for the port backends,
// the simulated board, ZELLIB and the programs that drive the cable.
#pragma once

#include <cstdint>

namespace cable {

// Data register (offset 0).
inline constexpr std::uint8_t kTck = 0x01;
inline constexpr std::uint8_t kTdi = 0x02;
inline constexpr std::uint8_t kTms = 0x04;
inline constexpr std::uint8_t kVppOff = 0x08;          // VPP is applied while this bit is 0
inline constexpr std::uint8_t kZelnovaLoopOut = 0x10;  // the Zelnova cable loops it to kStatusBusy, inverted
inline constexpr std::uint8_t kZelLoopOut = 0x80;      // the Zel cable loops it to kStatusZelLoop
inline constexpr std::uint8_t kJtagPins = kTck | kTdi | kTms;

// Status register (offset 1).
inline constexpr std::uint8_t kStatusZelLoop = 0x08;
inline constexpr std::uint8_t kStatusPower = 0x20;
inline constexpr std::uint8_t kStatusTdo = 0x40;
inline constexpr std::uint8_t kStatusBusy = 0x80;

}  // namespace cable
