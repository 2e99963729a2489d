// SPDX-License-Identifier: Apache-2.0
// Stand-ins for the operating-system services the port driver and the port library were
// written against, run inside the calling process.
//
// Kernel side (for the driver): counted strings, pool, fast mutex, events, device objects and
// symbolic links, requests with completion, the parallel-port count, the system parallel-port
// driver's internal requests, register access, a performance counter, the event log.
// User side (for the library): the device namespace "\\.\NAME", CreateFile, DeviceIoControl,
// CloseHandle, GetLastError and the text of a system error.
// Port sources: ZEL_PORTS (ppdev:/dev/parportN, sim:BOARDFILE, bitbang:HOST:PORT,
// bitbang:unix:PATH), one parallel port each.
//
// Everything here is process-wide, as the system it stands in for; it is not thread-safe
// beyond what the fast mutex guards.
#pragma once

#include "platform/port_backend.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace platform {

// ---------------------------------------------------------------- status codes

using NTSTATUS = std::uint32_t;

inline constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = 0x80000011;
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = 0xC0000001;
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = 0xC0000008;
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = 0xC000000D;
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = 0xC000000E;
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = 0xC0000016;
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = 0xC0000023;
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034;
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = 0xC0000035;
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = 0xC000009A;
inline constexpr NTSTATUS STATUS_CANCELLED = 0xC0000120;

constexpr bool NT_SUCCESS(NTSTATUS status) {
    return static_cast<std::int32_t>(status) >= 0;
}

// ---------------------------------------------------------------- counted strings and pool

// A counted wide string; maximumLength is the capacity in bytes, as the buffer was allocated.
struct UnicodeString {
    std::wstring text;
    std::size_t maximumLength = 0;
    std::size_t length() const { return text.size() * sizeof(wchar_t); }
};

// Points the string at a constant text: capacity = the text's length plus the terminator.
void RtlInitUnicodeString(UnicodeString& destination, const wchar_t* source);
// Decimal (base 10) or hexadecimal (16) without leading zeros; fails when it does not fit.
NTSTATUS RtlIntegerToUnicodeString(std::uint32_t value, std::uint32_t base, UnicodeString& destination);
// Appends within the destination's capacity; STATUS_BUFFER_TOO_SMALL when it does not fit.
NTSTATUS RtlAppendUnicodeStringToString(UnicodeString& destination, const UnicodeString& source);

enum class PoolType { nonPaged, paged };

// Counts pool allocations so tests can make the n-th one fail (0 = never fail).
void setPoolFailureAt(unsigned allocationNumber);
bool poolAllocationSucceeds();

// A pool allocation of one object; nullptr when the pool is exhausted.
template <class T>
std::unique_ptr<T> ExAllocatePoolWithTag(PoolType, std::uint32_t /*tag*/) {
    if (!poolAllocationSucceeds()) return nullptr;
    return std::make_unique<T>();
}
// A zero-filled string buffer of `bytes` capacity from the pool; nullptr when exhausted.
std::unique_ptr<UnicodeString> ExAllocateStringWithTag(PoolType, std::size_t bytes, std::uint32_t tag);
template <class T>
void ExFreePool(std::unique_ptr<T>& block) {
    block.reset();
}

// ---------------------------------------------------------------- synchronisation

class FastMutex {
public:
    void acquire() { m_mutex.lock(); }
    void release() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};
void ExInitializeFastMutex(FastMutex& mutex);
void ExAcquireFastMutex(FastMutex& mutex);
void ExReleaseFastMutex(FastMutex& mutex);

enum class EventType { notification, synchronization };
struct KEvent {
    EventType type = EventType::notification;
    bool signaled = false;
};
void KeInitializeEvent(KEvent& event, EventType type, bool signaled);
void KeSetEvent(KEvent& event);
// Waits for the event. timeout100ns: nullptr = no limit, else a relative time (0 = only look).
// Requests complete synchronously here, so an event that is not signaled when waited for
// never will be: the wait then reports STATUS_TIMEOUT rather than hanging.
NTSTATUS KeWaitForSingleObject(KEvent& event, const std::int64_t* timeout100ns);

// ---------------------------------------------------------------- objects and requests

struct DeviceObject;
struct DriverObject;
struct Irp;

// The per-device storage of a driver derives from this.
struct DeviceExtension {
    virtual ~DeviceExtension() = default;
};

