// SPDX-License-Identifier: Apache-2.0
// The port access library on fake ports, through the real driver. A spy wraps the driver's
// device-control routine to see each request the library sends.
#include "fake_port.h"
#include "portova/portova.h"
#include "zellib/zellib.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;

namespace {

struct SeenRequest {
    std::uint32_t code;
    std::vector<std::uint8_t> input;
};

struct Spy {
    std::vector<SeenRequest> requests;
    bool rejectVersion = false;
    DispatchRoutine inner = nullptr;

    std::vector<std::vector<ZELCommand>> plays() const {
        std::vector<std::vector<ZELCommand>> list;
        for (const SeenRequest& r : requests) {
            if (r.code != portova::IOCTL_PORTOVA_PLAY_BUFFER) continue;
            std::vector<ZELCommand> commands(r.input.size() / 4);
            if (!commands.empty()) std::memcpy(commands.data(), r.input.data(), commands.size() * 4);
            list.push_back(commands);
        }
        return list;
    }
};
Spy spy;

NTSTATUS spyControl(DeviceObject& device, Irp& irp) {
    const IoStackLocation& location = IoGetCurrentIrpStackLocation(irp);
    spy.requests.push_back(
        {location.ioControlCode,
         std::vector<std::uint8_t>(irp.systemBuffer.begin(), irp.systemBuffer.begin() + location.inputBufferLength)});
    if (spy.rejectVersion && location.ioControlCode == portova::IOCTL_PORTOVA_GETVERSION) {
        irp.ioStatus = {STATUS_INVALID_PARAMETER, 0};
        IofCompleteRequest(irp);
        return STATUS_INVALID_PARAMETER;
    }
    return spy.inner(device, irp);
}

NTSTATUS spyEntry(DriverObject& driver, const UnicodeString& registryPath) {
    const NTSTATUS status = portova::DriverEntry(driver, registryPath);
    spy.inner = driver.majorFunction[IRP_MJ_DEVICE_CONTROL];
    driver.majorFunction[IRP_MJ_DEVICE_CONTROL] = spyControl;
    return status;
}

class ZellibTest : public ::testing::Test {
protected:
    void SetUp() override {
        spy = Spy{};
        setenv("ZEL_EVENT_LOG", "/dev/null", 1);
        uninstallDriver();
        installDriver(L"\\Driver\\Portova", spyEntry, portova::messageTable());
        ZELSetVerbose(false);
    }
    void TearDown() override {
        uninstallDriver();
        unsetenv("ZEL_EVENT_LOG");
    }

    std::vector<std::shared_ptr<fake::Board>> usePorts(std::initializer_list<fake::Cable> cables) {
        std::vector<std::unique_ptr<PortBackend>> ports;
        for (fake::Cable cable : cables) {
            m_boards.push_back(std::make_shared<fake::Board>());
            m_boards.back()->cable = cable;
            ports.push_back(std::make_unique<fake::Port>(m_boards.back()));
        }
        setPortSources(std::move(ports));
        return m_boards;
    }

    // Opens LPT1 on one Zel cable and forgets the requests of the open.
    ZELHandle* openOne() {
        usePorts({fake::Cable::zel});
        ZELHandle* handle = ZELOpenPort("LPT1");
        EXPECT_NE(handle, nullptr);
        spy.requests.clear();
        m_boards[0]->dataWrites.clear();
        return handle;
    }

