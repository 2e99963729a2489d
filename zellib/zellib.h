// SPDX-License-Identifier: Apache-2.0
// ZELLIB: access to the Zel programming cable through the Portova port driver.
//
// This header is the library's whole interface: plain functions over an opaque handle and one
// process-wide last-error code. Register numbers: 0 = data (output), 1 = status (input),
// 2 = control. Port sources come from ZEL_PORTS, comma-separated: ppdev:/dev/parportN,
// sim:BOARDFILE, bitbang:HOST:PORT and bitbang:unix:PATH (a remote_bitbang bridge); unset, every
// /dev/parport* is a source. The first source is LPT1. ZEL_VERBOSE=1 switches the progress lines
// on.
//
// Single-threaded: the error code is process-wide and unguarded, and a handle must not be used
// from two threads at once. A failing driver request inside ZELWritePortDirect,
// ZELReadPortDirect or ZELPlay ends the process with exit status 1, as do platform-detection
// failures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cable_pins.h"  // the pin bits of the data and status registers

// Error codes; the numbers are part of the interface.
enum : int {
    ZEL_ERR_NONE = 0,
    ZEL_ERR_NO_MEMORY = 1,
    ZEL_ERR_NO_DRIVER = 2,
    ZEL_ERR_NO_CABLE = 3,
    ZEL_ERR_NO_BOARD = 4,
    ZEL_ERR_IOCTL = 5,
    ZEL_ERR_NOT_SUPPORTED = 6,
    ZEL_ERR_WAIT_TOO_LONG = 7,
    ZEL_ERR_BAD_HANDLE = 8,
    ZEL_ERR_BUFFER_EMPTY = 9,
    ZEL_ERR_BAD_PORT_NAME = 10,
    ZEL_ERR_NAME_BUFFER_SMALL = 11,
};

// Cable types of ZELCableInfo::cableType and ZELGetCableType.
enum : int {
    ZEL_CABLE_TWELVE_VOLT = 0,  // the Zel cable
    ZEL_CABLE_FIVE_VOLT = 1,    // the Zelnova cable
    ZEL_CABLE_ANY = -1,         // for ZELFindCable
};

// Command-buffer opcodes. A wait entry carries a 31-bit microsecond count:
// ((opcode & 0x7FFF) << 16) | operand.
enum : std::uint16_t {
    ZEL_OP_WRITE_DATA = 1,
    ZEL_OP_SAMPLE_STATUS = 2,
    ZEL_OP_WAIT = 0x8000,
};

// The largest wait ZELWait accepts, in microseconds (one minute).
inline constexpr std::uint32_t ZEL_MAX_WAIT_US = 60000000;

#pragma pack(push, 1)
// The 32-byte cable record exactly as the driver returns it (little-endian).
struct ZELCableInfo {
    std::uint32_t found;           // 1 = a cable was recognised
    std::uint64_t dataAddress;     // the port's physical base address
    std::uint64_t statusAddress;   // base + 1
    std::uint64_t controlAddress;  // base + 2
    std::uint32_t cableType;       // ZEL_CABLE_TWELVE_VOLT or ZEL_CABLE_FIVE_VOLT
};

// One 4-byte entry of the command buffer as the driver plays it.
struct ZELCommand {
    std::uint16_t opcode;
    std::uint16_t operand;
};
#pragma pack(pop)
static_assert(sizeof(ZELCableInfo) == 32);
static_assert(sizeof(ZELCommand) == 4);

// The record behind an open port; callers see only the pointer.
struct ZELHandle;

// Opens "LPT1".."LPT9" / "lpt1".."lpt9", or with nullptr the first port whose driver device
// opens. Checks cable and board, calibrates, sets the data register to VPP off (cable::kVppOff)
// with TCK, TMS and TDI low; VPP stays off throughout the open. nullptr on failure
// with the last error set to 10, 2, 3, 1, 4 or 5.
ZELHandle* ZELOpenPort(const char* portName);

// Plays pending entries, closes the driver device and frees the handle: 1. nullptr -> error 8, 0.
// A port that could not end its session (a simulated board whose device states were not saved)
// -> error 5, 0, the handle freed; a program should then end with a failure.
int ZELClosePort(ZELHandle* handle);

int ZELGetLastError();

