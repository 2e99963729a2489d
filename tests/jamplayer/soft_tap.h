// SPDX-License-Identifier: Apache-2.0
// A software JTAG chain behind a PinDriver, for the player's tests and fuzz target.
//
// Each device has an instruction register that captures ...01 and a data register chosen by the
// instruction: BYPASS (and any code without a register) is one bit that captures 0; other
// registers capture their value and take the shifted-in value at Update-DR.
#pragma once

#include "jamplayer/jamplayer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace jamtest {

struct SoftRegister {
    std::vector<std::uint8_t> value;  // bit 0 nearest TDO (shifted out first)
    bool readOnly = false;            // keeps its value at Update (an ID register)
};

struct SoftDevice {
    int irLength = 2;
    std::uint32_t resetInstruction = 0;  // loaded in Test-Logic-Reset (0 = BYPASS-like if absent)
    std::map<std::uint32_t, SoftRegister> registers;
    // state
    std::vector<std::uint8_t> irShift;
    std::uint32_t instruction = 0;
    std::vector<std::uint8_t> drShift;
};

class SoftTapCable : public jamplayer::PinDriver {
public:
    // devices[0] is nearest TDI.
    explicit SoftTapCable(std::vector<SoftDevice> devices = {});

    bool setPins(bool tck, bool tms, bool tdi) override;
    bool setVpp(bool applied) override;
    bool sampleTdo() override;
    bool takeSamples(std::vector<std::uint8_t>& bits) override;
    bool waitMicroseconds(std::uint64_t microseconds) override;
    bool flush() override;
    std::string lastError() const override { return m_error; }

    // Makes every call from the n-th pin write on fail (cable failure tests); -1 never.
    void failAfterWrites(long n) { m_failAfter = n; }

    int state() const { return m_state; }  // jamplayer::TapState as int
    std::uint64_t risingEdges() const { return m_edges; }
    std::uint64_t pinWrites() const { return m_writes; }
    std::uint64_t waitedMicroseconds() const { return m_waited; }
    std::uint64_t samples() const { return m_sampleCount; }
    bool vppApplied() const { return m_vpp; }
    // Every VPP level change in order (true = applied).
    const std::vector<bool>& vppHistory() const { return m_vppHistory; }
    std::vector<SoftDevice>& devices() { return m_devices; }
    // The states visited, one per rising edge (after the edge), when tracing is on.
    void trace(bool on) { m_trace = on; }
    const std::vector<int>& visited() const { return m_visited; }

private:
    void risingEdge(bool tms, bool tdi);
    bool tdo() const;
    bool failing();

    std::vector<SoftDevice> m_devices;
    int m_state = 0;
    bool m_tck = false;
    bool m_vpp = false;
    std::vector<bool> m_vppHistory;
    std::vector<std::uint8_t> m_pending;
    std::uint64_t m_edges = 0;
    std::uint64_t m_writes = 0;
    std::uint64_t m_waited = 0;
    std::uint64_t m_sampleCount = 0;
    long m_failAfter = -1;
    bool m_trace = false;
    std::vector<int> m_visited;
    std::string m_error;
};

// A device of the given IR length whose IDCODE instruction (code `idInstruction`) reads `id`.
SoftDevice idDevice(int irLength, std::uint32_t idInstruction, std::uint32_t id, int idLength = 32);
// A device with a read/write register of `length` bits under instruction `code`.
SoftDevice registerDevice(int irLength, std::uint32_t code, int length);

}  // namespace jamtest
