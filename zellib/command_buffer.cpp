// SPDX-License-Identifier: Apache-2.0
// Register access, the data shadow and the command buffer with its automatic play.
#include "zel_private.h"

#include "portova/portova.h"

#include <algorithm>
#include <climits>
#include <new>

using namespace zel;

namespace zel {

int queueEntry(ZELHandle* handle, std::uint16_t opcode, std::uint16_t operand) {
    if (handle->count == handle->capacity) {
        const int grown = handle->capacity + handle->growthStep;
        verboseLine(kMsgExpanding, handle->capacity, grown);
        // One slot in front of the entries: the header the 95/98 driver expects.
        std::unique_ptr<ZELCommand[]> block(new (std::nothrow) ZELCommand[static_cast<std::size_t>(grown) + 1]);
        if (!block) {
            setError(ZEL_ERR_NO_MEMORY);
            return 0;
        }
        if (handle->block) std::copy_n(handle->block.get(), handle->count + 1, block.get());
        handle->block = std::move(block);
        handle->first = handle->block.get() + 1;
        handle->capacity = grown;
    }
    handle->first[handle->count++] = ZELCommand{opcode, operand};
    if (opcode == ZEL_OP_WAIT) handle->shortWait = 1;

    // Play at a data write once more than 16 entries wait; with a short wait queued, only at
    // the end of a write - short wait - write group, so that the wait stays between its writes.
    // While samples of ZELQueueSample wait, the queue waits for ZELPlayCapture: a whole scan goes
    // to the driver in one request.
    if (handle->count > 16 && opcode == ZEL_OP_WRITE_DATA && handle->queuedCaptures == 0) {
        const ZELCommand* last = handle->first + handle->count;
        if (!handle->shortWait || (last[-3].opcode == ZEL_OP_WRITE_DATA && last[-2].opcode == ZEL_OP_WAIT &&
                                   last[-1].opcode == ZEL_OP_WRITE_DATA))
            ZELPlay(handle);
    }
    return 1;
}

}  // namespace zel

int ZELWritePortDirect(ZELHandle* handle, int reg, std::uint8_t value) {
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 0;
    }
    const std::uint8_t input[4] = {static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(reg >> 8), value, 0};
    std::uint32_t returned = 0;
    if (!platform::DeviceIoControl(handle->device, portova::IOCTL_PORTOVA_WRITE_PORT, input, sizeof input, nullptr, 0,
                                   &returned)) {
        verboseSystemError();
        fatal(kMsgWriteDirectFailed);
    }
    if (reg == 0) handle->dataShadow = value;
    return 1;
}

std::uint8_t ZELReadPortDirect(ZELHandle* handle, int reg) {
    setError(ZEL_ERR_NONE);
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 255;
    }
    const std::uint8_t input[2] = {static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(reg >> 8)};
    std::uint8_t value = 0;
    std::uint32_t returned = 0;
    if (!platform::DeviceIoControl(handle->device, portova::IOCTL_PORTOVA_READ_PORT, input, sizeof input, &value, 1,
                                   &returned)) {
        verboseSystemError();
        fatal(kMsgReadDirectFailed);
    }
    return value;
}

std::uint8_t ZELReadPortShadow(ZELHandle* handle, int reg) {
    setError(ZEL_ERR_NONE);
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 255;
    }
    if (reg != 0) {
        setError(ZEL_ERR_NOT_SUPPORTED);
        return 255;
    }
    return handle->dataShadow;
}

int ZELWritePort(ZELHandle* handle, int reg, std::uint8_t value) {
    setError(ZEL_ERR_NONE);
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 255;
    }
    if (reg == 0) {
        if (value == handle->dataShadow) return 1;
        if (!queueEntry(handle, ZEL_OP_WRITE_DATA, value)) return 0;
        handle->dataShadow = value;
        return 1;
    }
    ZELPlay(handle);
    if (ZELGetLastError() == ZEL_ERR_BUFFER_EMPTY) return 0;
    ZELWritePortDirect(handle, reg, value);
    return 1;
}

std::uint8_t ZELReadPort(ZELHandle* handle, int reg) {
    setError(ZEL_ERR_NONE);
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 255;
    }
    if (handle->count > 0) {
        ZELPlay(handle);
        if (ZELGetLastError() != ZEL_ERR_NONE) return 255;
    }
    return ZELReadPortDirect(handle, reg);
}

