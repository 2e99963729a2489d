// SPDX-License-Identifier: Apache-2.0
// The Compose command, its checks and jobs, and the three option commands.
#include <filesystem>

#include "chain_strings.h"
#include "orvanto/chain/chain.h"
#include "orvanto/device/device.h"
#include "orvanto/support/support.h"
#include "text_util.h"

using orv::FrameCommand;

namespace {
std::string Number(int n) {
    return std::to_string(n);
}

// "row 2" or "rows 1, 3, 4".
std::string RowList(const std::vector<int>& rows) {
    std::string text = rows.size() == 1 ? "row " : "rows ";
    for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? ", " : "") + std::to_string(rows[i]);
    return text;
}

}  // namespace

void COrvantoDoc::ReportSummary() {
    m_frame.AppendLine(FormatString(chainstr::Summary(), {Number(m_nErrors), Number(m_nWarnings)}));
}

bool COrvantoDoc::ValidateChain() {
    const orv::CChainTable* pTable = m_pParam.get();
    int n = pTable ? pTable->GetRowCount() : 0;
    if (n == 0) return false;
    bool bAnyActive = false;
    int nErrorsBefore = m_nErrors;
    auto error = [&](std::string_view pattern, int nRow, std::string_view arg = {}) {
        m_frame.AppendLine(FormatString(pattern, {Number(nRow), arg}));
        ++m_nErrors;
    };
    for (int i = 1; i <= n; ++i) {
        std::string device = pTable->GetCellText(i, orv::CChainTable::kColumnDevice);
        std::string operation = pTable->GetCellText(i, orv::CChainTable::kColumnOperation);
        std::string file = pTable->GetCellText(i, orv::CChainTable::kColumnFile);
        if (chainutil::ToUpper(operation) != "BYPASS DEVICE") bAnyActive = true;

        bool bMaker = IsMakerDevice(device);
        bool bVexar = IsVexarDevice(device);
        const COperationArray& operations = bMaker ? m_makerOperations : bVexar ? m_vexarOperations : m_otherOperations;
        bool bFileRequired = (bMaker && IsFileRequired(operation, m_makerOperations) != 0) ||
                             (bVexar && IsFileRequired(operation, m_vexarOperations) != 0);
        if (device.empty()) {
            error(chainstr::DeviceNotEntered(), i);
        } else if (!IsKnownDevice(device)) {
            error(chainstr::NotSupported(), i, device);
        } else if (operation.empty()) {
            error(chainstr::OperationNotEntered(), i);
        } else if (!IsOperationSupported(operation, operations)) {
            error(chainstr::OperationNotSupported(), i, operation);
        } else if (bFileRequired && file.empty()) {
            error(chainstr::FileNotEntered(), i);
        } else if (bFileRequired && !chainutil::EqualsNoCase(operation, chainstr::kReadDevice) && !PathExists(file)) {
            error(chainstr::FileNotFound(), i, file);
        } else if (!bFileRequired && !file.empty()) {
            m_frame.AppendLine(FormatString(chainstr::FileNotRequired(), {Number(i)}));
            ++m_nWarnings;
        }
    }
    if (bAnyActive) {
        // Play's cable check accepts no cable for a chain that needs both
        // (said once the rows themselves are right).
        const CableNeeds needs = FindCableNeeds();
        if (m_nErrors == nErrorsBefore && !needs.zelnovaRows.empty() && !needs.zelRows.empty()) {
            m_frame.AppendLine(
                FormatString(chainstr::NeedsBothCables(), {RowList(needs.zelnovaRows), RowList(needs.zelRows)}));
            ++m_nWarnings;
        }
        return m_nErrors == nErrorsBefore;
    }
    m_frame.AppendLine(chainstr::AllBypass());
    ++m_nErrors;
    return false;
}

