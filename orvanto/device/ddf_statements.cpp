// SPDX-License-Identifier: Apache-2.0
// The statements of the device description language. Each handler is entered with the keyword
// read and reads up to and including the statement's ';'.
#include "ddf_statements.h"

#include "device_strings.h"
#include "orvanto/support/support.h"

namespace ds = device_strings;

namespace {

bool IsChar(const CLexicalParser& lexer, char c) {
    return lexer.kind == LEX_CHAR && lexer.ch == c;
}

}  // namespace

bool CSetStatement::Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile* jedec) {
    const std::string& path = lexer.name;
    int line = lexer.line;
    auto fail = [&](const char* format, std::string_view name = {}) {
        device.m_strError = FormatDeviceMessage(format, {path, line, name});
        return false;
    };
    if (lexer.NextToken() != LEX_WORD) return fail(ds::kSetNameExpected);
    std::string name = lexer.text;
    lexer.NextToken();
    if (!IsChar(lexer, '=')) return fail(ds::kSetEqualsExpected, name);

    struct Variable {
        const char* name;
        int CDevice::*member;
    };
    static constexpr Variable kVariables[] = {
        {"INSTRUCTIONLENGTH", &CDevice::m_nInstructionLength},
        {"BLANKBIT", &CDevice::m_nBlankBit},
        {"DATALENGTH", &CDevice::m_nDataLength},
        {"DATAXOVERPOINT", &CDevice::m_nDataXoverPoint},
        {"PALADDRLOCS", &CDevice::m_nPalAddrLocs},
        {"JEDLASTADDR", &CDevice::m_nJedLastAddr},
        {"ADDRLENGTH", &CDevice::m_nAddrLength},
        {"JEDFUSES", &CDevice::m_nJedFuses},
    };
    int CDevice::*member = nullptr;
    for (const Variable& variable : kVariables)
        if (name == variable.name) member = variable.member;
    if (member == nullptr) return fail(ds::kSetUnknownVariable, name);
    if (lexer.NextToken() != LEX_INTEGER) return fail(ds::kSetIntegerExpected, name);
    device.*member = lexer.value;
    if (member == &CDevice::m_nJedFuses && jedec != nullptr && lexer.value != jedec->GetFuseCount())
        return fail(ds::kSetJedFusesMismatch);
    lexer.NextToken();
    if (!IsChar(lexer, ';')) return fail(ds::kSetSemicolonExpected);
    return true;
}

bool CRegisterStatement::Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile*) {
    const std::string& path = lexer.name;
    int line = lexer.line;
    auto fail = [&](const char* format, std::string_view name = {}) {
        device.m_strError = FormatDeviceMessage(format, {path, line, name});
        return false;
    };
    if (lexer.NextToken() != LEX_WORD) return fail(ds::kRegNameExpected);
    std::string name = lexer.text;
    lexer.NextToken();
    if (!IsChar(lexer, '=')) return fail(ds::kRegEqualsExpected, name);
    if (lexer.NextToken() != LEX_INTEGER) return fail(ds::kRegIntegerExpected);
    auto reg = std::make_unique<CDeviceRegister>();
    reg->m_strName = name;
    reg->m_nLength = lexer.value;
    device.m_registers.push_back(std::move(reg));
    lexer.NextToken();
    if (!IsChar(lexer, ';')) return fail(ds::kRegSemicolonExpected);
    return true;
}

bool CInstructionStatement::Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile*) {
    const std::string& path = lexer.name;
    int line = lexer.line;
    auto fail = [&](const char* format, DeviceMessageArg extra = std::string_view{}) {
        device.m_strError = FormatDeviceMessage(format, {path, line, extra});
        return false;
    };
    if (lexer.NextToken() != LEX_WORD) return fail(ds::kInsNameExpected);
    std::string name = lexer.text;
    lexer.NextToken();
    if (!IsChar(lexer, '=')) return fail(ds::kInsEqualsExpected, name);
    if (lexer.NextToken() != LEX_DQSTRING) return fail(ds::kInsStringExpected);
    if (lexer.text.size() != static_cast<std::size_t>(device.m_nInstructionLength) || device.m_nInstructionLength < 0)
        return fail(ds::kInsLength, device.m_nInstructionLength);
    device.m_instructions[name] = lexer.text;
    lexer.NextToken();
    if (!IsChar(lexer, ';')) return fail(ds::kInsSemicolonExpected);
    return true;
}

