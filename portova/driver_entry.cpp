// SPDX-License-Identifier: Apache-2.0
// Loading and unloading: devices and names per system parallel port, the open-handle count
// and the paging switch, the event-log entry at load.
#include "driver.h"

#include <cstring>

namespace portova {

using namespace platform;

std::uint32_t one_ms_delay = 0;
std::int32_t OpenCloseReferenceCount = 1;

namespace {

std::unique_ptr<FastMutex> OpenCloseMutex;
DriverObject* portovaDriver = nullptr;

constexpr std::uint32_t kPoolTag = 0x206B6444;  // "Ddk "
constexpr std::uint32_t FILE_READ_ATTRIBUTES = 0x0080;

// prefix + decimal number, in a pool buffer sized to the parts plus the terminator.
bool makeName(const wchar_t* prefix, std::uint32_t number, std::unique_ptr<UnicodeString>& name) {
    UnicodeString digits;
    digits.maximumLength = 11 * sizeof(wchar_t);
    if (!NT_SUCCESS(RtlIntegerToUnicodeString(number, 10, digits))) return false;
    UnicodeString head;
    RtlInitUnicodeString(head, prefix);
    name = ExAllocateStringWithTag(PoolType::paged, head.length() + digits.length() + sizeof(wchar_t), kPoolTag);
    if (!name) return false;
    return NT_SUCCESS(RtlAppendUnicodeStringToString(*name, head)) &&
           NT_SUCCESS(RtlAppendUnicodeStringToString(*name, digits));
}

struct PortovaNames {
    std::unique_ptr<UnicodeString> portName;    // "\Device\ParallelPort" n
    std::unique_ptr<UnicodeString> deviceName;  // "\Device\Portova" n
    std::unique_ptr<UnicodeString> linkName;    // "\DosDevices\PORTOVA" n+1
    std::unique_ptr<UnicodeString> win32Name;   // "PORTOVA" n+1, built and released unused
};

bool PortovaMakeNames(std::uint32_t n, PortovaNames& names) {
    return makeName(L"\\Device\\ParallelPort", n, names.portName) &&
           makeName(L"\\Device\\Portova", n, names.deviceName) &&
           makeName(L"\\DosDevices\\PORTOVA", n + 1, names.linkName) && makeName(L"PORTOVA", n + 1, names.win32Name);
}

NTSTATUS PortovaGetPortInfoFromPortDevice(PortovaDeviceExtension& extension) {
    KEvent event;
    IoStatusBlock iosb;
    KeInitializeEvent(event, EventType::notification, false);
    auto irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_GET_PARALLEL_PORT_INFO, *extension.portDeviceObject,
                                             nullptr, 0, sizeof(ParallelPortInformation), true, event, iosb);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = IofCallDriver(*extension.portDeviceObject, *irp);
    if (!NT_SUCCESS(status)) return status;
    KeWaitForSingleObject(event, nullptr);
    if (!NT_SUCCESS(iosb.status)) return iosb.status;

    ParallelPortInformation info;
    std::memcpy(&info, irp->systemBuffer.data(), sizeof info);
    extension.originalControllerLow = static_cast<std::uint32_t>(info.originalController);
    extension.originalControllerHigh = static_cast<std::uint32_t>(info.originalController >> 32);
    extension.controller = info.controller;
    extension.spanOfController = info.spanOfController;
    extension.freePort = info.freePort;
    extension.freePortContext = info.context;
    if (extension.spanOfController < 3) return STATUS_INSUFFICIENT_RESOURCES;
    return STATUS_SUCCESS;
}

// Creates the device of port n; a port that fails is skipped.
void PortovaInitializeDeviceObject(DriverObject& driver, std::uint32_t n) {
    PortovaNames names;
    if (!PortovaMakeNames(n, names)) return;

    DeviceObject* device = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(driver, std::make_unique<PortovaDeviceExtension>(), *names.deviceName,
                                   FILE_DEVICE_PARALLEL_PORT, 0, false, device)))
        return;
    PortovaDeviceExtension& extension = extensionOf(*device);
    extension.deviceObject = device;
    device->flags |= DO_BUFFERED_IO;

    DeviceObject* portDevice = nullptr;
    if (!NT_SUCCESS(IoGetDeviceObjectPointer(*names.portName, FILE_READ_ATTRIBUTES, portDevice))) {
        IoDeleteDevice(*device);
        return;
    }
    ObfDereferenceObject(*portDevice);
    extension.portDeviceObject = portDevice;
    device->stackSize = portDevice->stackSize + 1;

    if (!NT_SUCCESS(PortovaGetPortInfoFromPortDevice(extension))) {
        IoDeleteDevice(*device);
        return;
    }
    extension.usesRegisterAccess =
        extension.originalControllerHigh != 0 || extension.originalControllerLow != extension.controller.value();

    if (NT_SUCCESS(IoCreateUnprotectedSymbolicLink(*names.linkName, *names.deviceName))) {
        extension.createdSymbolicLink = true;
        extension.symbolicLinkName = std::move(names.linkName);
    }
}

