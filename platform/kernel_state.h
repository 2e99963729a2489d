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

struct KernelState {
    std::map<std::wstring, DeviceObject*> devices;  // by device name
    std::map<std::wstring, std::wstring> links;     // link name -> device name
    InstalledDriver installed;
    std::unique_ptr<DriverObject> driver;           // the loaded port driver
    std::unique_ptr<DriverObject> parallelDriver;   // the system parallel-port driver
    ConfigurationInformation configuration;
    bool sourcesGiven = false;
    std::vector<std::unique_ptr<PortBackend>> pendingSources;  // from setPortSources
    std::map<HANDLE, DeviceObject*> handles;
    HANDLE nextHandle = 4;
    std::uint32_t lastError = ERROR_SUCCESS;
};

KernelState& kernel();

// Creates the parallel-port devices from the port sources, once.
void startParallelPorts();
void stopParallelPorts();

std::string narrow(const std::wstring& text);

}  // namespace platform
