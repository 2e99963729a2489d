// SPDX-License-Identifier: Apache-2.0
// The parsed form of a Jam program: flat tables of expressions and statements.
#pragma once

#include "tap.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace jamplayer {

using ExprRef = std::int32_t;  // index into Program::exprs, kNone when absent
inline constexpr ExprRef kNone = -1;

enum class Op : std::uint8_t {
    add,
    sub,
    mul,
    div,
    mod,
    shl,
    shr,
    bitAnd,
    bitOr,
    bitXor,
    logAnd,
    logOr,
    eq,
    ne,
    lt,
    le,
    gt,
    ge,
    neg,
    logNot,
    bitNot,
};

enum class ExprKind : std::uint8_t { number, variable, element, unary, binary, slice };

struct Expr {
    ExprKind kind = ExprKind::number;
    Op op = Op::add;
    std::int32_t value = 0;  // number
    std::uint32_t var = 0;   // variable, element, slice
    ExprRef a = kNone;       // operand, index, slice start
    ExprRef b = kNone;       // second operand, slice end
};

// Scan data, a capture target or VECTOR data: a literal, a whole Boolean array or a slice.
struct DataRef {
    enum class Kind : std::uint8_t { none, literal, array, slice };
    Kind kind = Kind::none;
    std::vector<std::uint8_t> bits;  // literal bits, bit 0 first
    std::uint32_t var = 0;
    ExprRef from = kNone;  // slice bounds (equal for a single element)
    ExprRef to = kNone;
};

// The left side of LET or the result of COMPARE: a scalar, an element or a slice.
struct Target {
    std::uint32_t var = 0;
    ExprRef index = kNone;  // element index or slice start
    ExprRef to = kNone;     // slice end
};

enum class ArrayFormat : std::uint8_t { none, bin, hex, rlc, aca };

struct DeclareStmt {
    bool boolean = false;
    std::uint32_t var = 0;
    ExprRef size = kNone;         // kNone for a scalar
    std::vector<ExprRef> values;  // scalar initializer or INTEGER array values
    ArrayFormat format = ArrayFormat::none;
    std::string data;  // BOOLEAN array initializer text
};

struct LetStmt {
    Target target;
    ExprRef value = kNone;  // kNone when source is a slice copy
    DataRef source;
};

struct IfStmt {
    ExprRef condition = kNone;
    std::size_t body = 0;  // index into Program::nested
};

struct JumpStmt {
    bool call = false;
    std::string label;
};

struct ReturnStmt {};

struct ForStmt {
    std::uint32_t var = 0;
    ExprRef from = kNone;
    ExprRef to = kNone;
    ExprRef step = kNone;
    std::size_t next = 0;  // index of the matching NEXT
};

struct NextStmt {
    std::uint32_t var = 0;
    std::size_t forStmt = 0;
};

struct PrintItem {
    bool isText = false;
    std::string text;
    ExprRef value = kNone;
};

struct PrintStmt {
    std::vector<PrintItem> items;
};

struct ExitStmt {
    ExprRef value = kNone;
};

struct NoteStmt {
    std::string key;
    std::string value;
};

struct StateStmt {
    std::vector<TapState> states;
};

struct StopStmt {
    bool instruction = false;
    TapState state = TapState::idle;
};

struct ScanStmt {
    bool instruction = false;
    ExprRef length = kNone;
    DataRef data;
    DataRef capture;
    bool compare = false;
    DataRef expected;
    DataRef mask;
    Target result;
};

struct WaitStmt {
    std::optional<TapState> waitState;
    std::optional<TapState> endState;
    ExprRef cycles = kNone;
    ExprRef microseconds = kNone;
};

struct VmapStmt {
    std::vector<std::string> signals;
};

struct VectorStmt {
    DataRef dir;
    DataRef data;
};

struct PaddingStmt {
    ExprRef values[4] = {kNone, kNone, kNone, kNone};  // pre-IR, post-IR, pre-DR, post-DR
};

struct EmptyStmt {};

using StatementBody =
    std::variant<EmptyStmt, DeclareStmt, LetStmt, IfStmt, JumpStmt, ReturnStmt, ForStmt, NextStmt, PrintStmt, ExitStmt,
                 NoteStmt, StateStmt, StopStmt, ScanStmt, WaitStmt, VmapStmt, VectorStmt, PaddingStmt>;

struct Statement {
    int line = 0;
    StatementBody body;
};

class Program {
public:
    std::vector<Statement> statements;  // the program, in file order
    std::vector<Statement> nested;      // statements after THEN
    std::vector<Expr> exprs;
    std::vector<std::string> names;             // variable slot -> name
    std::map<std::string, std::size_t> labels;  // label -> index of the statement it marks
    std::vector<std::pair<std::string, std::string>> notes;
};

}  // namespace jamplayer