    std::vector<std::shared_ptr<fake::Board>> m_boards;
};

TEST(ZellibTexts, EveryCodeHasItsTextAndOthersAreUnknown) {
    EXPECT_STREQ(ZELGetErrorText(ZEL_ERR_NONE), "No error");
    EXPECT_STREQ(ZELGetErrorText(ZEL_ERR_NO_DRIVER), "No Zel driver found");
    EXPECT_STREQ(ZELGetErrorText(ZEL_ERR_WAIT_TOO_LONG), "Requested wait time exceedes the maximum");
    EXPECT_STREQ(ZELGetErrorText(ZEL_ERR_NAME_BUFFER_SMALL), "Buffer for port name is too small");
    for (int code : {-1, 12, 1000}) EXPECT_STREQ(ZELGetErrorText(code), "Unknown error code");
}

TEST(ZellibTexts, TheOpenErrorsHaveARemedyNamingThePortsTheDeviceAndTheGroup) {
    for (const int code : {int{ZEL_ERR_NO_DRIVER}, int{ZEL_ERR_NO_CABLE}}) {
        const std::string remedy = ZELGetRemedyText(code);
        for (const char* word : {"ZEL_PORTS", "/dev/parport", "'lp'"})
            EXPECT_NE(remedy.find(word), std::string::npos) << code << ": " << remedy;
        EXPECT_EQ(remedy.find('\n'), std::string::npos) << "one line";
    }
    EXPECT_NE(std::string(ZELGetRemedyText(ZEL_ERR_NO_BOARD)).find("ZEL_PORTS"), std::string::npos);
    for (const int code : {int{ZEL_ERR_NONE}, int{ZEL_ERR_IOCTL}, -1, 99}) EXPECT_STREQ(ZELGetRemedyText(code), "");
}

TEST_F(ZellibTest, PortNamesAreCheckedBeforeAnyDeviceOpens) {
    usePorts({fake::Cable::zel});
    for (const char* bad : {"Lpt1", "lPT1", "LPT", "LPT12", "COM1", "LPTx", ""}) {
        EXPECT_EQ(ZELOpenPort(bad), nullptr) << bad;
        EXPECT_EQ(ZELGetLastError(), ZEL_ERR_BAD_PORT_NAME) << bad;
    }
    EXPECT_EQ(loadedDriver(), nullptr);
    for (const char* good : {"LPT1", "lpt1"}) {
        ZELHandle* handle = ZELOpenPort(good);
        ASSERT_NE(handle, nullptr) << good;
        EXPECT_EQ(ZELClosePort(handle), 1);
    }
    EXPECT_EQ(ZELOpenPort("LPT2"), nullptr);
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_NO_DRIVER);
}

TEST_F(ZellibTest, OpenChecksCableBoardAndCalibrates) {
    auto boards = usePorts({fake::Cable::zelnova});
    testing::internal::CaptureStdout();
    ZELSetVerbose(true);
    ZELHandle* handle = ZELOpenPort("LPT1");
    ZELSetVerbose(false);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(out.find("ZELLIB: opening port '\\\\.\\PORTOVA1'.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ZELLIB: Found Zel driver at name '\\\\.\\PORTOVA1'.\n"), std::string::npos);
    EXPECT_NE(out.find("ZELLIB: Found driver version 2.0\n"), std::string::npos);
    EXPECT_NE(out.find("ZELLIB: five volt cable at address 378.\n"), std::string::npos);
    EXPECT_EQ(ZELGetCableType(handle), ZEL_CABLE_FIVE_VOLT);
    EXPECT_EQ(ZELGetDataAddress(handle), 0x378u);
    EXPECT_EQ(ZELGetStatusAddress(handle), 0x379u);
    EXPECT_EQ(ZELGetControlAddress(handle), 0x37Au);
    EXPECT_EQ(portova::one_ms_delay, 1000000u);
    EXPECT_EQ(boards[0]->data, cable::kVppOff);  // every line low but VPP, which is off
    for (const std::uint8_t value : boards[0]->dataWrites) {
        EXPECT_NE(value & cable::kVppOff, 0) << "the open applied VPP: " << static_cast<int>(value);
        EXPECT_EQ(value & cable::kJtagPins, 0) << "the open moved a JTAG line: " << static_cast<int>(value);
    }
    std::vector<std::uint32_t> codes;
    for (const SeenRequest& r : spy.requests) codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{portova::IOCTL_PORTOVA_GETVERSION, portova::IOCTL_PORTOVA_CHECK_CABLE,
                                                 portova::IOCTL_PORTOVA_READ_PORT, portova::IOCTL_PORTOVA_CALIBRATE,
                                                 portova::IOCTL_PORTOVA_WRITE_PORT}));
    EXPECT_EQ(ZELClosePort(handle), 1);
    EXPECT_FALSE(boards[0]->held());
}

TEST_F(ZellibTest, DriverRejectingTheVersionRequestStillOpens) {
    usePorts({fake::Cable::zel});
    spy.rejectVersion = true;
    testing::internal::CaptureStdout();
    ZELSetVerbose(true);
    ZELHandle* handle = ZELOpenPort(nullptr);
    ZELSetVerbose(false);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(out.find("ZELLIB: IOCTL_PORTOVA_GETVERSION not supported - assuming version 1.0\n"), std::string::npos);
    ZELClosePort(handle);
}

TEST_F(ZellibTest, WithoutANameTheFirstPortIsTakenEvenWithoutCable) {
    auto boards = usePorts({fake::Cable::none, fake::Cable::zel});
    EXPECT_EQ(ZELOpenPort(nullptr), nullptr);
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_NO_CABLE);
    EXPECT_EQ(boards[1]->claims, 0);
    EXPECT_FALSE(boards[0]->held());  // the failed open closed its device
}

