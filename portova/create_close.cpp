// SPDX-License-Identifier: Apache-2.0
// Create and close: every handle allocates the port from the system port driver and frees it.
#include "driver.h"

namespace portova {

using namespace platform;

namespace {

// Signals the waiting create and keeps the request, which belongs to the create.
NTSTATUS PortovaCompletionRoutine(DeviceObject* /*device*/, Irp& /*irp*/, void* context) {
    KeSetEvent(*static_cast<KEvent*>(context));
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Re-uses the create request to allocate the port below; true when the port is ours.
bool PortovaAllocPort(PortovaDeviceExtension& extension) {
    Irp& irp = *extension.createIrp;
    IoStackLocation* next = IoGetNextIrpStackLocation(irp);
    if (!next) return false;
    next->majorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->ioControlCode = IOCTL_INTERNAL_PARALLEL_PORT_ALLOCATE;
    next->inputBufferLength = 0;
    next->outputBufferLength = 0;
    KEvent event;
    KeInitializeEvent(event, EventType::notification, false);
    IoSetCompletionRoutine(irp, PortovaCompletionRoutine, &event);
    IofCallDriver(*extension.portDeviceObject, irp);

    // Relative timeout in 100 ns units; with 0 the wait only looks.
    const std::int64_t timeout = -static_cast<std::int64_t>(extension.allocTimeout) * 10000000;
    if (KeWaitForSingleObject(event, &timeout) == STATUS_TIMEOUT) {
        IoCancelIrp(irp);
        KeWaitForSingleObject(event, nullptr);
    }
    if (!NT_SUCCESS(irp.ioStatus.status)) irp.ioStatus.status = STATUS_DEVICE_BUSY;
    return NT_SUCCESS(irp.ioStatus.status);
}

}  // namespace

NTSTATUS PortovaCreate(DeviceObject& device, Irp& irp) {
    PortovaDeviceExtension& extension = extensionOf(device);
    extension.createIrp = &irp;
    ClaimDriver();
    const bool allocated = PortovaAllocPort(extension);
    extension.createIrp = nullptr;
    if (!allocated) {
        // Another holder has the port: the open fails rather than sharing the cable's lines.
        ReleaseDriver();
        irp.ioStatus = {STATUS_DEVICE_BUSY, 0};
        IofCompleteRequest(irp);
        return STATUS_DEVICE_BUSY;
    }
    extension.portAllocated = true;
    irp.ioStatus = {STATUS_SUCCESS, 0};
    IofCompleteRequest(irp);
    return STATUS_SUCCESS;
}

NTSTATUS PortovaClose(DeviceObject& device, Irp& irp) {
    PortovaDeviceExtension& extension = extensionOf(device);
    if (extension.portAllocated) {
        extension.freePort(extension.freePortContext);
        extension.portAllocated = false;
    }
    KEvent event;
    IoStatusBlock iosb;
    KeInitializeEvent(event, EventType::notification, false);
    auto release = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_RELEASE_PARALLEL_PORT_INFO, *extension.portDeviceObject,
                                                 nullptr, 0, 0, true, event, iosb);
    if (release && NT_SUCCESS(IofCallDriver(*extension.portDeviceObject, *release)))
        KeWaitForSingleObject(event, nullptr);

    irp.ioStatus = {STATUS_SUCCESS, 0};
    IofCompleteRequest(irp);
    ReleaseDriver();
    return STATUS_SUCCESS;
}

}  // namespace portova
