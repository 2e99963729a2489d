// SPDX-License-Identifier: Apache-2.0
// Recursive-descent parser: the text becomes a Program, or the first error with its line.
#include "jamplayer/jamplayer.h"
#include "lexer.h"
#include "program.h"
#include "jam_strings.h"

#include <algorithm>
#include <set>

namespace jamplayer {
namespace {

// A bad token or construct; carries the message up to parseProgram.
struct Failure {
    int line = 0;
    std::string text;
};

class Parser {
public:
    explicit Parser(std::string_view text) : m_lexer(text) { m_tok = m_lexer.next(); }

    bool run(Program& program, Failure& failure);

private:
    // Token handling -------------------------------------------------------------------------
    const Token& peek() {
        if (!m_peeked) {
            m_peek = m_lexer.next();
            m_peeked = true;
        }
        return m_peek;
    }
    void advance() {
        if (m_peeked) {
            m_tok = std::move(m_peek);
            m_peeked = false;
        } else {
            m_tok = m_lexer.next();
        }
    }
    bool fail(std::string text) {
        if (!m_failed) {
            m_failed = true;
            m_failure = {m_tok.line, std::move(text)};
        }
        return false;
    }
    bool failAt(const Token& token) {
        if (token.kind == Tok::error) return fail(token.text);
        return fail(formatText(Text::unexpected, {describe(token)}));
    }
    bool isPunct(std::string_view p) const { return m_tok.kind == Tok::punct && m_tok.text == p; }
    bool isName(std::string_view n) const { return m_tok.kind == Tok::name && m_tok.text == n; }
    bool accept(std::string_view p) {
        if (!isPunct(p)) return false;
        advance();
        return true;
    }
    bool expect(std::string_view p) {
        if (accept(p)) return true;
        if (m_tok.kind == Tok::error) return fail(m_tok.text);
        std::string quoted(p);
        quoted.insert(0, 1, '\'');
        quoted.push_back('\'');
        return fail(formatText(Text::expected, {quoted, describe(m_tok)}));
    }
    bool expectKeyword(std::string_view n) {
        if (isName(n)) {
            advance();
            return true;
        }
        if (m_tok.kind == Tok::error) return fail(m_tok.text);
        return fail(formatText(Text::expected, {std::string(n), describe(m_tok)}));
    }
    bool expectString(std::string& value) {
        if (m_tok.kind != Tok::string) return fail(formatText(Text::expected, {"a string", describe(m_tok)}));
        value = m_tok.text;
        advance();
        return true;
    }
    bool expectName(std::string& name) {
        if (m_tok.kind != Tok::name) {
            if (m_tok.kind == Tok::error) return fail(m_tok.text);
            return fail(formatText(Text::expected, {"a name", describe(m_tok)}));
        }
        name = m_tok.text;
        advance();
        return true;
    }

    std::uint32_t slot(const std::string& name) {
        const auto [it, inserted] = m_slots.try_emplace(name, static_cast<std::uint32_t>(m_program->names.size()));
        if (inserted) m_program->names.push_back(name);
        return it->second;
    }
    ExprRef add(Expr e) {
        int depth = 1;
        for (ExprRef child : {e.a, e.b}) {
            if (child != kNone) depth = std::max(depth, m_depth[static_cast<std::size_t>(child)] + 1);
        }
        if (depth > kMaxExprDepth) {
            fail(std::string(text(Text::tooDeep)));
            depth = kMaxExprDepth;
        }
        m_program->exprs.push_back(e);
        m_depth.push_back(depth);
        return static_cast<ExprRef>(m_program->exprs.size() - 1);
    }

    // Expressions ----------------------------------------------------------------------------
    bool expression(ExprRef& out) { return binary(0, out) && noSlice(out); }
    // Bounds the parser's recursion (parentheses, unary operators, nested IF) and the depth of
    // expression trees, so the evaluator's recursion stays small whatever the text.
    bool enter() {
        if (++m_nesting > kMaxNesting) return fail(std::string(text(Text::tooDeep)));
        return true;
    }
    void leave() { --m_nesting; }
    bool noSlice(ExprRef e) {
        if (m_program->exprs[static_cast<std::size_t>(e)].kind == ExprKind::slice) {
            return fail(std::string(text(Text::sliceInExpression)));
        }
        return true;
    }
    bool binary(int level, ExprRef& out);
    bool unary(ExprRef& out);
    bool primary(ExprRef& out);
    bool decimal(const Token& token, std::int32_t& value);