TEST_F(ZellibTest, UnpoweredBoardAndBusyPortFailCleanly) {
    auto boards = usePorts({fake::Cable::zel});
    boards[0]->powered = false;
    EXPECT_EQ(ZELOpenPort("LPT1"), nullptr);
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_NO_BOARD);
    EXPECT_FALSE(boards[0]->held());

    boards[0]->powered = true;
    ZELHandle* handle = ZELOpenPort("LPT1");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ZELOpenPort("LPT1"), nullptr);  // the port is held by the first handle
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_NO_DRIVER);
    EXPECT_EQ(ZELClosePort(handle), 1);
}

TEST_F(ZellibTest, NullHandlesGiveErrorEightAndTheirValues) {
    auto expectBad = [](auto result, auto expected) {
        EXPECT_EQ(result, expected);
        EXPECT_EQ(ZELGetLastError(), ZEL_ERR_BAD_HANDLE);
    };
    expectBad(ZELClosePort(nullptr), 0);
    expectBad(ZELGetCableType(nullptr), -1);
    expectBad(ZELGetDataAddress(nullptr), ~std::uint64_t{0});
    expectBad(ZELGetStatusAddress(nullptr), ~std::uint64_t{0});
    expectBad(ZELGetControlAddress(nullptr), ~std::uint64_t{0});
    expectBad(ZELWritePortDirect(nullptr, 0, 1), 0);
    expectBad(ZELReadPortDirect(nullptr, 1), 255);
    expectBad(ZELReadPortShadow(nullptr, 0), 255);
    expectBad(ZELWritePort(nullptr, 0, 1), 255);
    expectBad(ZELReadPort(nullptr, 1), 255);
    expectBad(ZELWait(nullptr, 1), 255);
    expectBad(ZELPlay(nullptr), 255);
    expectBad(ZELPlayAndSample(nullptr), 255);
    expectBad(ZELSetVpp(nullptr, true), 0);
}

TEST_F(ZellibTest, ShadowDropsRepeatedWritesAndOnlyCoversTheDataRegister) {
    ZELHandle* handle = openOne();
    EXPECT_EQ(ZELWritePort(handle, 0, cable::kVppOff), 1);  // equal to the shadow after open
    EXPECT_EQ(ZELWritePort(handle, 0, 5), 1);
    EXPECT_EQ(ZELWritePort(handle, 0, 5), 1);
    EXPECT_EQ(ZELReadPortShadow(handle, 0), 5);
    EXPECT_EQ(ZELSetVpp(handle, true), 1);
    EXPECT_EQ(ZELReadPortShadow(handle, 0), 5);  // bit 3 already clear
    ZELSetVpp(handle, false);
    EXPECT_EQ(ZELReadPortShadow(handle, 0), 0x0D);
    EXPECT_EQ(ZELReadPortShadow(handle, 1), 255);
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_NOT_SUPPORTED);
    ZELPlay(handle);
    EXPECT_EQ(m_boards[0]->dataWrites, (std::vector<std::uint8_t>{5, 0x0D}));
    ZELWritePortDirect(handle, 0, 0x40);
    EXPECT_EQ(ZELReadPortShadow(handle, 0), 0x40);
    ZELClosePort(handle);
}

TEST_F(ZellibTest, WaitBoundAndEncoding) {
    ZELHandle* handle = openOne();
    for (std::uint32_t tooLong : {60000001u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ZELWait(handle, tooLong), 0);
        EXPECT_EQ(ZELGetLastError(), ZEL_ERR_WAIT_TOO_LONG);
    }
    EXPECT_EQ(ZELPlay(handle), 0);
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_BUFFER_EMPTY);  // nothing was queued

    EXPECT_EQ(ZELWait(handle, 70000), 1);
    EXPECT_EQ(ZELWait(handle, 60000000), 1);
    EXPECT_EQ(ZELWait(handle, 65535), 1);
    const std::uint64_t before = m_boards[0]->clock;
    ZELPlay(handle);
    EXPECT_EQ(m_boards[0]->clock - before, 70000u + 60000000u + 65535u);  // virtual time only
    const auto plays = spy.plays();
    ASSERT_EQ(plays.size(), 1u);
    ASSERT_EQ(plays[0].size(), 3u);
    EXPECT_EQ(plays[0][0].opcode, 0x8001);
    EXPECT_EQ(plays[0][0].operand, 4464);
    EXPECT_EQ(plays[0][1].opcode, 0x8393);
    EXPECT_EQ(plays[0][1].operand, 0x8700);
    EXPECT_EQ(plays[0][2].opcode, 0x8000);
    ZELClosePort(handle);
}

