// SPDX-License-Identifier: Apache-2.0
// The driver's private parts: the device extension and the routines shared between files.
#pragma once

#include "portova/portova.h"

#include <memory>

namespace portova {

struct PortovaDeviceExtension : platform::DeviceExtension {
    platform::DeviceObject* deviceObject = nullptr;
    platform::DeviceObject* portDeviceObject = nullptr;
    platform::Irp* createIrp = nullptr;        // the request being used to allocate the port
    std::uint32_t allocTimeout = 0;            // seconds; 0 = the allocation only looks
    std::uint32_t originalControllerLow = 0;   // physical base address, low half
    std::uint32_t originalControllerHigh = 0;  // and high half
    platform::RegisterAddress controller;      // mapped base of the registers
    std::uint32_t spanOfController = 0;
    platform::PortFreeRoutine freePort = nullptr;
    void* freePortContext = nullptr;
    bool createdSymbolicLink = false;
    std::unique_ptr<platform::UnicodeString> symbolicLinkName;
    bool usesRegisterAccess = false;  // memory-mapped registers
    bool portAllocated = false;       // the open handle holds the port
};

inline PortovaDeviceExtension& extensionOf(platform::DeviceObject& device) {
    return static_cast<PortovaDeviceExtension&>(*device.deviceExtension);
}

platform::NTSTATUS PortovaCreate(platform::DeviceObject& device, platform::Irp& irp);
platform::NTSTATUS PortovaClose(platform::DeviceObject& device, platform::Irp& irp);
platform::NTSTATUS PortovaDeviceIoCtl(platform::DeviceObject& device, platform::Irp& irp);
void PortovaUnload(platform::DriverObject& driver);

void ClaimDriver();
void ReleaseDriver();

// Busy-waits `count` iterations; on a port with a virtual clock the iterations elapse that
// clock instead, at kVirtualIterationsPerMicrosecond.
void delay_loop(const PortovaDeviceExtension& extension, std::uint64_t count);
inline constexpr std::uint64_t kVirtualIterationsPerMicrosecond = 1000;

}  // namespace portova
