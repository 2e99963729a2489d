// SPDX-License-Identifier: Apache-2.0
// Run flow of a compose: construction, the file loop, opening and closing of
// each program file, the header block and the reports.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "name_index.h"
#include "jam_writer.h"
#include "orvanto/framework/framework.h"
#include "orvanto/support/support.h"

namespace {

// A file name the composer may create: a plain name in the current directory.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos && name != "." && name != "..";
}

// The scratch directories of compose runs in the chain's folder: the program files being
// written and the data array files, private to one run.
constexpr std::string_view kScratchPrefix = ".orvanto-compose-";

}  // namespace

CJamComposer::CJamComposer(const ChainRows& chainRows, std::string chainName, ComposeOptions options)
    : m_pWriter(std::make_unique<CJamWriter>(chainRows, std::move(chainName), options)) {}

CJamComposer::~CJamComposer() = default;

void CJamComposer::SetFrame(orv::IFrame* frame) {
    m_pWriter->SetFrame(frame);
}

const std::vector<std::string>& CJamComposer::Compose() {
    return m_pWriter->Compose();
}

const std::vector<std::string>& CJamComposer::GetFileList() const {
    return m_pWriter->GetFileList();
}

int CJamComposer::GetFileCount() const {
    return m_pWriter->GetFileCount();
}

const std::vector<std::string>& CJamComposer::GetErrors() const {
    return m_pWriter->GetErrors();
}

// ---------------------------------------------------------------------------------------------

CJamWriter::CJamWriter(const ChainRows& chainRows, std::string chainName, const ComposeOptions& options)
    : m_options(options),
      m_strChainName(std::move(chainName)),
      m_pChainRows(&chainRows),
      m_pNames(std::make_unique<CNameTables>()) {
    // A file's text mostly fits before the first flush; longer lines make more room.
    m_strText.resize(kTextFlushSize);
    m_fileList.reserve(chainRows.size() + 2);
}

CJamWriter::~CJamWriter() {
    if (m_file.IsOpen()) {
        m_file.Close();
        std::remove(m_strTempName.c_str());
    }
}

const std::vector<std::string>& CJamWriter::Compose() {
    m_errors.clear();
    m_fileList.clear();
    m_nFileCount = 0;
    RemoveOldPartFiles();
    WriteChainCheckProgram();
    if (!m_bStopped) ComposeDevices();
    if (m_pScratch) m_pScratch->Remove();
    return m_fileList;
}

bool CJamWriter::EnsureScratch() {
    if (!m_pScratch) m_pScratch = std::make_unique<CScratchDirectory>();
    return m_pScratch->IsCreated() || m_pScratch->Create("", kScratchPrefix);
}

// Earlier versions wrote "<chain>_Vrfy.jam.part" and "<chain>_DevN.jam.part" beside the programs;
// an interrupted run left them behind.
void CJamWriter::RemoveOldPartFiles() const {
    const std::string vrfy = m_strChainName + "_Vrfy.jam.part";
    const std::string dev = m_strChainName + "_Dev";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        bool ours = name == vrfy;
        if (!ours && name.size() > dev.size() + 9 && name.compare(0, dev.size(), dev) == 0 &&
            name.compare(name.size() - 9, 9, ".jam.part") == 0) {
            const std::string_view number(name.data() + dev.size(), name.size() - dev.size() - 9);
            ours = std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        }
        std::error_code typeError;
        if (ours && it->symlink_status(typeError).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(it->path(), typeError);
    }
}

void CJamWriter::ComposeDevices() {
    const ChainRows& rows = *m_pChainRows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_pCurrentRow = rows[i].get();
        if (m_pCurrentRow == nullptr || !m_pCurrentRow->IsMakerDevice() || !m_pCurrentRow->IsActive()) continue;
        // A selected row without a device object (a Vexar row left active) has
        // nothing to compose from.
        if (m_pCurrentRow->GetDevice() == nullptr) {
            Fail(FormatString(composer_text::kNoDeviceObject, {std::to_string(i + 1)}));
            continue;
        }
        OpenDeviceFile(static_cast<int>(i));
        ComposeDevice(static_cast<int>(i));
        CloseDeviceFile();
    }
}