void COrvantoDoc::BuildJobs() {
    DeleteJobs();
    int n = m_pParam ? m_pParam->GetRowCount() : 0;
    for (int i = 1; i <= n; ++i) {
        auto job = std::make_unique<CChainDevice>();
        std::string device = m_pParam->GetCellText(i, orv::CChainTable::kColumnDevice);
        std::string operation = m_pParam->GetCellText(i, orv::CChainTable::kColumnOperation);
        bool bMaker = IsMakerDevice(device);
        bool bVexar = IsVexarDevice(device);
        job->SetId(FindDeviceId(device));
        job->SetInstructionLength(FindInstructionLength(device));
        job->SetDdfFile(FindDdfFile(device));
        job->SetMakerDevice(bMaker || bVexar);
        job->SetKind(std::string(bMaker   ? chainstr::kKindNorrin
                                 : bVexar ? chainstr::kKindVexar
                                          : chainstr::kKindOther));
        bool bNeedsFile = (bMaker && IsFileRequired(operation, m_makerOperations) != 0) ||
                          (bVexar && IsFileRequired(operation, m_vexarOperations) != 0);
        job->SetJedecFile(bNeedsFile ? m_pParam->GetCellText(i, orv::CChainTable::kColumnFile) : std::string());
        job->SetDevicesAfter(n - i);
        job->SetDevicesBefore(i - 1);
        job->SetDeviceName(std::move(device));
        job->SetOperation(std::move(operation));
        m_chainDevices.push_back(std::move(job));
    }
}

bool COrvantoDoc::LoadJobDevice(CChainDevice& job, CDeviceCache& cache) {
    // The JEDEC file of a read is the one the read will create: it need not
    // exist yet, so the device is loaded from its description alone.
    const bool read = chainutil::EqualsNoCase(job.GetOperation(), chainstr::kReadDevice);
    return job.CreateDevice(&cache, read ? CChainDevice::JedecUse::none : CChainDevice::JedecUse::rowFile);
}

COrvantoDoc::CableNeeds COrvantoDoc::FindCableNeeds() const {
    CableNeeds needs;
    const orv::CChainTable* pTable = m_pParam.get();
    const int n = pTable ? pTable->GetRowCount() : 0;
    for (int nRow = 1; nRow <= n; ++nRow) {
        const std::string strDevice = pTable->GetCellText(nRow, orv::CChainTable::kColumnDevice);
        if (IsMakerDevice(strDevice)) {
            // The five-volt parts carry "VP" in their names (case-sensitive).
            if (strDevice.find("VP") != std::string::npos) needs.zelnovaRows.push_back(nRow);
        } else if (IsVexarDevice(strDevice)) {
            needs.zelRows.push_back(nRow);
        }
    }
    return needs;
}

// Leftovers of a compose of this chain that was interrupted: its partial
// program files. They are of our own naming and replaced by this compose anyway.
void COrvantoDoc::RemoveStaleComposeFiles() const {
    if (m_strChainName.empty()) return;
    const std::string strPrefix = m_strChainName + "_";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (strName.compare(0, strPrefix.size(), strPrefix) == 0 && strName.find(".jam.part") != std::string::npos)
            std::filesystem::remove(it->path(), ec);
        ec.clear();
    }
}

bool COrvantoDoc::OnCompose() {
    orv::WaitCursor wait(m_frame);
    m_nErrors = 0;
    m_nWarnings = 0;
    m_bVexarConfigWritten = false;
    m_frame.ClearOutput();
    m_frame.SetCommandState(FrameCommand::play, false);
    // The file list of an earlier Compose is not played after this one failed.
    m_pComposer.reset();
    m_frame.AppendLine(chainstr::CheckingChain());
    if (!ValidateChain()) {
        ReportSummary();
        return false;
    }
    BuildJobs();
    bool bFailed = false;
    // Rows of the same device and files share one loaded device: each file is read once.
    CDeviceCache devices;
    for (const auto& pJob : m_chainDevices) {
        CChainDevice& job = *pJob;
        if (!job.IsActive()) continue;
        if (!m_bAteMode && (!job.IsMakerDevice() || job.IsVexar())) continue;
        if (!LoadJobDevice(job, devices)) {
            m_frame.AppendLine(job.GetDevice() ? job.GetDevice()->GetError() : std::string());
            ++m_nErrors;
            bFailed = true;
        }
    }
    for (const std::string& warning : devices.GetWarnings()) m_frame.AppendLine(warning);
    ReportSummary();
    if (bFailed) return false;

    auto fail = [this] {
        m_frame.AppendLine(chainstr::ComposeFailed());
        m_pComposer.reset();
        return false;
    };
    if (!m_bAteMode) {
        // A configuration that cannot be written would let Play skip every
        // Vexar device without a word.
        if (!WriteVexarConfig()) return fail();
        if (m_bVexarConfigWritten) {
            m_frame.AppendLine(FormatString(chainstr::CreatedVexarConfig(), {"\"" + m_strVexarConfig + "\""}));
            for (const auto& pJob : m_chainDevices)
                if (IsVexarDevice(pJob->GetDeviceName()) && pJob->IsActive())
                    pJob->SetOperation(std::string(kBypassDevice));
        }
    }

    RemoveStaleComposeFiles();
    m_frame.AppendLine(chainstr::Composing());
    // The validation program, then one program per active maker row.
    std::size_t nExpected = 1;
    for (const auto& pJob : m_chainDevices)
        if (pJob->IsMakerDevice() && pJob->IsActive()) ++nExpected;
    ComposeOptions options;
    options.compression = m_bCompress ? Compression::aca : Compression::off;
    options.style = m_bAteMode ? ProgramStyle::ate : ProgramStyle::player;
    m_pComposer = std::make_unique<CJamComposer>(m_chainDevices, m_strChainName, options);
    // The composer reports its errors to the frame as they happen. Any error, or a
    // program missing from its list, fails the whole Compose: Play must never run
    // part of a chain's programs.
    m_pComposer->SetFrame(&m_frame);
    m_pComposer->Compose();
    if (!m_pComposer->Succeeded() || m_pComposer->GetFileList().size() != nExpected) return fail();
    m_frame.AppendLine(chainstr::DoneComposing());
    m_frame.SetCommandState(FrameCommand::play, true);
    return true;
}

