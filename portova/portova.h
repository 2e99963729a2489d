// SPDX-License-Identifier: Apache-2.0
// Portova: the parallel-port driver, run in the calling process on the platform layer.
//
// One device "\Device\PortovaN" per system parallel port N (counting from 0), reached from
// user mode as "\\.\PORTOVA" followed by N + 1. Seven device-control requests: calibrate the
// delay loop, read a register, write a register, play a command buffer, check the cable,
// report the version, and play a command buffer returning every status sample. installPortova() registers the driver; the platform loads it on the
// first open and it stays loaded.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <span>

namespace portova {

// Device-control codes: parallel-port device type, buffered, any access.
inline constexpr std::uint32_t IOCTL_PORTOVA_CALIBRATE = 0x162800;
inline constexpr std::uint32_t IOCTL_PORTOVA_READ_PORT = 0x162804;
inline constexpr std::uint32_t IOCTL_PORTOVA_WRITE_PORT = 0x162808;
inline constexpr std::uint32_t IOCTL_PORTOVA_PLAY_BUFFER = 0x16280C;
inline constexpr std::uint32_t IOCTL_PORTOVA_CHECK_CABLE = 0x162810;
inline constexpr std::uint32_t IOCTL_PORTOVA_GETVERSION = 0x162814;
// Plays a command buffer as IOCTL_PORTOVA_PLAY_BUFFER does and returns every status-register
// value it sampled: a 32-bit little-endian count N, then N bytes in the order sampled. The output
// buffer must hold 4 bytes plus one per sample entry, or nothing is played.
inline constexpr std::uint32_t IOCTL_PORTOVA_PLAY_CAPTURE = 0x162840;

// A bad register selector, a wrong cable-record length or a too short buffer.
inline constexpr platform::NTSTATUS PORTOVA_STATUS_BAD_REQUEST = 0xC0050007;

// Major version in the high 16 bits, minor in the low.
inline constexpr std::uint32_t PORTOVA_VERSION = 0x00020000;

// Event-log message ids of the message table; only the load message is written.
inline constexpr std::uint32_t PORTOVA_MSG_LOADED = 0x40050006;
inline constexpr std::uint32_t PORTOVA_MSG_NO_SYMBOLIC_LINK = 0x80050003;
inline constexpr std::uint32_t PORTOVA_MSG_NO_INTERRUPT = 0x80050004;
inline constexpr std::uint32_t PORTOVA_MSG_INTERRUPT_CONFLICT = 0x80050005;
inline constexpr std::uint32_t PORTOVA_MSG_NO_MEMORY = 0xC0050001;
inline constexpr std::uint32_t PORTOVA_MSG_NO_PORT_OBJECT = 0xC0050002;

std::span<const platform::MessageTableEntry> messageTable();

// Iterations of delay_loop per millisecond, shared by all devices; 0 until the first
// calibration (waits then take no time).
extern std::uint32_t one_ms_delay;
// Open handles plus one load reference.
extern std::int32_t OpenCloseReferenceCount;

// The driver's entry point, called by the platform when it loads the driver.
platform::NTSTATUS DriverEntry(platform::DriverObject& driver, const platform::UnicodeString& registryPath);

// Registers the driver with the platform under "\Driver\Portova" (repeat calls do nothing).
void installPortova();

}  // namespace portova
