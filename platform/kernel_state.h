// SPDX-License-Identifier: Apache-2.0
// The process-wide state of the kernel stand-ins: the object namespace, the loaded drivers,
// the port sources and the open user handles.
#pragma once

#include "platform/platform.h"

#include <map>
#include <string>

namespace platform {

struct InstalledDriver {
    std::wstring name;
    DriverEntryRoutine entry = nullptr;
    std::span<const MessageTableEntry> messageTable;
};

// An open user handle; its request is re-used by every device-control call on it.
struct OpenFile {
    DeviceObject* device = nullptr;
    std::unique_ptr<Irp> request;
};

struct KernelState {
    std::map<std::wstring, DeviceObject*> devices;  // by device name
    std::map<std::wstring, std::wstring> links;     // link name -> device name
    InstalledDriver installed;
    std::unique_ptr<DriverObject> driver;          // the loaded port driver
    std::unique_ptr<DriverObject> parallelDriver;  // the system parallel-port driver
    ConfigurationInformation configuration;
    bool sourcesGiven = false;
    std::vector<std::unique_ptr<PortBackend>> pendingSources;  // from setPortSources
    std::map<HANDLE, OpenFile> handles;
    HANDLE nextHandle = 4;
    std::uint32_t lastError = ERROR_SUCCESS;
    bool portLost = false;       // a port was lost during the device-control request in progress
    bool releaseFailed = false;  // a port freed during the close in progress could not end its session
};

KernelState& kernel();

// Creates the parallel-port devices from the port sources, once.
void startParallelPorts();
void stopParallelPorts();

// (Re)initialises a request as IoBuildDeviceIoControlRequest builds it, keeping its storage.
void prepareDeviceControl(Irp& irp, std::uint32_t ioControlCode, DeviceObject& device, const void* input,
                          std::uint32_t inputLength, std::uint32_t outputLength, bool internal, KEvent& event,
                          IoStatusBlock& iosb);

std::string narrow(const std::wstring& text);

}  // namespace platform
