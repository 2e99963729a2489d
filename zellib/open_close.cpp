// SPDX-License-Identifier: Apache-2.0
// Opening and closing a port, and finding the port that carries a cable.
#include "zel_private.h"

#include "portova/portova.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

using namespace zel;

namespace {

constexpr std::uint32_t kAccess = platform::GENERIC_READ | platform::GENERIC_WRITE;

bool validPortName(const char* name) {
    return (std::strncmp(name, "LPT", 3) == 0 || std::strncmp(name, "lpt", 3) == 0) && name[3] >= '0' &&
           name[3] <= '9' && name[4] == '\0';
}

std::string devicePath(char digit) {
    return std::string(kDevicePathPrefix) + digit;
}

platform::HANDLE openDevice(const std::string& path) {
    portova::installPortova();
    return platform::CreateFile(path, kAccess, 0, platform::OPEN_EXISTING);
}

// Opens the driver device of the named port, or of the first port that opens.
platform::HANDLE openDriver(const char* name) {
    platform::HANDLE device = platform::INVALID_HANDLE_VALUE;
    std::string path;
    if (name) {
        path = devicePath(name[3]);
        verboseLine(kMsgOpeningPort, path.c_str());
        device = openDevice(path);
    } else {
        for (char digit = '1'; digit <= '9'; ++digit) {
            path = devicePath(digit);
            device = openDevice(path);
            if (device != platform::INVALID_HANDLE_VALUE) break;
            verboseSystemError();
        }
    }
    if (device == platform::INVALID_HANDLE_VALUE) return device;
    verboseLine(kMsgFoundDriver, path.c_str());

    std::uint32_t version = 0;
    std::uint32_t returned = 0;
    const std::uint32_t input = 0;
    if (platform::DeviceIoControl(device, portova::IOCTL_PORTOVA_GETVERSION, &input, 4, &version, 4, &returned))
        verboseLine(kMsgDriverVersion, static_cast<int>(version >> 16), static_cast<int>(version & 0xFFFF));
    else
        verboseLine("%s", kMsgVersionNotSupported);
    return device;
}

bool checkCable(platform::HANDLE device, ZELCableInfo& info) {
    info = ZELCableInfo{};
    std::uint32_t returned = 0;
    return platform::DeviceIoControl(device, portova::IOCTL_PORTOVA_CHECK_CABLE, nullptr, 0, &info, sizeof info,
                                     &returned);
}

const char* cableName(std::uint32_t type) {
    return type == ZEL_CABLE_TWELVE_VOLT ? kCableTwelveVolt
           : type == ZEL_CABLE_FIVE_VOLT ? kCableFiveVolt
                                         : kCableUnknown;
}

}  // namespace

ZELHandle* ZELOpenPort(const char* portName) {
    detectPlatform();
    if (portName && !validPortName(portName)) {
        setError(ZEL_ERR_BAD_PORT_NAME);
        return nullptr;
    }
    const platform::HANDLE device = openDriver(portName);
    if (device == platform::INVALID_HANDLE_VALUE) {
        setError(ZEL_ERR_NO_DRIVER);
        return nullptr;
    }

    ZELCableInfo info{};
    const bool answered = checkCable(device, info);
    if (answered && info.found) {
        verboseLine(kMsgCableAt, cableName(info.cableType), static_cast<unsigned long long>(info.dataAddress));
    } else {
        if (answered)
            verboseLine("%s", kMsgNoCable);
        else
            verboseSystemError();
        platform::CloseHandle(device);
        setError(ZEL_ERR_NO_CABLE);
        return nullptr;
    }

    std::unique_ptr<ZELHandle> handle(new (std::nothrow) ZELHandle);
    if (!handle) {
        platform::CloseHandle(device);
        setError(ZEL_ERR_NO_MEMORY);
        return nullptr;
    }
    handle->device = device;
    handle->portIndex = 0;
    handle->cableInfo = info;

    if (!(ZELReadPortDirect(handle.get(), 1) & 0x20)) {
        platform::CloseHandle(device);
        setError(ZEL_ERR_NO_BOARD);
        return nullptr;
    }
    std::uint32_t returned = 0;
    if (!platform::DeviceIoControl(device, portova::IOCTL_PORTOVA_CALIBRATE, nullptr, 0, nullptr, 0, &returned)) {
        verboseSystemError();
        platform::CloseHandle(device);
        setError(ZEL_ERR_IOCTL);
        return nullptr;
    }
    // The data register starts with every line low but VPP, which is off (its bit is active low).
    ZELWritePortDirect(handle.get(), 0, cable::kVppOff);
    return handle.release();
}

int ZELClosePort(ZELHandle* handle) {
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return 0;
    }
    if (handle->count > 0) ZELPlay(handle);
    if (!platform::CloseHandle(handle->device)) {
        if (platform::GetLastError() == platform::ERROR_INVALID_HANDLE) return 0;  // the record stays allocated
        // Closed, but the port could not end its session (its message is on standard error).
        std::unique_ptr<ZELHandle> owned(handle);
        setError(ZEL_ERR_IOCTL);
        return 0;
    }
    std::unique_ptr<ZELHandle> owned(handle);
    return 1;
}

int ZELFindCable(int cableType, char* nameBuffer, std::size_t bufferSize) {
    if (!nameBuffer || bufferSize < 32) {
        setError(ZEL_ERR_NAME_BUFFER_SMALL);
        return 0;
    }
    detectPlatform();
    for (int port = 1; port <= 9; ++port) {
        std::snprintf(nameBuffer, bufferSize, "%s%d", kDevicePathPrefix, port);
        const platform::HANDLE device = openDevice(nameBuffer);
        if (device == platform::INVALID_HANDLE_VALUE) continue;
        ZELCableInfo info{};
        const bool answered = checkCable(device, info);
        platform::CloseHandle(device);
        if (answered && info.found &&
            (cableType == ZEL_CABLE_ANY || static_cast<std::uint32_t>(cableType) == info.cableType)) {
            std::snprintf(nameBuffer, bufferSize, "LPT%d", port);
            return 1;
        }
    }
    return 0;
}

int ZELGetCableType(ZELHandle* handle) {
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return -1;
    }
    return static_cast<int>(handle->cableInfo.cableType);
}

std::uint64_t ZELGetDataAddress(ZELHandle* handle) {
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return ~std::uint64_t{0};
    }
    return handle->cableInfo.dataAddress;
}

std::uint64_t ZELGetStatusAddress(ZELHandle* handle) {
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return ~std::uint64_t{0};
    }
    return handle->cableInfo.statusAddress;
}

std::uint64_t ZELGetControlAddress(ZELHandle* handle) {
    if (!handle) {
        setError(ZEL_ERR_BAD_HANDLE);
        return ~std::uint64_t{0};
    }
    return handle->cableInfo.controlAddress;
}