// The fixed text of an error code; "Unknown error code" for any other value.
const char* ZELGetErrorText(int code);

// One line that tells the user what to do about an error of ZELOpenPort (no driver: no port could
// be opened; no cable; no board), naming ZEL_PORTS, the ppdev device and the group that gives
// access to it; "" for the other codes. Programs print it after their own message.
const char* ZELGetRemedyText(int code);

void ZELSetVerbose(bool on);

// 0 = twelve volt, 1 = five volt; nullptr -> error 8, -1.
int ZELGetCableType(ZELHandle* handle);

// Register addresses from the cable record; nullptr -> error 8, all bits set.
std::uint64_t ZELGetDataAddress(ZELHandle* handle);
std::uint64_t ZELGetStatusAddress(ZELHandle* handle);
std::uint64_t ZELGetControlAddress(ZELHandle* handle);

// Unbuffered register access through one driver request each. The driver writes registers 0
// and 2 and reads 1 and 2. nullptr -> error 8 (0 for the write, 255 for the read).
int ZELWritePortDirect(ZELHandle* handle, int reg, std::uint8_t value);
std::uint8_t ZELReadPortDirect(ZELHandle* handle, int reg);

// The last value queued or written for the data register; reg != 0 -> error 6, 255.
std::uint8_t ZELReadPortShadow(ZELHandle* handle, int reg);

// Buffered write: register 0 is queued (dropped when it equals the shadow); other registers
// play the queue first, then write directly. 1 / 0; nullptr -> error 8, 255.
int ZELWritePort(ZELHandle* handle, int reg, std::uint8_t value);

// Plays pending entries, then reads directly. nullptr -> error 8, 255.
std::uint8_t ZELReadPort(ZELHandle* handle, int reg);

// Queues a wait. Above ZEL_MAX_WAIT_US -> error 7, 0; nullptr -> error 8, 255.
int ZELWait(ZELHandle* handle, std::uint32_t microseconds);

// Sends the queue to the driver; returns status bit 6 of the last sample entry (0 if none).
// No entry ever queued on this handle -> error 9, 0; nullptr -> error 8, 255.
std::uint8_t ZELPlay(ZELHandle* handle);

// Queues a status sample and plays: the sampled bit (0/1); 255 on an error of the play.
std::uint8_t ZELPlayAndSample(ZELHandle* handle);

// Capture: a whole scan, every TDO sample included, in one driver request.
//
// ZELQueueSample queues a status sample without playing; its bit is kept for ZELPlayCapture.
// 1; nullptr -> error 8, 0; a block that cannot grow -> error 1, 0. Queue the scan's writes
// (ZELWritePort, ZELSetVpp), waits (ZELWait) and samples in order, then call ZELPlayCapture.
//
// ZELPlayCapture plays what is queued and writes status bit 6 (one byte each, 0 or 1) of every
// sample queued with ZELQueueSample since the last ZELPlayCapture into `bits`, in the order they
// were queued. While such samples are queued there is no automatic play at data writes (the whole
// scan goes in one request; the caller bounds the queue, e.g. a few thousand samples a call).
// Samples that an earlier play took (ZELPlay, ZELReadPort, ZELWritePort of another register,
// ZELPlayAndSample) are kept and come first. At most `capacity` bytes are written; the samples
// beyond stay for the next call. Returns the number of bytes written
// (0 when no sample waits, without an error); nullptr handle -> error 8, -1; `bits` null with a
// nonzero capacity -> error 6, -1. A failing driver request ends the process with exit status 1,
// as ZELPlay does. Queues holding such samples are played with the capture request
// (IOCTL_PORTOVA_PLAY_CAPTURE); other queues play as before. Samples of ZELPlayAndSample are not
// kept.
int ZELQueueSample(ZELHandle* handle);
int ZELPlayCapture(ZELHandle* handle, std::uint8_t* bits, std::size_t capacity);

// Queues the data shadow with bit 3 cleared (VPP applied, on) or set (off): 1; nullptr -> 8, 0.
int ZELSetVpp(ZELHandle* handle, bool on);

// Finds the first port carrying a cable of the type (ZEL_CABLE_ANY for any) and writes its
// name ("LPTn") into the buffer: 1 found / 0. bufferSize below 32 -> error 11, 0.
int ZELFindCable(int cableType, char* nameBuffer, std::size_t bufferSize);