enum MajorFunction : unsigned {
    IRP_MJ_CREATE,
    IRP_MJ_CLOSE,
    IRP_MJ_DEVICE_CONTROL,
    IRP_MJ_INTERNAL_DEVICE_CONTROL,
    IRP_MJ_MAXIMUM_FUNCTION,
};

inline constexpr std::uint32_t FILE_DEVICE_PARALLEL_PORT = 0x16;
inline constexpr std::uint32_t DO_BUFFERED_IO = 0x4;

using DispatchRoutine = NTSTATUS (*)(DeviceObject& device, Irp& irp);
using UnloadRoutine = void (*)(DriverObject& driver);
using CompletionRoutine = NTSTATUS (*)(DeviceObject* device, Irp& irp, void* context);
using CancelRoutine = void (*)(DeviceObject& device, Irp& irp);

struct MessageTableEntry {
    std::uint32_t id;
    const char* text;  // %1 is the device name
};

struct DriverObject {
    std::wstring name;  // "\Driver\Portova"
    DispatchRoutine majorFunction[IRP_MJ_MAXIMUM_FUNCTION] = {};
    UnloadRoutine driverUnload = nullptr;
    std::vector<std::unique_ptr<DeviceObject>> devices;
    std::span<const MessageTableEntry> messageTable;
    bool pageable = false;  // the paging switches only record the state
};

struct DeviceObject {
    std::wstring name;
    DriverObject* driver = nullptr;
    std::uint32_t deviceType = 0;
    bool exclusive = false;
    std::uint32_t flags = 0;
    int stackSize = 1;
    int references = 0;  // taken by IoGetDeviceObjectPointer
    std::unique_ptr<DeviceExtension> deviceExtension;
};

struct IoStatusBlock {
    NTSTATUS status = STATUS_SUCCESS;
    std::uint64_t information = 0;
};

struct IoStackLocation {
    MajorFunction majorFunction = IRP_MJ_CREATE;
    std::uint32_t ioControlCode = 0;
    std::uint32_t inputBufferLength = 0;
    std::uint32_t outputBufferLength = 0;
    DeviceObject* device = nullptr;
    CompletionRoutine completionRoutine = nullptr;
    void* completionContext = nullptr;
};

// One request. The buffer is the system buffer of buffered I/O: input copied in, output read
// back (information bytes). Locations are used from the top (index stackSize-1) downwards.
struct Irp {
    std::vector<IoStackLocation> stack;
    std::size_t current = 0;
    std::vector<std::uint8_t> systemBuffer;
    IoStatusBlock ioStatus;
    bool cancel = false;
    CancelRoutine cancelRoutine = nullptr;
    KEvent* userEvent = nullptr;
    IoStatusBlock* userIosb = nullptr;
};

// A request with `stackSize` locations, the current one being the top.
std::unique_ptr<Irp> IoAllocateIrp(int stackSize);
IoStackLocation& IoGetCurrentIrpStackLocation(Irp& irp);
// The location the next driver below will see; fails (nullptr) at the bottom of the stack.
IoStackLocation* IoGetNextIrpStackLocation(Irp& irp);
// Sets the completion routine on the next location (called on success, error and cancel).
void IoSetCompletionRoutine(Irp& irp, CompletionRoutine routine, void* context);
// Passes the request to the driver of `device` at the next location.
NTSTATUS IofCallDriver(DeviceObject& device, Irp& irp);
// Completes the request: runs the completion routines above the current location until one
// answers STATUS_MORE_PROCESSING_REQUIRED; at the top sets the caller's status and event.
void IofCompleteRequest(Irp& irp);
// Marks the request cancelled and calls its cancel routine if one is set; true when called.
bool IoCancelIrp(Irp& irp);
// A synchronous device-control request to `device`; completes into iosb and signals event.
std::unique_ptr<Irp> IoBuildDeviceIoControlRequest(std::uint32_t ioControlCode, DeviceObject& device, const void* input,
                                                   std::uint32_t inputLength, std::uint32_t outputLength, bool internal,
                                                   KEvent& event, IoStatusBlock& iosb);

NTSTATUS IoCreateDevice(DriverObject& driver, std::unique_ptr<DeviceExtension> extension,
                        const UnicodeString& deviceName, std::uint32_t deviceType, std::uint32_t characteristics,
                        bool exclusive, DeviceObject*& device);
