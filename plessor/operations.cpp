// SPDX-License-Identifier: Apache-2.0
#include "operations.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "plessor_strings.h"

namespace plessor {
namespace {

constexpr int kBypass = 15;
constexpr int kCounterLimit = 100;

// Instructions.
constexpr int kRead = 4;
constexpr int kLoadProgram = 5;
constexpr int kReadBlank = 6;
constexpr int kLoadAddress = 7;
constexpr int kInitiateReset = 8;
constexpr int kSiliconIdInstruction = 9;
constexpr int kProgramPulse = 10;
constexpr int kEraseInstruction = 12;
constexpr int kLoadData = 13;

struct PhaseRule {
    int instruction;
    std::string_view operations;  // empty: every Vexar device
    bool grouped;                 // devices of other groups sit out
};

constexpr PhaseRule kRules[] = {
    {0, "", false},
    {kSiliconIdInstruction, "", false},
    {kRead, "vrs", false},
    {kRead, "deprvu", true},
    {kLoadData, "pe", true},
    {kEraseInstruction, "pe", true},
    {kReadBlank, "pe", true},
    {kLoadProgram, "p", true},
    {kLoadProgram, "pe", true},
    {kRead, "prv", true},
    {kLoadProgram, "s", true},
    {kRead, "u", false},
    {kInitiateReset, "eiprvus", false},
};

bool Small(const ChainEntry& e) {
    return e.name == "VXR1100K";
}
char Op(const ChainEntry& e) {
    return e.operation.empty() ? '\0' : e.operation[0];
}

std::uint16_t SecurityAddress(const ChainEntry& e) {
    return Small(e) ? 127 : 767;
}

// The i-th program cycle counter address, or -1 past the device's last.
int CounterAddress(const ChainEntry& e, int i) {
    if (Small(e)) return i < 2 ? 252 + 1024 * (1 + i) : -1;
    if (i < 4) return 764 + 1024 * (8 + i);
    if (i < 16) return 765 + 1024 * (i - 4);
    return -1;
}

int InstructionLength(const ChainEntry& e) {
    return std::atoi(e.operation.c_str());
}

bool AllFailed(const Session& s) {
    for (const ChainEntry& e : s.chain_ptr) {
        if (e.failed == 0) return false;
    }
    return true;
}

// The last (highest-numbered) device that is active, or -1.
int LastActive(const Session& s) {
    for (int k = s.Count() - 1; k >= 0; --k) {
        if (s.Active(k)) return k;
    }
    return -1;
}

ChainEntry& At(Session& s, int k) {
    return s.chain_ptr[static_cast<std::size_t>(k)];
}
std::size_t U(int k) {
    return static_cast<std::size_t>(k);
}

void Fail(ChainEntry& e) {
    e.failed = 1;
    e.state = kBypass;
}

// Loads `instruction` into every active Vexar device; with `blank_read`, each active device
// instead takes the blank-check read of its own algorithm.
void LoadInstruction(Session& s, int instruction, bool blank_read = false) {
    s.jtag.ToShiftIr();
    for (int k = s.Count() - 1; k >= 0; --k) {
        const ChainEntry& e = At(s, k);
        int code = e.state == kBypass ? kBypass : instruction;
        if (blank_read && e.state != kBypass) code = e.new_algo != 0 ? kReadBlank : kRead;
        if (e.bypass != 0)
            s.jtag.ShiftOnes(InstructionLength(e));
        else
            s.jtag.ShiftIn(static_cast<std::uint32_t>(code), 4);
    }
    s.jtag.ToUpdate();
}

// Shifts per device `bits` of the work arrays (data then address, or only one of them);
// devices that sit out give their bypass bit.
enum class Fields { data_and_address, address, data };
void ShiftWork(Session& s, Fields fields, std::uint8_t data_mask = 0xFF) {
    s.jtag.ToShiftDr();
    for (int k = s.Count() - 1; k >= 0; --k) {
        if (!s.Active(k)) {
            s.jtag.SitOut();
            continue;
        }
        if (fields != Fields::address) s.jtag.ShiftIn(s.data[U(k)] & data_mask, 8);
        if (fields != Fields::data) s.jtag.ShiftIn(s.address[U(k)], 14);
    }
    s.jtag.ToUpdate();
}

// One address per active device: the data byte read lands in the work array.
void ReadStep(Session& s, int instruction, bool blank_read = false) {
    LoadInstruction(s, instruction, blank_read);
    s.jtag.ToSelectDr();
    s.jtag.ToShiftDr();
    for (int k = s.Count() - 1; k >= 0; --k) {
        if (!s.Active(k)) {
            s.jtag.SitOut();
            continue;
        }
        s.jtag.ShiftIn(0, 8);
        s.jtag.ShiftIn(s.address[U(k)], 14);
    }
    s.jtag.ToUpdate();
    s.jtag.ToSelectDr();
    s.jtag.ToShiftDr();
    std::vector<int> order;  // the devices read, in scan order; the values come after the scan
    for (int k = s.Count() - 1; k >= 0; --k) {
        if (!s.Active(k)) {
            s.jtag.SitOut();
            continue;
        }
        s.jtag.QueueRead(8);
        s.jtag.QueueRead(14);
        order.push_back(k);
    }
    s.jtag.ToUpdate();
    s.jtag.ToSelectDr();
    const std::vector<std::uint32_t>& values = s.jtag.Collect();
    for (std::size_t i = 0; i < order.size(); ++i)
        s.data[U(order[i])] = static_cast<std::uint8_t>(~values[2 * i]);  // the device gives the complement
}

// Polls the ready bit of the devices in `pending` once: ready ones leave `pending`. Returns
// after Update.
void PollReady(Session& s, std::vector<char>& pending, std::vector<char>& ready) {
    s.jtag.ToShiftDr();
    std::vector<int> polled;  // the devices polled, in scan order; the bits come after the scan
    for (int k = s.Count() - 1; k >= 0; --k) {
        if (!pending[U(k)]) {
            s.jtag.SitOut();
            continue;
        }
        s.jtag.QueueRead(1);
        polled.push_back(k);
    }
    s.jtag.ToUpdate();
    const std::vector<std::uint32_t>& bits = s.jtag.Collect();
    for (std::size_t i = 0; i < polled.size(); ++i) {
        if (bits[i] != 0) {
            pending[U(polled[i])] = 0;
            ready[U(polled[i])] = 1;
        }
    }
}

void SetStates(Session& s, const std::vector<char>& on, int instruction) {
    for (int k = 0; k < s.Count(); ++k) At(s, k).state = on[U(k)] ? instruction : kBypass;
}

std::vector<char> ActiveSet(const Session& s) {
    std::vector<char> set(U(s.Count()), 0);
    for (int k = 0; k < s.Count(); ++k) set[U(k)] = s.Active(k) ? 1 : 0;
    return set;
}

bool Any(const std::vector<char>& set) {
    for (const char c : set) {
        if (c) return true;
    }
    return false;
}

bool SingleZero(const Session& s) {
    return s.Count() == 1 && s.data[0] == 0;
}

// Byte programming: returns the number of devices that failed.
int ByteProgram(Session& s, std::uint32_t pulse, int polls, bool new_algorithm) {
    if (SingleZero(s)) return 0;
    LoadInstruction(s, kLoadProgram);
    s.jtag.ToSelectDr();
    ShiftWork(s, Fields::data_and_address);
    const std::vector<char> active = ActiveSet(s);
    std::vector<char> pending = active;
    std::vector<char> ready(active.size(), 0);
    int failed = 0;
    for (int poll = 1; poll <= polls && Any(pending); ++poll) {
        s.jtag.ToSelectDr();
        SetStates(s, pending, kProgramPulse);
        LoadInstruction(s, kProgramPulse);
        s.jtag.ToIdle();
        s.jtag.cable().Wait(pulse);
        s.jtag.ToSelectDr();
        PollReady(s, pending, ready);
        if (poll == polls) {
            for (int k = 0; k < s.Count(); ++k) {
                if (!pending[U(k)] || At(s, k).new_algo != 0) continue;
                Fail(At(s, k));
                ++failed;
            }
        }
    }
    for (int k = 0; k < s.Count(); ++k) {
        ChainEntry& e = At(s, k);
        e.state = active[U(k)] && e.failed == 0 && (ready[U(k)] || e.new_algo != 0) ? kProgramPulse : kBypass;
    }
    if (!new_algorithm && Any(ready)) {
        // One more pulse for the devices that reported ready (none for a failed one).
        for (int k = 0; k < s.Count(); ++k) At(s, k).state = ready[U(k)] ? kProgramPulse : kBypass;
        s.jtag.ToSelectDr();
        LoadInstruction(s, kProgramPulse);
        s.jtag.ToIdle();
        s.jtag.cable().Wait(pulse);
    }
    s.jtag.ToSelectDr();
    return failed;
}

void LoadAddresses(Session& s) {
    LoadInstruction(s, kLoadAddress);
    s.jtag.ToSelectDr();
    ShiftWork(s, Fields::address);
}

// Bit-wise programming, one pulse per bit, no polling.
void BitwiseProgram(Session& s, int bits, std::uint32_t pulse) {
    LoadAddresses(s);
    s.jtag.ToSelectDr();
    LoadInstruction(s, kLoadData);
    for (int j = 0; j < bits; ++j) {
        s.jtag.ToSelectDr();
        ShiftWork(s, Fields::data, static_cast<std::uint8_t>(1U << j));
        s.jtag.ToIdle();
        s.jtag.cable().Wait(pulse);
    }
    s.jtag.ToSelectDr();
}

// Bit-wise programming with up to 10 polls of the ready bit per bit; no failures counted.
void BitwisePoll(Session& s, int bits, std::uint32_t pulse) {
    if (SingleZero(s)) return;
    LoadAddresses(s);
    s.jtag.ToSelectDr();
    const std::vector<char> active = ActiveSet(s);
    for (int j = 0; j < bits; ++j) {
        SetStates(s, active, kLoadData);
        LoadInstruction(s, kLoadData);
        s.jtag.ToSelectDr();
        ShiftWork(s, Fields::data, static_cast<std::uint8_t>(1U << j));
        s.jtag.ToSelectDr();
        std::vector<char> pending = active;
        std::vector<char> ready(active.size(), 0);
        for (int poll = 1; poll <= 10 && Any(pending); ++poll) {
            SetStates(s, pending, kProgramPulse);
            LoadInstruction(s, kProgramPulse);
            s.jtag.ToIdle();
            s.jtag.cable().Wait(pulse);
            s.jtag.ToSelectDr();
            PollReady(s, pending, ready);
            s.jtag.ToSelectDr();
        }
    }
    SetStates(s, active, kLoadData);
}

// Bit-wise programming of the devices in `devices`, each by its own algorithm: the
// old-algorithm devices with `old_pulse` and no polling, then the new-algorithm devices with
// 170 us pulses and polling; the others sit out of each pass.
void ProgramByAlgorithm(Session& s, const std::vector<char>& devices, int bits, std::uint32_t old_pulse) {
    for (const bool new_algorithm : {false, true}) {
        std::vector<char> pass(devices.size(), 0);
        for (int k = 0; k < s.Count(); ++k)
            pass[U(k)] = devices[U(k)] && (At(s, k).new_algo != 0) == new_algorithm ? 1 : 0;
        if (!Any(pass)) continue;
        SetStates(s, pass, kLoadProgram);
        if (new_algorithm)
            BitwisePoll(s, bits, 170);
        else
            BitwiseProgram(s, bits, old_pulse);
    }
}

// ---- Walking the bitstreams ----

enum class StepData { none, all_ones, entry };

struct StepCounts {
    int with_entry = 0;  // devices that had an entry in the step
    int idle_ok = 0;     // Vexar devices that sit out without having failed
    bool configuration = false;
};

class Walk {
public:
    Walk(Session& s, int instruction, StepData data, const char* phase)
        : m_s(s), m_instruction(instruction), m_data(data), m_phase(phase), m_walking(ActiveSet(s)) {
        for (int k = 0; k < s.Count(); ++k) {
            if (m_walking[U(k)]) m_steps = std::max(m_steps, static_cast<int>(At(s, k).bitstream.size()) - 1);
        }
    }
    ~Walk() { m_s.log.ClearProgress(); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // Sets up step i; false when the walk is over (or a stop was requested).
    bool Next(StepCounts& counts) {
        if (m_s.CheckStop()) return false;
        counts = StepCounts();
        bool any = false;
        for (int k = 0; k < m_s.Count(); ++k) {
            ChainEntry& e = At(m_s, k);
            if (m_walking[U(k)] &&
                (e.failed != 0 || m_step >= e.bitstream.size() || e.bitstream[m_step] == kBitstreamEnd))
                m_walking[U(k)] = 0;
            if (!m_walking[U(k)]) {
                e.state = kBypass;
                if (e.bypass == 0 && e.failed == 0) ++counts.idle_ok;
                continue;
            }
            const std::uint32_t entry = e.bitstream[m_step];
            e.state = m_instruction;
            m_s.address[U(k)] = EntryAddress(entry);
            m_s.data[U(k)] = m_data == StepData::all_ones ? 0xFF : m_data == StepData::entry ? EntryData(entry) : 0;
            if (IsConfigurationEntry(entry)) counts.configuration = true;
            ++counts.with_entry;
            any = true;
        }
        if (!any) return false;
        m_s.log.ShowProgress(m_phase, static_cast<int>(m_step) + 1, m_steps, m_s.current_group);
        m_current = m_step++;
        return true;
    }
    std::size_t Step() const { return m_current; }

private:
    Session& m_s;
    int m_instruction;
    StepData m_data;
    const char* m_phase;
    std::vector<char> m_walking;
    int m_steps = 0;
    std::size_t m_step = 0;
    std::size_t m_current = 0;
};

bool StepEnds(const StepCounts& counts, int failures) {
    return failures > 0 && failures == counts.with_entry + counts.idle_ok;
}

// The read walk of blank verify and verify/read.
int ReadWalk(Session& s, bool blank) {
    Walk walk(s, blank ? kReadBlank : kRead, StepData::none, blank ? text::kAnnounceBlank : text::kAnnounceVerifyRead);
    StepCounts counts;
    while (walk.Next(counts)) {
        // A blank check reads each device with its own algorithm's instruction.
        ReadStep(s, kRead, blank);
        int failures = 0;
        for (int k = 0; k < s.Count(); ++k) {
            if (!s.Active(k)) continue;
            ChainEntry& e = At(s, k);
            std::uint32_t& entry = e.bitstream[walk.Step()];
            const std::uint8_t data = s.data[U(k)];
            const std::uint8_t masked = data & e.mask[walk.Step()];
            if (blank) {
                if (masked == 0) continue;
                s.log.LogAndConsole(text::Format(text::kError001, k + 1, EntryRow(entry), EntryColumn(entry), data));
            } else if (Op(e) == 'r') {
                entry = (entry & ~0xFFu) | data;
                continue;
            } else {
                if (masked == EntryData(entry)) continue;
                s.log.LogAndConsole(text::Format(text::kError002, k + 1, EntryRow(entry), EntryColumn(entry), masked,
                                                 EntryData(entry)));
            }
            Fail(e);
            ++failures;
        }
        if (StepEnds(counts, failures)) return 1;
    }
    return 0;
}

// The silicon IDs the board scan accepts for each part.
struct AcceptedIds {
    std::string_view name;
    int ids[2];
};
constexpr AcceptedIds kAcceptedIds[] = {{"VXR1100K", {0x15, 0x15}},
                                        {"VXR1200K", {0x22, 0x22}},
                                        {"VXR1300K", {0x32, 0x32}},
                                        {"VXR1400K", {0x42, 0x43}},
                                        {"VXR1500K", {0x52, 0x53}}};

const AcceptedIds* AcceptedIdsOf(std::string_view name) {
    for (const AcceptedIds& a : kAcceptedIds) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

std::string IdText(int id) {
    return text::Format(text::kSiliconIdHex, id);
}

// "Expected silicon ID 0x42 or 0x43 (VXR1400K), found 0x22 (VXR1200K)."
std::string IdMismatchText(const std::string& name, int found) {
    std::string expected = text::kUnknownPart;
    if (const AcceptedIds* a = AcceptedIdsOf(name)) {
        expected = IdText(a->ids[0]);
        if (a->ids[1] != a->ids[0]) expected += text::kIdAlternative + IdText(a->ids[1]);
    }
    return text::Format(text::kIdMismatchParts, expected.c_str(), name.c_str(), IdText(found).c_str(),
                        std::string(VexarPartOfSiliconId(found)).c_str());
}

}  // namespace

std::string_view VexarPartOfSiliconId(int silicon_id) {
    for (const AcceptedIds& a : kAcceptedIds) {
        if (a.ids[0] == silicon_id || a.ids[1] == silicon_id) return a.name;
    }
    return text::kUnknownPart;
}

bool NewAlgorithmId(int silicon_id) {
    return silicon_id == 0x15 || silicon_id == 0x43 || silicon_id == 0x53;
}

int SelectDevices(Session& s, Phase phase) {
    const PhaseRule& rule = kRules[phase];
    int taking_part = 0;
    for (ChainEntry& e : s.chain_ptr) {
        e.state = kBypass;
        if (e.bypass != 0 || e.failed != 0) continue;
        if (rule.grouped && e.group != s.current_group) continue;
        const char op = Op(e);
        bool takes_part = rule.operations.empty() || rule.operations.find(op) != std::string_view::npos;
        if (phase == kSecurityBit && op == 'p' && e.security != 0) takes_part = true;
        if (!takes_part) continue;
        e.state = rule.instruction;
        ++taking_part;
    }
    return taking_part;
}

void InitChain(Session& s) {
    for (ChainEntry& e : s.chain_ptr) {
        e.silicon_id = 0;
        e.state = kBypass;
        e.pc = 0;
        e.new_algo = 1;
        e.security = 0;
        e.failed = e.bypass != 0 ? 1 : 0;
        e.group = e.bypass != 0 ? 0 : 1;
        e.table = e.bypass != 0 ? nullptr : FindVexarDeviceTable(e.name);
    }
    s.current_group = 1;
    s.address.assign(U(s.Count()), 0);
    s.data.assign(U(s.Count()), 0);
    s.jtag.cable().Vpp(true);
    s.jtag.cable().Wait(10000);
    s.jtag.Reset();
}

int BoardScan(Session& s) {
    s.log.Progress(text::kAnnounceBoardScan);
    LoadInstruction(s, kSiliconIdInstruction);
    s.jtag.ToSelectDr();
    s.jtag.cable().SetLines(Cable::kTdi, Cable::kTdi);  // past the chain only ones come out
    s.jtag.ToShiftDr();
    int count = 0;
    bool ended = false;
    for (int k = s.Count() - 1; k >= 0; --k) {
        ChainEntry& e = At(s, k);
        if (e.bypass != 0) {
            s.jtag.Pulse();
            ++count;
            continue;
        }
        const std::uint32_t id = s.jtag.Read(8);
        if (id == 0xFF) {
            ended = true;
            break;
        }
        e.silicon_id = static_cast<int>(id);
        ++count;
    }
    if (!ended && s.jtag.Read(8) != 0xFF) ++count;  // a device beyond the configured chain
    s.jtag.ToUpdate();
    s.jtag.ToSelectDr();

    if (count != s.Count()) {
        s.log.LogAndConsole(count < s.Count() ? text::kError003 : text::kError004);
        s.log.LogAndConsole(text::kBoardScanHint);
        return 1;
    }
    bool mismatch = false;
    for (int k = 0; k < s.Count(); ++k) {
        ChainEntry& e = At(s, k);
        if (e.bypass != 0) continue;
        const AcceptedIds* accepted = AcceptedIdsOf(e.name);
        if (accepted == nullptr || (accepted->ids[0] != e.silicon_id && accepted->ids[1] != e.silicon_id)) {
            s.log.LogAndConsole(text::Format(text::kError006, k + 1, e.silicon_id));
            s.log.LogAndConsole(text::Format(text::kError006Hint, e.name.c_str()));
            // The parts by name on a line of its own, on the console only: the numbered lines
            // and the log stay as readers of them know them.
            s.log.Console(IdMismatchText(e.name, e.silicon_id));
            mismatch = true;
            continue;
        }
        e.new_algo = NewAlgorithmId(e.silicon_id) ? 1 : 0;
    }
    if (mismatch) return 1;
    s.log.LogLine(text::kBoardScanOk);
    return 0;
}

int VerifySecurityBit(Session& s, int expected) {
    s.log.Progress(text::kAnnounceSecurity);
    for (int k = 0; k < s.Count(); ++k) {
        if (s.Active(k)) s.address[U(k)] = SecurityAddress(At(s, k));
    }
    ReadStep(s, kRead);
    for (int k = 0; k < s.Count(); ++k) {
        if (!s.Active(k)) continue;
        ChainEntry& e = At(s, k);
        e.security = s.data[U(k)] & 1;
        if (e.security == expected) continue;
        Fail(e);
        s.log.LogAndConsole(text::Format(expected == 0 ? text::kError009 : text::kError008, k + 1));
    }
    return AllFailed(s) ? 1 : 0;
}

int ReadCounters(Session& s, bool check_mode) {
    s.log.Progress(text::kAnnounceCounterRead);
    const std::vector<char> part = ActiveSet(s);
    std::vector<std::uint16_t> word(part.size(), 0);
    for (int i = 0; i < 16; ++i) {
        bool any = false;
        for (int k = 0; k < s.Count(); ++k) {
            const int address = part[U(k)] ? CounterAddress(At(s, k), i) : -1;
            At(s, k).state = address >= 0 ? kRead : kBypass;
            if (address < 0) continue;
            s.address[U(k)] = static_cast<std::uint16_t>(address);
            any = true;
        }
        if (!any) break;
        ReadStep(s, kRead);
        for (int k = 0; k < s.Count(); ++k) {
            if (!s.Active(k)) continue;
            word[U(k)] |= Small(At(s, k)) ? static_cast<std::uint16_t>(s.data[U(k)] << (8 * i))
                                          : static_cast<std::uint16_t>((s.data[U(k)] & 1) << i);
        }
    }
    SetStates(s, part, kRead);
    for (int k = 0; k < s.Count(); ++k) {
        if (!part[U(k)]) continue;
        ChainEntry& e = At(s, k);
        const std::uint16_t read = word[U(k)];
        if (check_mode) {
            if ((read & 0x3FF) != (e.pc & 0x3FF)) {
                Fail(e);
                s.log.LogAndConsole(text::Format(text::kError010, k + 1));
                s.log.LogAndConsole(text::Format(text::kError010Detail, read & 0x3FF, e.pc & 0x3FF));
            }
            e.pc = read;
            continue;
        }
        if ((read & 0x400) != 0) e.new_algo = 1;
        if ((read & 0x3FF) >= kCounterLimit)
            s.log.LogAndConsole(text::Format(text::kCounterWarning, k + 1, kCounterLimit));
        e.pc = static_cast<std::uint16_t>(e.new_algo != 0 ? read | 0x400 : read);
    }
    return AllFailed(s) ? 1 : 0;
}

void BackgroundProgramming(Session& s) {
    s.log.Progress(text::kAnnounceBackground);
    Walk walk(s, kLoadData, StepData::all_ones, text::kAnnounceBackground);
    StepCounts counts;
    while (walk.Next(counts)) {
        if (counts.configuration) {
            BitwiseProgram(s, 8, 600);
            continue;
        }
        LoadInstruction(s, kLoadProgram);
        s.jtag.ToSelectDr();
        ShiftWork(s, Fields::data_and_address);
        s.jtag.ToSelectDr();
        LoadInstruction(s, kProgramPulse);
        s.jtag.ToIdle();
        s.jtag.cable().Wait(600);
        s.jtag.ToSelectDr();
    }
}

void Erase(Session& s) {
    s.log.Progress(text::kAnnounceErase);
    LoadInstruction(s, kEraseInstruction);
    s.jtag.ToIdle();
    s.jtag.cable().Wait(1000000);
    s.jtag.ToSelectDr();
}

int BlankVerify(Session& s) {
    s.log.Progress(text::kAnnounceBlank);
    return ReadWalk(s, true);
}

int PatternProgramming(Session& s) {
    s.log.Progress(text::kAnnouncePattern);
    Walk walk(s, kLoadProgram, StepData::entry, text::kAnnouncePattern);
    StepCounts counts;
    while (walk.Next(counts)) {
        const bool new_algorithm = At(s, LastActive(s)).new_algo != 0;
        int failures = 0;
        if (counts.configuration) {
            if (new_algorithm)
                BitwisePoll(s, 8, 170);
            else
                BitwiseProgram(s, 8, 2000);
        } else {
            failures = new_algorithm ? ByteProgram(s, 170, 10, true) : ByteProgram(s, 400, 5, false);
        }
        if (StepEnds(counts, failures)) return 1;
    }
    return 0;
}

int ProgramCounters(Session& s) {
    s.log.Progress(text::kAnnounceCounterProgram);
    const std::vector<char> part = ActiveSet(s);
    for (int k = 0; k < s.Count(); ++k) {
        if (!part[U(k)]) continue;
        ChainEntry& e = At(s, k);
        e.pc = static_cast<std::uint16_t>(e.pc + 1);
        if (e.new_algo != 0 || s.settings.force_new_mark) e.pc |= 0x400;
    }
    for (int i = 0; i < 16 && !s.CheckStop(); ++i) {
        std::vector<char> step(part.size(), 0);
        for (int k = 0; k < s.Count(); ++k) {
            ChainEntry& e = At(s, k);
            const int address = part[U(k)] ? CounterAddress(e, i) : -1;
            if (address < 0) continue;
            s.address[U(k)] = static_cast<std::uint16_t>(address);
            s.data[U(k)] = static_cast<std::uint8_t>(Small(e) ? (e.pc >> (8 * i)) & 0xFF : (e.pc >> i) & 1);
            step[U(k)] = 1;
        }
        if (!Any(step)) break;
        ProgramByAlgorithm(s, step, 8, 2000);
    }
    if (s.stopped) return 0;
    SelectDevices(s, kProgramCounter);
    return ReadCounters(s, true);
}

int VerifyRead(Session& s) {
    s.log.Progress(text::kAnnounceVerifyRead);
    if (ReadWalk(s, false) != 0) return 1;
    if (s.stopped) return 0;
    int readers = 0;
    int write_failures = 0;
    for (int k = 0; k < s.Count(); ++k) {
        ChainEntry& e = At(s, k);
        if (Op(e) != 'r' || e.bypass != 0 || e.group != s.current_group || e.failed != 0) continue;
        ++readers;
        if (BitstreamToJedec(e, s.jedec, s.log) != 0 || WriteJedecFile(e, k + 1, s.jedec, s.log) != 0) {
            Fail(e);
            ++write_failures;
        }
    }
    return readers > 0 && write_failures == readers ? 1 : 0;
}

int ProgramSecurityBit(Session& s) {
    s.log.Progress(text::kAnnounceSecurityProgram);
    for (int k = 0; k < s.Count(); ++k) {
        if (!s.Active(k)) continue;
        s.address[U(k)] = SecurityAddress(At(s, k));
        s.data[U(k)] = 1;
    }
    const std::vector<char> part = ActiveSet(s);
    ProgramByAlgorithm(s, part, 1, 4000);
    SetStates(s, part, kLoadProgram);
    return VerifySecurityBit(s, 1);
}

void ReadUserIds(Session& s) {
    s.log.Progress(text::kAnnounceUserId);
    const std::vector<char> part = ActiveSet(s);
    for (int k = 0; k < s.Count(); ++k) {
        if (part[U(k)]) At(s, k).user_id = 0;
    }
    for (int i = 0; i < 8; ++i) {
        bool any = false;
        for (int k = 0; k < s.Count(); ++k) {
            ChainEntry& e = At(s, k);
            const bool takes = part[U(k)] && (!Small(e) || i == 0);
            e.state = takes ? kRead : kBypass;
            if (!takes) continue;
            s.address[U(k)] = static_cast<std::uint16_t>(Small(e) ? 252 : 764 + 1024 * i);
            any = true;
        }
        if (!any) break;
        ReadStep(s, kRead);
        for (int k = 0; k < s.Count(); ++k) {
            if (!s.Active(k)) continue;
            ChainEntry& e = At(s, k);
            if (Small(e))
                e.user_id = s.data[U(k)];
            else
                e.user_id |= (s.data[U(k)] & 1) << (7 - i);
        }
    }
    SetStates(s, part, kRead);
}

void PowerOnReset(Session& s) {
    s.log.Progress(text::kAnnouncePowerOnReset);
    LoadInstruction(s, kInitiateReset);
    s.jtag.ToIdle();
    s.jtag.ToSelectDr();
}

void EndOfRun(Session& s) {
    for (ChainEntry& e : s.chain_ptr) e.state = kBypass;
    LoadInstruction(s, kBypass);
    s.jtag.Reset();
    s.jtag.cable().Vpp(false);
    s.jtag.cable().Play();
}

}  // namespace plessor