int ZELWait(ZELHandle* handle, std::uint32_t microseconds) {
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 255;
    }
    if (microseconds > ZEL_MAX_WAIT_US) {
        setError(ZEL_ERR_WAIT_TOO_LONG);
        return 0;
    }
    return queueEntry(handle, static_cast<std::uint16_t>(ZEL_OP_WAIT | (microseconds >> 16)),
                      static_cast<std::uint16_t>(microseconds & 0xFFFF));
}

namespace {

// Plays a queue holding samples of ZELQueueSample with the capture request and keeps their bits;
// returns bit 6 of the last sample, as the play-buffer request does.
std::uint8_t playCapturing(ZELHandle* handle) {
    const ZELCommand* const entries = handle->first;
    std::size_t samples = 0;
    for (int i = 0; i < handle->count; ++i) {
        if (entries[i].opcode == ZEL_OP_SAMPLE_STATUS) ++samples;
    }
    std::vector<std::uint8_t> reply(4 + samples);
    std::uint32_t returned = 0;
    if (!platform::DeviceIoControl(handle->device, portova::IOCTL_PORTOVA_PLAY_CAPTURE, entries,
                                   static_cast<std::uint32_t>(handle->count) * sizeof(ZELCommand), reply.data(),
                                   static_cast<std::uint32_t>(reply.size()), &returned) ||
        returned != reply.size()) {
        verboseSystemError();
        fatal(kMsgPlayFailed);
    }
    std::uint8_t last = 0;
    std::size_t next = 4;
    for (int i = 0; i < handle->count; ++i) {
        if (entries[i].opcode != ZEL_OP_SAMPLE_STATUS) continue;
        last = static_cast<std::uint8_t>((reply[next++] & cable::kStatusTdo) != 0);
        if (entries[i].operand == kCaptureMark) handle->captured.push_back(last);
    }
    handle->count = 0;
    handle->shortWait = 0;
    handle->queuedCaptures = 0;
    return last;
}

}  // namespace

std::uint8_t ZELPlay(ZELHandle* handle) {
    setError(ZEL_ERR_NONE);
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 255;
    }
    if (!handle->block) {
        setError(ZEL_ERR_BUFFER_EMPTY);
        return 0;
    }
    if (handle->queuedCaptures > 0) return playCapturing(handle);
    std::uint32_t result = 0;
    std::uint32_t returned = 0;
    if (!platform::DeviceIoControl(handle->device, portova::IOCTL_PORTOVA_PLAY_BUFFER, handle->first,
                                   static_cast<std::uint32_t>(handle->count) * sizeof(ZELCommand), &result,
                                   sizeof result, &returned)) {
        verboseSystemError();
        fatal(kMsgPlayFailed);
    }
    handle->count = 0;
    handle->shortWait = 0;
    return static_cast<std::uint8_t>(result & 0xFF);
}

std::uint8_t ZELPlayAndSample(ZELHandle* handle) {
    setError(ZEL_ERR_NONE);
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 255;
    }
    if (!queueEntry(handle, ZEL_OP_SAMPLE_STATUS, 0)) return 0;
    const std::uint8_t bit = ZELPlay(handle);
    return ZELGetLastError() != ZEL_ERR_NONE ? 255 : bit;
}

int ZELQueueSample(ZELHandle* handle) {
    setError(ZEL_ERR_NONE);
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 0;
    }
    if (!queueEntry(handle, ZEL_OP_SAMPLE_STATUS, kCaptureMark)) return 0;
    ++handle->queuedCaptures;
    return 1;
}

int ZELPlayCapture(ZELHandle* handle, std::uint8_t* bits, std::size_t capacity) {
    setError(ZEL_ERR_NONE);
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return -1;
    }
    if (!bits && capacity) {
        setError(ZEL_ERR_NOT_SUPPORTED);
        return -1;
    }
    if (handle->count > 0) ZELPlay(handle);
    const std::size_t available = handle->captured.size() - handle->capturedFrom;
    const std::size_t n = std::min({available, capacity, static_cast<std::size_t>(INT_MAX)});
    if (n) std::copy_n(handle->captured.begin() + static_cast<std::ptrdiff_t>(handle->capturedFrom), n, bits);
    handle->capturedFrom += n;
    if (handle->capturedFrom == handle->captured.size()) {
        handle->captured.clear();
        handle->capturedFrom = 0;
    }
    return static_cast<int>(n);
}

int ZELSetVpp(ZELHandle* handle, bool on) {
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 0;
    }
    // VPP is data bit 3, applied when low.
    const std::uint8_t value = on ? static_cast<std::uint8_t>(handle->dataShadow & ~cable::kVppOff)
                                  : static_cast<std::uint8_t>(handle->dataShadow | cable::kVppOff);
    ZELWritePort(handle, 0, value);
    return 1;
}
