// SPDX-License-Identifier: Apache-2.0
// Kernel stand-ins: counted strings, pool, mutex, events, requests with completion.
#include "kernel_state.h"

#include <algorithm>

namespace platform {

namespace {
unsigned poolFailureAt = 0;
unsigned poolAllocations = 0;
}  // namespace

void RtlInitUnicodeString(UnicodeString& destination, const wchar_t* source) {
    destination.text = source ? source : L"";
    destination.maximumLength = destination.length() + sizeof(wchar_t);
}

NTSTATUS RtlIntegerToUnicodeString(std::uint32_t value, std::uint32_t base, UnicodeString& destination) {
    if (base != 10 && base != 16 && base != 8 && base != 2) return STATUS_INVALID_PARAMETER;
    std::wstring digits;
    do {
        const std::uint32_t d = value % base;
        digits.insert(digits.begin(), static_cast<wchar_t>(d < 10 ? L'0' + d : L'A' + d - 10));
        value /= base;
    } while (value != 0);
    if (destination.maximumLength < (digits.size() + 1) * sizeof(wchar_t)) return STATUS_BUFFER_TOO_SMALL;
    destination.text = digits;
    return STATUS_SUCCESS;
}

NTSTATUS RtlAppendUnicodeStringToString(UnicodeString& destination, const UnicodeString& source) {
    if (destination.length() + source.length() > destination.maximumLength) return STATUS_BUFFER_TOO_SMALL;
    destination.text += source.text;
    return STATUS_SUCCESS;
}

void setPoolFailureAt(unsigned allocationNumber) {
    poolFailureAt = allocationNumber;
    poolAllocations = 0;
}

bool poolAllocationSucceeds() {
    ++poolAllocations;
    return poolFailureAt == 0 || poolAllocations != poolFailureAt;
}

std::unique_ptr<UnicodeString> ExAllocateStringWithTag(PoolType type, std::size_t bytes, std::uint32_t tag) {
    auto block = ExAllocatePoolWithTag<UnicodeString>(type, tag);
    if (block) {
        block->maximumLength = bytes;
        block->text.reserve(bytes / sizeof(wchar_t));
    }
    return block;
}

void ExInitializeFastMutex(FastMutex&) {}  // constructed free
void ExAcquireFastMutex(FastMutex& mutex) {
    mutex.acquire();
}
void ExReleaseFastMutex(FastMutex& mutex) {
    mutex.release();
}

void KeInitializeEvent(KEvent& event, EventType type, bool signaled) {
    event.type = type;
    event.signaled = signaled;
}

void KeSetEvent(KEvent& event) {
    event.signaled = true;
}

NTSTATUS KeWaitForSingleObject(KEvent& event, const std::int64_t* /*timeout100ns*/) {
    if (!event.signaled) return STATUS_TIMEOUT;
    if (event.type == EventType::synchronization) event.signaled = false;
    return STATUS_SUCCESS;
}

std::unique_ptr<Irp> IoAllocateIrp(int stackSize) {
    auto irp = std::make_unique<Irp>();
    irp->stack.resize(static_cast<std::size_t>(std::max(stackSize, 1)));
    // The caller fills the location below the first driver's one: start one above the top.
    irp->current = irp->stack.size();
    return irp;
}

IoStackLocation& IoGetCurrentIrpStackLocation(Irp& irp) {
    return irp.stack[irp.current];
}

IoStackLocation* IoGetNextIrpStackLocation(Irp& irp) {
    if (irp.current == 0) return nullptr;
    return &irp.stack[irp.current - 1];
}

void IoSetCompletionRoutine(Irp& irp, CompletionRoutine routine, void* context) {
    if (IoStackLocation* next = IoGetNextIrpStackLocation(irp)) {
        next->completionRoutine = routine;
        next->completionContext = context;
    }
}

NTSTATUS IofCallDriver(DeviceObject& device, Irp& irp) {
    if (irp.current == 0) return STATUS_INVALID_PARAMETER;  // no location left below
    --irp.current;
    IoStackLocation& location = irp.stack[irp.current];
    location.device = &device;
    DispatchRoutine routine = device.driver ? device.driver->majorFunction[location.majorFunction] : nullptr;
    if (!routine) {
        irp.ioStatus.status = STATUS_INVALID_PARAMETER;
        irp.ioStatus.information = 0;
        IofCompleteRequest(irp);
        return STATUS_INVALID_PARAMETER;
    }
    return routine(device, irp);
}

void IofCompleteRequest(Irp& irp) {
    irp.cancelRoutine = nullptr;
    // Walk back up: the routine set on a location belongs to the driver above it.
    while (irp.current < irp.stack.size()) {
        IoStackLocation& location = irp.stack[irp.current];
        ++irp.current;
        if (location.completionRoutine) {
            DeviceObject* above = irp.current < irp.stack.size() ? irp.stack[irp.current].device : nullptr;
            if (location.completionRoutine(above, irp, location.completionContext) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        }
    }
    if (irp.userIosb) *irp.userIosb = irp.ioStatus;
    if (irp.userEvent) KeSetEvent(*irp.userEvent);
}

bool IoCancelIrp(Irp& irp) {
    irp.cancel = true;
    CancelRoutine routine = irp.cancelRoutine;
    if (!routine || irp.current >= irp.stack.size()) return false;
    irp.cancelRoutine = nullptr;
    DeviceObject* device = irp.stack[irp.current].device;
    if (!device) return false;
    routine(*device, irp);
    return true;
}

void prepareDeviceControl(Irp& irp, std::uint32_t ioControlCode, DeviceObject& device, const void* input,
                          std::uint32_t inputLength, std::uint32_t outputLength, bool internal, KEvent& event,
                          IoStatusBlock& iosb) {
    irp.stack.assign(static_cast<std::size_t>(std::max(device.stackSize, 1)), IoStackLocation{});
    irp.current = irp.stack.size();
    IoStackLocation& next = irp.stack[irp.current - 1];
    next.majorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next.ioControlCode = ioControlCode;
    next.inputBufferLength = inputLength;
    next.outputBufferLength = outputLength;
    irp.systemBuffer.assign(std::max(inputLength, outputLength), 0);
    if (input && inputLength) {
        const auto* bytes = static_cast<const std::uint8_t*>(input);
        std::copy(bytes, bytes + inputLength, irp.systemBuffer.begin());
    }
    irp.ioStatus = {};
    irp.cancel = false;
    irp.cancelRoutine = nullptr;
    irp.userEvent = &event;
    irp.userIosb = &iosb;
}

std::unique_ptr<Irp> IoBuildDeviceIoControlRequest(std::uint32_t ioControlCode, DeviceObject& device, const void* input,
                                                   std::uint32_t inputLength, std::uint32_t outputLength, bool internal,
                                                   KEvent& event, IoStatusBlock& iosb) {
    auto irp = std::make_unique<Irp>();
    prepareDeviceControl(*irp, ioControlCode, device, input, inputLength, outputLength, internal, event, iosb);
    return irp;
}

void MmPageEntireDriver(DriverObject& driver) {
    driver.pageable = true;
}
void MmResetDriverPaging(DriverObject& driver) {
    driver.pageable = false;
}

}  // namespace platform
