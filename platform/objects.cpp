// SPDX-License-Identifier: Apache-2.0
// Device objects, symbolic links, the configuration and the event log.
#include "kernel_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace platform {

KernelState& kernel() {
    static KernelState state;
    return state;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) out += (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
    return out;
}

NTSTATUS IoCreateDevice(DriverObject& driver, std::unique_ptr<DeviceExtension> extension,
                        const UnicodeString& deviceName, std::uint32_t deviceType, std::uint32_t /*characteristics*/,
                        bool exclusive, DeviceObject*& device) {
    device = nullptr;
    KernelState& k = kernel();
    if (!deviceName.text.empty() && k.devices.count(deviceName.text)) return STATUS_OBJECT_NAME_COLLISION;
    if (!poolAllocationSucceeds()) return STATUS_INSUFFICIENT_RESOURCES;
    auto object = std::make_unique<DeviceObject>();
    object->name = deviceName.text;
    object->driver = &driver;
    object->deviceType = deviceType;
    object->exclusive = exclusive;
    object->deviceExtension = std::move(extension);
    device = object.get();
    if (!object->name.empty()) k.devices[object->name] = device;
    driver.devices.push_back(std::move(object));
    return STATUS_SUCCESS;
}

void IoDeleteDevice(DeviceObject& device) {
    KernelState& k = kernel();
    k.devices.erase(device.name);
    for (auto it = k.handles.begin(); it != k.handles.end();) {
        it = it->second.device == &device ? k.handles.erase(it) : std::next(it);
    }
    auto& list = device.driver->devices;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& d) { return d.get() == &device; }), list.end());
}

NTSTATUS IoGetDeviceObjectPointer(const UnicodeString& objectName, std::uint32_t /*desiredAccess*/,
                                  DeviceObject*& device) {
    device = nullptr;
    auto it = kernel().devices.find(objectName.text);
    if (it == kernel().devices.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    device = it->second;
    ++device->references;
    return STATUS_SUCCESS;
}

void ObfDereferenceObject(DeviceObject& device) {
    if (device.references > 0) --device.references;
}

NTSTATUS IoCreateUnprotectedSymbolicLink(const UnicodeString& linkName, const UnicodeString& deviceName) {
    KernelState& k = kernel();
    if (k.links.count(linkName.text)) return STATUS_OBJECT_NAME_COLLISION;
    if (!k.devices.count(deviceName.text)) return STATUS_OBJECT_NAME_NOT_FOUND;
    k.links[linkName.text] = deviceName.text;
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(const UnicodeString& linkName) {
    return kernel().links.erase(linkName.text) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

DeviceObject* resolveSymbolicLink(const std::wstring& linkName) {
    KernelState& k = kernel();
    auto link = k.links.find(linkName);
    if (link == k.links.end()) return nullptr;
    auto device = k.devices.find(link->second);
    return device == k.devices.end() ? nullptr : device->second;
}

const ConfigurationInformation& IoGetConfigurationInformation() {
    startParallelPorts();
    return kernel().configuration;
}

std::unique_ptr<IoErrorLogPacket> IoAllocateErrorLogEntry(DriverObject& driver, DeviceObject* device,
                                                          std::size_t entrySize) {
    constexpr std::size_t kMaximumEntrySize = 256;
    if (entrySize < kErrorLogPacketHeaderSize || entrySize > kMaximumEntrySize) return nullptr;
    auto entry = ExAllocatePoolWithTag<IoErrorLogPacket>(PoolType::nonPaged, 0);
    if (!entry) return nullptr;
    entry->driver = &driver;
    entry->ioObjectName = device ? device->name : driver.name;
    return entry;
}

void IoWriteErrorLogEntry(std::unique_ptr<IoErrorLogPacket> entry) {
    if (!entry || !entry->driver) return;
    std::string text;
    for (const MessageTableEntry& message : entry->driver->messageTable) {
        if (message.id == entry->errorCode) text = message.text;
    }
    if (text.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", entry->errorCode);
        text = std::string("event ") + code;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::string objectName = narrow(entry->ioObjectName);
    for (std::size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, objectName);

    std::wstring driverName = entry->driver->name;
    const std::size_t slash = driverName.rfind(L'\\');
    if (slash != std::wstring::npos) driverName.erase(0, slash + 1);
    const std::string line = narrow(driverName) + ": " + text + "\n";
    if (const char* file = std::getenv("ZEL_EVENT_LOG"); file && *file) {
        std::ofstream log(file, std::ios::app);
        if (log << line) return;
    }
    // Without a log file, success and informational entries (severity 0 and 1, such as the
    // driver's load message) reach standard error only with ZEL_VERBOSE=1; warnings and errors
    // always do.
    const bool quiet = (entry->errorCode >> 30) < 2;
    const char* verbose = std::getenv("ZEL_VERBOSE");
    if (quiet && !(verbose && std::strcmp(verbose, "1") == 0)) return;
    std::cerr << line << std::flush;
}

}  // namespace platform