// ---------------------------------------------------------------------------
// Options

// Puts the grid's current cell back after a catalogue reload; an edit in
// progress in that cell is kept.
void COrvantoDoc::RestoreCurrentCell(int nRow, int nColumn) {
    if (!m_pParam) return;
    if (m_pParam->GetCurrentRow() != nRow || m_pParam->GetCurrentColumn() != nColumn)
        m_pParam->SetCurrentCell(nRow, nColumn);
}

void COrvantoDoc::OnJamDataCompression() {
    m_bCompress = !m_bCompress;
    m_frame.SetCommandState(FrameCommand::play, false);
}

void COrvantoDoc::OnAteJamFileGeneration() {
    m_bAteMode = !m_bAteMode;
    DeleteJobs();
    while (!m_vexarDevices.empty()) m_vexarDevices.pop_back();
    while (!m_vexarOperations.empty()) m_vexarOperations.pop_back();
    // The installed name is lower case; the file system here tells case apart.
    if (!m_bAteMode) ReadCatalogue(kVexarCatalogue, m_vexarDevices, m_vexarOperations, false);
    if (m_pParam && m_pParam->GetRowCount() > 0) {
        int nRow = m_pParam->GetCurrentRow();
        int nColumn = m_pParam->GetCurrentColumn();
        m_pParam->LockUpdates(true);
        LoadCatalogues();
        m_pParam->LockUpdates(false);
        RestoreCurrentCell(nRow, nColumn);
    }
    m_frame.SetCommandState(FrameCommand::compression, !m_bAteMode);
    m_frame.SetCommandState(FrameCommand::concurrent, !m_bAteMode);
    m_frame.SetCommandState(FrameCommand::play, false);
}

void COrvantoDoc::OnVexarConcurrentProgramming() {
    std::optional<int> value = m_prompts.AskConcurrency(m_nConcurrent);
    if (value && *value >= 1 && *value <= 5) m_nConcurrent = *value;
}

void COrvantoDoc::OnEditOtherDeviceList() {
    // The editor must start from the installed list, never from an empty one.
    if (!m_bCataloguesLoaded) LoadCatalogues();
    orv::CChainTable* pTable = m_pParam.get();
    int nRow = pTable ? pTable->GetCurrentRow() : 0;
    int nColumn = pTable ? pTable->GetCurrentColumn() : 0;
    if (pTable) pTable->LockUpdates(true);

    CDeviceEditorModel model(m_otherDevices);
    std::optional<std::vector<orv::DeviceEditorItem>> items = m_prompts.EditDeviceList(model.GetItems());
    if (items) {
        std::string strError;
        if (!WriteOtherCatalogue(m_strInstallDir, *items, strError))
            m_prompts.MessageBox(strError, chainstr::DeviceListCaption(), orv::MessageButtons::ok,
                                 orv::MessageIcon::error);
        DeleteJobs();
        while (!m_otherDevices.empty()) m_otherDevices.pop_back();
        while (!m_otherOperations.empty()) m_otherOperations.pop_back();
        ReadCatalogue(kOtherCatalogue, m_otherDevices, m_otherOperations, false);
        if (m_pParam && m_pParam->GetRowCount() > 0) LoadCatalogues();
    }
    if (m_pParam) m_pParam->LockUpdates(false);
    RestoreCurrentCell(nRow, nColumn);
}