bool CMapJedStatement::Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile* jedec) {
    const std::string& path = lexer.name;
    int line = lexer.line;
    auto fail = [&](const char* format, long long max = 0) {
        device.m_strError = FormatDeviceMessage(format, {path, line, max});
        return false;
    };

    // L1[:L2] D1[:D2] A1[:A2] ;  -- each upper bound defaults to its lower one.
    struct Range {
        long long low = 0;
        long long high = 0;
    };
    // One N[:M] with the current token at N. After L1 and D1 any character but ':' is an error
    // (otherChar); after A1 (otherChar empty) it is left for the ';' check.
    auto range = [&](Range& r, const char* noLow, std::string_view otherChar, const char* noHigh) {
        if (lexer.kind != LEX_INTEGER) return fail(noLow);
        r.low = r.high = lexer.value;
        lexer.NextToken();
        if (lexer.kind != LEX_CHAR || (otherChar.empty() && lexer.ch != ':')) return true;
        if (lexer.ch != ':') return fail(otherChar.data());
        if (lexer.NextToken() != LEX_INTEGER) return fail(noHigh);
        r.high = lexer.value;
        lexer.NextToken();
        return true;
    };
    Range l;
    Range d;
    Range a;
    lexer.NextToken();
    if (!range(l, ds::kMapIntegerExpected, ds::kMapColonAfterL1, ds::kMapL2Expected) ||
        !range(d, ds::kMapD1Expected, ds::kMapColonAfterD1, ds::kMapD2Expected) ||
        !range(a, ds::kMapA1Expected, {}, ds::kMapA2Expected))
        return false;
    const long long l1 = l.low, l2 = l.high, d1 = d.low, d2 = d.high, a1 = a.low, a2 = a.high;
    if (!IsChar(lexer, ';')) return fail(ds::kMapSyntax);

    // Range checks; a negative lower bound is out of range like a too large upper one.
    if (l2 < l1) return fail(ds::kMapL2Order);
    long long fuseMax = jedec != nullptr ? jedec->GetFuseCount() - 1LL : CJedecFile::kMaxFuses - 1LL;
    if (l1 < 0 || (jedec != nullptr && l2 > fuseMax)) return fail(ds::kMapLRange, fuseMax);
    if (d2 < d1) return fail(ds::kMapD2Order);
    if (d1 < 0 || d2 >= device.m_nDataLength) return fail(ds::kMapDRange, device.m_nDataLength - 1LL);
    if (a2 < a1) return fail(ds::kMapA2Order);
    if (a1 < 0 || a2 >= device.m_nAddrLength) return fail(ds::kMapARange, device.m_nAddrLength - 1LL);
    if (l2 - l1 + 1 != (d2 - d1 + 1) * (a2 - a1 + 1)) return fail(ds::kMapCountMismatch);

    if (!device.HasBitArray() && !device.InitDeviceBitArray()) return false;
    if (jedec == nullptr) return true;
    // The array keeps the shape it was created with, should a later SET change the variables.
    if (d2 >= device.m_nBitsDataLength || a2 >= device.m_nBitsAddrLength)
        return fail(ds::kMapDRange, device.m_nBitsDataLength - 1LL);
    long long fuse = l1;
    for (long long d = d1; d <= d2; ++d)
        for (long long a = a1; a <= a2; ++a) {
            const auto value = static_cast<std::uint8_t>(jedec->GetFuse(static_cast<int>(fuse++)));
            device.m_bWideCells = device.m_bWideCells || value >= 10;
            device.AddressRow(a)[d] = value;
        }
    return true;
}

bool CLabelBitsStatement::Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile*) {
    const std::string& path = lexer.name;
    int line = lexer.line;
    auto fail = [&](const char* format, DeviceMessageArg extra = std::string_view{}) {
        device.m_strError = FormatDeviceMessage(format, {path, line, extra});
        return false;
    };
    if (lexer.NextToken() != LEX_WORD) return fail(ds::kLabNameExpected);
    auto label = std::make_unique<CLabelBits>(lexer.text);
    lexer.NextToken();
    if (!IsChar(lexer, '=')) return fail(ds::kLabEqualsExpected, label->GetName());
    lexer.NextToken();
    if (!IsChar(lexer, '[')) return fail(ds::kLabOpenAfterEquals);

    // Pairs "[D1[:D2], A]" separated by ',' up to the closing ']'.
    for (;;) {
        lexer.NextToken();
        line = lexer.line;
        if (!IsChar(lexer, '[')) return fail(ds::kLabOpenBeforePair);
        if (lexer.NextToken() != LEX_INTEGER) return fail(ds::kLabD1Expected);
        int d1 = lexer.value;
        int d2 = d1;
        lexer.NextToken();
        if (lexer.kind != LEX_CHAR) return fail(ds::kLabColonOrComma, d1);
        if (lexer.ch == ':') {
            if (lexer.NextToken() != LEX_INTEGER) return fail(ds::kLabD2Expected);
            d2 = lexer.value;
            lexer.NextToken();
            if (lexer.kind != LEX_CHAR) return fail(ds::kLabCommaAfterD2, d2);
        }
        if (lexer.ch != ',') return fail(ds::kLabMissingComma);
        if (lexer.NextToken() != LEX_INTEGER) return fail(ds::kLabAExpected, d1);
        int a = lexer.value;
        lexer.NextToken();
        if (!IsChar(lexer, ']')) return fail(ds::kLabCloseAfterA, a);
        label->AddRange(CBitRange{.m_nD1 = static_cast<std::uint16_t>(d1),
                                  .m_nD2 = static_cast<std::uint16_t>(d2),
                                  .m_nA = static_cast<std::uint16_t>(a)});
        lexer.NextToken();
        if (IsChar(lexer, ']')) break;
        if (!IsChar(lexer, ',')) return fail(ds::kLabCloseOrComma, a);
    }
    lexer.NextToken();
    if (!IsChar(lexer, ';')) return fail(ds::kLabSemicolon);
    device.m_labels.push_back(std::move(label));
    return true;
}
