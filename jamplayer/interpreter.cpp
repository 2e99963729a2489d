// SPDX-License-Identifier: Apache-2.0
// Runs a parsed program statement by statement over a scan engine.
#include "array_init.h"
#include "jamplayer/jamplayer.h"
#include "program.h"
#include "svf_engine.h"
#include "jam_strings.h"
#include "tap.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <sstream>

namespace jamplayer {
namespace {

struct Variable {
    bool declared = false;
    bool boolean = false;
    bool array = false;
    std::int32_t scalar = 0;
    std::vector<std::int32_t> ints;  // INTEGER array
    std::vector<std::uint8_t> bits;  // BOOLEAN array, one element per byte
    // Writing SVF: the elements a CAPTURE filled (their values are not known), and whether the
    // value follows from COMPARE results (taken as matching).
    std::vector<std::uint8_t> captured;
    bool fromCompare = false;
    bool isCaptured(std::size_t i) const { return i < captured.size() && captured[i] != 0; }
    std::size_t size() const { return boolean ? bits.size() : ints.size(); }
};

struct LoopFrame {
    std::uint32_t var = 0;
    std::size_t forStmt = 0;
    std::int32_t end = 0;
    std::int32_t step = 1;
};

// A resolved slice: `length` elements from `first`, going up or down.
struct Span {
    std::int64_t first = 0;
    std::int64_t direction = 1;
    std::size_t length = 0;
    std::int64_t at(std::size_t i) const { return first + direction * static_cast<std::int64_t>(i); }
};

// How often a running program looks for a stop request: every so many statements, TCK cycles of
// a WAIT and bits of a scan (fewer when each bit's TDO is read: a read waits for the cable's
// answer), and between the slices of a timed wait. A wait up to one slice stays queued between
// its pin writes as it is; a longer one is sent slice by slice, so a stop ends it within a slice.
constexpr unsigned kStopPollInterval = 64;
constexpr std::uint64_t kCyclesPerPoll = 4096;
constexpr std::size_t kBitsPerPoll = 4096;
constexpr std::size_t kSampledBitsPerPoll = 256;
constexpr std::uint64_t kWaitSliceMicroseconds = 20000;

class Interpreter {
public:
    Interpreter(const Program& program, ScanEngine& engine, std::ostream& out, const PlayLimits& limits,
                const StopCheck& stop, SvfEngine* svf = nullptr)
        : m_program(program),
          m_engine(engine),
          m_svf(svf),
          m_out(out),
          m_limits(limits),
          m_stop(stop),
          m_vars(program.names.size()) {}

    PlayResult run();

private:
    // Failures -------------------------------------------------------------------------------
    bool fail(std::string text) {
        if (!m_failed) {
            m_failed = true;
            m_error = std::move(text);
        }
        return false;
    }
    bool cable() {
        return fail(m_svf ? formatText(Text::svfCannot, {m_engine.lastError()})
                          : formatText(Text::cableFailure, {m_engine.lastError()}));
    }
    bool capturedRead(std::uint32_t var) { return fail(formatText(Text::svfCapturedValue, {name(var)})); }
    const std::string& name(std::uint32_t var) const { return m_program.names[var]; }

    // Counts work against the step bound.
    bool charge(std::uint64_t steps) {
        m_steps += steps;
        if (m_limits.maxSteps != 0 && m_steps > m_limits.maxSteps) return fail(std::string(text(Text::stepLimit)));
        return true;
    }
    bool pollStop() {
        if (m_stop && m_stop()) {
            m_stopped = true;
            return false;
        }
        return true;
    }

    // Values ---------------------------------------------------------------------------------
    bool eval(ExprRef ref, std::int32_t& out);
    bool evalBinary(const Expr& e, std::int32_t& out);
    bool declaredVar(std::uint32_t var, Variable*& v);
    bool elementIndex(const Variable& v, std::uint32_t var, ExprRef indexExpr, std::size_t& index);
    bool span(std::uint32_t var, ExprRef from, ExprRef to, Span& s);
    bool readBits(const DataRef& d, std::size_t atLeast, std::vector<std::uint8_t>& bits);
    bool assign(const Target& t, std::int32_t value);
    bool booleanArray(std::uint32_t var, Variable*& v);

