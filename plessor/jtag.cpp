// SPDX-License-Identifier: Apache-2.0
#include "jtag.h"

#include <cstdio>

#include "plessor_strings.h"

namespace plessor {

bool Cable::Open() {
    ZELHandle* handle = ZELOpenPort(nullptr);
    if (handle == nullptr) {
        const int code = ZELGetLastError();
        std::fprintf(stderr, text::kCannotOpenHardware, ZELGetErrorText(code));
        if (*ZELGetRemedyText(code) != '\0') std::fprintf(stderr, "plessor: %s\n", ZELGetRemedyText(code));
        return false;
    }
    if (ZELGetCableType(handle) != ZEL_CABLE_TWELVE_VOLT) {
        std::fputs(text::kNeedTwelveVolt, stderr);
        ZELClosePort(handle);
        return false;
    }
    m_handle = handle;
    // Start from the shadow (TMS high, VPP off), whatever the port held before.
    ZELWritePort(m_handle, 0, m_shadow);
    ZELPlay(m_handle);
    return true;
}

bool Cable::Close() {
    if (m_handle == nullptr) return true;
    const bool closed = ZELClosePort(m_handle) == 1;
    m_handle = nullptr;
    if (!closed) std::fprintf(stderr, text::kCannotCloseHardware, ZELGetErrorText(ZELGetLastError()));
    return closed;
}

void Cable::Collect(std::uint8_t* bits, std::size_t count) {
    std::size_t got = 0;
    // ZELPlayCapture plays the queue on its first call; later calls only hand over kept bits.
    do {
        const int n = ZELPlayCapture(m_handle, bits + got, count - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    } while (got < count);
}

void Jtag::ShiftIn(std::uint32_t value, int n) {
    Tms(false);
    if (n <= 0) return;
    if (m_position == kShiftPending) Pulse();
    m_cable.SetLines(Cable::kTdi, (value & 1U) != 0 ? Cable::kTdi : 0);
    for (int i = 1; i < n; ++i) {
        m_cable.SetLines(Cable::kTck, Cable::kTck);
        const bool bit = ((value >> i) & 1U) != 0;
        m_cable.SetLines(Cable::kTck | Cable::kTdi, bit ? Cable::kTdi : 0);
    }
    m_position = kShiftPending;
}

void Jtag::ShiftOnes(int n) {
    for (; n > 0; n -= 32) ShiftIn(0xFFFFFFFFu, n < 32 ? n : 32);
}

std::uint32_t Jtag::Read(int n) {
    Tms(false);
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        if (m_cable.Tdo()) value |= 1U << i;
        Pulse();
    }
    m_position = kShiftPending;
    return value;
}

void Jtag::QueueRead(int n) {
    Tms(false);
    for (int i = 0; i < n; ++i) {
        m_cable.QueueTdo();
        Pulse();
    }
    m_queuedReads.push_back(n < 0 ? 0 : n);
    m_position = kShiftPending;
}

const std::vector<std::uint32_t>& Jtag::Collect() {
    std::size_t total = 0;
    for (int n : m_queuedReads) total += static_cast<std::size_t>(n);
    m_bits.assign(total, 0);
    m_cable.Collect(m_bits.data(), total);
    m_values.clear();
    std::size_t next = 0;
    for (int n : m_queuedReads) {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            if (m_bits[next++] != 0) value |= 1U << i;
        }
        m_values.push_back(value);
    }
    m_queuedReads.clear();
    return m_values;
}

void Jtag::ToUpdate() {
    Tms(true);
    Pulse();  // Exit1 (clocks a waiting bit)
    Pulse();  // Update
    m_position = kUpdate;
}

void Jtag::ToSelectDr() {
    Tms(true);
    Pulse();
    m_position = kSelectDr;
}

void Jtag::ToIdle() {
    Tms(false);
    Pulse();
    m_position = kIdle;
}

void Jtag::ToShift(bool instruction) {
    if (m_position == kReset) {
        Tms(false);
        Pulse();  // Run-Test/Idle
        Tms(true);
        Pulse();  // Select-DR-Scan
    }
    if (instruction) {
        Tms(true);
        Pulse();  // Select-IR-Scan
    }
    Tms(false);
    Pulse();  // Capture
    Pulse();  // Shift
    m_position = kShift;
}

void Jtag::Reset() {
    Tms(true);
    for (int i = 0; i < 5; ++i) Pulse();
    m_position = kReset;
}

}  // namespace plessor
