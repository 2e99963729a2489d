// SPDX-License-Identifier: Apache-2.0
// The system parallel-port driver: one device "\Device\ParallelPortN" per port source, its
// internal requests (port information, allocate, release), register access and port clocks.
#include "kernel_state.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

namespace platform {

namespace {

// A port register block spans data, status and control.
constexpr std::uint32_t kPortSpan = 3;

struct ParallelPortExtension : DeviceExtension {
    std::unique_ptr<PortBackend> backend;
    bool allocated = false;
    std::vector<Irp*> waiters;  // allocate requests queued while another holder has the port
};

ParallelPortExtension& extensionOf(DeviceObject& device) {
    return static_cast<ParallelPortExtension&>(*device.deviceExtension);
}

// Ports whose register failure was already reported (one line per port).
std::set<const PortBackend*>& reportedPorts() {
    static std::set<const PortBackend*> ports;
    return ports;
}

bool tryAllocate(ParallelPortExtension& port) {
    if (port.allocated) return false;
    if (!port.backend->claim()) {
        std::cerr << port.backend->lastError() << '\n';
        return false;
    }
    port.allocated = true;
    reportedPorts().erase(port.backend.get());  // a new session reports its own failure
    return true;
}

bool tryAllocateRoutine(void* context) {
    return tryAllocate(*static_cast<ParallelPortExtension*>(context));
}

void completeWith(Irp& irp, NTSTATUS status) {
    irp.ioStatus.status = status;
    irp.ioStatus.information = 0;
    IofCompleteRequest(irp);
}

void freePortRoutine(void* context) {
    auto& port = *static_cast<ParallelPortExtension*>(context);
    if (!port.allocated) return;
    port.backend->release();
    if (port.backend->releaseFailed()) kernel().releaseFailed = true;
    port.allocated = false;
    // Hand the port to the first queued allocation that can take it.
    while (!port.waiters.empty()) {
        Irp* next = port.waiters.front();
        port.waiters.erase(port.waiters.begin());
        if (tryAllocate(port)) {
            completeWith(*next, STATUS_SUCCESS);
            return;
        }
        completeWith(*next, STATUS_DEVICE_BUSY);
    }
}

std::uint32_t queryWaitersRoutine(void* context) {
    return static_cast<std::uint32_t>(static_cast<ParallelPortExtension*>(context)->waiters.size());
}

void cancelAllocate(DeviceObject& device, Irp& irp) {
    auto& waiters = extensionOf(device).waiters;
    waiters.erase(std::remove(waiters.begin(), waiters.end(), &irp), waiters.end());
    completeWith(irp, STATUS_CANCELLED);
}

NTSTATUS dispatchInternal(DeviceObject& device, Irp& irp) {
    ParallelPortExtension& port = extensionOf(device);
    const IoStackLocation& location = IoGetCurrentIrpStackLocation(irp);
    switch (location.ioControlCode) {
        case IOCTL_INTERNAL_GET_PARALLEL_PORT_INFO: {
            if (location.outputBufferLength < sizeof(ParallelPortInformation)) {
                completeWith(irp, STATUS_BUFFER_TOO_SMALL);
                return STATUS_BUFFER_TOO_SMALL;
            }
            const std::uint64_t base = port.backend->baseAddress();
            ParallelPortInformation info{
                .originalController = base,
                .controller = RegisterAddress{.port = port.backend.get(), .base = base, .offset = 0},
                .spanOfController = kPortSpan,
                .tryAllocatePort = tryAllocateRoutine,
                .freePort = freePortRoutine,
                .queryNumWaiters = queryWaitersRoutine,
                .context = &port,
            };
            irp.systemBuffer.resize(std::max<std::size_t>(irp.systemBuffer.size(), sizeof info));
            std::memcpy(irp.systemBuffer.data(), &info, sizeof info);
            irp.ioStatus = {STATUS_SUCCESS, sizeof info};
            IofCompleteRequest(irp);
            return STATUS_SUCCESS;
        }
        case IOCTL_INTERNAL_PARALLEL_PORT_ALLOCATE:
            if (tryAllocate(port)) {
                completeWith(irp, STATUS_SUCCESS);
                return STATUS_SUCCESS;
            }
            if (port.allocated) {  // held by another handle of this process: queue until freed
                irp.cancelRoutine = cancelAllocate;
                port.waiters.push_back(&irp);
                return STATUS_PENDING;
            }
            completeWith(irp, STATUS_DEVICE_BUSY);  // held outside this process
            return STATUS_DEVICE_BUSY;
        case IOCTL_INTERNAL_RELEASE_PARALLEL_PORT_INFO:
            completeWith(irp, STATUS_SUCCESS);
            return STATUS_SUCCESS;
        default:
            completeWith(irp, STATUS_INVALID_PARAMETER);
            return STATUS_INVALID_PARAMETER;
    }
}

std::vector<std::unique_ptr<PortBackend>> defaultSources() {
    std::string list;
    if (const char* ports = std::getenv("ZEL_PORTS")) {
        list = ports;
    } else {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("parport", 0) == 0) found.push_back(entry.path().string());
        }
        std::sort(found.begin(), found.end());
        for (const std::string& path : found) list += (list.empty() ? "ppdev:" : ",ppdev:") + path;
    }
    std::string diagnostics;
    auto sources = openPortSources(list, diagnostics);
    std::cerr << diagnostics;
    return sources;
}

}  // namespace

