// SPDX-License-Identifier: Apache-2.0
// The seven device-control requests: calibration, register access, the buffer player, the
// cable check, the version, and the buffer player that returns every status sample.
#include "driver.h"

#include <algorithm>
#include <cstring>

namespace portova {

using namespace platform;

namespace {

constexpr std::uint32_t kCalibrationLoops = 1000000;
constexpr std::uint32_t kCalibrationRounds = 5;
// one_ms_delay when a calibration measures 0 ms and none came before: the largest value a
// measurement can give (5 rounds in 1 ms), so waits err on the long side.
constexpr std::uint32_t kSafeOneMsDelay = 5000000;

constexpr unsigned kData = 0;
constexpr unsigned kStatus = 1;
constexpr unsigned kControl = 2;

std::uint8_t readRegister(const PortovaDeviceExtension& extension, unsigned offset) {
    return extension.usesRegisterAccess ? READ_REGISTER_UCHAR(extension.controller + offset)
                                        : READ_PORT_UCHAR(extension.controller + offset);
}

void writeRegister(const PortovaDeviceExtension& extension, unsigned offset, std::uint8_t value) {
    if (extension.usesRegisterAccess)
        WRITE_REGISTER_UCHAR(extension.controller + offset, value);
    else
        WRITE_PORT_UCHAR(extension.controller + offset, value);
}

std::uint16_t u16At(const std::vector<std::uint8_t>& buffer, std::size_t at) {
    return static_cast<std::uint16_t>(buffer[at] | (buffer[at + 1] << 8));
}

void putU32(std::vector<std::uint8_t>& buffer, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) buffer[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putU64(std::vector<std::uint8_t>& buffer, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) buffer[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

NTSTATUS Calibrate(PortovaDeviceExtension& extension, Irp& irp) {
    std::uint64_t total = 0;
    std::uint64_t frequency = 1;
    for (std::uint32_t round = 0; round < kCalibrationRounds; ++round) {
        // Align the start to a tick edge of the counter.
        const std::uint64_t first = KeQueryPerformanceCounter(extension.controller, &frequency);
        std::uint64_t start = first;
        while ((start = KeQueryPerformanceCounter(extension.controller, nullptr)) == first) {}
        delay_loop(extension, kCalibrationLoops);
        total += static_cast<std::uint32_t>(KeQueryPerformanceCounter(extension.controller, nullptr) - start);
    }
    // The counter's own rate, in 64 bits: a nanosecond counter overflows 32-bit arithmetic.
    const std::uint64_t milliseconds = total * 1000 / frequency;
    if (milliseconds != 0) {
        const std::uint64_t perMs = std::uint64_t{kCalibrationLoops} * kCalibrationRounds / milliseconds;
        one_ms_delay = static_cast<std::uint32_t>(perMs == 0 ? 1 : perMs);
    } else if (one_ms_delay == 0) {
        one_ms_delay = kSafeOneMsDelay;
    }
    irp.ioStatus.information = 0;
    return STATUS_SUCCESS;
}

NTSTATUS ReadPort(PortovaDeviceExtension& extension, Irp& irp) {
    const IoStackLocation& location = IoGetCurrentIrpStackLocation(irp);
    if (location.inputBufferLength < 2 || location.outputBufferLength < 1) return PORTOVA_STATUS_BAD_REQUEST;
    const std::uint16_t selector = u16At(irp.systemBuffer, 0);
    if (selector != kStatus && selector != kControl) return PORTOVA_STATUS_BAD_REQUEST;
    irp.systemBuffer[0] = readRegister(extension, selector);
    irp.ioStatus.information = 1;
    return STATUS_SUCCESS;
}

NTSTATUS WritePort(PortovaDeviceExtension& extension, Irp& irp) {
    const IoStackLocation& location = IoGetCurrentIrpStackLocation(irp);
    if (location.inputBufferLength < 3) return PORTOVA_STATUS_BAD_REQUEST;
    const std::uint16_t selector = u16At(irp.systemBuffer, 0);
    if (selector != kData && selector != kControl) return PORTOVA_STATUS_BAD_REQUEST;
    writeRegister(extension, selector, irp.systemBuffer[2]);
    irp.ioStatus.information = 0;
    return STATUS_SUCCESS;
}

NTSTATUS PlayBuffer(PortovaDeviceExtension& extension, Irp& irp) {
    const IoStackLocation& location = IoGetCurrentIrpStackLocation(irp);
    if (location.outputBufferLength < 4) return PORTOVA_STATUS_BAD_REQUEST;
    const std::uint32_t entries = location.inputBufferLength / 4;
    // Iterations per microsecond, rounded up so that waits are never short.
    const std::uint64_t factor = one_ms_delay / 1000 + (one_ms_delay % 1000 != 0 ? 1 : 0);
    const std::vector<std::uint8_t>& buffer = irp.systemBuffer;
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = std::size_t{i} * 4;
        const std::uint16_t opcode = u16At(buffer, at);
        if (opcode == 2) {
            result = (readRegister(extension, kStatus) >> 6) & 1;
        } else if (opcode == 1) {
            writeRegister(extension, kData, buffer[at + 2]);
        } else if (opcode & 0x8000) {
            const std::uint64_t microseconds = (std::uint64_t{opcode & 0x7FFFu} << 16) | u16At(buffer, at + 2);
            // 64-bit product: long waits must not wrap to short ones.
            delay_loop(extension, microseconds * factor);
        }
    }
    putU32(irp.systemBuffer, 0, result);
    irp.ioStatus.information = 4;
    return STATUS_SUCCESS;
}

// The play buffer's entries, keeping every status value sampled. The answer is built apart from
// the system buffer, which still holds the entries while they play.
NTSTATUS PlayCapture(PortovaDeviceExtension& extension, Irp& irp) {
    const IoStackLocation& location = IoGetCurrentIrpStackLocation(irp);
    const std::uint32_t entries = location.inputBufferLength / 4;
    const std::vector<std::uint8_t>& buffer = irp.systemBuffer;
    std::uint64_t sampleEntries = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (u16At(buffer, std::size_t{i} * 4) == 2) ++sampleEntries;
    }
    // Checked before the port is touched: an answer that cannot fit plays nothing.
    if (location.outputBufferLength < 4 || location.outputBufferLength - 4 < sampleEntries)
        return PORTOVA_STATUS_BAD_REQUEST;
    const std::uint64_t factor = one_ms_delay / 1000 + (one_ms_delay % 1000 != 0 ? 1 : 0);
    std::vector<std::uint8_t> samples;
    samples.reserve(sampleEntries);
    const platform::RegisterAddress status = extension.controller + kStatus;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = std::size_t{i} * 4;
        const std::uint16_t opcode = u16At(buffer, at);
        if (opcode == 2) {
            SAMPLE_PORT_STATUS(status, samples);
        } else if (opcode == 1) {
            writeRegister(extension, kData, buffer[at + 2]);
        } else if (opcode & 0x8000) {
            const std::uint64_t microseconds = (std::uint64_t{opcode & 0x7FFFu} << 16) | u16At(buffer, at + 2);
            delay_loop(extension, microseconds * factor);
        }
    }
    COLLECT_PORT_SAMPLES(status, samples);
    samples.resize(sampleEntries, 0xFF);  // a backend that lost its port may have answered fewer
    irp.systemBuffer.resize(std::max<std::size_t>(irp.systemBuffer.size(), 4 + samples.size()));
    putU32(irp.systemBuffer, 0, static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), irp.systemBuffer.begin() + 4);
    irp.ioStatus.information = 4 + samples.size();
    return STATUS_SUCCESS;
}

