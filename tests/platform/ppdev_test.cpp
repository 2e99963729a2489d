// SPDX-License-Identifier: Apache-2.0
// The ppdev backend on an injected system-call layer, and the parsing of port-source lists.
#include "platform/platform.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>

using namespace platform;

namespace {

class FakeSystem final : public PpdevSystem {
public:
    int openErrno = 0;
    std::map<unsigned long, int> failing;  // request -> errno
    std::map<std::string, std::string> files;
    std::string group = "lp";
    std::vector<unsigned long> calls;
    std::uint8_t registers[3] = {0x11, 0x7F, 0x0C};
    std::vector<std::pair<unsigned long, std::uint8_t>> writes;
    int closed = 0;
    std::string openedPath;
    int openedFlags = 0;

    int open(const std::string& path, int flags) override {
        openedPath = path;
        openedFlags = flags;
        m_error = openErrno;
        return openErrno ? -1 : 7;
    }
    int close(int fd) override {
        EXPECT_EQ(fd, 7);
        ++closed;
        return 0;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        EXPECT_EQ(fd, 7);
        calls.push_back(request);
        if (auto it = failing.find(request); it != failing.end()) {
            m_error = it->second;
            return -1;
        }
        auto* byte = static_cast<unsigned char*>(argument);
        switch (request) {
            case PPRDATA:
                *byte = registers[0];
                break;
            case PPRSTATUS:
                *byte = registers[1];
                break;
            case PPRCONTROL:
                *byte = registers[2];
                break;
            case PPWDATA:
            case PPWCONTROL:
                writes.emplace_back(request, *byte);
                break;
            default:
                break;
        }
        return 0;
    }
    int lastErrno() const override { return m_error; }
    bool readTextFile(const std::string& path, std::string& text) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        text = it->second;
        return true;
    }
    std::string groupOf(const std::string&) override { return group; }
    std::uint64_t monotonicNanoseconds() override { return m_now += 1000; }
    void sleepMicroseconds(std::uint64_t microseconds) override { slept += microseconds; }
    std::uint64_t slept = 0;

private:
    int m_error = 0;
    std::uint64_t m_now = 0;
};

TEST(Ppdev, MissingPermissionNamesTheFileAndTheGroup) {
    auto system = std::make_shared<FakeSystem>();
    system->openErrno = EACCES;
    system->group = "lp";
    std::string error;
    EXPECT_EQ(openPpdevPort("/dev/parport0", system, error), nullptr);
    EXPECT_EQ(error, "ppdev: no permission to open /dev/parport0: join the group 'lp' (then log in again)");

    system->openErrno = ENOENT;
    EXPECT_EQ(openPpdevPort("/dev/parport3", system, error), nullptr);
    EXPECT_EQ(error, "ppdev: cannot open /dev/parport3: No such file or directory");
}

TEST(Ppdev, RegistersMapToThePpdevRequests) {
    auto system = std::make_shared<FakeSystem>();
    system->files["/proc/sys/dev/parport/parport1/base-addr"] = "888\t1912\n";
    std::string error;
    auto port = openPpdevPort("/dev/parport1", system, error);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(system->openedFlags & O_ACCMODE, O_RDWR);
    EXPECT_EQ(port->baseAddress(), 0x378u);
    EXPECT_EQ(port->sourceName(), "ppdev:/dev/parport1");
    EXPECT_FALSE(port->virtualClock());

    ASSERT_TRUE(port->claim());
    EXPECT_EQ(system->calls, (std::vector<unsigned long>{PPEXCL, PPCLAIM}));
    std::uint8_t value = 0;
    for (unsigned offset : {0u, 1u, 2u}) {
        ASSERT_TRUE(port->read(offset, value));
        EXPECT_EQ(value, system->registers[offset]);
    }
    EXPECT_TRUE(port->write(0, 0xA5));
    EXPECT_TRUE(port->write(2, 0x04));
    EXPECT_FALSE(port->write(1, 0x00));
    EXPECT_FALSE(port->read(3, value));
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(system->writes,
              (std::vector<std::pair<unsigned long, std::uint8_t>>{{PPWDATA, 0xA5}, {PPWCONTROL, 0x04}}));

    port->elapse(25);
    EXPECT_EQ(system->slept, 25u);
    port.reset();  // still claimed: released, then closed
    EXPECT_EQ(system->calls.back(), static_cast<unsigned long>(PPRELEASE));
    EXPECT_EQ(system->closed, 1);
}

TEST(Ppdev, FailuresReadAsAFloatingBusAndNameThePort) {
    auto system = std::make_shared<FakeSystem>();
    std::string error;
    auto port = openPpdevPort("/dev/parport0", system, error);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->baseAddress(), 0u);  // no base-addr file
    system->failing[PPCLAIM] = EBUSY;
    EXPECT_FALSE(port->claim());
    EXPECT_EQ(port->lastError(),
              "ppdev: cannot claim /dev/parport0: Device or resource busy"
              " (another driver such as lp, or another program, uses the port)");
    system->failing = {{PPRSTATUS, EIO}};
    std::uint8_t value = 0;
    EXPECT_FALSE(port->read(1, value));
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(port->lastError(), "ppdev: cannot read /dev/parport0: Input/output error");
    port.reset();
    EXPECT_EQ(system->calls.back(), static_cast<unsigned long>(PPRSTATUS));  // never claimed: no release
}

TEST(PortSources, UnusableSourcesAreSkippedWithOneLineEach) {
    std::string diagnostics;
    auto ports = openPortSources(" , bitbang:localhost,serial:/dev/ttyS0,ppdev:/nonexistent/parport9,", diagnostics);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(diagnostics,
              "ZEL_PORTS: bitbang:localhost: expected bitbang:HOST:PORT or bitbang:unix:PATH (skipped)\n"
              "ZEL_PORTS: unknown port source 'serial:/dev/ttyS0' (expected ppdev:/dev/parportN, sim:BOARDFILE or "
              "bitbang:HOST:PORT) (skipped)\n"
              "ppdev: cannot open /nonexistent/parport9: No such file or directory (skipped)\n");
}

TEST(DeviceNamespace, OnlyDevicePathsWithALinkOpen) {
    for (const char* path : {"", "PORTOVA1", "\\\\.\\", "\\\\.\\NOSUCH1"}) {
        EXPECT_EQ(CreateFile(path, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE) << path;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
    EXPECT_FALSE(CloseHandle(12345));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    std::uint32_t returned = 1;
    EXPECT_FALSE(DeviceIoControl(12345, 0, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(returned, 0u);
}

TEST(CountedStrings, AppendStaysWithinTheCapacity) {
    UnicodeString name;
    name.maximumLength = 8 * sizeof(wchar_t);
    UnicodeString part;
    RtlInitUnicodeString(part, L"PORTOVA");
    EXPECT_EQ(RtlAppendUnicodeStringToString(name, part), STATUS_SUCCESS);
    UnicodeString digits;
    digits.maximumLength = 4 * sizeof(wchar_t);
    EXPECT_EQ(RtlIntegerToUnicodeString(12, 10, digits), STATUS_SUCCESS);
    EXPECT_EQ(digits.text, L"12");
    EXPECT_EQ(RtlAppendUnicodeStringToString(name, digits), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(name.text, L"PORTOVA");
    EXPECT_EQ(RtlIntegerToUnicodeString(0, 10, digits), STATUS_SUCCESS);
    EXPECT_EQ(digits.text, L"0");
}

}  // namespace