void PortovaLogInformation(DriverObject& driver, DeviceObject* device, std::uint32_t messageId, NTSTATUS finalStatus) {
    auto entry = IoAllocateErrorLogEntry(driver, device, kErrorLogPacketHeaderSize);
    if (!entry) return;
    entry->errorCode = messageId;
    entry->finalStatus = finalStatus;
    entry->retryCount = 0;
    entry->dumpDataSize = 0;
    entry->numberOfStrings = 0;
    entry->stringOffset = 0;
    entry->uniqueErrorValue = 0;
    entry->sequenceNumber = 0;
    IoWriteErrorLogEntry(std::move(entry));
}

}  // namespace

void ClaimDriver() {
    ExAcquireFastMutex(*OpenCloseMutex);
    if (++OpenCloseReferenceCount == 1 && portovaDriver) MmResetDriverPaging(*portovaDriver);
    ExReleaseFastMutex(*OpenCloseMutex);
}

void ReleaseDriver() {
    ExAcquireFastMutex(*OpenCloseMutex);
    if (--OpenCloseReferenceCount == 0 && portovaDriver) MmPageEntireDriver(*portovaDriver);
    ExReleaseFastMutex(*OpenCloseMutex);
}

NTSTATUS DriverEntry(DriverObject& driver, const UnicodeString& /*registryPath*/) {
    OpenCloseReferenceCount = 1;  // the load reference, as in a freshly loaded image
    OpenCloseMutex = ExAllocatePoolWithTag<FastMutex>(PoolType::nonPaged, kPoolTag);
    if (!OpenCloseMutex) return STATUS_INSUFFICIENT_RESOURCES;
    ExInitializeFastMutex(*OpenCloseMutex);

    for (std::uint32_t n = 0; n < IoGetConfigurationInformation().parallelCount; ++n)
        PortovaInitializeDeviceObject(driver, n);
    if (driver.devices.empty()) {
        OpenCloseMutex.reset();
        return STATUS_NO_SUCH_DEVICE;
    }

    driver.majorFunction[IRP_MJ_CREATE] = PortovaCreate;
    driver.majorFunction[IRP_MJ_CLOSE] = PortovaClose;
    driver.majorFunction[IRP_MJ_DEVICE_CONTROL] = PortovaDeviceIoCtl;
    driver.driverUnload = PortovaUnload;
    portovaDriver = &driver;
    PortovaLogInformation(driver, nullptr, PORTOVA_MSG_LOADED, STATUS_SUCCESS);
    ReleaseDriver();
    return STATUS_SUCCESS;
}

void PortovaUnload(DriverObject& driver) {
    std::vector<DeviceObject*> devices;
    for (auto& device : driver.devices) devices.push_back(device.get());
    for (DeviceObject* device : devices) {
        PortovaDeviceExtension& extension = extensionOf(*device);
        if (extension.createdSymbolicLink) {
            IoDeleteSymbolicLink(*extension.symbolicLinkName);
            ExFreePool(extension.symbolicLinkName);
        }
        IoDeleteDevice(*device);
    }
    portovaDriver = nullptr;
}

void installPortova() {
    installDriver(L"\\Driver\\Portova", DriverEntry, messageTable());
}

}  // namespace portova
