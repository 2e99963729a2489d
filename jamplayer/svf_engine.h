// SPDX-License-Identifier: Apache-2.0
// A scan engine that writes what a program does as Serial Vector Format text instead of
// driving a chain. The interpreter tells it the padding of each scan (HIR/TIR/HDR/TDR) and the
// expected bits of a compared scan (its TDO and MASK).
#pragma once

#include "jtagengine/jtagengine.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace jamplayer {

class SvfEngine final : public jtagengine::ScanEngine {
public:
    explicit SvfEngine(std::ostream& out) : m_out(out) {}

    // The padding bits around the device's own bits in the scans that follow.
    void setPadding(bool instruction, std::size_t pre, std::size_t post);
    // What the device's own bits of the scan just made must read (where `mask` is 1).
    void expect(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& mask);
    // Writes what is still held back; the text is complete after it.
    void finish();

    bool scan(bool instruction, const std::vector<std::uint8_t>& tdi, std::vector<std::uint8_t>* tdo,
              jtagengine::TapState end) override;
    bool moveTo(jtagengine::TapState target) override;
    bool runTest(std::uint64_t count) override;
    bool waitMicroseconds(std::uint64_t microseconds) override;
    bool setVpp(bool applied) override;
    bool reset() override;
    // Scans and run-tests are held back until the next command (a compare may follow a scan,
    // waits in a row join into one RUNTEST); flush() keeps them so.
    bool flush() override { return true; }
    std::optional<jtagengine::TapState> state() const override { return m_state; }
    std::uint64_t cycles() const override { return m_cycles; }
    std::string lastError() const override { return m_error; }
    std::string description() const override { return "SVF"; }

private:
    struct Scan {
        bool instruction = false;
        std::vector<std::uint8_t> tdi;
        std::vector<std::uint8_t> tdo;
        std::vector<std::uint8_t> mask;
        jtagengine::TapState end = jtagengine::TapState::idle;
    };
    struct Run {
        jtagengine::TapState state = jtagengine::TapState::idle;
        std::uint64_t cycles = 0;
        std::uint64_t microseconds = 0;
    };
    void writeHeld();
    void start();

    std::ostream& m_out;
    std::optional<jtagengine::TapState> m_state;
    std::optional<Scan> m_scan;
    std::optional<Run> m_run;
    std::size_t m_pad[4] = {0, 0, 0, 0};      // PRE IR, POST IR, PRE DR, POST DR as the scans use them
    std::optional<std::size_t> m_written[4];  // as last written (HIR, TIR, HDR, TDR)
    std::optional<jtagengine::TapState> m_endIr;
    std::optional<jtagengine::TapState> m_endDr;
    bool m_vpp = false;
    std::uint64_t m_cycles = 0;
    std::string m_error;
};

}  // namespace jamplayer
