// SPDX-License-Identifier: Apache-2.0
// The cable and JTAG layers: the parallel port's data register as a JTAG master (TCK, TDI,
// TMS, VPP) through ZELLIB's command buffer, and the TAP moves of the whole chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zellib/zellib.h"

namespace plessor {

class Cable {
public:
    static constexpr std::uint8_t kTck = cable::kTck;
    static constexpr std::uint8_t kTdi = cable::kTdi;
    static constexpr std::uint8_t kTms = cable::kTms;
    static constexpr std::uint8_t kVppOff = cable::kVppOff;
    static constexpr std::uint8_t kTdo = cable::kStatusTdo;

    Cable() = default;
    ~Cable() { Close(); }
    Cable(const Cable&) = delete;
    Cable& operator=(const Cable&) = delete;

    // Opens the first port with a Zel cable; prints the failure on standard error and returns
    // false. The port is set to the shadow at once (TMS high, VPP off).
    bool Open();
    // Plays what is queued and closes the port (a simulated board saves its state here).
    // False when the port's close failed (a simulated board could not save its state).
    bool Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // Sets the lines in `mask` to `values` with one data-register write (queued; an unchanged
    // value costs nothing).
    void SetLines(std::uint8_t mask, std::uint8_t values) {
        m_shadow = static_cast<std::uint8_t>((m_shadow & ~mask) | (values & mask));
        ZELWritePort(m_handle, 0, m_shadow);
    }
    // Plays the queue and samples TDO.
    bool Tdo() { return (ZELReadPort(m_handle, 1) & kTdo) != 0; }
    // Queues a TDO sample at this point of the queue; Collect plays the queue and gives its bit.
    void QueueTdo() { ZELQueueSample(m_handle); }
    // Plays the queue and writes the bits (0/1) of the queued samples, in order, into `bits`.
    void Collect(std::uint8_t* bits, std::size_t count);
    void Wait(std::uint32_t microseconds) { ZELWait(m_handle, microseconds); }
    void Play() { ZELPlay(m_handle); }
    void Vpp(bool on) { SetLines(kVppOff, on ? 0 : kVppOff); }

private:
    ZELHandle* m_handle = nullptr;
    std::uint8_t m_shadow = kTms | kVppOff;
};

// TAP moves of the whole chain: every TAP of the chain is in the same position.
class Jtag {
public:
    enum Position : std::uint8_t { kReset = 0, kIdle = 1, kSelectDr = 2, kShift = 3, kShiftPending = 4, kUpdate = 5 };

    explicit Jtag(Cable& cable) : m_cable(cable) {}

    void Pulse() {
        m_cable.SetLines(Cable::kTck, Cable::kTck);
        m_cable.SetLines(Cable::kTck, 0);
    }
    // Shifts n bits of value, least significant first. The last bit waits for its clock edge,
    // which the next shift or the move to Update gives it.
    void ShiftIn(std::uint32_t value, int n);
    void ShiftOnes(int n);
    // Reads n bits out of TDO, the first into bit 0; each bit is sampled before its rising edge.
    std::uint32_t Read(int n);
    // Read without waiting for the cable: the samples are queued with the scan and
    // Collect returns the values of the reads queued since the last Collect, in order. For
    // scans whose bits are looked at only after the scan: the whole scan is one request.
    void QueueRead(int n);
    const std::vector<std::uint32_t>& Collect();
    // One bypass bit of a device that sits out.
    void SitOut() { Pulse(); }
    void ToUpdate();
    void ToSelectDr();
    void ToIdle();
    void ToShiftDr() { ToShift(false); }
    void ToShiftIr() { ToShift(true); }
    void Reset();
    Cable& cable() { return m_cable; }

private:
    void Tms(bool high) { m_cable.SetLines(Cable::kTms, high ? Cable::kTms : 0); }
    void ToShift(bool instruction);

    Cable& m_cable;
    Position m_position = kReset;
    std::vector<int> m_queuedReads;  // bit counts of the reads waiting for Collect
    std::vector<std::uint8_t> m_bits;
    std::vector<std::uint32_t> m_values;
};

}  // namespace plessor
