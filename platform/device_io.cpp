// SPDX-License-Identifier: Apache-2.0
// The user side: the device namespace "\\.\NAME", driver loading, CreateFile,
// DeviceIoControl, CloseHandle and system error codes.
#include "kernel_state.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

std::uint32_t errorFromStatus(NTSTATUS status) {
    switch (status) {
        case STATUS_SUCCESS:
            return ERROR_SUCCESS;
        case STATUS_OBJECT_NAME_NOT_FOUND:
        case STATUS_NO_SUCH_DEVICE:
            return ERROR_FILE_NOT_FOUND;
        case STATUS_INVALID_HANDLE:
            return ERROR_INVALID_HANDLE;
        case STATUS_INSUFFICIENT_RESOURCES:
            return ERROR_NOT_ENOUGH_MEMORY;
        case STATUS_INVALID_PARAMETER:
            return ERROR_INVALID_PARAMETER;
        case STATUS_DEVICE_BUSY:
            return ERROR_BUSY;
        default:
            return ERROR_GEN_FAILURE;
    }
}

void deleteDevicesOf(DriverObject& driver) {
    while (!driver.devices.empty()) IoDeleteDevice(*driver.devices.back());
}

void ensureDriverLoaded() {
    KernelState& k = kernel();
    if (k.driver || !k.installed.entry) return;
    auto driver = std::make_unique<DriverObject>();
    driver->name = k.installed.name;
    driver->messageTable = k.installed.messageTable;
    UnicodeString registryPath;
    RtlInitUnicodeString(registryPath, L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Portova");
    DriverObject* raw = driver.get();
    k.driver = std::move(driver);
    if (!NT_SUCCESS(k.installed.entry(*raw, registryPath))) {
        deleteDevicesOf(*raw);  // a failed load leaves nothing behind and is tried again later
        k.driver.reset();
    }
}

// Sends a request without buffers-of-interest to a device and waits for it.
NTSTATUS sendSimple(DeviceObject& device, MajorFunction major) {
    auto irp = IoAllocateIrp(device.stackSize);
    KEvent event;
    IoStatusBlock iosb;
    KeInitializeEvent(event, EventType::notification, false);
    irp->userEvent = &event;
    irp->userIosb = &iosb;
    IoGetNextIrpStackLocation(*irp)->majorFunction = major;
    NTSTATUS status = IofCallDriver(device, *irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(event, nullptr);
        status = iosb.status;
    }
    return status;
}

std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

}  // namespace

void installDriver(const std::wstring& driverName, DriverEntryRoutine entry,
                   std::span<const MessageTableEntry> messageTable) {
    KernelState& k = kernel();
    if (k.installed.entry) return;
    k.installed = {driverName, entry, messageTable};
}

void unloadDrivers() {
    KernelState& k = kernel();
    if (k.driver) {
        // Close what is still open so the ports are freed, then unload.
        std::vector<HANDLE> open;
        for (const auto& [handle, device] : k.handles) open.push_back(handle);
        for (HANDLE handle : open) CloseHandle(handle);
        if (k.driver->driverUnload) k.driver->driverUnload(*k.driver);
        deleteDevicesOf(*k.driver);
        k.driver.reset();
    }
    k.handles.clear();
    stopParallelPorts();
}

void uninstallDriver() {
    unloadDrivers();
    kernel().installed = {};
}

DriverObject* loadedDriver() {
    return kernel().driver.get();
}

HANDLE CreateFile(const std::string& path, std::uint32_t /*desiredAccess*/, std::uint32_t /*shareMode*/,
                  std::uint32_t /*creationDisposition*/) {
    KernelState& k = kernel();
    static const std::string prefix = "\\\\.\\";
    if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    ensureDriverLoaded();
    DeviceObject* device = resolveSymbolicLink(L"\\DosDevices\\" + widen(path.substr(prefix.size())));
    if (!device) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const NTSTATUS status = sendSimple(*device, IRP_MJ_CREATE);
    if (!NT_SUCCESS(status)) {
        SetLastError(errorFromStatus(status));
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle = k.nextHandle++;
    k.handles[handle] = OpenFile{device, std::make_unique<Irp>()};
    return handle;
}

bool DeviceIoControl(HANDLE handle, std::uint32_t ioControlCode, const void* input, std::uint32_t inputLength,
                     void* output, std::uint32_t outputLength, std::uint32_t* bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    KernelState& k = kernel();
    auto it = k.handles.find(handle);
    if (it == k.handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if ((inputLength && !input) || (outputLength && !output)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DeviceObject& device = *it->second.device;
    KEvent event;
    IoStatusBlock iosb;
    KeInitializeEvent(event, EventType::notification, false);
    Irp& irp = *it->second.request;  // re-used: no allocation per request once its buffer is large enough
    prepareDeviceControl(irp, ioControlCode, device, input, inputLength, outputLength, false, event, iosb);
    k.portLost = false;
    NTSTATUS status = IofCallDriver(device, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(event, nullptr);
        status = iosb.status;
    }
    // A port that broke during the request (a lost bridge) fails it, whatever the driver made of
    // the registers it read.
    if (k.portLost) {
        k.portLost = false;
        status = STATUS_UNSUCCESSFUL;
    }
    if (!NT_SUCCESS(status)) {
        SetLastError(errorFromStatus(status));
        return false;
    }
    // Buffered I/O: the driver's answer is the first `information` bytes of the system buffer.
    const std::size_t returned = std::min<std::uint64_t>({iosb.information, outputLength, irp.systemBuffer.size()});
    if (returned) std::memcpy(output, irp.systemBuffer.data(), returned);
    if (bytesReturned) *bytesReturned = static_cast<std::uint32_t>(returned);
    return true;
}

bool CloseHandle(HANDLE handle) {
    KernelState& k = kernel();
    auto it = k.handles.find(handle);
    if (it == k.handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DeviceObject* device = it->second.device;
    k.handles.erase(it);
    k.releaseFailed = false;
    sendSimple(*device, IRP_MJ_CLOSE);
    // The handle is closed either way; a port that could not end its session fails the close.
    if (k.releaseFailed) {
        k.releaseFailed = false;
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    return true;
}

std::uint32_t GetLastError() {
    return kernel().lastError;
}
void SetLastError(std::uint32_t code) {
    kernel().lastError = code;
}

std::string systemErrorText(std::uint32_t code) {
    switch (code) {
        case ERROR_SUCCESS:
            return "The operation completed successfully.";
        case ERROR_INVALID_FUNCTION:
            return "Incorrect function.";
        case ERROR_FILE_NOT_FOUND:
            return "The system cannot find the file specified.";
        case ERROR_INVALID_HANDLE:
            return "The handle is invalid.";
        case ERROR_NOT_ENOUGH_MEMORY:
            return "Not enough storage is available to process this command.";
        case ERROR_GEN_FAILURE:
            return "A device attached to the system is not functioning.";
        case ERROR_INVALID_PARAMETER:
            return "The parameter is incorrect.";
        case ERROR_BUSY:
            return "The requested resource is in use.";
        default:
            return "System error " + std::to_string(code) + ".";
    }
}

}  // namespace platform
