// The Vexar flash device model; see vexar_device.h.
#include "vexar_device.h"

#include <algorithm>

namespace boardsim {
namespace {

struct PartInfo {
    std::string_view name;
    std::uint8_t siliconId;
};

constexpr PartInfo kParts[] = {
    {"VXR1100K", 0x15}, {"VXR1200K", 0x22}, {"VXR1300K", 0x32}, {"VXR1400K", 0x42}, {"VXR1500K", 0x52},
};

constexpr std::uint32_t row(std::uint32_t address) { return address & 0x3FF; }

}  // namespace

VexarDevice::VexarDevice(const DeviceSpec& spec)
    : siliconId_(0), noReady_(spec.noReady), small_(spec.part == "VXR1100K"),
      securityAddress_(small_ ? 127 : 767) {
    for (const PartInfo& part : kParts) {
        if (part.name == spec.part) siliconId_ = part.siliconId;
    }
    if (spec.id) siliconId_ = static_cast<std::uint8_t>(*spec.id);
    for (const StuckCell& cell : spec.stuck) {
        stuck_[cell.address & (kArraySize - 1)] |= static_cast<std::uint8_t>(cell.mask);
    }
}

void VexarDevice::resetTap() {
    instruction_ = kBypass;
    dr_ = 0;
    drLength_ = 1;
}

void VexarDevice::updateIr(std::uint64_t instruction) {
    instruction_ = static_cast<unsigned>(instruction & 0xF);
    erase_ = 0;
}

// The user ID, counter and security rows stay readable on a secured device, so a programmer can
// still see the security bit and the counter; everything else reads as erased.
bool VexarDevice::readable(std::uint32_t address) const {
    if (!secured()) return true;
    const std::uint32_t r = row(address);
    if (small_) return r == 127 || r == 252;
    return r == 764 || r == 765 || r == 767;
}

void VexarDevice::captureDr() {
    switch (instruction_) {
    case kRead:
    case kReadBlank: {
        // Reads give the complement of the data sense: an erased cell reads 1.
        const std::uint8_t sense = readable(address_) ? array_[address_] : 0;
        dr_ = static_cast<std::uint8_t>(~sense) | (address_ << 8);
        drLength_ = 22;
        break;
    }
    case kLoadProgram:
        dr_ = data_ | (address_ << 8);
        drLength_ = 22;
        break;
    case kLoadAddress:
        dr_ = address_;
        drLength_ = 14;
        break;
    case kLoadData:
        dr_ = data_;
        drLength_ = 8;
        break;
    case kSiliconId:
        dr_ = siliconId_;
        drLength_ = 8;
        break;
    case kProgramPulse:
        dr_ = ready_ ? 1 : 0;
        drLength_ = 1;
        break;
    default:  // BYPASS and every instruction without a register of its own
        dr_ = 0;
        drLength_ = 1;
        break;
    }
}

void VexarDevice::updateDr() {
    switch (instruction_) {
    case kRead:
    case kReadBlank:
        address_ = (dr_ >> 8) & 0x3FFF;
        break;
    case kLoadProgram:
        data_ = static_cast<std::uint8_t>(dr_);
        address_ = (dr_ >> 8) & 0x3FFF;
        pulse_ = 0;
        ready_ = false;
        break;
    case kLoadAddress:
        address_ = dr_ & 0x3FFF;
        pulse_ = 0;
        ready_ = false;
        break;
    case kLoadData:
        data_ = static_cast<std::uint8_t>(dr_);
        pulse_ = 0;
        ready_ = false;
        break;
    default:
        break;
    }
}

void VexarDevice::program() {
    array_[address_] |= static_cast<std::uint8_t>(data_ & ~stuck_[address_]);
}

void VexarDevice::runTestIdle(const IdlePeriod& period) {
    // Vexar pulses and erases run only in Run-Test/Idle.
    if (period.state != TapState::runTestIdle || !period.vppApplied) return;
    switch (instruction_) {
    case kProgramPulse:
    case kLoadData:  // bit-wise programming pulses under the data instruction too
        if (noReady_) return;  // the cell never completes
        pulse_ += period.microseconds;
        if (pulse_ >= kPulseMicroseconds) {
            program();
            ready_ = true;
        }
        break;
    case kErase:
        erase_ += period.microseconds;
        if (erase_ >= kEraseMicroseconds) array_.fill(0);
        break;
    default:
        break;
    }
}

void VexarDevice::resetState() { array_.fill(0); }

bool VexarDevice::loadState(std::span<const std::uint8_t> image, std::string& error) {
    if (image.size() != kArraySize) {
        error = "a Vexar state holds " + std::to_string(kArraySize) + " bytes, not " + std::to_string(image.size());
        return false;
    }
    std::copy(image.begin(), image.end(), array_.begin());
    return true;
}

std::vector<std::uint8_t> VexarDevice::saveState() const { return {array_.begin(), array_.end()}; }

std::unique_ptr<TapDevice> createVexarDevice(const DeviceSpec& spec, std::string&) {
    return std::make_unique<VexarDevice>(spec);
}

}  // namespace boardsim