void setPortSources(std::vector<std::unique_ptr<PortBackend>> ports) {
    KernelState& k = kernel();
    k.pendingSources = std::move(ports);
    k.sourcesGiven = true;
}

void startParallelPorts() {
    KernelState& k = kernel();
    if (k.parallelDriver) return;
    auto sources = k.sourcesGiven ? std::move(k.pendingSources) : defaultSources();
    k.sourcesGiven = false;
    k.parallelDriver = std::make_unique<DriverObject>();
    k.parallelDriver->name = L"\\Driver\\Parport";
    k.parallelDriver->majorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = dispatchInternal;
    std::uint32_t count = 0;
    for (auto& backend : sources) {
        // The system's own devices: created without the pool the tests can exhaust.
        auto device = std::make_unique<DeviceObject>();
        device->name = L"\\Device\\ParallelPort" + std::to_wstring(count);
        device->driver = k.parallelDriver.get();
        device->deviceType = FILE_DEVICE_PARALLEL_PORT;
        auto extension = std::make_unique<ParallelPortExtension>();
        extension->backend = std::move(backend);
        device->deviceExtension = std::move(extension);
        k.devices[device->name] = device.get();
        k.parallelDriver->devices.push_back(std::move(device));
        ++count;
    }
    k.configuration.parallelCount = count;
}

void stopParallelPorts() {
    KernelState& k = kernel();
    if (!k.parallelDriver) return;
    for (auto& device : k.parallelDriver->devices) {
        ParallelPortExtension& port = extensionOf(*device);
        if (port.allocated) port.backend->release();
        reportedPorts().erase(port.backend.get());
        k.devices.erase(device->name);
    }
    k.parallelDriver.reset();
    k.configuration = {};
}

namespace {

std::uint8_t readRegister(RegisterAddress address) {
    std::uint8_t value = 0xFF;
    if (!address.port) return value;
    if (!address.port->read(address.offset, value)) {
        if (reportedPorts().insert(address.port).second) std::cerr << address.port->lastError() << '\n';
        value = 0xFF;
    }
    return value;
}

void writeRegister(RegisterAddress address, std::uint8_t value) {
    if (!address.port) return;
    if (!address.port->write(address.offset, value) && reportedPorts().insert(address.port).second)
        std::cerr << address.port->lastError() << '\n';
}

}  // namespace

std::uint8_t READ_PORT_UCHAR(RegisterAddress address) {
    return readRegister(address);
}
void WRITE_PORT_UCHAR(RegisterAddress address, std::uint8_t value) {
    writeRegister(address, value);
}
std::uint8_t READ_REGISTER_UCHAR(RegisterAddress address) {
    return readRegister(address);
}
void WRITE_REGISTER_UCHAR(RegisterAddress address, std::uint8_t value) {
    writeRegister(address, value);
}

void SAMPLE_PORT_STATUS(RegisterAddress port, std::vector<std::uint8_t>& samples) {
    if (!port.port) {
        samples.push_back(0xFF);
        return;
    }
    if (!port.port->sampleStatus(samples) && reportedPorts().insert(port.port).second)
        std::cerr << port.port->lastError() << '\n';
}

void COLLECT_PORT_SAMPLES(RegisterAddress port, std::vector<std::uint8_t>& samples) {
    if (port.port && !port.port->collectSamples(samples) && reportedPorts().insert(port.port).second)
        std::cerr << port.port->lastError() << '\n';
}

void beginPortRequest(RegisterAddress port, bool playsBuffer) {
    if (port.port) port.port->beginRequest(playsBuffer);
}

void endPortRequest(RegisterAddress port) {
    if (!port.port) return;
    port.port->endRequest();
    if (port.port->lost()) {
        if (reportedPorts().insert(port.port).second) std::cerr << port.port->lastError() << '\n';
        kernel().portLost = true;
    }
}

std::uint64_t KeQueryPerformanceCounter(RegisterAddress timebase, std::uint64_t* frequency) {
    if (portClockIsVirtual(timebase)) {
        if (frequency) *frequency = 1000000;
        const std::uint64_t now = timebase.port->clockMicroseconds();
        timebase.port->elapse(1);  // reading the counter takes one tick
        return now;
    }
    if (frequency) *frequency = 1000000000;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool portClockIsVirtual(RegisterAddress port) {
    return port.port && port.port->virtualClock();
}

void elapsePort(RegisterAddress port, std::uint64_t microseconds) {
    if (port.port) port.port->elapse(microseconds);
}

}  // namespace platform
