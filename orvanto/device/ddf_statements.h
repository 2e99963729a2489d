// SPDX-License-Identifier: Apache-2.0
// The five statement handlers of the device description language.
#pragma once

#include "orvanto/device/device.h"

class CSetStatement : public CDdfStatement {
public:
    CSetStatement() : CDdfStatement("SET") {}
    bool Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile* jedec) override;
};

class CRegisterStatement : public CDdfStatement {
public:
    CRegisterStatement() : CDdfStatement("REGISTER") {}
    bool Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile* jedec) override;
};

class CInstructionStatement : public CDdfStatement {
public:
    CInstructionStatement() : CDdfStatement("INSTRUCTION") {}
    bool Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile* jedec) override;
};

class CMapJedStatement : public CDdfStatement {
public:
    CMapJedStatement() : CDdfStatement("MAPJED") {}
    bool Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile* jedec) override;
};

class CLabelBitsStatement : public CDdfStatement {
public:
    CLabelBitsStatement() : CDdfStatement("LABELBITS") {}
    bool Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile* jedec) override;
};
