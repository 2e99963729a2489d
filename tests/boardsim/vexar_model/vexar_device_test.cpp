// SPDX-License-Identifier: Apache-2.0
// The Vexar device model driven register by register through the board.
#include <gtest/gtest.h>

#include "boardsim_test_support.h"
#include "vexar_device.h"

namespace boardsim {
namespace {

using testing::Jtag;
using testing::TempDir;

constexpr std::uint8_t kVppOn = 0x00;
constexpr std::uint8_t kVppOff = 0x08;

// One Vexar device on a board, with the scans a programmer makes.
struct VexarBench {
    explicit VexarBench(const std::string& words) {
        BoardLayout layout;
        DeviceLine device;
        std::string error;
        EXPECT_TRUE(parseDeviceWords(words, device, error)) << error;
        layout.devices.push_back(device);
        board = Board::create(layout, dir.path() / "b.txt", error);
        EXPECT_TRUE(board) << error;
        vexar = dynamic_cast<VexarDevice*>(&board->device(0));
        jtag = std::make_unique<Jtag>(*board, kVppOff);
        vexar->resetState();
        jtag->reset();
        jtag->pulse(false);  // Run-Test/Idle
    }
    // Each scan starts and ends in Run-Test/Idle.
    void ir(unsigned instruction) {
        jtag->toShiftIr();
        jtag->shift(4, instruction);
        jtag->updateToIdle();
    }
    std::uint64_t dr(unsigned length, std::uint64_t value) {
        jtag->toShiftDr();
        const std::uint64_t out = jtag->shift(length, value);
        jtag->updateToIdle();
        return out;
    }
    // Pulses under the current instruction: Run-Test/Idle for `us`, then Select-DR-Scan and back.
    void pulse(std::uint64_t us, bool vpp = true) {
        board->writeData(vpp ? kVppOn : kVppOff);
        jtag->setRest(vpp ? kVppOn : kVppOff);
        board->elapse(us);
        // Select-DR, Capture-DR, Exit1-DR, Update-DR, Run-Test/Idle: leaves and re-enters idle
        // without touching the instruction register.
        jtag->pulse(true);
        jtag->pulse(false);
        jtag->pulse(true);
        jtag->pulse(true);
        jtag->pulse(false);
        jtag->setRest(kVppOff);
        board->writeData(kVppOff);
    }
    std::uint8_t read(std::uint32_t address) {
        ir(VexarDevice::kRead);
        dr(22, std::uint64_t{address} << 8);
        return static_cast<std::uint8_t>(~dr(22, 0));
    }
    bool ready() {
        ir(VexarDevice::kProgramPulse);
        return dr(1, 0) == 1;
    }
    void loadByte(std::uint32_t address, std::uint8_t data) {
        ir(VexarDevice::kLoadProgram);
        dr(22, data | (std::uint64_t{address} << 8));
        ir(VexarDevice::kProgramPulse);
    }