    // Statement parts ------------------------------------------------------------------------
    bool target(Target& t);
    bool dataRef(DataRef& d);
    bool tapState(TapState& state);

    // Statements: `nested` when the statement follows THEN ----------------------------------
    bool statement(Statement& stmt, bool nested);
    bool declaration(std::string_view keyword, Statement& stmt, bool nested);
    bool let(std::string_view keyword, Statement& stmt, bool nested);
    bool ifThen(std::string_view keyword, Statement& stmt, bool nested);
    bool jump(std::string_view keyword, Statement& stmt, bool nested);
    bool ret(std::string_view keyword, Statement& stmt, bool nested);
    bool loop(std::string_view keyword, Statement& stmt, bool nested);
    bool print(std::string_view keyword, Statement& stmt, bool nested);
    bool exit(std::string_view keyword, Statement& stmt, bool nested);
    bool note(std::string_view keyword, Statement& stmt, bool nested);
    bool state(std::string_view keyword, Statement& stmt, bool nested);
    bool stop(std::string_view keyword, Statement& stmt, bool nested);
    bool scan(std::string_view keyword, Statement& stmt, bool nested);
    bool wait(std::string_view keyword, Statement& stmt, bool nested);
    bool vmap(std::string_view keyword, Statement& stmt, bool nested);
    bool vector(std::string_view keyword, Statement& stmt, bool nested);
    bool padding(std::string_view keyword, Statement& stmt, bool nested);

