// SPDX-License-Identifier: Apache-2.0
// Catalogue files: the reader over the lexer, the non-maker writer, and the
// document's catalogue loading and lookups.
#include <cstdlib>

#include "chain_strings.h"
#include "orvanto/chain/chain.h"
#include "orvanto/support/support.h"
#include "text_util.h"

namespace {

using Status = CatalogueParse::Status;

class CatalogueReader {
public:
    CatalogueReader(CLexicalParser& lexer, CDeviceArray& devices, COperationArray& operations)
        : m_lexer(lexer), m_devices(devices), m_operations(operations) {}

    // Parses the whole file. False on a syntax error; m_bStatementStart tells
    // which of the two messages applies.
    bool Parse() {
        for (;;) {
            LexTokenKind kind = m_lexer.NextToken();
            if (kind == LEX_EOF) return true;
            if (kind == LEX_CHAR && m_lexer.ch == ';') continue;
            if (kind != LEX_WORD) {
                m_bStatementStart = true;
                return false;
            }
            if (m_lexer.text != "BEGIN" || m_lexer.NextToken() != LEX_WORD) return false;
            std::string section = m_lexer.text;
            if (section != "DEVICES" && section != "OPERATIONS") return false;
            if (!ExpectSemicolon()) return false;
            if (!ParseSection(section == "DEVICES")) return false;
        }
    }

    bool IsStatementStartError() const { return m_bStatementStart; }

private:
    bool ExpectSemicolon() { return m_lexer.NextToken() == LEX_CHAR && m_lexer.ch == ';'; }

    bool ExpectString(std::string& out) {
        if (m_lexer.NextToken() != LEX_DQSTRING) return false;
        out = m_lexer.text;
        return true;
    }

    bool ExpectInteger(std::int32_t& out) {
        if (m_lexer.NextToken() != LEX_INTEGER) return false;
        out = m_lexer.value;
        return true;
    }

    bool ParseSection(bool bDevices) {
        for (;;) {
            LexTokenKind kind = m_lexer.NextToken();
            if (kind == LEX_WORD) {
                // A section is closed by END and its own name.
                if (m_lexer.text != "END" || m_lexer.NextToken() != LEX_WORD) return false;
                if (m_lexer.text != (bDevices ? "DEVICES" : "OPERATIONS")) return false;
                return ExpectSemicolon();
            }
            if (kind != LEX_DQSTRING) return false;
            if (bDevices) {
                auto entry = std::make_unique<CDeviceEntry>();
                entry->m_strName = m_lexer.text;
                if (!ExpectString(entry->m_strId) || !ExpectString(entry->m_strDdfFile) ||
                    !ExpectInteger(entry->m_nInstructionLength) || !ExpectSemicolon())
                    return false;
                m_devices.push_back(std::move(entry));
            } else {
                auto entry = std::make_unique<COperationEntry>();
                entry->m_strName = m_lexer.text;
                if (!ExpectInteger(entry->m_nFileRequired) || !ExpectSemicolon()) return false;
                m_operations.push_back(std::move(entry));
            }
        }
    }

    CLexicalParser& m_lexer;
    CDeviceArray& m_devices;
    COperationArray& m_operations;
    bool m_bStatementStart = false;
};

const CDeviceEntry* FindEntry(const CDeviceArray& devices, std::string_view name) {
    for (const auto& entry : devices)
        if (chainutil::EqualsNoCase(entry->m_strName, name)) return entry.get();
    return nullptr;
}

}  // namespace

CatalogueParse ParseCatalogueFile(const std::string& strPath, CDeviceArray& devices, COperationArray& operations) {
    CFileCharSource source;
    if (!source.Open(strPath, 2048)) return {Status::openFailed, source.GetError()};
    CLexicalParser lexer;
    lexer.SetDelimiters();
    lexer.SetSource(&source);
    lexer.name = strPath;
    CatalogueReader reader(lexer, devices, operations);
    if (reader.Parse()) return {};
    devices.clear();
    operations.clear();
    std::string_view pattern =
        reader.IsStatementStartError() ? chainstr::SyntaxErrorStatement() : chainstr::SyntaxError();
    return {Status::syntaxError, FormatString(pattern, {lexer.name, std::to_string(lexer.line)})};
}

std::string CheckOtherDeviceName(std::string_view name) {
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        const char* what = nullptr;
        if (c == '"')
            what = "a double quote";
        else if (c == '\n' || c == '\r')
            what = "a line break";
        else if (u < 0x20 || u == 0x7f)
            what = "a control character";
        if (what) return FormatString(chainstr::BadOtherDeviceName(), {name, what});
    }
    return {};
}

bool WriteOtherCatalogue(const std::string& strInstallDir, const std::vector<orv::DeviceEditorItem>& items,
                         std::string& strError) {
    std::string text = "begin devices ;\n#device         ID ddf-file     instruction length\n";
    for (const auto& item : items) {
        strError = CheckOtherDeviceName(item.strName);
        if (strError.empty()) strError = CheckOtherDeviceName(item.strInstructionLength);
        if (!strError.empty()) return false;
        text += '"' + item.strName + "\"    \"NULL\"     \"NULL\"     " + item.strInstructionLength + ";\n";
    }
    text +=
        "end devices ;\nbegin operations ;\n# name                  file required or not\n\"Bypass Device\"\t0; \n"
        "end operations ;\n";
    std::string strPath = chainutil::InstallPath(strInstallDir, kOtherCatalogue);
    std::string strReason;
    if (!orv::WriteFileAtomically(strPath, text, strReason)) {
        strError = FormatString(chainstr::OtherCatalogueNotWritten(), {strPath, strReason});
        return false;
    }
    strError.clear();
    return true;
}

