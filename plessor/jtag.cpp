#include "jtag.h"

#include <cstdio>

#include "plessor_strings.h"

namespace plessor {

bool Cable::Open() {
    ZELHandle* handle = ZELOpenPort(nullptr);
    if (handle == nullptr) {
        std::fprintf(stderr, text::kCannotOpenHardware, ZELGetErrorText(ZELGetLastError()));
        return false;
    }
    if (ZELGetCableType(handle) != ZEL_CABLE_TWELVE_VOLT) {
        std::fputs(text::kNeedTwelveVolt, stderr);
        ZELClosePort(handle);
        return false;
    }
    handle_ = handle;
    // The open leaves the data register at 0, which applies VPP: take it off at once.
    ZELWritePort(handle_, 0, shadow_);
    ZELPlay(handle_);
    return true;
}

void Cable::Close() {
    if (handle_ == nullptr) return;
    ZELClosePort(handle_);
    handle_ = nullptr;
}

void Jtag::ShiftIn(std::uint32_t value, int n) {
    Tms(false);
    if (n <= 0) return;
    if (position_ == kShiftPending) Pulse();
    cable_.SetLines(Cable::kTdi, (value & 1U) != 0 ? Cable::kTdi : 0);
    for (int i = 1; i < n; ++i) {
        cable_.SetLines(Cable::kTck, Cable::kTck);
        const bool bit = ((value >> i) & 1U) != 0;
        cable_.SetLines(Cable::kTck | Cable::kTdi, bit ? Cable::kTdi : 0);
    }
    position_ = kShiftPending;
}

void Jtag::ShiftOnes(int n) {
    for (; n > 0; n -= 32) ShiftIn(0xFFFFFFFFu, n < 32 ? n : 32);
}

std::uint32_t Jtag::Read(int n) {
    Tms(false);
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        if (cable_.Tdo()) value |= 1U << i;
        Pulse();
    }
    position_ = kShiftPending;
    return value;
}

void Jtag::ToUpdate() {
    Tms(true);
    Pulse();  // Exit1 (clocks a waiting bit)
    Pulse();  // Update
    position_ = kUpdate;
}

void Jtag::ToSelectDr() {
    Tms(true);
    Pulse();
    position_ = kSelectDr;
}

void Jtag::ToIdle() {
    Tms(false);
    Pulse();
    position_ = kIdle;
}

void Jtag::ToShift(bool instruction) {
    if (position_ == kReset) {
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
    position_ = kShift;
}

void Jtag::Reset() {
    Tms(true);
    for (int i = 0; i < 5; ++i) Pulse();
    position_ = kReset;
}

}  // namespace plessor
