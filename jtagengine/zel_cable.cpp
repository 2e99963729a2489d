// SPDX-License-Identifier: Apache-2.0
#include "jtagengine/jtagengine.h"

#include "zellib/zellib.h"

#include <algorithm>

namespace jtagengine {
namespace {

using cable::kTck;
using cable::kTdi;
using cable::kTms;
using cable::kVppOff;

struct PortCloser {
    void operator()(ZELHandle* handle) const { ZELClosePort(handle); }
};

class ZelPinDriver final : public PinDriver {
public:
    explicit ZelPinDriver(ZELHandle* handle) : m_handle(handle) {}

    bool setPins(bool tck, bool tms, bool tdi) override {
        m_pins = static_cast<std::uint8_t>((m_pins & kVppOff) | (tck ? kTck : 0) | (tms ? kTms : 0) | (tdi ? kTdi : 0));
        return write();
    }

    bool setVpp(bool applied) override {
        m_pins = static_cast<std::uint8_t>(applied ? (m_pins & ~kVppOff) : (m_pins | kVppOff));
        return write();
    }

    // The driver reports only the last sample of a play, so each sample is played at once;
    // writes in between stay queued.
    bool sampleTdo() override {
        const std::uint8_t bit = ZELPlayAndSample(m_handle.get());
        if (bit > 1) return failed();
        m_samples.push_back(bit);
        return true;
    }

    bool takeSamples(std::vector<std::uint8_t>& bits) override {
        bits.insert(bits.end(), m_samples.begin(), m_samples.end());
        m_samples.clear();
        return true;
    }

    bool waitMicroseconds(std::uint64_t microseconds) override {
        while (microseconds > 0) {
            const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(microseconds, ZEL_MAX_WAIT_US));
            if (ZELWait(m_handle.get(), chunk) != 1) return failed();
            microseconds -= chunk;
        }
        return true;
    }

    bool flush() override {
        ZELPlay(m_handle.get());
        const int code = ZELGetLastError();
        // A handle that never queued anything has no buffer to play: nothing was pending.
        if (code != ZEL_ERR_NONE && code != ZEL_ERR_BUFFER_EMPTY) return failed();
        return true;
    }

    std::string lastError() const override { return m_error; }

private:
    bool write() {
        if (ZELWritePort(m_handle.get(), 0, m_pins) != 1) return failed();
        return true;
    }
    bool failed() {
        m_error = ZELGetErrorText(ZELGetLastError());
        return false;
    }

    std::unique_ptr<ZELHandle, PortCloser> m_handle;
    std::uint8_t m_pins = kVppOff;
    std::vector<std::uint8_t> m_samples;
    std::string m_error;
};

}  // namespace

std::unique_ptr<PinDriver> openZelCable(bool verbose, std::string& error) {
    if (verbose) ZELSetVerbose(true);
    ZELHandle* handle = ZELOpenPort(nullptr);
    if (handle == nullptr) {
        error = ZELGetErrorText(ZELGetLastError());
        return nullptr;
    }
    auto driver = std::make_unique<ZelPinDriver>(handle);
    // The port opens with the data register at 0, which would apply VPP: switch it off first.
    if (!driver->setVpp(false) || !driver->flush()) {
        error = driver->lastError();
        return nullptr;
    }
    return driver;
}

}  // namespace jtagengine
