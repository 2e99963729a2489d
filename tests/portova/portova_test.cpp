// SPDX-License-Identifier: Apache-2.0
// The port driver through the platform's device namespace, on fake ports.
#include "fake_port.h"
#include "portova/portova.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace platform;

namespace {

std::vector<std::uint8_t> entry(std::uint16_t opcode, std::uint16_t operand) {
    return {static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(opcode >> 8),
            static_cast<std::uint8_t>(operand), static_cast<std::uint8_t>(operand >> 8)};
}

std::vector<std::uint8_t> entries(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> list) {
    std::vector<std::uint8_t> bytes;
    for (auto [opcode, operand] : list) {
        auto one = entry(opcode, operand);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

struct Reply {
    NTSTATUS status = 0;
    std::uint64_t information = 0;
    std::vector<std::uint8_t> output;
    std::uint32_t u32() const { return output[0] | output[1] << 8 | output[2] << 16 | std::uint32_t{output[3]} << 24; }
};

class PortovaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_log = ::testing::TempDir() + "portova_events_" + std::to_string(::getpid()) + ".log";  // one per process
        std::remove(m_log.c_str());
        setenv("ZEL_EVENT_LOG", m_log.c_str(), 1);
        portova::installPortova();
    }
    void TearDown() override {
        unloadDrivers();
        setPoolFailureAt(0);
        unsetenv("ZEL_EVENT_LOG");
    }

    // Ports numbered from 0; returns their boards.
    void usePorts(int count) {
        std::vector<std::unique_ptr<PortBackend>> ports;
        for (int i = 0; i < count; ++i) {
            m_boards.push_back(std::make_shared<fake::Board>());
            ports.push_back(std::make_unique<fake::Port>(m_boards.back()));
        }
        setPortSources(std::move(ports));
    }

    HANDLE open(int link) {
        return CreateFile("\\\\.\\PORTOVA" + std::to_string(link), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    }

    // One request straight to the device, to see the driver's own status.
    Reply request(int link, std::uint32_t code, const std::vector<std::uint8_t>& input, std::uint32_t outputLength) {
        DeviceObject* device = resolveSymbolicLink(L"\\DosDevices\\PORTOVA" + std::to_wstring(link));
        EXPECT_NE(device, nullptr);
        KEvent event;
        IoStatusBlock iosb;
        auto irp = IoBuildDeviceIoControlRequest(code, *device, input.data(), static_cast<std::uint32_t>(input.size()),
                                                 outputLength, false, event, iosb);
        Reply reply;
        reply.status = IofCallDriver(*device, *irp);
        reply.information = iosb.information;
        EXPECT_EQ(iosb.status, reply.status);
        const std::size_t n = std::min<std::uint64_t>(iosb.information, outputLength);
        reply.output.assign(irp->systemBuffer.begin(), irp->systemBuffer.begin() + static_cast<std::ptrdiff_t>(n));
        return reply;
    }

    std::string eventLog() const {
        std::ifstream in(m_log);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::shared_ptr<fake::Board>> m_boards;
    std::string m_log;
};

TEST_F(PortovaTest, TwoPortsGetDevicesZeroAndOneWithLinksOneAndTwo) {
    usePorts(2);
    HANDLE first = open(1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(resolveSymbolicLink(L"\\DosDevices\\PORTOVA1")->name, L"\\Device\\Portova0");
    EXPECT_EQ(resolveSymbolicLink(L"\\DosDevices\\PORTOVA2")->name, L"\\Device\\Portova1");
    EXPECT_EQ(resolveSymbolicLink(L"\\DosDevices\\PORTOVA0"), nullptr);
    EXPECT_EQ(open(3), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(eventLog(), "Portova: Successful load for Portova.\n");
    EXPECT_TRUE(CloseHandle(first));
}

// Without a log file the load message reaches standard error only with ZEL_VERBOSE=1.
TEST_F(PortovaTest, TheLoadMessageNeedsVerboseWithoutALogFile) {
    unsetenv("ZEL_EVENT_LOG");
    for (const bool verbose : {false, true}) {
        if (verbose) setenv("ZEL_VERBOSE", "1", 1);
        usePorts(1);
        testing::internal::CaptureStderr();
        HANDLE handle = open(1);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(err, verbose ? "Portova: Successful load for Portova.\n" : "");
        CloseHandle(handle);
        unloadDrivers();
        m_boards.clear();
    }
    unsetenv("ZEL_VERBOSE");
}

TEST_F(PortovaTest, LoadFailsWithoutPortsOrWithoutPoolForTheMutex) {
    usePorts(0);
    EXPECT_EQ(open(1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(loadedDriver(), nullptr);
    unloadDrivers();

    usePorts(1);
    setPoolFailureAt(1);  // the mutex is the driver's first allocation
    EXPECT_EQ(open(1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(loadedDriver(), nullptr);
    EXPECT_EQ(eventLog(), "");
}

TEST_F(PortovaTest, HandlesAllocateThePortAndPagingFollowsTheOpenCount) {
    usePorts(1);
    HANDLE first = open(1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(portova::OpenCloseReferenceCount, 1);
    EXPECT_FALSE(loadedDriver()->pageable);
    EXPECT_TRUE(m_boards[0]->held());

    // A second handle cannot allocate the port: the open fails and the first keeps it.
    EXPECT_EQ(open(1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    EXPECT_EQ(portova::OpenCloseReferenceCount, 1);
    EXPECT_TRUE(m_boards[0]->held());

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(m_boards[0]->held());
    EXPECT_EQ(portova::OpenCloseReferenceCount, 0);
    EXPECT_TRUE(loadedDriver()->pageable);
    EXPECT_FALSE(CloseHandle(first));

    m_boards[0]->claimFails = true;  // another program holds it
    EXPECT_EQ(open(1), INVALID_HANDLE_VALUE);
    m_boards[0]->claimFails = false;
    HANDLE again = open(1);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(PortovaTest, RegisterSelectorsAndUnknownCodes) {
    usePorts(1);
    HANDLE handle = open(1);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    m_boards[0]->control = 0x0C;

    Reply status = request(1, portova::IOCTL_PORTOVA_READ_PORT, {1, 0}, 1);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.information, 1u);
    EXPECT_EQ(status.output[0], m_boards[0]->status());
    EXPECT_EQ(request(1, portova::IOCTL_PORTOVA_READ_PORT, {2, 0}, 1).output[0], 0x0C);
    EXPECT_EQ(request(1, portova::IOCTL_PORTOVA_WRITE_PORT, {0, 0, 0x5A, 0}, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(m_boards[0]->data, 0x5A);
    EXPECT_EQ(request(1, portova::IOCTL_PORTOVA_WRITE_PORT, {2, 0, 0x04, 0}, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(m_boards[0]->control, 0x04);

    for (const auto& [code, input] : std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>{
             {portova::IOCTL_PORTOVA_READ_PORT, {0, 0}},
             {portova::IOCTL_PORTOVA_READ_PORT, {1, 1}},  // selector 0x101
             {portova::IOCTL_PORTOVA_READ_PORT, {1}},     // too short to hold a selector
             {portova::IOCTL_PORTOVA_WRITE_PORT, {1, 0, 0xFF, 0}},
             {portova::IOCTL_PORTOVA_WRITE_PORT, {3, 0, 0xFF, 0}},
         }) {
        EXPECT_EQ(request(1, code, input, 1).status, portova::PORTOVA_STATUS_BAD_REQUEST) << std::hex << code;
    }
    EXPECT_EQ(m_boards[0]->data, 0x5A);
    EXPECT_EQ(request(1, 0x162818, {}, 4).status, STATUS_INVALID_PARAMETER);

    Reply version = request(1, portova::IOCTL_PORTOVA_GETVERSION, {0, 0, 0, 0}, 4);
    EXPECT_EQ(version.information, 4u);
    EXPECT_EQ(version.u32(), 0x00020000u);
    CloseHandle(handle);
}

TEST_F(PortovaTest, CableCheckRecognisesTheLoopBacks) {
    struct Case {
        fake::Cable cable;
        std::uint32_t found;
        std::uint32_t type;
    };
    for (const Case& c :
         {Case{fake::Cable::zel, 1, 0}, Case{fake::Cable::zelnova, 1, 1}, Case{fake::Cable::none, 0, 0}}) {
        usePorts(1);
        m_boards.back()->cable = c.cable;
        m_boards.back()->base = 0x278;
        HANDLE handle = open(1);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(request(1, portova::IOCTL_PORTOVA_CHECK_CABLE, {}, 16).status, portova::PORTOVA_STATUS_BAD_REQUEST);
        Reply reply = request(1, portova::IOCTL_PORTOVA_CHECK_CABLE, {}, 32);
        ASSERT_EQ(reply.status, STATUS_SUCCESS);
        ASSERT_EQ(reply.information, 32u);
        EXPECT_EQ(reply.u32(), c.found);
        if (c.found) {
            auto u64 = [&](int at) {
                std::uint64_t v = 0;
                for (int i = 7; i >= 0; --i) v = v << 8 | reply.output[at + i];
                return v;
            };
            EXPECT_EQ(u64(4), 0x278u);
            EXPECT_EQ(u64(12), 0x279u);
            EXPECT_EQ(u64(20), 0x27Au);
            EXPECT_EQ(reply.output[28], c.type);
        }
        CloseHandle(handle);
        unloadDrivers();
    }
}

class PortovaPlayTest : public PortovaTest {
protected:
    void SetUp() override {
        PortovaTest::SetUp();
        usePorts(1);
        m_handle = open(1);
        ASSERT_NE(m_handle, INVALID_HANDLE_VALUE);
        ASSERT_EQ(request(1, portova::IOCTL_PORTOVA_CALIBRATE, {}, 0).status, STATUS_SUCCESS);
        board().dataWrites.clear();
    }
    void TearDown() override {
        CloseHandle(m_handle);
        PortovaTest::TearDown();
    }
    fake::Board& board() { return *m_boards[0]; }
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

TEST_F(PortovaPlayTest, CalibrationOnTheVirtualClockGivesOneMicrosecondPerThousandLoops) {
    EXPECT_EQ(portova::one_ms_delay, 1000000u);
    const std::uint64_t before = board().clock;
    request(1, portova::IOCTL_PORTOVA_PLAY_BUFFER, entries({{0x8000, 500}}), 4);
    EXPECT_EQ(board().clock - before, 500u);
}

TEST_F(PortovaPlayTest, CalibrationMeasuringZeroMillisecondsKeepsThePreviousValue) {
    board().frozenClock = true;
    portova::one_ms_delay = 0;
    request(1, portova::IOCTL_PORTOVA_CALIBRATE, {}, 0);
    EXPECT_EQ(portova::one_ms_delay, 5000000u);  // none before: the safe default
    portova::one_ms_delay = 1234;
    request(1, portova::IOCTL_PORTOVA_CALIBRATE, {}, 0);
    EXPECT_EQ(portova::one_ms_delay, 1234u);
}

// The capture request plays as the play buffer does and answers every status value sampled; an
// answer that cannot fit plays nothing.
TEST_F(PortovaPlayTest, CaptureAnswersEverySampleInOrder) {
    const auto scan = entries({{1, 0x11}, {2, 0}, {1, 0x99}, {2, 0}, {0x8000, 300}, {3, 0}, {2, 7}});
    Reply tooSmall = request(1, portova::IOCTL_PORTOVA_PLAY_CAPTURE, scan, 4 + 2);
    EXPECT_EQ(tooSmall.status, portova::PORTOVA_STATUS_BAD_REQUEST);
    EXPECT_TRUE(board().dataWrites.empty()) << "nothing is played before the request is checked";

    const std::uint64_t before = board().clock;
    const int plays = board().plays;
    board().tdo = 1;
    Reply reply = request(1, portova::IOCTL_PORTOVA_PLAY_CAPTURE, scan, 64);
    ASSERT_EQ(reply.status, STATUS_SUCCESS);
    ASSERT_EQ(reply.information, 4u + 3u);
    EXPECT_EQ(reply.u32(), 3u);
    // Data bit 7 loops back to status bit 3 on the Zel cable: the samples follow the writes.
    EXPECT_EQ(std::vector<std::uint8_t>(reply.output.begin() + 4, reply.output.end()),
              (std::vector<std::uint8_t>{0x77, 0x7F, 0x7F}));
    EXPECT_EQ(board().dataWrites, (std::vector<std::uint8_t>{0x11, 0x99}));
    EXPECT_GE(board().clock - before, 300u);
    EXPECT_EQ(board().plays, plays + 1) << "one request";

    Reply none = request(1, portova::IOCTL_PORTOVA_PLAY_CAPTURE, {}, 4);
    EXPECT_EQ(none.status, STATUS_SUCCESS);
    EXPECT_EQ(none.u32(), 0u);
}

TEST_F(PortovaPlayTest, PlaysEntriesInOrder) {
    board().tdo = 1;
    // A 7-byte buffer holds one whole entry; opcode 3 is skipped; the result is the last sample.
    std::vector<std::uint8_t> seven = entry(1, 0x33);
    seven.insert(seven.end(), {2, 0, 0});
    Reply one = request(1, portova::IOCTL_PORTOVA_PLAY_BUFFER, seven, 4);
    EXPECT_EQ(one.status, STATUS_SUCCESS);
    EXPECT_EQ(one.information, 4u);
    EXPECT_EQ(one.u32(), 0u);
    EXPECT_EQ(board().dataWrites, std::vector<std::uint8_t>{0x33});

    Reply mixed = request(1, portova::IOCTL_PORTOVA_PLAY_BUFFER,
                          entries({{1, 0x1A5}, {3, 0x77}, {2, 0}, {0x0101, 0x55}, {1, 0x02}}), 4);
    EXPECT_EQ(mixed.u32(), 1u);
    EXPECT_EQ(board().dataWrites, (std::vector<std::uint8_t>{0x33, 0xA5, 0x02}));
    board().tdo = 0;
    EXPECT_EQ(request(1, portova::IOCTL_PORTOVA_PLAY_BUFFER, entries({{2, 0}, {1, 9}}), 4).u32(), 0u);

    const int reads = board().statusReads;
    Reply empty = request(1, portova::IOCTL_PORTOVA_PLAY_BUFFER, {}, 4);
    EXPECT_EQ(empty.status, STATUS_SUCCESS);
    EXPECT_EQ(empty.u32(), 0u);
    EXPECT_EQ(board().statusReads, reads);
    EXPECT_EQ(request(1, portova::IOCTL_PORTOVA_PLAY_BUFFER, {}, 2).status, portova::PORTOVA_STATUS_BAD_REQUEST);
}

TEST_F(PortovaPlayTest, WaitsSpanThirtyOneBitsAndRoundTheFactorUp) {
    struct Case {
        std::uint32_t oneMsDelay;
        std::uint16_t opcode;
        std::uint16_t operand;
        std::uint64_t expectedMicroseconds;  // virtual: 1000 loop iterations per microsecond
    };
    for (const Case& c : {
             Case{1000000, 0x8001, 0, 65536}, Case{1000000, 0x8000, 4464, 4464}, Case{1000000, 0x8001, 4464, 70000},
             Case{1000000, 0x8393, 0x8700, 60000000},  // a minute does not wrap in the product
             Case{2500, 0x8000, 1000, 3},              // factor 3 per microsecond
             Case{3000, 0x8000, 1000, 3}, Case{2001, 0x8000, 1000, 3}, Case{2000, 0x8000, 1000, 2},
             Case{0, 0x8000, 1000, 0},  // not calibrated: no time
         }) {
        portova::one_ms_delay = c.oneMsDelay;
        const std::uint64_t before = board().clock;
        request(1, portova::IOCTL_PORTOVA_PLAY_BUFFER, entries({{c.opcode, c.operand}}), 4);
        EXPECT_EQ(board().clock - before, c.expectedMicroseconds)
            << c.oneMsDelay << " " << c.opcode << " " << c.operand;
    }
}

TEST_F(PortovaPlayTest, RequestsAreBracketedOnThePort) {
    const int requests = board().requests;
    const int plays = board().plays;
    request(1, portova::IOCTL_PORTOVA_PLAY_BUFFER, entries({{1, 1}}), 4);
    request(1, portova::IOCTL_PORTOVA_READ_PORT, {1, 0}, 1);
    EXPECT_EQ(board().requests - requests, 2);
    EXPECT_EQ(board().plays - plays, 1);
}

}  // namespace
