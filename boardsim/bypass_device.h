// SPDX-License-Identifier: Apache-2.0
// A device that offers only BYPASS: an instruction register of any length whose every value
// selects the one-bit bypass register (captures 0); no IDCODE, no state.
#pragma once

#include <memory>
#include <string>

#include "boardsim/boardsim.h"

namespace boardsim {

class BypassDevice final : public TapDevice {
public:
    explicit BypassDevice(unsigned irLength) : m_irLength(irLength) {}
    unsigned irLength() const override { return m_irLength; }
    void resetTap() override {}
    void updateIr(std::uint64_t) override {}
    void captureDr() override { m_bypass = false; }
    bool shiftDr(bool tdi) override {
        const bool out = m_bypass;
        m_bypass = tdi;
        return out;
    }
    bool drOut() const override { return m_bypass; }
    void updateDr() override {}

private:
    unsigned m_irLength;
    bool m_bypass = false;
};

std::unique_ptr<TapDevice> createBypassDevice(const DeviceLine& deviceLine, std::string& error);

}  // namespace boardsim