// ---------------------------------------------------------------------------
// Document side

bool COrvantoDoc::ReadCatalogue(const char* pszFileName, CDeviceArray& devices, COperationArray& operations,
                                bool bReport) {
    std::string strPath = chainutil::InstallPath(m_strInstallDir, pszFileName);
    CatalogueParse result = ParseCatalogueFile(strPath, devices, operations);
    switch (result.status) {
        case Status::ok:
            return true;
        case Status::openFailed:
            if (bReport) {
                std::string text = std::string(chainstr::ApplicationClosing()) + "  " + result.strMessage + ":  " +
                                   strPath + std::string(chainstr::TvnzelHint());
                m_prompts.MessageBox(text, chainstr::DeviceListCaption(), orv::MessageButtons::ok,
                                     orv::MessageIcon::error);
            }
            return false;
        case Status::syntaxError:
            m_prompts.MessageBox(result.strMessage, chainstr::DeviceListCaption(), orv::MessageButtons::ok,
                                 orv::MessageIcon::error);
            return false;
    }
    return false;
}

void COrvantoDoc::DeleteCatalogues() {
    // Last to first, as the arrays are emptied everywhere else.
    for (auto* array : {&m_makerDevices, &m_vexarDevices, &m_otherDevices})
        while (!array->empty()) array->pop_back();
    for (auto* array : {&m_makerOperations, &m_vexarOperations, &m_otherOperations})
        while (!array->empty()) array->pop_back();
}

void COrvantoDoc::LoadCatalogues() {
    DeleteCatalogues();
    DeleteJobs();
    ReadCatalogue(kOtherCatalogue, m_otherDevices, m_otherOperations, false);
    bool bOk = ReadCatalogue(kMakerCatalogue, m_makerDevices, m_makerOperations, true);
    if (bOk && !m_bAteMode) bOk = ReadCatalogue(kVexarCatalogue, m_vexarDevices, m_vexarOperations, true);
    if (!bOk) {
        if (m_fatalExit) m_fatalExit(-1);
        return;
    }
    m_bCataloguesLoaded = true;
    UpdateAllViews(orv::kHintCataloguesChanged);
}

bool COrvantoDoc::IsMakerDevice(std::string_view name) const {
    return FindEntry(m_makerDevices, name) != nullptr;
}

bool COrvantoDoc::IsVexarDevice(std::string_view name) const {
    return FindEntry(m_vexarDevices, name) != nullptr;
}

bool COrvantoDoc::IsKnownDevice(std::string_view name) const {
    return IsMakerDevice(name) || IsVexarDevice(name) || FindEntry(m_otherDevices, name) != nullptr;
}

std::string COrvantoDoc::FindDeviceId(std::string_view name) const {
    if (const CDeviceEntry* vexar = FindEntry(m_vexarDevices, name); vexar && !vexar->m_strId.empty())
        return vexar->m_strId;
    if (const CDeviceEntry* maker = FindEntry(m_makerDevices, name); maker && !maker->m_strId.empty())
        return maker->m_strId;
    if (const CDeviceEntry* other = FindEntry(m_otherDevices, name)) return other->m_strId;
    return {};
}

std::string COrvantoDoc::FindDdfFile(std::string_view name) const {
    if (name.empty()) return {};
    if (const CDeviceEntry* maker = FindEntry(m_makerDevices, name); maker && !maker->m_strDdfFile.empty())
        return maker->m_strDdfFile;
    if (const CDeviceEntry* vexar = FindEntry(m_vexarDevices, name)) return vexar->m_strDdfFile;
    return {};
}

int COrvantoDoc::FindInstructionLength(std::string_view name) const {
    if (name.empty()) return -1;
    for (const CDeviceArray* array : {&m_makerDevices, &m_vexarDevices, &m_otherDevices})
        if (const CDeviceEntry* entry = FindEntry(*array, name)) return entry->m_nInstructionLength;
    return -1;
}

bool COrvantoDoc::IsOperationSupported(std::string_view operation, const COperationArray& operations) {
    for (const auto& entry : operations)
        if (chainutil::EqualsNoCase(entry->m_strName, operation)) return true;
    return false;
}

int COrvantoDoc::IsFileRequired(std::string_view operation, const COperationArray& operations) {
    for (const auto& entry : operations)
        if (chainutil::EqualsNoCase(entry->m_strName, operation)) return entry->m_nFileRequired;
    return 0;
}

namespace {
std::string JoinNames(const CDeviceArray& devices) {
    std::string out;
    for (const auto& entry : devices) {
        if (!out.empty()) out += '\n';
        out += entry->m_strName;
    }
    return out;
}
}  // namespace

std::string COrvantoDoc::BuildDeviceChoices() const {
    std::string out = JoinNames(m_makerDevices);
    if (!m_bAteMode) out += '\n' + JoinNames(m_vexarDevices);
    return out + '\n' + JoinNames(m_otherDevices);
}

std::string COrvantoDoc::JoinOperations(const COperationArray& operations) {
    std::string out;
    for (const auto& entry : operations) {
        if (!out.empty()) out += '\n';
        out += entry->m_strName;
    }
    return out;
}

const COperationArray* COrvantoDoc::FindOperationList(std::string_view deviceText) const {
    if (deviceText.empty()) return nullptr;
    const std::pair<const CDeviceArray*, const COperationArray*> kOrder[] = {{&m_otherDevices, &m_otherOperations},
                                                                             {&m_vexarDevices, &m_vexarOperations},
                                                                             {&m_makerDevices, &m_makerOperations}};
    for (const auto& [devices, operations] : kOrder)
        for (const auto& entry : *devices)
            if (entry->m_strName.find(deviceText) != std::string::npos) return operations;
    return nullptr;
}