    // Statements -----------------------------------------------------------------------------
    bool exec(const Statement& stmt);
    bool declare(const DeclareStmt& s);
    bool let(const LetStmt& s);
    bool jump(const JumpStmt& s);
    bool forLoop(const ForStmt& s);
    bool next(const NextStmt& s);
    bool print(const PrintStmt& s);
    bool scan(const ScanStmt& s);
    bool wait(const WaitStmt& s);
    bool vector(const VectorStmt& s);
    bool waitMicroseconds(std::uint64_t microseconds);
    bool moveTo(TapState state) { return m_engine.moveTo(state) || cable(); }
    bool checkEngine(int& line);
    bool finish();

    const Program& m_program;
    ScanEngine& m_engine;
    SvfEngine* m_svf;  // set when the program is written as SVF instead of played
    std::ostream& m_out;
    const PlayLimits& m_limits;
    const StopCheck& m_stop;
    std::vector<Variable> m_vars;
    std::size_t m_totalElements = 0;
    std::vector<std::size_t> m_calls;
    std::vector<LoopFrame> m_loops;
    TapState m_irStop = TapState::idle;
    TapState m_drStop = TapState::idle;
    std::int32_t m_padding[4] = {0, 0, 0, 0};
    std::vector<std::string> m_signals;
    std::uint64_t m_steps = 0;
    std::size_t m_pc = 0;
    std::size_t m_next = 0;
    bool m_exited = false;
    int m_exitCode = 0;
    bool m_failed = false;
    bool m_stopped = false;
    bool m_vppApplied = false;  // the program has asked for the programming voltage
    // Writing SVF: the value just evaluated follows from a COMPARE result; the statement runs
    // under an IF whose condition does; the line of the last such IF.
    bool m_fromCompare = false;
    bool m_underCompareIf = false;
    int m_compareBranchLine = 0;
    int m_refusalLine = 0;
    std::string m_error;
};

bool Interpreter::declaredVar(std::uint32_t var, Variable*& v) {
    v = &m_vars[var];
    if (!v->declared) return fail(formatText(Text::undeclared, {name(var)}));
    return true;
}

bool Interpreter::elementIndex(const Variable& v, std::uint32_t var, ExprRef indexExpr, std::size_t& index) {
    if (!v.array) return fail(formatText(Text::notAnArray, {name(var)}));
    std::int32_t i = 0;
    if (!eval(indexExpr, i)) return false;
    if (i < 0 || static_cast<std::size_t>(i) >= v.size()) {
        return fail(formatText(Text::indexOutOfRange, {std::to_string(i), name(var), std::to_string(v.size())}));
    }
    index = static_cast<std::size_t>(i);
    return true;
}

bool Interpreter::span(std::uint32_t var, ExprRef from, ExprRef to, Span& s) {
    Variable* v = nullptr;
    if (!declaredVar(var, v)) return false;
    if (!v->array) return fail(formatText(Text::notAnArray, {name(var)}));
    if (from == kNone) {
        s = {0, 1, v->size()};
        return true;
    }
    std::int32_t a = 0;
    std::int32_t b = 0;
    if (!eval(from, a) || !eval(to, b)) return false;
    for (std::int32_t i : {a, b}) {
        if (i < 0 || static_cast<std::size_t>(i) >= v->size()) {
            return fail(formatText(Text::indexOutOfRange, {std::to_string(i), name(var), std::to_string(v->size())}));
        }
    }
    s.first = a;
    s.direction = b >= a ? 1 : -1;
    s.length = static_cast<std::size_t>(b >= a ? std::int64_t{b} - a : std::int64_t{a} - b) + 1;
    return true;
}

bool Interpreter::booleanArray(std::uint32_t var, Variable*& v) {
    if (!declaredVar(var, v)) return false;
    if (!v->array || !v->boolean) return fail(formatText(Text::integerArrayInScan, {name(var)}));
    return true;
}

bool Interpreter::readBits(const DataRef& d, std::size_t atLeast, std::vector<std::uint8_t>& bits) {
    bits.clear();
    if (d.kind == DataRef::Kind::literal) {
        bits = d.bits;
    } else {
        Variable* v = nullptr;
        if (!booleanArray(d.var, v)) return false;
        Span s;
        if (!span(d.var, d.from, d.to, s) || !charge(s.length)) return false;
        bits.resize(s.length);
        for (std::size_t i = 0; i < s.length; ++i) {
            const auto at = static_cast<std::size_t>(s.at(i));
            if (v->isCaptured(at)) return capturedRead(d.var);
            bits[i] = v->bits[at];
        }
        m_fromCompare = m_fromCompare || v->fromCompare;
    }
    if (bits.size() < atLeast) {
        const std::string source = d.kind == DataRef::Kind::literal ? std::string("literal") : name(d.var);
        return fail(formatText(Text::dataTooShort, {source, std::to_string(bits.size()), std::to_string(atLeast)}));
    }
    bits.resize(atLeast);
    return true;
}

bool Interpreter::eval(ExprRef ref, std::int32_t& out) {
    const Expr& e = m_program.exprs[static_cast<std::size_t>(ref)];
    switch (e.kind) {
        case ExprKind::number:
            out = e.value;
            return true;
        case ExprKind::variable: {
            Variable* v = nullptr;
            if (!declaredVar(e.var, v)) return false;
            if (v->array) return fail(formatText(Text::isAnArray, {name(e.var)}));
            m_fromCompare = m_fromCompare || v->fromCompare;
            out = v->scalar;
            return true;
        }
        case ExprKind::element: {
            Variable* v = nullptr;
            std::size_t i = 0;
            if (!declaredVar(e.var, v) || !elementIndex(*v, e.var, e.a, i)) return false;
            if (v->isCaptured(i)) return capturedRead(e.var);
            m_fromCompare = m_fromCompare || v->fromCompare;
            out = v->boolean ? v->bits[i] : v->ints[i];
            return true;
        }
        case ExprKind::unary: {
            std::int32_t a = 0;
            if (!eval(e.a, a)) return false;
            const auto ua = static_cast<std::uint32_t>(a);
            switch (e.op) {
                case Op::neg:
                    out = static_cast<std::int32_t>(0u - ua);
                    break;
                case Op::logNot:
                    out = a == 0 ? 1 : 0;
                    break;
                default:
                    out = static_cast<std::int32_t>(~ua);
                    break;
            }
            return true;
        }
        case ExprKind::binary:
            return evalBinary(e, out);
        case ExprKind::slice:
            return fail(std::string(text(Text::sliceInExpression)));
    }
    return false;
}

bool Interpreter::evalBinary(const Expr& e, std::int32_t& out) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    if (!eval(e.a, a)) return false;
    if (e.op == Op::logAnd || e.op == Op::logOr) {
        if ((e.op == Op::logAnd) == (a == 0)) {
            out = e.op == Op::logOr ? 1 : 0;
            return true;
        }
        if (!eval(e.b, b)) return false;
        out = b != 0 ? 1 : 0;
        return true;
    }
    if (!eval(e.b, b)) return false;
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    switch (e.op) {
        case Op::add:
            out = static_cast<std::int32_t>(ua + ub);
            break;
        case Op::sub:
            out = static_cast<std::int32_t>(ua - ub);
            break;
        case Op::mul:
            out = static_cast<std::int32_t>(ua * ub);
            break;
        case Op::div:
        case Op::mod:
            if (b == 0) return fail(std::string(text(Text::divisionByZero)));
            if (a == std::numeric_limits<std::int32_t>::min() && b == -1) {
                out = e.op == Op::div ? a : 0;  // wraps around like the other operators
            } else {
                out = e.op == Op::div ? a / b : a % b;
            }
            break;
        // Shift counts outside 0..31 shift every bit out.
        case Op::shl:
            out = (b < 0 || b > 31) ? 0 : static_cast<std::int32_t>(ua << b);
            break;
        case Op::shr:
            out = (b < 0 || b > 31) ? (a < 0 ? -1 : 0) : (a >> b);
            break;
        case Op::bitAnd:
            out = static_cast<std::int32_t>(ua & ub);
            break;
        case Op::bitOr:
            out = static_cast<std::int32_t>(ua | ub);
            break;
        case Op::bitXor:
            out = static_cast<std::int32_t>(ua ^ ub);
            break;
        case Op::eq:
            out = a == b;
            break;
        case Op::ne:
            out = a != b;
            break;
        case Op::lt:
            out = a < b;
            break;
        case Op::le:
            out = a <= b;
            break;
        case Op::gt:
            out = a > b;
            break;
        case Op::ge:
            out = a >= b;
            break;
        default:
            out = 0;
            break;
    }
    return true;
}

bool Interpreter::assign(const Target& t, std::int32_t value) {
    Variable* v = nullptr;
    if (!declaredVar(t.var, v)) return false;
    const bool fromCompare = m_fromCompare || m_underCompareIf;
    if (t.index == kNone) {
        if (v->array) return fail(formatText(Text::isAnArray, {name(t.var)}));
        v->scalar = v->boolean ? (value != 0) : value;
        v->fromCompare = fromCompare;
        return true;
    }
    v->fromCompare = v->fromCompare || fromCompare;
    const auto known = [v](std::size_t i) {
        if (i < v->captured.size()) v->captured[i] = 0;
    };
    if (t.to == kNone) {
        std::size_t i = 0;
        if (!elementIndex(*v, t.var, t.index, i)) return false;
        known(i);
        if (v->boolean)
            v->bits[i] = value != 0;
        else
            v->ints[i] = value;
        return true;
    }
    Span s;
    if (!span(t.var, t.index, t.to, s) || !charge(s.length)) return false;
    for (std::size_t i = 0; i < s.length; ++i) {
        const auto at = static_cast<std::size_t>(s.at(i));
        known(at);
        if (v->boolean)
            v->bits[at] = value != 0;
        else
            v->ints[at] = value;
    }
    return true;
}

bool Interpreter::declare(const DeclareStmt& s) {
    Variable& v = m_vars[s.var];
    // Running a declaration again (a jump back above it) declares the variable afresh.
    m_totalElements -= v.size();
    v = Variable{};
    v.boolean = s.boolean;
    if (s.size == kNone) {
        v.declared = true;
        if (!s.values.empty()) {
            std::int32_t value = 0;
            if (!eval(s.values.front(), value)) return false;
            v.scalar = s.boolean ? (value != 0) : value;
        }
        return true;
    }
    std::int32_t size = 0;
    if (!eval(s.size, size)) return false;
    if (size <= 0) return fail(formatText(Text::badArraySize, {name(s.var), std::to_string(size)}));
    const auto count = static_cast<std::size_t>(size);
    if (count > m_limits.maxArrayElements || m_totalElements + count > m_limits.maxTotalElements) {
        return fail(formatText(Text::arrayTooLarge, {name(s.var), std::to_string(count)}));
    }
    if (!charge(count)) return false;
    v.array = true;
    if (s.boolean) {
        if (s.format != ArrayFormat::none) {
            std::string error;
            if (!decodeArrayData(s.format, s.data, count, m_limits.maxArrayElements, v.bits, error)) {
                static constexpr const char* kFormatNames[] = {"", "BIN", "HEX", "RLC", "ACA"};
                return fail(formatText(Text::badInitializer, {kFormatNames[static_cast<int>(s.format)], name(s.var)}) +
                            (error.empty() ? "" : ": " + error));
            }
        } else {
            v.bits.assign(count, 0);
        }
    } else {
        if (s.values.size() > count) {
            return fail(formatText(Text::tooManyInitializers,
                                   {std::to_string(s.values.size()), name(s.var), std::to_string(count)}));
        }
        v.ints.assign(count, 0);
        for (std::size_t i = 0; i < s.values.size(); ++i) {
            if (!eval(s.values[i], v.ints[i])) return false;
        }
    }
    m_totalElements += count;
    v.declared = true;
    return true;
}

bool Interpreter::let(const LetStmt& s) {
    if (s.value != kNone) {
        std::int32_t value = 0;
        return eval(s.value, value) && assign(s.target, value);
    }
    // Slice copy: both sides Boolean arrays of equal length; the source is read first, so
    // overlapping slices of one array copy correctly.
    Variable* target = nullptr;
    if (!booleanArray(s.target.var, target)) return false;
    if (s.target.index == kNone || s.target.to == kNone) {
        return fail(formatText(Text::expected, {"a slice", "an element"}));
    }
    Variable* source = nullptr;
    Span src;
    if (!booleanArray(s.source.var, source) || !span(s.source.var, s.source.from, s.source.to, src)) return false;
    std::vector<std::uint8_t> bits(src.length);
    std::vector<std::uint8_t> captured(src.length);
    for (std::size_t i = 0; i < src.length; ++i) {
        const auto at = static_cast<std::size_t>(src.at(i));
        bits[i] = source->bits[at];
        captured[i] = source->isCaptured(at);
    }
    const bool fromCompare = source->fromCompare || m_underCompareIf;
    Span dst;
    if (!span(s.target.var, s.target.index, s.target.to, dst) || !charge(dst.length)) return false;
    if (dst.length != src.length) {
        return fail(formatText(Text::sliceLengths, {std::to_string(dst.length), std::to_string(src.length)}));
    }
    // Captured elements stay unknown where they are copied to.
    if (std::find(captured.begin(), captured.end(), 1) != captured.end()) target->captured.resize(target->bits.size());
    for (std::size_t i = 0; i < dst.length; ++i) {
        const auto at = static_cast<std::size_t>(dst.at(i));
        target->bits[at] = bits[i];
        if (at < target->captured.size()) target->captured[at] = captured[i];
    }
    target->fromCompare = target->fromCompare || fromCompare;
    return true;
}

bool Interpreter::jump(const JumpStmt& s) {
    const auto it = m_program.labels.find(s.label);
    if (it == m_program.labels.end()) return fail(formatText(Text::missingLabel, {s.label}));
    if (s.call) {
        if (m_calls.size() >= m_limits.maxCallDepth) {
            return fail(formatText(Text::callTooDeep, {std::to_string(m_limits.maxCallDepth)}));
        }
        m_calls.push_back(m_pc + 1);
    }
    m_next = it->second;
    return true;
}

bool Interpreter::forLoop(const ForStmt& s) {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t step = 1;
    if (!eval(s.from, from) || !eval(s.to, to)) return false;
    if (s.step != kNone && !eval(s.step, step)) return false;
    if (step == 0) return fail(formatText(Text::stepZero, {name(s.var)}));
    if (!assign(Target{.var = s.var}, from)) return false;
    // A loop of the same variable that is still open (left by a jump) ends here.
    const auto open = std::find_if(m_loops.begin(), m_loops.end(), [&](const LoopFrame& f) { return f.var == s.var; });
    m_loops.erase(open, m_loops.end());
    if (step > 0 ? from > to : from < to) {
        m_next = s.next + 1;
        return true;
    }
    m_loops.push_back({.var = s.var, .forStmt = m_pc, .end = to, .step = step});
    return true;
}

bool Interpreter::next(const NextStmt& s) {
    auto frame = std::find_if(m_loops.rbegin(), m_loops.rend(), [&](const LoopFrame& f) { return f.var == s.var; });
    if (frame == m_loops.rend()) return fail(formatText(Text::nextNotActive, {name(s.var)}));
    m_loops.erase(frame.base(), m_loops.end());  // inner loops left by a jump
    Variable* v = nullptr;
    if (!declaredVar(s.var, v)) return false;
    if (v->array) return fail(formatText(Text::isAnArray, {name(s.var)}));
    const std::int32_t current = v->scalar;
    const LoopFrame f = m_loops.back();
    const std::int64_t stepped = std::int64_t{current} + f.step;
    if (f.step > 0 ? stepped <= f.end : stepped >= f.end) {
        v->scalar = v->boolean ? (stepped != 0) : static_cast<std::int32_t>(stepped);
        m_next = f.forStmt + 1;
    } else {
        m_loops.pop_back();
    }
    return true;
}

bool Interpreter::print(const PrintStmt& s) {
    std::string line;
    for (const PrintItem& item : s.items) {
        if (item.isText) {
            line += item.text;
        } else {
            std::int32_t value = 0;
            if (!eval(item.value, value)) return false;
            line += std::to_string(value);
        }
    }
    m_out << line << '\n' << std::flush;
    return true;
}

bool Interpreter::scan(const ScanStmt& s) {
    std::int32_t length = 0;
    if (!eval(s.length, length)) return false;
    if (length <= 0) return fail(formatText(Text::badScanLength, {std::to_string(length)}));
    const auto n = static_cast<std::size_t>(length);
    std::vector<std::uint8_t> data;
    if (!readBits(s.data, n, data)) return false;

    const std::int32_t pre = m_padding[s.instruction ? 0 : 2];
    const std::int32_t post = m_padding[s.instruction ? 1 : 3];
    const std::uint8_t fill = s.instruction ? 1 : 0;  // other devices: BYPASS in IR, zeros in DR
    std::vector<std::uint8_t> bits;
    bits.reserve(n + static_cast<std::size_t>(pre) + static_cast<std::size_t>(post));
    bits.insert(bits.end(), static_cast<std::size_t>(pre), fill);
    bits.insert(bits.end(), data.begin(), data.end());
    bits.insert(bits.end(), static_cast<std::size_t>(post), fill);
    if (!charge(bits.size())) return false;

    const bool sample = s.capture.kind != DataRef::Kind::none || s.compare;
    std::vector<std::uint8_t> out;
    // Long scans look for a stop between chunks; a captured scan waits for the cable's answers,
    // so it looks more often.
    if (m_svf) m_svf->setPadding(s.instruction, static_cast<std::size_t>(pre), static_cast<std::size_t>(post));
    m_engine.setScanCheck(sample ? kSampledBitsPerPoll : kBitsPerPoll, [this] { return pollStop(); });
    const bool scanned =
        m_engine.scan(s.instruction, bits, sample ? &out : nullptr, s.instruction ? m_irStop : m_drStop);
    m_engine.setScanCheck(0, {});
    if (!scanned) return m_stopped ? false : cable();
    if (!sample) return true;
    out.resize(bits.size(), 0);
    const auto first = out.begin() + pre;
    std::vector<std::uint8_t> captured(first, first + static_cast<std::ptrdiff_t>(n));

    if (s.capture.kind != DataRef::Kind::none) {
        Variable* v = nullptr;
        Span target;
        if (!booleanArray(s.capture.var, v) || !span(s.capture.var, s.capture.from, s.capture.to, target)) return false;
        if (target.length < n) {
            return fail(formatText(Text::dataTooShort,
                                   {name(s.capture.var), std::to_string(target.length), std::to_string(n)}));
        }
        if (m_svf) v->captured.resize(v->bits.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(target.at(i));
            v->bits[at] = captured[i];
            if (m_svf) v->captured[at] = 1;
        }
    }
    if (s.compare) {
        std::vector<std::uint8_t> expected;
        std::vector<std::uint8_t> mask;
        if (!readBits(s.expected, n, expected) || !readBits(s.mask, n, mask)) return false;
        if (m_svf) {
            // The scan's TDO and MASK; an SVF player stops where they do not match, so the
            // program goes on as if every COMPARE matched.
            m_svf->expect(expected, mask);
            m_fromCompare = true;
            return assign(s.result, 1);
        }
        bool equal = true;
        for (std::size_t i = 0; i < n && equal; ++i) equal = (captured[i] & mask[i]) == (expected[i] & mask[i]);
        if (!assign(s.result, equal ? 1 : 0)) return false;
    }
    return true;
}

bool Interpreter::wait(const WaitStmt& s) {
    std::int32_t cycles = 0;
    std::int32_t microseconds = 0;
    if (s.cycles != kNone && !eval(s.cycles, cycles)) return false;
    if (s.microseconds != kNone && !eval(s.microseconds, microseconds)) return false;
    for (std::int32_t value : {cycles, microseconds}) {
        if (value < 0) return fail(formatText(Text::negativeWait, {std::to_string(value)}));
    }
    if (s.waitState) {
        if (!isStable(*s.waitState)) return fail(std::string(text(Text::unstableWait)));
        if (!moveTo(*s.waitState)) return false;
    }
    if (cycles > 0) {
        const auto state = m_engine.state();
        if (!state || !isStable(*state)) return fail(std::string(text(Text::unstableWait)));
        // In runs up to the next stop check, which comes before every kCyclesPerPoll-th cycle.
        const auto total = static_cast<std::uint64_t>(cycles);
        for (std::uint64_t i = 0; i < total;) {
            if ((i + 1) % kCyclesPerPoll == 0 && !pollStop()) return false;
            const std::uint64_t end = std::min(total, (i + 1) / kCyclesPerPoll * kCyclesPerPoll + kCyclesPerPoll - 1);
            const std::uint64_t chunk = end > i ? end - i : 1;
            if (!charge(chunk)) return false;
            if (!m_engine.runTest(chunk)) return cable();
            i += chunk;
        }
    }
    if (microseconds > 0 && !waitMicroseconds(static_cast<std::uint64_t>(microseconds))) return false;
    if (s.endState && !moveTo(*s.endState)) return false;
    return true;
}

bool Interpreter::waitMicroseconds(std::uint64_t microseconds) {
    while (microseconds > kWaitSliceMicroseconds) {
        // The flush lets the slice pass on the cable before the next look for a stop.
        if (!m_engine.waitMicroseconds(kWaitSliceMicroseconds) || !m_engine.flush()) return cable();
        microseconds -= kWaitSliceMicroseconds;
        if (!pollStop()) return false;
    }
    return m_engine.waitMicroseconds(microseconds) || cable();
}

bool Interpreter::vector(const VectorStmt& s) {
    if (m_signals.empty()) return fail(std::string(text(Text::vectorWithoutVmap)));
    std::vector<std::uint8_t> dir;
    std::vector<std::uint8_t> data;
    if (!readBits(s.dir, m_signals.size(), dir) || !readBits(s.data, m_signals.size(), data)) return false;
    for (std::size_t k = 0; k < m_signals.size(); ++k) {
        // ZELVPP is the only signal the cable knows (VMAP refuses others); 0 applies the voltage.
        if (!dir[k]) continue;
        m_vppApplied = m_vppApplied || data[k] == 0;
        if (!m_engine.setVpp(data[k] == 0)) return cable();
    }
    return true;
}

bool isZelVpp(const std::string& signal) {
    static constexpr std::string_view kVpp = "ZELVPP";
    return signal.size() == kVpp.size() && std::equal(signal.begin(), signal.end(), kVpp.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

bool Interpreter::exec(const Statement& stmt) {
    return std::visit(
        [&](const auto& s) -> bool {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, EmptyStmt> || std::is_same_v<T, NoteStmt>) {
                return true;
            } else if constexpr (std::is_same_v<T, DeclareStmt>) {
                return declare(s);
            } else if constexpr (std::is_same_v<T, LetStmt>) {
                return let(s);
            } else if constexpr (std::is_same_v<T, IfStmt>) {
                std::int32_t condition = 0;
                m_fromCompare = false;
                if (!eval(s.condition, condition)) return false;
                if (m_fromCompare) {
                    m_underCompareIf = true;
                    m_compareBranchLine = m_program.nested[s.body].line;
                }
                m_fromCompare = false;
                return condition == 0 || exec(m_program.nested[s.body]);
            } else if constexpr (std::is_same_v<T, JumpStmt>) {
                return jump(s);
            } else if constexpr (std::is_same_v<T, ReturnStmt>) {
                if (m_calls.empty()) return fail(std::string(text(Text::returnWithoutCall)));
                m_next = m_calls.back();
                m_calls.pop_back();
                return true;
            } else if constexpr (std::is_same_v<T, ForStmt>) {
                return forLoop(s);
            } else if constexpr (std::is_same_v<T, NextStmt>) {
                return next(s);
            } else if constexpr (std::is_same_v<T, PrintStmt>) {
                return print(s);
            } else if constexpr (std::is_same_v<T, ExitStmt>) {
                std::int32_t code = 0;
                if (!eval(s.value, code)) return false;
                m_exitCode = code;
                m_exited = true;
                if (m_svf && code != 0) {
                    // SVF has one way to end: every scan matched. A path that ends in failure
                    // although every COMPARE matched cannot be written.
                    if (m_compareBranchLine != 0) m_refusalLine = m_compareBranchLine;
                    return fail(formatText(m_compareBranchLine != 0 ? Text::svfBranch : Text::svfFailingExit,
                                           {std::to_string(code)}));
                }
                return true;
            } else if constexpr (std::is_same_v<T, StateStmt>) {
                for (TapState state : s.states) {
                    if (!moveTo(state)) return false;
                }
                return true;
            } else if constexpr (std::is_same_v<T, StopStmt>) {
                (s.instruction ? m_irStop : m_drStop) = s.state;
                return true;
            } else if constexpr (std::is_same_v<T, ScanStmt>) {
                return scan(s);
            } else if constexpr (std::is_same_v<T, WaitStmt>) {
                return wait(s);
            } else if constexpr (std::is_same_v<T, VmapStmt>) {
                for (const std::string& signal : s.signals) {
                    if (!isZelVpp(signal)) return fail(formatText(Text::unknownSignal, {signal}));
                }
                m_signals = s.signals;
                return true;
            } else if constexpr (std::is_same_v<T, VectorStmt>) {
                return vector(s);
            } else if constexpr (std::is_same_v<T, PaddingStmt>) {
                std::int32_t values[4] = {};
                for (int i = 0; i < 4; ++i) {
                    if (!eval(s.values[i], values[i])) return false;
                    if (values[i] < 0 || static_cast<std::size_t>(values[i]) > m_limits.maxArrayElements) {
                        return fail(formatText(Text::negativePadding, {std::to_string(values[i])}));
                    }
                }
                std::copy(std::begin(values), std::end(values), m_padding);
                return true;
            }
        },
        stmt.body);
}

bool Interpreter::finish() {
    // Whatever ended the program, the programming voltage goes off; a stopped run also returns
    // the chain to Test-Logic-Reset. Each step is tried even when one before it failed.
    bool ok = m_engine.setVpp(false);
    if (m_stopped) ok = m_engine.reset() && ok;
    return m_engine.flush() && ok;
}

// What the program asks of the chain that this engine cannot give, found before anything is
// sent: an instruction capture, VPP switching, an instruction scan of another length.
bool Interpreter::checkEngine(int& line) {
    const bool capturesIr = m_engine.canCaptureInstruction();
    const bool switchesVpp = m_engine.canSwitchVpp();
    const std::optional<std::size_t> irLength = m_engine.instructionLength();
    bool padded = false;
    for (const Statement& stmt : m_program.statements)
        padded = padded || std::holds_alternative<PaddingStmt>(stmt.body);
    for (const auto* list : {&m_program.statements, &m_program.nested}) {
        for (const Statement& stmt : *list) {
            line = stmt.line;
            if (const auto* scan = std::get_if<ScanStmt>(&stmt.body); scan && scan->instruction) {
                if (!capturesIr && (scan->capture.kind != DataRef::Kind::none || scan->compare)) {
                    return fail(jtagengine::refusalText(m_engine, jtagengine::Refusal::instructionCapture));
                }
                const Expr& length = m_program.exprs[static_cast<std::size_t>(scan->length)];
                if (irLength && !padded && length.kind == ExprKind::number &&
                    static_cast<std::size_t>(length.value) < *irLength) {
                    return fail(jtagengine::refusalText(m_engine, jtagengine::Refusal::instructionLength,
                                                        static_cast<std::size_t>(length.value)));
                }
            }
            if (!switchesVpp && std::holds_alternative<VectorStmt>(stmt.body)) {
                return fail(jtagengine::refusalText(m_engine, jtagengine::Refusal::vppSwitch));
            }
        }
    }
    line = 0;
    return true;
}

PlayResult Interpreter::run() {
    PlayResult result;
    int errorLine = 0;
    int lastLine = 0;  // of the statement run last
    unsigned sincePoll = 0;
    if (!checkEngine(errorLine)) {
        result.status = PlayStatus::error;
        result.errorLine = errorLine;
        result.error = m_error;
        result.exitCode = kExitError;
        return result;
    }
    if (!m_engine.setVpp(false)) cable();
    while (!m_failed && !m_exited && m_pc < m_program.statements.size()) {
        if (++sincePoll == kStopPollInterval) {
            sincePoll = 0;
            if (!pollStop()) break;
        }
        const Statement& stmt = m_program.statements[m_pc];
        m_next = m_pc + 1;
        lastLine = stmt.line;
        m_fromCompare = false;
        m_underCompareIf = false;
        if (!charge(1) || !exec(stmt)) {
            errorLine = m_refusalLine != 0 ? m_refusalLine : stmt.line;
            break;
        }
        m_pc = m_next;
    }
    if (!m_failed && !m_stopped && !m_engine.flush()) cable();
    // A stop that came during the last statement ends the run as stopped too.
    if (!m_failed && !m_stopped) pollStop();
    if (!finish() && !m_stopped) {
        // The program fails, whatever its exit code; when it applied the programming voltage,
        // the message says that it may still be applied. (A stopped run stays stopped: the
        // caller tries again and reports it.)
        if (!m_vppApplied)
            cable();
        else if (!m_failed)
            fail(formatText(Text::vppOffFailed, {m_engine.lastError()}));
        else
            m_error += "; " + formatText(Text::vppOffFailed, {m_engine.lastError()});
    }
    result.tckCycles = m_engine.cycles();
    result.steps = m_steps;
    if (m_stopped) {
        result.status = PlayStatus::stopped;
    } else if (m_failed) {
        result.status = PlayStatus::error;
        // A failure outside a statement (the cable at the start or at the end) names the line
        // of the statement run last, or the first one.
        if (errorLine == 0) errorLine = lastLine;
        if (errorLine == 0 && !m_program.statements.empty()) errorLine = m_program.statements.front().line;
        result.errorLine = std::max(errorLine, 1);
        result.error = m_error;
        result.exitCode = kExitError;
    } else {
        result.exitCode = m_exitCode;
    }
    return result;
}

}  // namespace

PlayResult playProgram(const Program& program, ScanEngine& engine, std::ostream& out, const PlayLimits& limits,
                       const StopCheck& stop) {
    Interpreter interpreter(program, engine, out, limits, stop);
    return interpreter.run();
}

PlayResult writeSvf(const Program& program, std::ostream& svf, const PlayLimits& limits) {
    SvfEngine engine(svf);
    std::ostringstream printed;  // PRINT output does not belong in the file
    const StopCheck noStop;      // the interpreter keeps a reference: it must outlive the run
    Interpreter interpreter(program, engine, printed, limits, noStop, &engine);
    PlayResult result = interpreter.run();
    if (result.status == PlayStatus::exited) engine.finish();
    return result;
}

PlayResult playProgram(const Program& program, PinDriver& driver, std::ostream& out, const PlayLimits& limits,
                       const StopCheck& stop) {
    const std::unique_ptr<ScanEngine> engine = jtagengine::pinEngine(driver);
    return playProgram(program, *engine, out, limits, stop);
}

}  // namespace jamplayer
