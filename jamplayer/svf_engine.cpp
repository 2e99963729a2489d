// SPDX-License-Identifier: Apache-2.0
// Serial Vector Format out of the scans of a program.
#include "svf_engine.h"

namespace jamplayer {
namespace {

using jtagengine::TapState;

// Bit 0 (shifted first) is the lowest bit of the rightmost digit.
std::string hex(const std::vector<std::uint8_t>& bits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::size_t digits = (bits.size() + 3) / 4;
    std::string text(digits, '0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (!bits[i]) continue;
        char& c = text[digits - 1 - i / 4];
        const int value = (c >= 'A' ? c - 'A' + 10 : c - '0') | (1 << (i % 4));
        c = kDigits[value];
    }
    return text;
}

std::string_view name(TapState state) {
    return jtagengine::stateName(state);
}

}  // namespace

void SvfEngine::setPadding(bool instruction, std::size_t pre, std::size_t post) {
    m_pad[instruction ? 0 : 2] = pre;
    m_pad[instruction ? 1 : 3] = post;
}

void SvfEngine::expect(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& mask) {
    if (!m_scan || expected.size() != m_scan->tdi.size() || mask.size() != expected.size()) return;
    m_scan->tdo.resize(expected.size());
    m_scan->mask = mask;
    for (std::size_t i = 0; i < expected.size(); ++i) m_scan->tdo[i] = expected[i] & mask[i];
}

// The chain starts in an unknown state; like the other engines, the first command resets it.
void SvfEngine::start() {
    writeHeld();
    if (m_state) return;
    m_out << "STATE RESET;\n";
    m_state = TapState::reset;
}

void SvfEngine::writeHeld() {
    if (m_run) {
        const Run run = *m_run;
        m_run.reset();
        m_out << "RUNTEST " << name(run.state);
        if (run.cycles > 0 || run.microseconds == 0) m_out << ' ' << run.cycles << " TCK";
        if (run.microseconds > 0) m_out << ' ' << run.microseconds << "E-6 SEC";
        m_out << " ENDSTATE " << name(run.state) << ";\n";
    }
    if (m_scan) {
        const Scan scan = std::move(*m_scan);
        m_scan.reset();
        std::optional<TapState>& end = scan.instruction ? m_endIr : m_endDr;
        if (end != scan.end) {
            m_out << (scan.instruction ? "ENDIR " : "ENDDR ") << name(scan.end) << ";\n";
            end = scan.end;
        }
        m_out << (scan.instruction ? "SIR " : "SDR ") << scan.tdi.size() << " TDI (" << hex(scan.tdi) << ')';
        bool compared = false;
        for (std::uint8_t m : scan.mask) compared = compared || m != 0;
        if (compared) m_out << " TDO (" << hex(scan.tdo) << ") MASK (" << hex(scan.mask) << ')';
        m_out << ";\n";
    }
}

bool SvfEngine::scan(bool instruction, const std::vector<std::uint8_t>& tdi, std::vector<std::uint8_t>* tdo,
                     TapState end) {
    start();
    const std::size_t pre = m_pad[instruction ? 0 : 2];
    const std::size_t post = m_pad[instruction ? 1 : 3];
    if (pre + post >= tdi.size()) {
        m_error = "a scan of no device bits";
        return false;
    }
    // Header and trailer: the padding bits, all ones (BYPASS) in instruction scans and zeros in
    // data scans, written again only when their length changes.
    static constexpr const char* kNames[] = {"HIR", "TIR", "HDR", "TDR"};
    for (int k : {instruction ? 0 : 2, instruction ? 1 : 3}) {
        const std::size_t length = m_pad[k];
        if (m_written[k] == length) continue;
        m_out << kNames[k] << ' ' << length;
        if (length > 0) m_out << " TDI (" << hex(std::vector<std::uint8_t>(length, instruction ? 1 : 0)) << ')';
        m_out << ";\n";
        m_written[k] = length;
    }
    Scan held;
    held.instruction = instruction;
    held.tdi.assign(tdi.begin() + static_cast<std::ptrdiff_t>(pre), tdi.end() - static_cast<std::ptrdiff_t>(post));
    held.end = end;
    m_scan = std::move(held);
    // What a capture reads is not known here; the interpreter treats it so.
    if (tdo) tdo->assign(tdi.size(), 0);
    m_cycles += tdi.size();
    m_state = end;
    return true;
}

bool SvfEngine::moveTo(TapState target) {
    if (!jtagengine::isStable(target)) {
        m_error = "SVF moves only to RESET, IDLE, DRPAUSE or IRPAUSE, not to " + std::string(name(target));
        return false;
    }
    start();
    if (m_state == target) return true;
    m_out << "STATE " << name(target) << ";\n";
    m_state = target;
    return true;
}

bool SvfEngine::runTest(std::uint64_t count) {
    start();
    // Cycles after a timed wait start a RUNTEST of their own: one RUNTEST is at least its count
    // and at least its time, which is the Jam WAIT of cycles then time.
    if (m_run && (m_run->state != *m_state || m_run->microseconds > 0)) writeHeld();
    if (!m_run) m_run = Run{.state = *m_state};
    m_run->cycles += count;
    m_cycles += count;
    return true;
}

bool SvfEngine::waitMicroseconds(std::uint64_t microseconds) {
    if (microseconds == 0) return true;
    if (m_scan || !m_state) start();
    if (!m_run) m_run = Run{.state = *m_state};
    m_run->microseconds += microseconds;
    return true;
}

bool SvfEngine::setVpp(bool applied) {
    if (applied == m_vpp) return true;
    writeHeld();
    // SVF has no programming voltage; the fixture applies it. The comment marks where.
    m_out << (applied ? "! programming voltage on\n" : "! programming voltage off\n");
    m_vpp = applied;
    return true;
}

bool SvfEngine::reset() {
    writeHeld();
    m_out << "STATE RESET;\n";
    m_state = TapState::reset;
    return true;
}

void SvfEngine::finish() {
    writeHeld();
    m_out.flush();
}

}  // namespace jamplayer