void CJamWriter::ComposeDevice(int i) {
    WriteHeader();
    if (m_options.style == ProgramStyle::player)
        ComposeNorrinProgram(i);
    else
        ComposeNorrinATEProgram(i);
}

bool CJamWriter::OpenOutput(const std::string& name) {
    if (!IsPlainName(name) || !EnsureScratch()) return false;
    m_strTempName = m_pScratch->File(name + ".part");
    m_nTextSize = 0;
    if (!m_file.Create(m_strTempName)) return false;
    return true;
}

// Closes the file being written. A finished file replaces the one of its name;
// a failed one is dropped so that an earlier good file stays intact.
bool CJamWriter::FinishOutput() {
    if (!m_file.IsOpen()) return false;
    if (!m_bStopped) FlushText();
    const bool written = m_file.Close();
    if (!m_bStopped && written && std::rename(m_strTempName.c_str(), m_strFileName.c_str()) == 0) return true;
    std::remove(m_strTempName.c_str());
    if (!m_bStopped) Fail(FormatString(composer_text::kCannotCreateFile, {m_strFileName}));
    return false;
}

void CJamWriter::List(const std::string& name) {
    std::string quoted = "\"" + name + "\"";
    m_fileList.push_back(quoted);
    ++m_nFileCount;
    if (m_pFrame) m_pFrame->AppendLine(FormatString(composer_text::kSuccessfullyComposed, {quoted}));
}

void CJamWriter::OpenDeviceFile(int i) {
    const ChainRows& rows = *m_pChainRows;
    const CChainDevice& row = *rows[static_cast<std::size_t>(i)];
    m_pCurrentRow = rows[static_cast<std::size_t>(i)].get();
    m_bStopped = false;
    m_pDevice = row.GetDevice();
    m_strRowId = row.GetId();
    m_strOperation = row.GetOperation();
    m_strDeviceName = row.GetDeviceName();
    CheckTrimDevice();
    for (char& c : m_strOperation) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    m_strFileName = m_strChainName + "_Dev" + std::to_string(i + 1) + ".jam";
    if (!OpenOutput(m_strFileName)) {
        Fail(composer_text::kCannotOpenFile + m_strFileName);
        return;
    }

    // Sums in 64 bits: catalogue lengths and ddf sizes are outside data and must
    // neither overflow nor ask for absurd amounts of text.
    const int n = static_cast<int>(rows.size());
    long long irBefore = 0;
    long long irAfter = 0;
    for (int k = 0; k < i; ++k) irBefore += rows[static_cast<std::size_t>(k)]->GetInstructionLength();
    for (int k = i + 1; k < n; ++k) irAfter += rows[static_cast<std::size_t>(k)]->GetInstructionLength();
    const long long dataLength = m_pDevice ? device_access::DataLength(*m_pDevice) : 0;
    const long long addrLength = m_pDevice ? device_access::AddrLength(*m_pDevice) : 0;
    const long long instructionLength = m_pDevice ? device_access::InstructionLength(*m_pDevice) : 0;
    const long long drChain = (n - i - 1) + dataLength + i;
    const long long irChain = irBefore + irAfter + instructionLength;
    const bool sane = composer_util::WithinLimit(irBefore) && composer_util::WithinLimit(irAfter) &&
                      composer_util::WithinLimit(drChain) && composer_util::WithinLimit(irChain) &&
                      composer_util::WithinLimit(addrLength);
    m_nRowsBefore = i;
    m_nRowsAfter = n - i - 1;
    m_nIrBitsBefore = sane ? static_cast<int>(irBefore) : 0;
    m_nIrBitsAfter = sane ? static_cast<int>(irAfter) : 0;
    m_nDrChainLength = sane ? static_cast<int>(drChain) : 0;
    m_nIrChainLength = sane ? static_cast<int>(irChain) : 0;
    m_strPreData = composer_util::Repeat('0', m_nRowsBefore);
    m_strPostData = composer_util::Repeat('0', m_nRowsAfter);
    m_strIrPadBefore = composer_util::Repeat('1', m_nIrBitsBefore);
    m_strIrPadAfter = composer_util::Repeat('1', m_nIrBitsAfter);
    if (m_pDevice == nullptr || m_nDrChainLength <= 0 || m_nIrChainLength <= 0) InternalError();
}