    Lexer m_lexer;
    Token m_tok;
    Token m_peek;
    bool m_peeked = false;
    bool m_failed = false;
    Failure m_failure;
    Program* m_program = nullptr;
    std::map<std::string, std::uint32_t> m_slots;
    std::set<std::uint32_t> m_declared;
    std::vector<int> m_depth;  // per expression: the depth of its tree
    int m_nesting = 0;
    static constexpr int kMaxNesting = 200;
    static constexpr int kMaxExprDepth = 1000;
};

// Binary operators by precedence level, lowest first.
struct Level {
    std::string_view ops[4];
    Op codes[4];
    int count;
};
constexpr Level kLevels[] = {
    {{"||"}, {Op::logOr}, 1},
    {{"&&"}, {Op::logAnd}, 1},
    {{"|"}, {Op::bitOr}, 1},
    {{"^"}, {Op::bitXor}, 1},
    {{"&"}, {Op::bitAnd}, 1},
    {{"==", "!="}, {Op::eq, Op::ne}, 2},
    {{"<", "<=", ">", ">="}, {Op::lt, Op::le, Op::gt, Op::ge}, 4},
    {{"<<", ">>"}, {Op::shl, Op::shr}, 2},
    {{"+", "-"}, {Op::add, Op::sub}, 2},
    {{"*", "/", "%"}, {Op::mul, Op::div, Op::mod}, 3},
};
constexpr int kLevelCount = static_cast<int>(sizeof(kLevels) / sizeof(kLevels[0]));

bool Parser::binary(int level, ExprRef& out) {
    if (level == kLevelCount) return unary(out);
    if (!binary(level + 1, out)) return false;
    for (;;) {
        const Level& l = kLevels[level];
        int found = -1;
        for (int i = 0; i < l.count; ++i) {
            if (isPunct(l.ops[i])) found = i;
        }
        if (found < 0) return true;
        advance();
        ExprRef right = kNone;
        if (!noSlice(out) || !binary(level + 1, right) || !noSlice(right)) return false;
        out = add({.kind = ExprKind::binary, .op = l.codes[found], .a = out, .b = right});
        if (m_failed) return false;
    }
}

bool Parser::unary(ExprRef& out) {
    Op op{};
    if (isPunct("-"))
        op = Op::neg;
    else if (isPunct("!"))
        op = Op::logNot;
    else if (isPunct("~"))
        op = Op::bitNot;
    else
        return primary(out);
    advance();
    ExprRef operand = kNone;
    if (!enter()) return false;
    const bool ok = unary(operand) && noSlice(operand);
    leave();
    if (!ok) return false;
    out = add({.kind = ExprKind::unary, .op = op, .a = operand});
    return !m_failed;
}

bool Parser::decimal(const Token& token, std::int32_t& value) {
    std::uint64_t v = 0;
    for (char c : token.text) {
        if (c < '0' || c > '9') return fail(formatText(Text::badLiteral, {token.text}));
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return fail(formatText(Text::numberOutOfRange, {token.text}));
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

bool Parser::primary(ExprRef& out) {
    if (m_tok.kind == Tok::number) {
        std::int32_t value = 0;
        if (!decimal(m_tok, value)) return false;
        advance();
        out = add({.kind = ExprKind::number, .value = value});
        return true;
    }
    if (accept("(")) {
        if (!enter()) return false;
        const bool ok = expression(out) && expect(")");
        leave();
        return ok;
    }
    if (m_tok.kind == Tok::name) {
        const std::uint32_t var = slot(m_tok.text);
        advance();
        if (!accept("[")) {
            out = add({.kind = ExprKind::variable, .var = var});
            return true;
        }
        ExprRef index = kNone;
        if (!enter()) return false;
        const bool ok = expression(index);
        leave();
        if (!ok) return false;
        if (accept("..")) {
            ExprRef to = kNone;
            if (!expression(to) || !expect("]")) return false;
            out = add({.kind = ExprKind::slice, .var = var, .a = index, .b = to});
            return !m_failed;
        }
        if (!expect("]")) return false;
        out = add({.kind = ExprKind::element, .var = var, .a = index});
        return !m_failed;
    }
    return failAt(m_tok);
}

bool Parser::target(Target& t) {
    std::string name;
    if (!expectName(name)) return false;
    t.var = slot(name);
    if (!accept("[")) return true;
    if (!expression(t.index)) return false;
    if (accept("..") && !expression(t.to)) return false;
    return expect("]");
}

// Hexadecimal digits, most significant first, as bits with bit 0 first.
bool hexBits(std::string_view digits, std::vector<std::uint8_t>& bits) {
    bits.clear();
    for (std::size_t i = digits.size(); i-- > 0;) {
        const char c = digits[i];
        int v = 0;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return false;
        for (int b = 0; b < 4; ++b) bits.push_back(static_cast<std::uint8_t>((v >> b) & 1));
    }
    return true;
}

bool Parser::dataRef(DataRef& d) {
    if (m_tok.kind == Tok::number || m_tok.kind == Tok::hex) {
        d.kind = DataRef::Kind::literal;
        if (!hexBits(m_tok.text, d.bits)) return fail(formatText(Text::badLiteral, {m_tok.text}));
        advance();
        return true;
    }
    if (m_tok.kind == Tok::binary) {
        d.kind = DataRef::Kind::literal;
        for (std::size_t i = m_tok.text.size(); i-- > 0;) d.bits.push_back(m_tok.text[i] == '1' ? 1 : 0);
        advance();
        return true;
    }
    std::string name;
    if (!expectName(name)) return false;
    d.var = slot(name);
    if (!accept("[")) {
        d.kind = DataRef::Kind::array;
        return true;
    }
    d.kind = DataRef::Kind::slice;
    if (!expression(d.from)) return false;
    if (accept("..")) {
        if (!expression(d.to)) return false;
    } else {
        d.to = d.from;
    }
    return expect("]");
}

bool Parser::tapState(TapState& state) {
    if (m_tok.kind != Tok::name) return failAt(m_tok);
    const auto found = stateFromName(m_tok.text);
    if (!found) return fail(formatText(Text::unknownState, {m_tok.text}));
    state = *found;
    advance();
    return true;
}

bool Parser::declaration(std::string_view keyword, Statement& stmt, bool nested) {
    if (nested) return fail(std::string(text(Text::declarationInIf)));
    const bool boolean = keyword == "BOOLEAN";
    DeclareStmt decl;
    decl.boolean = boolean;
    std::string name;
    if (!expectName(name)) return false;
    decl.var = slot(name);
    if (!m_declared.insert(decl.var).second) {
        return fail(formatText(Text::duplicateDeclaration, {name}));
    }
    if (accept("[")) {
        if (!expression(decl.size) || !expect("]")) return false;
    }
    if (accept("=")) {
        if (boolean && decl.size != kNone) {
            // The format name is the last token read; its data follows as raw text.
            if (m_tok.kind != Tok::name || m_peeked) return failAt(m_tok);
            static constexpr std::pair<std::string_view, ArrayFormat> kFormats[] = {{"BIN", ArrayFormat::bin},
                                                                                    {"HEX", ArrayFormat::hex},
                                                                                    {"RLC", ArrayFormat::rlc},
                                                                                    {"ACA", ArrayFormat::aca}};
            for (const auto& [n, f] : kFormats) {
                if (m_tok.text == n) decl.format = f;
            }
            if (decl.format == ArrayFormat::none) return fail(formatText(Text::unknownFormat, {m_tok.text}));
            decl.data = m_lexer.rawUntilSemicolon();
            advance();
        } else {
            do {
                ExprRef value = kNone;
                if (!expression(value)) return false;
                decl.values.push_back(value);
            } while (decl.size != kNone && accept(","));
        }
    }
    stmt.body = std::move(decl);
    return true;
}

bool Parser::scan(std::string_view keyword, Statement& stmt, bool) {
    ScanStmt s;
    s.instruction = keyword == "IRSCAN";
    if (!expression(s.length) || !expect(",") || !dataRef(s.data)) return false;
    while (accept(",")) {
        if (isName("CAPTURE") && s.capture.kind == DataRef::Kind::none) {
            advance();
            if (!dataRef(s.capture)) return false;
            if (s.capture.kind == DataRef::Kind::literal)
                return fail(formatText(Text::expected, {"an array", "a literal"}));
        } else if (isName("COMPARE") && !s.compare) {
            advance();
            s.compare = true;
            if (!dataRef(s.expected) || !expect(",") || !dataRef(s.mask) || !expect(",") || !target(s.result))
                return false;
            if (s.result.to != kNone) return fail(formatText(Text::expected, {"a BOOLEAN", "a slice"}));
        } else {
            return failAt(m_tok);
        }
    }
    stmt.body = std::move(s);
    return true;
}

bool Parser::wait(std::string_view, Statement& stmt, bool) {
    WaitStmt w;
    bool timed = false;
    do {
        if (m_tok.kind == Tok::name && stateFromName(m_tok.text) &&
            (peek().kind == Tok::punct && (peek().text == "," || peek().text == ";"))) {
            TapState state{};
            if (!tapState(state)) return false;
            if (!timed && !w.waitState)
                w.waitState = state;
            else if (timed && !w.endState)
                w.endState = state;
            else
                return fail(formatText(Text::unexpected, {std::string(stateName(state))}));
            continue;
        }
        if (w.endState) return failAt(m_tok);
        ExprRef value = kNone;
        if (!expression(value)) return false;
        if (isName("CYCLES") && w.cycles == kNone && w.microseconds == kNone) {
            w.cycles = value;
        } else if (isName("USEC") && w.microseconds == kNone) {
            w.microseconds = value;
        } else {
            if (m_tok.kind == Tok::error) return fail(m_tok.text);
            return fail(formatText(Text::expected, {"CYCLES or USEC", describe(m_tok)}));
        }
        advance();
        timed = true;
    } while (accept(","));
    if (!timed && !w.waitState) return failAt(m_tok);
    stmt.body = std::move(w);
    return true;
}

bool Parser::statement(Statement& stmt, bool nested) {
    // One parser per keyword; each gets the keyword (some serve two) and reads the rest of the
    // statement up to, not including, its ';'.
    using StatementParser = bool (Parser::*)(std::string_view keyword, Statement & stmt, bool nested);
    static constexpr std::pair<std::string_view, StatementParser> kStatements[] = {
        {"BOOLEAN", &Parser::declaration},
        {"INTEGER", &Parser::declaration},
        {"LET", &Parser::let},
        {"IF", &Parser::ifThen},
        {"GOTO", &Parser::jump},
        {"CALL", &Parser::jump},
        {"RETURN", &Parser::ret},
        {"FOR", &Parser::loop},
        {"NEXT", &Parser::loop},
        {"PRINT", &Parser::print},
        {"EXIT", &Parser::exit},
        {"NOTE", &Parser::note},
        {"STATE", &Parser::state},
        {"IRSTOP", &Parser::stop},
        {"DRSTOP", &Parser::stop},
        {"IRSCAN", &Parser::scan},
        {"DRSCAN", &Parser::scan},
        {"WAIT", &Parser::wait},
        {"VMAP", &Parser::vmap},
        {"VECTOR", &Parser::vector},
        {"PADDING", &Parser::padding},
    };
    stmt.line = m_tok.line;
    if (isPunct(";")) {
        stmt.body = EmptyStmt{};
        return true;  // the caller takes the ';'
    }
    if (m_tok.kind != Tok::name) return failAt(m_tok);
    const std::string keyword = m_tok.text;
    advance();
    for (const auto& [name, parse] : kStatements) {
        if (name == keyword) return (this->*parse)(name, stmt, nested);
    }
    return fail(formatText(Text::unknownStatement, {keyword}));
}

bool Parser::let(std::string_view, Statement& stmt, bool) {
    LetStmt let;
    if (!target(let.target) || !expect("=")) return false;
    ExprRef value = kNone;
    if (!binary(0, value)) return false;
    const Expr& e = m_program->exprs[static_cast<std::size_t>(value)];
    if (e.kind == ExprKind::slice) {
        let.source.kind = DataRef::Kind::slice;
        let.source.var = e.var;
        let.source.from = e.a;
        let.source.to = e.b;
    } else {
        let.value = value;
    }
    stmt.body = std::move(let);
    return true;
}

bool Parser::ifThen(std::string_view, Statement& stmt, bool) {
    IfStmt s;
    if (!expression(s.condition) || !expectKeyword("THEN")) return false;
    Statement body;
    if (!enter()) return false;
    const bool ok = statement(body, true);
    leave();
    if (!ok) return false;
    m_program->nested.push_back(std::move(body));
    s.body = m_program->nested.size() - 1;
    stmt.body = std::move(s);
    return true;
}

bool Parser::jump(std::string_view keyword, Statement& stmt, bool) {
    JumpStmt s;
    s.call = keyword == "CALL";
    if (!expectName(s.label)) return false;
    stmt.body = std::move(s);
    return true;
}

bool Parser::ret(std::string_view, Statement& stmt, bool) {
    stmt.body = ReturnStmt{};
    return true;
}

bool Parser::loop(std::string_view keyword, Statement& stmt, bool nested) {
    if (nested) return fail(std::string(text(Text::loopInIf)));
    std::string name;
    if (!expectName(name)) return false;
    if (keyword == "NEXT") {
        stmt.body = NextStmt{.var = slot(name)};
        return true;
    }
    ForStmt s;
    s.var = slot(name);
    if (!expect("=") || !expression(s.from) || !expectKeyword("TO") || !expression(s.to)) return false;
    if (isName("STEP")) {
        advance();
        if (!expression(s.step)) return false;
    }
    stmt.body = std::move(s);
    return true;
}

bool Parser::print(std::string_view, Statement& stmt, bool) {
    PrintStmt s;
    if (isPunct(";")) {  // an empty line
        stmt.body = std::move(s);
        return true;
    }
    do {
        PrintItem item;
        if (m_tok.kind == Tok::string) {
            item.isText = true;
            item.text = m_tok.text;
            advance();
        } else if (!expression(item.value)) {
            return false;
        }
        s.items.push_back(std::move(item));
    } while (accept(","));
    stmt.body = std::move(s);
    return true;
}

bool Parser::exit(std::string_view, Statement& stmt, bool) {
    ExitStmt s;
    if (!expression(s.value)) return false;
    stmt.body = s;
    return true;
}

bool Parser::note(std::string_view, Statement& stmt, bool) {
    NoteStmt s;
    if (!expectString(s.key) || !expectString(s.value)) return false;
    m_program->notes.emplace_back(s.key, s.value);
    stmt.body = std::move(s);
    return true;
}

bool Parser::state(std::string_view, Statement& stmt, bool) {
    StateStmt s;
    do {
        TapState state{};
        if (!tapState(state)) return false;
        s.states.push_back(state);
    } while (m_tok.kind == Tok::name);
    stmt.body = std::move(s);
    return true;
}

bool Parser::stop(std::string_view keyword, Statement& stmt, bool) {
    StopStmt s;
    s.instruction = keyword == "IRSTOP";
    const std::string name = m_tok.text;
    if (!tapState(s.state)) return false;
    if (!isStable(s.state)) return fail(formatText(Text::badStopState, {name}));
    stmt.body = s;
    return true;
}

bool Parser::vmap(std::string_view, Statement& stmt, bool) {
    VmapStmt s;
    do {
        std::string signal;
        if (!expectString(signal)) return false;
        s.signals.push_back(std::move(signal));
    } while (accept(","));
    stmt.body = std::move(s);
    return true;
}

bool Parser::vector(std::string_view, Statement& stmt, bool) {
    VectorStmt s;
    if (!dataRef(s.dir) || !expect(",") || !dataRef(s.data)) return false;
    stmt.body = std::move(s);
    return true;
}

bool Parser::padding(std::string_view, Statement& stmt, bool) {
    PaddingStmt s;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !expect(",")) return false;
        if (!expression(s.values[i])) return false;
    }
    stmt.body = s;
    return true;
}

bool Parser::run(Program& program, Failure& failure) {
    m_program = &program;
    struct OpenFor {
        std::uint32_t var;
        std::size_t index;
        int line;
    };
    std::vector<OpenFor> loops;
    std::vector<std::pair<std::string, int>> pendingLabels;

    while (!m_failed) {
        // Labels: NAME ':' (several allowed).
        while (m_tok.kind == Tok::name && peek().kind == Tok::punct && peek().text == ":") {
            pendingLabels.emplace_back(m_tok.text, m_tok.line);
            advance();
            advance();
        }
        for (const auto& [label, line] : pendingLabels) {
            if (!program.labels.emplace(label, program.statements.size()).second) {
                m_failure = {line, formatText(Text::duplicateLabel, {label})};
                m_failed = true;
                break;
            }
        }
        pendingLabels.clear();
        if (m_failed || m_tok.kind == Tok::end) break;

        Statement stmt;
        if (!statement(stmt, false) || !expect(";")) break;
        const std::size_t index = program.statements.size();
        if (auto* f = std::get_if<ForStmt>(&stmt.body)) {
            loops.push_back({f->var, index, stmt.line});
        } else if (auto* n = std::get_if<NextStmt>(&stmt.body)) {
            if (loops.empty() || loops.back().var != n->var) {
                m_failure = {stmt.line, formatText(Text::nextWithoutFor, {program.names[n->var]})};
                m_failed = true;
                break;
            }
            n->forStmt = loops.back().index;
            std::get<ForStmt>(program.statements[loops.back().index].body).next = index;
            loops.pop_back();
        }
        program.statements.push_back(std::move(stmt));
    }
    if (!m_failed && !loops.empty()) {
        m_failure = {loops.back().line, formatText(Text::forWithoutNext, {program.names[loops.back().var]})};
        m_failed = true;
    }
    if (m_failed) failure = m_failure;
    return !m_failed;
}

void collectMissingLabels(const Program& program, const Statement& stmt, std::vector<ParseMessage>& warnings) {
    if (const auto* j = std::get_if<JumpStmt>(&stmt.body)) {
        if (!program.labels.contains(j->label)) {
            warnings.push_back({stmt.line, formatText(Text::missingLabelWarning, {j->label})});
        }
    } else if (const auto* i = std::get_if<IfStmt>(&stmt.body)) {
        collectMissingLabels(program, program.nested[i->body], warnings);
    }
}

}  // namespace

ParseResult parseProgram(std::string_view text) {
    ParseResult result;
    auto program = std::make_shared<Program>();
    Parser parser(text);
    Failure failure;
    if (!parser.run(*program, failure)) {
        result.errors.push_back({failure.line, std::move(failure.text)});
        return result;
    }
    for (const Statement& stmt : program->statements) collectMissingLabels(*program, stmt, result.warnings);
    result.program = std::move(program);
    return result;
}

std::vector<std::pair<std::string, std::string>> programNotes(const Program& program) {
    return program.notes;
}

}  // namespace jamplayer
