// SPDX-License-Identifier: Apache-2.0
// Opening the port must leave an armed device alone: a Vexar device waiting in Run-Test/Idle
// with its program pulse loaded programs as soon as VPP comes, so the open may never apply it.
#include "boardsim/boardsim.h"
#include "platform/platform.h"
#include "zellib/zellib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace cable;

// Forwards to the simulated board and keeps every value written to the data register.
class RecordingPort final : public platform::PortBackend {
public:
    RecordingPort(std::unique_ptr<platform::PortBackend> inner, std::shared_ptr<std::vector<std::uint8_t>> writes)
        : m_inner(std::move(inner)), m_writes(std::move(writes)) {}
    std::string sourceName() const override { return m_inner->sourceName(); }
    std::uint32_t baseAddress() const override { return m_inner->baseAddress(); }
    bool claim() override { return m_inner->claim(); }
    void release() override { m_inner->release(); }
    bool read(unsigned offset, std::uint8_t& value) override { return m_inner->read(offset, value); }
    bool write(unsigned offset, std::uint8_t value) override {
        if (offset == 0) m_writes->push_back(value);
        return m_inner->write(offset, value);
    }
    void elapse(std::uint64_t microseconds) override { m_inner->elapse(microseconds); }
    std::uint64_t clockMicroseconds() override { return m_inner->clockMicroseconds(); }
    bool virtualClock() const override { return m_inner->virtualClock(); }
    void beginRequest(bool playsBuffer) override { m_inner->beginRequest(playsBuffer); }
    void endRequest() override { m_inner->endRequest(); }
    const std::string& lastError() const override { return m_inner->lastError(); }

private:
    std::unique_ptr<platform::PortBackend> m_inner;
    std::shared_ptr<std::vector<std::uint8_t>> m_writes;
};

// One TCK cycle with VPP off.
void clock(ZELHandle* port, bool tms, bool tdi) {
    const auto low = static_cast<std::uint8_t>(kVppOff | (tms ? kTms : 0) | (tdi ? kTdi : 0));
    ZELWritePort(port, 0, low);
    ZELWritePort(port, 0, low | kTck);
}

// From Run-Test/Idle through a scan of `bits` (LSB first) back to Run-Test/Idle.
void scan(ZELHandle* port, bool instruction, std::uint32_t value, int bits) {
    clock(port, true, false);                   // Select-DR
    if (instruction) clock(port, true, false);  // Select-IR
    clock(port, false, false);                  // Capture
    clock(port, false, false);                  // Shift
    for (int i = 0; i < bits; ++i) clock(port, i == bits - 1, ((value >> i) & 1U) != 0);
    clock(port, true, false);   // Update
    clock(port, false, false);  // Run-Test/Idle
}

std::uint8_t firstCell(const std::string& stateFile) {
    std::ifstream in(stateFile, std::ios::binary);
    const std::vector<char> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return image.empty() ? 0xEE : static_cast<std::uint8_t>(image[0]);
}

TEST(PortOpen, NeverAppliesVppToAnArmedDevice) {
    const std::string board = ::testing::TempDir() + "zellib_open_board_" + std::to_string(::getpid()) + ".txt";
    const std::string state = board + ".1.state";
    std::remove(state.c_str());
    std::ofstream(board) << "cable zel\npower on\ndevice vexar VXR1400K\n";
    setenv("ZEL_EVENT_LOG", "/dev/null", 1);
    platform::uninstallDriver();
    std::string error;
    auto sim = boardsim::openBoardPort(board, error);
    ASSERT_NE(sim, nullptr) << error;
    auto writes = std::make_shared<std::vector<std::uint8_t>>();
    std::vector<std::unique_ptr<platform::PortBackend>> sources;
    sources.push_back(std::make_unique<RecordingPort>(std::move(sim), writes));
    platform::setPortSources(std::move(sources));

    // Arm the device: cell 0 loaded with 0xFF, the program pulse selected, waiting in Run-Test/Idle.
    ZELHandle* port = ZELOpenPort("LPT1");
    ASSERT_NE(port, nullptr) << ZELGetErrorText(ZELGetLastError());
    for (int i = 0; i < 5; ++i) clock(port, true, false);
    clock(port, false, false);
    scan(port, true, 5, 4);       // load program (data and address)
    scan(port, false, 0xFF, 22);  // data 0xFF at address 0
    scan(port, true, 10, 4);      // program pulse
    ASSERT_EQ(ZELClosePort(port), 1);
    ASSERT_EQ(firstCell(state), 0x00);

    // A later program opens the port and ends without doing anything.
    writes->clear();
    port = ZELOpenPort("LPT1");
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(ZELClosePort(port), 1);
    ASSERT_FALSE(writes->empty());
    for (const std::uint8_t value : *writes) {
        EXPECT_NE(value & kVppOff, 0) << "VPP applied by the open: data " << static_cast<int>(value);
        EXPECT_EQ(value & kJtagPins, 0) << "the open moved a JTAG line: data " << static_cast<int>(value);
    }
    EXPECT_EQ(firstCell(state), 0x00) << "the open programmed the armed cell";

    // The device was armed indeed: VPP now programs the cell.
    port = ZELOpenPort("LPT1");
    ASSERT_NE(port, nullptr);
    ZELSetVpp(port, true);
    ZELWait(port, 1000);
    ZELSetVpp(port, false);
    ASSERT_EQ(ZELClosePort(port), 1);
    EXPECT_EQ(firstCell(state), 0xFF);

    platform::uninstallDriver();
    std::remove(state.c_str());
    std::remove(board.c_str());
    unsetenv("ZEL_EVENT_LOG");
}

// A board whose device state cannot be saved fails the close the program sees.
TEST(PortClose, AFailedStateSaveFailsTheClose) {
    const std::string board = ::testing::TempDir() + "zellib_close_board_" + std::to_string(::getpid()) + ".txt";
    const std::string folder = board + ".dir";
    std::filesystem::create_directories(folder);
    std::ofstream(board) << "cable zel\ndevice vexar VXR1400K state="
                         << std::filesystem::path(folder).filename().string() << "/x.state\n";
    setenv("ZEL_EVENT_LOG", "/dev/null", 1);
    setenv("ZEL_PORTS", ("sim:" + board).c_str(), 1);
    platform::uninstallDriver();
    ZELHandle* port = ZELOpenPort("LPT1");
    ASSERT_NE(port, nullptr) << ZELGetErrorText(ZELGetLastError());
    std::filesystem::remove_all(folder);  // the state has nowhere to go
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZELClosePort(port), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ZELGetLastError(), ZEL_ERR_IOCTL);
    EXPECT_NE(err.find(board), std::string::npos) << err;
    platform::uninstallDriver();
    unsetenv("ZEL_PORTS");
    unsetenv("ZEL_EVENT_LOG");
    std::remove(board.c_str());
    std::remove((board + ".session").c_str());
}

}  // namespace
