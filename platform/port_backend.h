// SPDX-License-Identifier: Apache-2.0
// The contract between the port driver and one physical or simulated parallel port.
//
// A backend presents the three registers of a PC parallel port at offsets 0 (data),
// 1 (status) and 2 (control), with the levels a program would read from the hardware
// register: any inversion of the medium (ppdev, socket, simulation) is undone here.
#pragma once

#include "platform/cable_pins.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class PortBackend {
public:
    virtual ~PortBackend() = default;

    // The port source as the user wrote it, e.g. "ppdev:/dev/parport0", "sim:board.txt" or
    // "bitbang:127.0.0.1:3335".
    virtual std::string sourceName() const = 0;

    // The physical I/O base address reported in the port information (0x378 etc.).
    virtual std::uint32_t baseAddress() const = 0;

    // Takes exclusive use of the port; false (with lastError()) when another holder has it.
    // Every successful claim() is paired with exactly one release().
    virtual bool claim() = 0;
    virtual void release() = 0;

    // Register access. offset is 0, 1 or 2. A failed access returns false and sets lastError();
    // the value read is then 0xFF, as a floating bus reads.
    virtual bool read(unsigned offset, std::uint8_t& value) = 0;
    virtual bool write(unsigned offset, std::uint8_t value) = 0;

    // Lets `microseconds` pass on the port: a real port waits on the monotonic clock,
    // the simulated board advances its virtual clock and returns at once.
    virtual void elapse(std::uint64_t microseconds) = 0;

    // The port's clock in microseconds (monotonic for real ports, virtual for the simulated
    // board), so that calibration and timed waits measure the time the port sees.
    virtual std::uint64_t clockMicroseconds() = 0;

    // True when the driver must let its timed waits and its calibration elapse this clock
    // instead of spinning on the CPU: the simulated board's virtual clock, or a bridge that has
    // to send its buffered writes before a wait begins.
    virtual bool virtualClock() const { return false; }

    // Brackets one driver request (a device-control call). A backend may count requests and
    // buffer register writes between the two calls; endRequest() sends what is buffered.
    // `playsBuffer` is true for the play-buffer and the capture requests.
    virtual void beginRequest(bool playsBuffer) { (void)playsBuffer; }
    virtual void endRequest() {}

    // A status read for the capture request, whose values the driver needs only at the end of the
    // request: the backend appends the value to `samples` now, or defers it to collectSamples()
    // (a bridge then sends the request's reads together and reads the answers in one go). The
    // values arrive in the order sampled; a failed read appends 0xFF.
    virtual bool sampleStatus(std::vector<std::uint8_t>& samples) {
        std::uint8_t value = 0xFF;
        const bool ok = read(1, value);
        samples.push_back(value);
        return ok;
    }
    // Appends the values of the samples still deferred.
    virtual bool collectSamples(std::vector<std::uint8_t>& samples) {
        (void)samples;
        return true;
    }

    // True when the last release() could not end the session as it should (a simulated board
    // whose device states were not saved): closing the port then fails.
    virtual bool releaseFailed() const { return false; }

    // True once the port cannot be used any more (a bridge whose connection broke). The driver
    // request in progress then fails, as a failing driver does, and so does every later one.
    virtual bool lost() const { return false; }

    // The text of the last failure, naming the port source.
    virtual const std::string& lastError() const = 0;
};

}  // namespace platform
