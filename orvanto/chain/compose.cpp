// SPDX-License-Identifier: Apache-2.0
// The Compose command, its checks and jobs, and the three option commands.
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
    if (bAnyActive) return m_nErrors == nErrorsBefore;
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

bool COrvantoDoc::OnCompose() {
    orv::WaitCursor wait(m_frame);
    m_nErrors = 0;
    m_nWarnings = 0;
    m_bVexarConfigWritten = false;
    m_frame.ClearOutput();
    m_frame.SetCommandState(FrameCommand::play, false);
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

    if (!m_bAteMode) {
        WriteVexarConfig();
        if (m_bVexarConfigWritten) {
            m_frame.AppendLine(FormatString(chainstr::CreatedVexarConfig(), {"\"" + m_strVexarConfig + "\""}));
            for (const auto& pJob : m_chainDevices)
                if (IsVexarDevice(pJob->GetDeviceName()) && pJob->IsActive())
                    pJob->SetOperation(std::string(kBypassDevice));
        }
    }

    m_pComposer.reset();
    m_frame.AppendLine(chainstr::Composing());
    ComposeOptions options;
    options.compression = m_bCompress ? Compression::aca : Compression::off;
    options.style = m_bAteMode ? ProgramStyle::ate : ProgramStyle::player;
    m_pComposer = std::make_unique<CJamComposer>(m_chainDevices, m_strChainName, options);
    m_pComposer->SetFrame(&m_frame);
    m_pComposer->Compose();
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
