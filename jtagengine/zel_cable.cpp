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

    // Samples are queued with the scan's writes and collected in one driver request per chunk,
    // so a captured scan costs a round trip per chunk rather than one per bit.
    bool sampleTdo() override {
        if (ZELQueueSample(m_handle.get()) != 1) return failed();
        if (++m_queued >= kSamplesPerPlay) return collect();
        return true;
    }

    bool takeSamples(std::vector<std::uint8_t>& bits) override {
        if (!collect()) return false;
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
    // Plays the queue and appends every sample it holds.
    bool collect() {
        if (m_queued == 0) return true;
        const std::size_t start = m_samples.size();
        m_samples.resize(start + m_queued);
        const int got = ZELPlayCapture(m_handle.get(), m_samples.data() + start, m_queued);
        if (got < 0) {
            m_samples.resize(start);
            return failed();
        }
        m_samples.resize(start + static_cast<std::size_t>(got));
        m_queued = 0;
        return true;
    }
    bool close() override {
        ZELHandle* handle = m_handle.release();
        if (handle == nullptr) return true;
        return ZELClosePort(handle) == 1 || failed();
    }

    bool failed() {
        m_error = ZELGetErrorText(ZELGetLastError());
        return false;
    }

    std::unique_ptr<ZELHandle, PortCloser> m_handle;
    std::uint8_t m_pins = kVppOff;
    static constexpr std::size_t kSamplesPerPlay = 4096;

    std::vector<std::uint8_t> m_samples;
    std::size_t m_queued = 0;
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
