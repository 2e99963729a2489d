// SPDX-License-Identifier: Apache-2.0
// The library's private parts: the handle record, the process-wide state and the texts.
#pragma once

#include "zellib/zellib.h"

#include "platform/platform.h"

#include <memory>
#include <vector>

struct ZELHandle {
    platform::HANDLE device = platform::INVALID_HANDLE_VALUE;  // the opened driver device
    std::uint32_t portIndex = 0;                               // used only by the 95/98 driver
    ZELCableInfo cableInfo{};                                  // as the driver returned it
    std::uint8_t dataShadow = 0;                               // last value for the data register
    int capacity = 0;                                          // entries the block holds
    int growthStep = 32;
    int count = 0;                        // queued entries
    ZELCommand* first = nullptr;          // block + one header slot
    std::unique_ptr<ZELCommand[]> block;  // 4-byte header, then the entries
    int shortWait = 0;                    // a wait below 65,536 us is queued
    int queuedCaptures = 0;               // samples of ZELQueueSample in the queue
    std::vector<std::uint8_t> captured;   // their bits, played and not yet handed over
    std::size_t capturedFrom = 0;         // the first bit not handed over
};

namespace zel {

// Process-wide state, unguarded: the library is single-threaded.
struct LibraryState {
    int lastError = ZEL_ERR_NONE;
    bool platformKnown = false;
    bool ntFamily = false;
    bool verbose = false;
};
LibraryState& state();

inline void setError(int code) {
    state().lastError = code;
}

// Prints a progress line to standard output when verbose is on (printf format).
void verboseLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints the system's text of the last system error to standard error when verbose is on.
void verboseSystemError();
// Prints the message to standard error and ends the process with exit status 1.
[[noreturn]] void fatal(const char* message);

// Detects the host once (uname); fatal when that fails.
void detectPlatform();

// The operand that marks a sample entry of ZELQueueSample (the driver ignores the operand).
inline constexpr std::uint16_t kCaptureMark = 1;

// Queues one entry; 0 when the block cannot grow (error 1).
int queueEntry(ZELHandle* handle, std::uint16_t opcode, std::uint16_t operand);

// Texts.
extern const char* const kErrorTexts[12];
extern const char* const kUnknownErrorText;
extern const char* const kRemedyNoDriver;
extern const char* const kRemedyNoCable;
extern const char* const kRemedyNoBoard;
extern const char* const kMsgInternalError001;
extern const char* const kMsgFoundHost;
extern const char* const kMsgOpeningPort;
extern const char* const kMsgFoundDriver;
extern const char* const kMsgDriverVersion;
extern const char* const kMsgVersionNotSupported;
extern const char* const kMsgCableAt;
extern const char* const kMsgNoCable;
extern const char* const kMsgExpanding;
extern const char* const kMsgWriteDirectFailed;
extern const char* const kMsgReadDirectFailed;
extern const char* const kMsgPlayFailed;
extern const char* const kCableTwelveVolt;
extern const char* const kCableFiveVolt;
extern const char* const kCableUnknown;
extern const char* const kDevicePathPrefix;

}  // namespace zel