// The cable carries a loop-back from a data line to a status line. Every value written keeps
// VPP off (its bit is active low) and TCK, TMS and TDI low, so the check never applies the
// programming voltage nor clocks the chain, whatever state a device was left in.
NTSTATUS PortovaChkCableCon(PortovaDeviceExtension& extension, Irp& irp) {
    using namespace cable;
    const IoStackLocation& location = IoGetCurrentIrpStackLocation(irp);
    if (location.outputBufferLength != 32) return PORTOVA_STATUS_BAD_REQUEST;
    bool found = false;
    std::uint32_t type = 0;
    // Twelve-volt cable: data bit 7 drives status bit 3.
    writeRegister(extension, kData, kZelLoopOut | kVppOff);
    if (readRegister(extension, kStatus) & kStatusZelLoop) {
        writeRegister(extension, kData, kVppOff);
        if (!(readRegister(extension, kStatus) & kStatusZelLoop)) found = true;
    }
    if (!found) {
        // Five-volt cable: data bit 4 drives status bit 7, which reads inverted.
        writeRegister(extension, kData, kZelnovaLoopOut | kVppOff);
        if (!(readRegister(extension, kStatus) & kStatusBusy)) {
            writeRegister(extension, kData, static_cast<std::uint8_t>(~(kZelnovaLoopOut | kJtagPins)));
            if (readRegister(extension, kStatus) & kStatusBusy) {
                found = true;
                type = 1;
            }
        }
    }
    irp.systemBuffer.resize(std::max<std::size_t>(irp.systemBuffer.size(), 32));
    putU32(irp.systemBuffer, 0, found ? 1 : 0);
    if (found) {
        const std::uint64_t base =
            (std::uint64_t{extension.originalControllerHigh} << 32) | extension.originalControllerLow;
        putU64(irp.systemBuffer, 4, base);
        putU64(irp.systemBuffer, 12, base + 1);
        putU64(irp.systemBuffer, 20, base + 2);
        putU32(irp.systemBuffer, 28, type);
    }
    irp.ioStatus.information = 32;
    return STATUS_SUCCESS;
}

