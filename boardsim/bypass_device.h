// A device that offers only BYPASS: an instruction register of any length whose every value
// selects the one-bit bypass register (captures 0); no IDCODE, no state.
#pragma once

#include <memory>
#include <string>

#include "boardsim/boardsim.h"

namespace boardsim {

class BypassDevice final : public TapDevice {
public:
    explicit BypassDevice(unsigned irLength) : irLength_(irLength) {}
    unsigned irLength() const override { return irLength_; }
    void resetTap() override {}
    void updateIr(std::uint64_t) override {}
    void captureDr() override { bypass_ = false; }
    bool shiftDr(bool tdi) override {
        const bool out = bypass_;
        bypass_ = tdi;
        return out;
    }
    bool drOut() const override { return bypass_; }
    void updateDr() override {}

private:
    unsigned irLength_;
    bool bypass_ = false;
};

std::unique_ptr<TapDevice> createBypassDevice(const DeviceSpec& spec, std::string& error);

}  // namespace boardsim