TEST_F(ZellibTest, SeventeenthDataWritePlaysAtOnceWithoutShortWait) {
    ZELHandle* handle = openOne();
    for (int i = 1; i <= 16; ++i) ZELWritePort(handle, 0, static_cast<std::uint8_t>(i));
    EXPECT_TRUE(spy.plays().empty());
    ZELWait(handle, 65536);            // a long wait is no short wait
    EXPECT_TRUE(spy.plays().empty());  // a wait never plays
    ZELWritePort(handle, 0, 100);
    ASSERT_EQ(spy.plays().size(), 1u);
    EXPECT_EQ(spy.plays()[0].size(), 18u);
    EXPECT_EQ(m_boards[0]->dataWrites.size(), 17u);
    ZELClosePort(handle);
}

TEST_F(ZellibTest, ShortWaitKeepsQueuingUntilWriteWaitWrite) {
    ZELHandle* handle = openOne();
    ZELWritePort(handle, 0, 1);
    ZELWait(handle, 10);
    for (int i = 2; i <= 20; ++i) ZELWritePort(handle, 0, static_cast<std::uint8_t>(i));
    EXPECT_TRUE(spy.plays().empty());
    ZELWait(handle, 10);
    ZELWritePort(handle, 0, 50);
    ASSERT_EQ(spy.plays().size(), 1u);
    EXPECT_EQ(spy.plays()[0].size(), 23u);
    // The flag cleared with the play: the next 17 writes play at the 17th.
    for (int i = 1; i <= 17; ++i) ZELWritePort(handle, 0, static_cast<std::uint8_t>(i % 2));
    EXPECT_EQ(spy.plays().size(), 2u);
    ZELClosePort(handle);
}

TEST_F(ZellibTest, PlayOnAFreshHandleAndAfterwards) {
    ZELHandle* handle = openOne();
    EXPECT_EQ(ZELPlay(handle), 0);
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_BUFFER_EMPTY);
    EXPECT_EQ(ZELWritePort(handle, 2, 4), 0);  // plays first, which fails: nothing written
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_BUFFER_EMPTY);
    EXPECT_EQ(m_boards[0]->control, 0);

    ZELWritePort(handle, 0, 3);
    EXPECT_EQ(ZELPlay(handle), 0);
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_NONE);
    EXPECT_EQ(ZELPlay(handle), 0);  // an empty buffer is still sent
    const auto plays = spy.plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_TRUE(plays[1].empty());

    EXPECT_EQ(ZELWritePort(handle, 2, 4), 1);
    EXPECT_EQ(m_boards[0]->control, 4);
    ZELClosePort(handle);
}

TEST_F(ZellibTest, ReadsAndSamplesPlayWhatIsPending) {
    ZELHandle* handle = openOne();
    m_boards[0]->tdo = 1;
    ZELWritePort(handle, 0, 0x80);
    EXPECT_EQ(ZELReadPort(handle, 1) & 0x48, 0x48);  // the write reached the port first (Zel loop-back)
    EXPECT_EQ(spy.plays().size(), 1u);
    ZELReadPort(handle, 2);
    EXPECT_EQ(spy.plays().size(), 1u);  // nothing pending: no play

    EXPECT_EQ(ZELPlayAndSample(handle), 1);
    m_boards[0]->tdo = 0;
    EXPECT_EQ(ZELPlayAndSample(handle), 0);
    ZELWritePort(handle, 0, 0x01);
    EXPECT_EQ(ZELClosePort(handle), 1);  // plays the pending write
    EXPECT_EQ(m_boards[0]->data, 0x01);
}

TEST_F(ZellibTest, FindCableNamesThePortWithTheRequestedType) {
    usePorts({fake::Cable::none, fake::Cable::zelnova});
    char name[32];
    EXPECT_EQ(ZELFindCable(ZEL_CABLE_ANY, name, 31), 0);
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_NAME_BUFFER_SMALL);
    ASSERT_EQ(ZELFindCable(ZEL_CABLE_ANY, name, sizeof name), 1);
    EXPECT_STREQ(name, "LPT2");
    ASSERT_EQ(ZELFindCable(ZEL_CABLE_FIVE_VOLT, name, sizeof name), 1);
    EXPECT_EQ(ZELFindCable(ZEL_CABLE_TWELVE_VOLT, name, sizeof name), 0);
    EXPECT_FALSE(m_boards[0]->held());
    EXPECT_FALSE(m_boards[1]->held());
}

using ZellibDeathTest = ZellibTest;

TEST_F(ZellibDeathTest, DriverFailuresEndTheProcess) {
    ZELHandle* handle = openOne();
    EXPECT_EXIT(ZELReadPort(handle, 0), testing::ExitedWithCode(1),
                "^ZELLIB: ZELReadPortDirect failed - program aborting.\n$");
    EXPECT_EXIT(ZELWritePortDirect(handle, 1, 0), testing::ExitedWithCode(1),
                "^ZELLIB: ZELWritePortDirect failed - program aborting.\n$");
    ZELClosePort(handle);
}

}  // namespace