NTSTATUS PortovaGetVersion(Irp& irp) {
    if (IoGetCurrentIrpStackLocation(irp).outputBufferLength < 4) return PORTOVA_STATUS_BAD_REQUEST;
    putU32(irp.systemBuffer, 0, PORTOVA_VERSION);
    irp.ioStatus.information = 4;
    return STATUS_SUCCESS;
}

}  // namespace

void delay_loop(const PortovaDeviceExtension& extension, std::uint64_t count) {
    if (portClockIsVirtual(extension.controller)) {
        const std::uint64_t microseconds =
            (count + kVirtualIterationsPerMicrosecond - 1) / kVirtualIterationsPerMicrosecond;
        if (microseconds) elapsePort(extension.controller, microseconds);
        return;
    }
    // The counter lives in memory: its speed per iteration is what calibration measures.
    volatile std::uint64_t remaining = count;
    while (remaining != 0) remaining = remaining - 1;
}

NTSTATUS PortovaDeviceIoCtl(DeviceObject& device, Irp& irp) {
    PortovaDeviceExtension& extension = extensionOf(device);
    irp.ioStatus.information = 0;
    const std::uint32_t code = IoGetCurrentIrpStackLocation(irp).ioControlCode;
    beginPortRequest(extension.controller, code == IOCTL_PORTOVA_PLAY_BUFFER || code == IOCTL_PORTOVA_PLAY_CAPTURE);
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    switch (code) {
        case IOCTL_PORTOVA_CALIBRATE:
            status = Calibrate(extension, irp);
            break;
        case IOCTL_PORTOVA_READ_PORT:
            status = ReadPort(extension, irp);
            break;
        case IOCTL_PORTOVA_WRITE_PORT:
            status = WritePort(extension, irp);
            break;
        case IOCTL_PORTOVA_PLAY_BUFFER:
            status = PlayBuffer(extension, irp);
            break;
        case IOCTL_PORTOVA_PLAY_CAPTURE:
            status = PlayCapture(extension, irp);
            break;
        case IOCTL_PORTOVA_CHECK_CABLE:
            status = PortovaChkCableCon(extension, irp);
            break;
        case IOCTL_PORTOVA_GETVERSION:
            status = PortovaGetVersion(irp);
            break;
        default:
            break;
    }
    endPortRequest(extension.controller);
    if (!NT_SUCCESS(status)) irp.ioStatus.information = 0;
    irp.ioStatus.status = status;
    IofCompleteRequest(irp);
    return status;
}

}  // namespace portova