    TempDir dir;
    std::unique_ptr<Board> board;
    VexarDevice* vexar = nullptr;
    std::unique_ptr<Jtag> jtag;
};

TEST(VexarDevice, SiliconIdFromTheNameOrIdOption) {
    const struct {
        const char* words;
        std::uint64_t id;
    } cases[] = {
        {"vexar VXR1100K", 0x15},         {"vexar VXR1200K", 0x22}, {"vexar VXR1300K", 0x32},
        {"vexar VXR1400K", 0x42},         {"vexar VXR1500K", 0x52}, {"vexar VXR1400K id=0x43", 0x43},
        {"vexar VXR1200K id=0x99", 0x99},
    };
    for (const auto& c : cases) {
        VexarBench bench(c.words);
        bench.ir(VexarDevice::kSiliconId);
        EXPECT_EQ(bench.dr(8, 0), c.id) << c.words;
        bench.ir(VexarDevice::kBypass);
        EXPECT_EQ(bench.dr(2, 0b11), 0b10U) << "BYPASS is one bit that captures 0";
        bench.ir(3);
        EXPECT_EQ(bench.dr(2, 0b11), 0b10U) << "an unused instruction selects BYPASS";
    }
}

TEST(VexarDevice, ByteProgrammingNeedsVppRunTestIdleAndTheMinimumPulse) {
    VexarBench bench("vexar VXR1400K");
    EXPECT_EQ(bench.read(1234), 0x00) << "erased cells read back as 0 after the complement";
    bench.loadByte(1234, 0xA5);
    bench.pulse(1000, false);
    EXPECT_FALSE(bench.ready()) << "no VPP, no programming";
    EXPECT_EQ(bench.read(1234), 0x00);

    bench.loadByte(1234, 0xA5);
    bench.pulse(170);
    EXPECT_FALSE(bench.ready()) << "170 us is below the minimum pulse";
    bench.pulse(170);
    EXPECT_TRUE(bench.ready()) << "pulses add up until the latch changes";
    EXPECT_EQ(bench.vexar->cell(1234), 0xA5);
    EXPECT_EQ(bench.read(1234), 0xA5);

    bench.loadByte(1234, 0x0F);
    EXPECT_FALSE(bench.ready()) << "a new latch clears the ready bit";
    bench.pulse(400);
    EXPECT_EQ(bench.read(1234), 0xAF) << "programming only sets cells";
}

TEST(VexarDevice, BitWiseProgrammingUnderTheDataInstruction) {
    VexarBench bench("vexar VXR1400K");
    const std::uint32_t address = 764 + 1024 * 9;
    bench.ir(VexarDevice::kLoadAddress);
    bench.dr(14, address);
    bench.ir(VexarDevice::kLoadData);
    bench.dr(8, 0x01);
    bench.pulse(2000);  // instruction 13 stays loaded through the pulse
    bench.dr(8, 0x04);
    bench.pulse(100);  // too short
    EXPECT_EQ(bench.vexar->cell(address), 0x01);
    bench.ir(VexarDevice::kLoadData);
    bench.dr(8, 0x80);
    bench.ir(VexarDevice::kProgramPulse);
    bench.pulse(170);
    EXPECT_FALSE(bench.ready());
    bench.pulse(170);
    EXPECT_TRUE(bench.ready());
    EXPECT_EQ(bench.read(address), 0x81);
}

TEST(VexarDevice, FaultsStuckBitsAndNoReady) {
    VexarBench stuck("vexar VXR1400K stuck=100:0x81 stuck=200:0x02");
    stuck.loadByte(100, 0xFF);
    stuck.pulse(400);
    EXPECT_TRUE(stuck.ready());
    EXPECT_EQ(stuck.read(100), 0x7E);
    stuck.loadByte(200, 0xFF);
    stuck.pulse(400);
    EXPECT_EQ(stuck.read(200), 0xFD);

    VexarBench never("vexar VXR1400K noready");
    never.loadByte(5, 0x33);
    never.pulse(100000);
    EXPECT_FALSE(never.ready());
    EXPECT_EQ(never.read(5), 0x00) << "the cell never completes";
}

TEST(VexarDevice, EraseClearsTheWholeArrayAfterTheMinimumTime) {
    VexarBench bench("vexar VXR1400K");
    for (const std::uint32_t address : {0u, 5000u, 16383u}) {
        bench.loadByte(address, 0xFF);
        bench.pulse(400);
    }
    bench.ir(VexarDevice::kErase);
    bench.pulse(400000);
    EXPECT_EQ(bench.read(16383), 0xFF) << "an erase shorter than the minimum does nothing";
    bench.ir(VexarDevice::kErase);
    bench.pulse(1000000, false);
    EXPECT_EQ(bench.read(0), 0xFF) << "no erase without VPP";
    bench.ir(VexarDevice::kErase);
    bench.pulse(1000000);
    for (const std::uint32_t address : {0u, 5000u, 16383u}) EXPECT_EQ(bench.vexar->cell(address), 0) << address;
}

TEST(VexarDevice, ASecuredDeviceReadsErasedOutsideItsSpecialRows) {
    const struct {
        const char* words;
        std::uint32_t security;
        std::uint32_t special;  // a user ID / counter address
    } cases[] = {{"vexar VXR1400K", 767, 765 + 1024 * 3}, {"vexar VXR1100K", 127, 252 + 1024 * 2}};
    for (const auto& c : cases) {
        VexarBench bench(c.words);
        for (const std::uint32_t address : {5u, c.special}) {
            bench.loadByte(address, 0x5A);
            bench.pulse(400);
        }
        EXPECT_EQ(bench.read(5), 0x5A);
        bench.loadByte(c.security, 0x01);
        bench.pulse(400);
        EXPECT_TRUE(bench.vexar->secured());
        EXPECT_EQ(bench.read(5), 0x00) << c.words;
        EXPECT_EQ(bench.read(c.special), 0x5A) << c.words;
        EXPECT_EQ(bench.read(c.security) & 1, 1) << c.words;
    }
}

TEST(VexarDevice, StateIsTheRawImage) {
    VexarBench bench("vexar VXR1300K");
    std::vector<std::uint8_t> image(VexarDevice::kArraySize, 0);
    image[42] = 0x99;
    std::string error;
    ASSERT_TRUE(bench.vexar->loadState(image, error));
    EXPECT_EQ(bench.read(42), 0x99);
    EXPECT_EQ(bench.vexar->saveState(), image);
    EXPECT_FALSE(bench.vexar->loadState(std::vector<std::uint8_t>(100, 0), error));
    EXPECT_EQ(error, "a Vexar state holds 16384 bytes, not 100");
    EXPECT_EQ(bench.read(42), 0x99) << "a refused image leaves the device as it was";
}

}  // namespace
}  // namespace boardsim
