// SPDX-License-Identifier: Apache-2.0
// CDevice: loading sequence, statement dispatch and the accessors the composer reads.
#include "orvanto/device/device.h"

#include "ddf_statements.h"
#include "device_strings.h"
#include "orvanto/support/support.h"

namespace ds = device_strings;

namespace {

std::string ToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// FBGA packages carry the JEDEC name of the die's other package.
struct PackageName {
    const char* chainName;
    const char* jedecName;
};
constexpr PackageName kPackageTable[] = {
    {"NRN1030VP100-FBGA", "NRN1030VP160"},
    {"NRN1020VP48-FBGA", "NRN1020VP48"},
    {"NRN1050VP256-FBGA", "NRN1050VP256"},
    {"NRN1070VP400-FBGA", "NRN1070VP400"},
};

std::string ExpectedJedecName(const std::string& deviceName) {
    static constexpr char kFbga[] = "FBGA";
    if (deviceName.size() < 4) return deviceName;
    const char* tail = deviceName.data() + deviceName.size() - 4;
    for (int i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kFbga[i]) return deviceName;
    }
    for (const PackageName& entry : kPackageTable)
        if (deviceName == entry.chainName) return entry.jedecName;
    return "";
}

}  // namespace

// ---------------------------------------------------------------------------------------------

const CBitRange* CLabelBits::GetFirstRange(std::size_t& pos) const {
    pos = 0;
    return GetNextRange(pos);
}

const CBitRange* CLabelBits::GetNextRange(std::size_t& pos) const {
    if (pos >= m_ranges.size()) return nullptr;
    return &m_ranges[pos++];
}

int CLabelBits::GetBitCount() const {
    int count = 0;
    for (const CBitRange& range : m_ranges) count += range.GetBitCount();
    return count;
}

CDdfStatement::~CDdfStatement() = default;

// ---------------------------------------------------------------------------------------------

CDevice::CDevice() = default;
CDevice::~CDevice() = default;

bool CDevice::Initialize(const std::string& deviceName, const std::string& jedecPath, const std::string& ddfName) {
    if (!jedecPath.empty()) {
        m_pJedec = std::make_unique<CJedecFile>();
        if (m_pJedec->ReadFile(jedecPath) == 0) {
            m_strError = m_pJedec->GetError();
            return false;
        }
    }
    const bool loaded = InitializeWith(deviceName, m_pJedec.get(), jedecPath, ddfName);
    if (loaded) m_pJedec.reset();
    return loaded;
}

bool CDevice::InitializeWith(const std::string& deviceName, const CJedecFile* jedec, const std::string& jedecPath,
                             const std::string& ddfName) {
    if (jedec != nullptr) {
        std::string inFile;
        jedec->GetProperty("DEVICE", inFile);
        if (ToUpper(inFile) != ToUpper(ExpectedJedecName(deviceName))) {
            m_strError = FormatDeviceMessage(ds::kDeviceNameMismatch, {deviceName, jedecPath});
            return false;
        }
    }
    if (m_statements.empty()) RegisterStatements();

    std::string directory = GetInstallDirectory();
    if (directory.empty()) directory.assign(1, '.');
    std::string path = std::move(directory);
    path.push_back('/');
    path.append(ddfName);
    CFileCharSource source;
    if (!source.Open(path, 2048)) {
        m_strError = FormatDeviceMessage(ds::kOpenFailed, {path, source.GetError()});
        return false;
    }
    CLexicalParser lexer;
    lexer.SetDelimiters();
    lexer.SetSource(&source);
    lexer.name = path;
    m_pJedecInUse = jedec;
    const bool executed = ExecuteStatements(lexer);
    m_pJedecInUse = nullptr;
    return executed;
}

void CDevice::RegisterStatements() {
    m_statements.push_back(std::make_unique<CSetStatement>());
    m_statements.push_back(std::make_unique<CRegisterStatement>());
    m_statements.push_back(std::make_unique<CInstructionStatement>());
    m_statements.push_back(std::make_unique<CMapJedStatement>());
    m_statements.push_back(std::make_unique<CLabelBitsStatement>());
}

bool CDevice::ExecuteStatements(CLexicalParser& lexer) {
    if (m_statements.empty()) RegisterStatements();
    for (;;) {
        LexTokenKind kind = lexer.NextToken();
        if (kind == LEX_EOF) return true;
        if (kind == LEX_CHAR && lexer.ch == ';') continue;
        if (kind != LEX_WORD) {
            m_strError = FormatDeviceMessage(ds::kUnknownStatement, {lexer.name, lexer.line});
            return false;
        }
        CDdfStatement* handler = nullptr;
        for (const auto& statement : m_statements)
            if (statement->GetKeyword() == lexer.text) {
                handler = statement.get();
                break;
            }
        if (handler == nullptr) {
            m_strError = FormatDeviceMessage(ds::kUnrecognizedStatement, {lexer.name, lexer.line, lexer.text});
            return false;
        }
        if (!handler->Execute(lexer, *this, m_pJedecInUse ? m_pJedecInUse : m_pJedec.get())) return false;
    }
}

const CLabelBits* CDevice::FindLabel(std::string_view name) const {
    std::string key = ToUpper(name);
    for (const auto& label : m_labels)
        if (label->GetName() == key) return label.get();
    return nullptr;
}

int CDevice::GetRegisterLength(std::string_view name) const {
    std::string key = ToUpper(name);
    for (auto it = m_registers.rbegin(); it != m_registers.rend(); ++it)
        if ((*it)->m_strName == key) return (*it)->m_nLength;
    return 0;
}

bool CDevice::GetInstruction(const std::string& name, std::string& bits) const {
    auto it = m_instructions.find(name);
    if (it == m_instructions.end()) return false;
    bits = it->second;
    return true;
}