void IoDeleteDevice(DeviceObject& device);
// The device named `objectName`; takes a reference dropped with ObfDereferenceObject.
NTSTATUS IoGetDeviceObjectPointer(const UnicodeString& objectName, std::uint32_t desiredAccess, DeviceObject*& device);
void ObfDereferenceObject(DeviceObject& device);
NTSTATUS IoCreateUnprotectedSymbolicLink(const UnicodeString& linkName, const UnicodeString& deviceName);
NTSTATUS IoDeleteSymbolicLink(const UnicodeString& linkName);
// The device a symbolic link (e.g. "\DosDevices\PORTOVA1") leads to, or nullptr.
DeviceObject* resolveSymbolicLink(const std::wstring& linkName);

void MmPageEntireDriver(DriverObject& driver);
void MmResetDriverPaging(DriverObject& driver);

struct ConfigurationInformation {
    std::uint32_t parallelCount = 0;
};
// The system configuration; opens the port sources on first use.
const ConfigurationInformation& IoGetConfigurationInformation();

// ---------------------------------------------------------------- event log

struct IoErrorLogPacket {
    std::uint32_t errorCode = 0;
    NTSTATUS finalStatus = 0;
    std::uint32_t retryCount = 0;
    std::uint16_t dumpDataSize = 0;
    std::uint16_t numberOfStrings = 0;
    std::uint16_t stringOffset = 0;
    std::uint32_t uniqueErrorValue = 0;
    std::uint32_t sequenceNumber = 0;
    std::wstring ioObjectName;  // the device or driver the entry is for
    DriverObject* driver = nullptr;
};
inline constexpr std::size_t kErrorLogPacketHeaderSize = 48;
// An entry for a device (or, with device == nullptr, for the driver); nullptr when the size
// is out of range or the pool is exhausted.
std::unique_ptr<IoErrorLogPacket> IoAllocateErrorLogEntry(DriverObject& driver, DeviceObject* device,
                                                          std::size_t entrySize);
// Writes one line "<driver>: <message text>" (the driver's message table) appended to the file
// named by ZEL_EVENT_LOG when that is set, else to standard error: warnings and errors always,
// success and informational entries only with ZEL_VERBOSE=1.
void IoWriteErrorLogEntry(std::unique_ptr<IoErrorLogPacket> entry);

// ---------------------------------------------------------------- the system parallel-port driver

inline constexpr std::uint32_t IOCTL_INTERNAL_PARALLEL_PORT_ALLOCATE = 0x16002C;
inline constexpr std::uint32_t IOCTL_INTERNAL_GET_PARALLEL_PORT_INFO = 0x160030;
inline constexpr std::uint32_t IOCTL_INTERNAL_RELEASE_PARALLEL_PORT_INFO = 0x16003C;

// The registers of one port: offset 0 data, 1 status, 2 control from `base`.
struct RegisterAddress {
    PortBackend* port = nullptr;
    std::uint64_t base = 0;
    unsigned offset = 0;
    RegisterAddress operator+(unsigned n) const { return {port, base, offset + n}; }
    std::uint64_t value() const { return base + offset; }
};

using PortContextRoutine = bool (*)(void* context);
using PortFreeRoutine = void (*)(void* context);
using PortWaitersRoutine = std::uint32_t (*)(void* context);

// The answer of IOCTL_INTERNAL_GET_PARALLEL_PORT_INFO.
struct ParallelPortInformation {
    std::uint64_t originalController = 0;  // physical base address
    RegisterAddress controller;            // mapped base of the registers
    std::uint32_t spanOfController = 0;    // bytes of the register block
    PortContextRoutine tryAllocatePort = nullptr;
    PortFreeRoutine freePort = nullptr;
    PortWaitersRoutine queryNumWaiters = nullptr;
    void* context = nullptr;
};

// Register access on the port behind the address. A failing backend reads 0xFF; its error is
// written once per port to standard error.
std::uint8_t READ_PORT_UCHAR(RegisterAddress address);
void WRITE_PORT_UCHAR(RegisterAddress address, std::uint8_t value);
std::uint8_t READ_REGISTER_UCHAR(RegisterAddress address);
void WRITE_REGISTER_UCHAR(RegisterAddress address, std::uint8_t value);

// Brackets one driver request on a port (see PortBackend::beginRequest).
void beginPortRequest(RegisterAddress port, bool playsBuffer);
void endPortRequest(RegisterAddress port);

