// SPDX-License-Identifier: Apache-2.0
// The scan engine over pins: each scan, move and clock becomes the TCK/TMS/TDI writes and TDO
// samples of the Zel cable, exactly as the player has always driven it.
#include "jtagengine/jtagengine.h"

namespace jtagengine {
namespace {

class PinEngine final : public ScanEngine {
public:
    PinEngine(PinDriver& pins, std::unique_ptr<PinDriver> owned)
        : m_owned(std::move(owned)), m_pins(pins), m_tap(pins) {}

    bool scan(bool instruction, const std::vector<std::uint8_t>& tdi, std::vector<std::uint8_t>* tdo,
              TapState end) override {
        if (!m_tap.moveTo(instruction ? TapState::irShift : TapState::drShift)) return false;
        if (!m_tap.shift(tdi, tdo != nullptr, m_bitsPerCheck, m_keepGoing)) return false;
        if (!m_tap.moveTo(end)) return false;
        if (tdo == nullptr) return true;
        tdo->clear();
        if (!m_pins.takeSamples(*tdo)) return false;
        tdo->resize(tdi.size(), 0);
        return true;
    }

    void setScanCheck(std::size_t bitsPerCheck, std::function<bool()> keepGoing) override {
        m_bitsPerCheck = bitsPerCheck;
        m_keepGoing = std::move(keepGoing);
    }

    bool moveTo(TapState target) override { return m_tap.moveTo(target); }

    bool runTest(std::uint64_t count) override {
        const bool tms = m_tap.state() == TapState::reset;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!m_tap.clock(tms, false)) return false;
        }
        return true;
    }

    bool waitMicroseconds(std::uint64_t microseconds) override { return m_pins.waitMicroseconds(microseconds); }
    bool setVpp(bool applied) override { return m_pins.setVpp(applied); }
    bool reset() override { return m_tap.reset(); }
    bool flush() override { return m_pins.flush(); }
    bool close() override { return m_pins.close(); }
    std::optional<TapState> state() const override { return m_tap.state(); }
    std::uint64_t cycles() const override { return m_tap.cycles(); }
    std::string lastError() const override { return m_pins.lastError(); }

private:
    std::unique_ptr<PinDriver> m_owned;
    PinDriver& m_pins;
    TapController m_tap;
    std::size_t m_bitsPerCheck = 0;
    std::function<bool()> m_keepGoing;
};

}  // namespace

std::unique_ptr<ScanEngine> pinEngine(PinDriver& pins) {
    return std::make_unique<PinEngine>(pins, nullptr);
}

std::unique_ptr<ScanEngine> pinEngine(std::unique_ptr<PinDriver> pins) {
    PinDriver& ref = *pins;
    return std::make_unique<PinEngine>(ref, std::move(pins));
}

}  // namespace jtagengine