void CJamWriter::CloseDeviceFile() {
    if (FinishOutput()) List(m_strFileName);
    ResetFile();
}

void CJamWriter::ResetFile() {
    m_strOperation.clear();
    m_pNames->Clear();
    m_pInstructionUses = nullptr;
    m_instructionScans.clear();
    // A new file number forgets every address scan; slots are emptied should it ever wrap.
    if (++m_nFileSerial == 0) {
        m_addressScans.clear();
        m_nFileSerial = 1;
    }
    m_bStopped = false;
    m_nIntegerCount = 0;
    m_nBooleanCount = 0;
    m_nLabelCount = 0;
    m_nRoutineCount = 0;
}

void CJamWriter::CheckTrimDevice() {
    const std::string prefix = m_strDeviceName.substr(0, 7);
    m_bTrimDevice = prefix == "NRN1050" || prefix == "NRN1040";
}

std::string CJamWriter::DateText() const {
    if (!m_options.dateText.empty()) return m_options.dateText;
    return composer_util::LocalDateText(std::time(nullptr));
}

void CJamWriter::WriteHeader() {
    if (m_bStopped) return;
    RuleLine();
    Line("'* ");
    Line("'* File:        ", m_strFileName);
    Line("'* ");
    Line(composer_util::kNoticeLine1998);
    Line("'* ");
    RuleLine();
    Line("NOTE \"TITLE\" \"", m_strFileName, "\";");
    Line("NOTE \"DATE\"  \"", DateText(), "\";");
    Line("NOTE \"CREATOR\" \"TALVERN VERAVEZUDEZIZ\";");
    if (!m_pCurrentRow->GetJedecFile().empty()) Line("NOTE \"DESIGN\" \"" + m_pCurrentRow->GetJedecFile() + "\";");
    Line("NOTE \"DEVICE\" \"", m_strDeviceName, "\";");
    Line("NOTE \"OPERATION\" \"" + m_pCurrentRow->GetOperation() + "\";");
    Line("NOTE \"JAM_VERSION\" \"1.1\";");
    Line("NOTE \"VECTOR\" \"ON\";");
    Line("NOTE \"ALG_VERSION\" \"1.0\";");
}

// Lines collect in m_strText and go to the file in large writes.
void CJamWriter::Line(std::string_view text) {
    if (!IsWriting()) return;
    Append(text);
    Append('\n');
    if (m_nTextSize >= kTextFlushSize) FlushText();
}

void CJamWriter::FlushText() {
    m_file.Write(m_strText.data(), m_nTextSize);
    m_nTextSize = 0;
}

void CJamWriter::GrowText(std::size_t n) {
    m_strText.resize(std::max(2 * m_strText.size(), m_nTextSize + n));
}

void CJamWriter::RuleLine() {
    Line(composer_util::kRuleLine);
}

void CJamWriter::EmptyLine() {
    Line(std::string_view());
}

// The one way a failure travels: its text goes to the caller, and the file stops.
void CJamWriter::Fail(const std::string& text) {
    m_errors.push_back(text);
    if (m_pFrame) m_pFrame->AppendLine(text);
    m_bStopped = true;
}

void CJamWriter::InternalError() {
    Fail(composer_text::kInternalError);
}

void CJamWriter::MissingLabel(std::string_view name) {
    const std::string ddf = m_pCurrentRow ? m_pCurrentRow->GetDdfFile() : std::string();
    Fail(FormatString(composer_text::kMissingLabel, {std::to_string(m_nRowsBefore + 1), ddf, name}));
}

const CLabelBits* CJamWriter::RequireLabel(const std::string& name) {
    const CLabelBits* label = FindLabel(name);
    if (label == nullptr) MissingLabel(name);
    return label;
}