// Status samples of the capture request (see PortBackend::sampleStatus): a failing backend's
// values read 0xFF and its error is written once per port to standard error.
void SAMPLE_PORT_STATUS(RegisterAddress port, std::vector<std::uint8_t>& samples);
void COLLECT_PORT_SAMPLES(RegisterAddress port, std::vector<std::uint8_t>& samples);

// The performance counter as the port sees it: the port's own clock (1 MHz) when it is
// virtual, where every query takes one tick; otherwise the monotonic clock in nanoseconds.
std::uint64_t KeQueryPerformanceCounter(RegisterAddress timebase, std::uint64_t* frequency);
// True when the port's clock is virtual (waits must elapse it instead of spinning).
bool portClockIsVirtual(RegisterAddress port);
// Lets time pass on a port with a virtual clock.
void elapsePort(RegisterAddress port, std::uint64_t microseconds);

// Replaces the port sources (before the driver loads; tests and tools). Without this call,
// the sources come from ZEL_PORTS on first use, or every /dev/parport* when it is unset.
void setPortSources(std::vector<std::unique_ptr<PortBackend>> ports);

// ---------------------------------------------------------------- port sources and backends

// Opens the backends of a ZEL_PORTS list. A source that cannot be opened is skipped with one
// line on `diagnostics` (standard error by the caller).
std::vector<std::unique_ptr<PortBackend>> openPortSources(const std::string& list, std::string& diagnostics);

// The system calls the ppdev backend uses, injectable for tests.
class PpdevSystem {
public:
    virtual ~PpdevSystem() = default;
    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int lastErrno() const = 0;
    // Reads a whole small text file (the sysfs/proc base address); false when it cannot.
    virtual bool readTextFile(const std::string& path, std::string& text) = 0;
    // The name of the group owning `path` ("" when unknown).
    virtual std::string groupOf(const std::string& path) = 0;
    // Monotonic clock in nanoseconds, and a wait of at least `microseconds`.
    virtual std::uint64_t monotonicNanoseconds() = 0;
    virtual void sleepMicroseconds(std::uint64_t microseconds) = 0;
};

// The real system calls.
std::shared_ptr<PpdevSystem> realPpdevSystem();

// Opens a /dev/parportN device; nullptr with `error` set (one line naming the file, and the
// group to join when permission is missing).
std::unique_ptr<PortBackend> openPpdevPort(const std::string& devicePath, std::shared_ptr<PpdevSystem> system,
                                           std::string& error);

// ---------------------------------------------------------------- user side: device namespace

using HANDLE = std::intptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

inline constexpr std::uint32_t GENERIC_READ = 0x80000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr std::uint32_t OPEN_EXISTING = 3;

// System error codes of GetLastError.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_BUSY = 170;

// The driver loaded on the first CreateFile (its DriverEntry), staying loaded until
// unloadDrivers(). The first installation holds until uninstallDriver(); later ones do nothing.
using DriverEntryRoutine = NTSTATUS (*)(DriverObject& driver, const UnicodeString& registryPath);
void installDriver(const std::wstring& driverName, DriverEntryRoutine entry,
                   std::span<const MessageTableEntry> messageTable);
// Unloads the driver (its unload routine), deletes the parallel-port devices and drops the
// port sources; the next CreateFile loads everything again.
void unloadDrivers();
// Unloads and forgets the installed driver (tests that install a driver of their own).
void uninstallDriver();
// The loaded driver, or nullptr.
DriverObject* loadedDriver();

// Opens "\\.\NAME" through the symbolic link "\DosDevices\NAME". INVALID_HANDLE_VALUE on
// failure, with GetLastError() set.
HANDLE CreateFile(const std::string& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                  std::uint32_t creationDisposition);
bool DeviceIoControl(HANDLE device, std::uint32_t ioControlCode, const void* input, std::uint32_t inputLength,
                     void* output, std::uint32_t outputLength, std::uint32_t* bytesReturned);
// false with ERROR_INVALID_HANDLE for an unknown handle, or with ERROR_GEN_FAILURE when the
// handle was closed but its port could not end the session (a simulated board's save failed).
bool CloseHandle(HANDLE handle);
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);
// The system's text for an error code, one line without a line break.
std::string systemErrorText(std::uint32_t code);

}  // namespace platform
