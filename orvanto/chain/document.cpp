// SPDX-License-Identifier: Apache-2.0
// The chain document's lifecycle: New, Open, Save and the chain file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "chain_strings.h"
#include "orvanto/chain/chain.h"
#include "orvanto/support/support.h"

namespace {
constexpr std::uint32_t kSchema = 1;

// The process's current directory, or "" when it cannot be read.
std::string CurrentDirectory() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    return ec ? std::string() : dir.string();
}

bool ChangeDirectory(const std::string& strDir) {
    if (strDir.empty()) return false;
    std::error_code ec;
    std::filesystem::current_path(strDir, ec);
    return !ec;
}
}  // namespace

using orv::FrameCommand;

COrvantoDoc::COrvantoDoc(orv::IFrame& frame, orv::IPrompts& prompts)
    : m_frame(frame),
      m_prompts(prompts),
      m_strInstallDir(GetInstallDirectory()),
      m_fatalExit([](int nCode) { std::exit(nCode); }) {
    SetPrompts(&m_prompts);
}

// The composer refers to the jobs: it goes first, then the jobs, then the
// catalogue arrays, each last to first.
COrvantoDoc::~COrvantoDoc() {
    m_pComposer.reset();
    DeleteJobs();
    DeleteCatalogues();
}

orv::CChainTable& COrvantoDoc::EnsureParam() {
    if (!m_pParam) m_pParam = std::make_unique<orv::CChainTable>();
    return *m_pParam;
}

const std::vector<std::string>& COrvantoDoc::GetComposedFiles() const {
    return m_pComposer ? m_pComposer->GetFileList() : m_adoptedFiles;
}

void COrvantoDoc::AdoptComposedFiles(std::vector<std::string> files, std::string strVexarConfig) {
    m_pComposer.reset();
    m_adoptedFiles = std::move(files);
    m_bVexarConfigWritten = !strVexarConfig.empty();
    m_strVexarConfig = std::move(strVexarConfig);
}

void COrvantoDoc::DeleteJobs() {
    while (!m_chainDevices.empty()) m_chainDevices.pop_back();
}

void COrvantoDoc::DisableChainCommands() {
    for (FrameCommand command : {FrameCommand::save, FrameCommand::saveAs, FrameCommand::removeDevice,
                                 FrameCommand::insertDevice, FrameCommand::compose, FrameCommand::play,
                                 FrameCommand::compression, FrameCommand::ateMode, FrameCommand::concurrent})
        m_frame.SetCommandState(command, false);
    m_frame.ClearOutput();
}

void COrvantoDoc::EnableOpenChainCommands() {
    m_frame.SetCommandState(FrameCommand::save, true);
    m_frame.SetCommandState(FrameCommand::saveAs, true);
    m_frame.SetCommandState(FrameCommand::removeDevice, false);
    m_frame.SetCommandState(FrameCommand::insertDevice, false);
    m_frame.SetCommandState(FrameCommand::compose, true);
    m_frame.SetCommandState(FrameCommand::play, false);
    m_frame.SetCommandState(FrameCommand::compression, !m_bAteMode);
    m_frame.SetCommandState(FrameCommand::concurrent, !m_bAteMode);
    m_frame.SetCommandState(FrameCommand::ateMode, true);
    m_frame.ClearOutput();
}

// The first paint of the grid after a chain was opened at start-up enables the
// chain commands; unlike a later Open it enables all three option commands.
void COrvantoDoc::OnFirstDraw() {
    if (!m_bEnableOnFirstDraw) return;
    m_bEnableOnFirstDraw = false;
    m_frame.SetCommandState(FrameCommand::save, true);
    m_frame.SetCommandState(FrameCommand::saveAs, true);
    m_frame.SetCommandState(FrameCommand::removeDevice, false);
    m_frame.SetCommandState(FrameCommand::insertDevice, false);
    m_frame.SetCommandState(FrameCommand::compose, true);
    m_frame.SetCommandState(FrameCommand::play, false);
    m_frame.SetCommandState(FrameCommand::compression, true);
    m_frame.SetCommandState(FrameCommand::ateMode, true);
    m_frame.SetCommandState(FrameCommand::concurrent, true);
    m_frame.ClearOutput();
    ShowLoadWarnings();
}

void COrvantoDoc::ShowLoadWarnings() {
    for (const std::string& line : m_loadWarnings) m_frame.AppendLine(line);
    m_loadWarnings.clear();
}

std::string COrvantoDoc::StoredFilePath(const std::string& strPath) const {
    if (strPath.empty()) return strPath;
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(strPath, ec).lexically_normal();
    if (ec) return strPath;
    if (m_strWorkDir.empty()) return file.string();
    const std::filesystem::path dir = std::filesystem::path(m_strWorkDir).lexically_normal();
    const std::filesystem::path relative = file.lexically_relative(dir);
    // Under the folder: no step out of it on the way.
    if (relative.empty() || *relative.begin() == "..") return file.string();
    return relative.string();
}

void COrvantoDoc::DeleteContents() {
    if (m_pParam) m_pParam->RemoveAllRows();
}

bool COrvantoDoc::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(false);
    SetPathName("", false);
    return true;
}

bool COrvantoDoc::OnFileNew() {
    // The framework's step: offer to save a modified chain; a cancel (or a save
    // that failed) leaves it. "No" discards it, and the new document starts clean.
    if (!SaveModified()) return false;
    OnNewDocument();
    if (m_bStartingUp) {
        m_bStartingUp = false;
        return true;
    }
    return NewChain();
}

bool COrvantoDoc::NewChain() {
    LoadCatalogues();
    std::string strCurrent = CurrentDirectory();
    DisableChainCommands();
    UpdateAllViews(orv::kHintClear);
    SetModifiedFlag(false);
    ChangeDirectory(strCurrent);

    std::optional<orv::NewChainValues> values = m_prompts.AskNewChain();
    if (!values) return false;

    m_strWorkDir = values->strWorkDir;
    ChangeDirectory(m_strWorkDir);
    m_strChainName = values->strFileName;
    // The extension is always appended, whatever the name already ends in.
    std::string strPath = m_strWorkDir + "/" + m_strChainName + ".zel";
    std::error_code ec;
    const bool bExisted = std::filesystem::exists(strPath, ec);
    {
        // Created here, filled by the save below, which replaces the file whole:
        // an existing file is not emptied first.
        std::ofstream file(strPath, std::ios::binary | std::ios::app);
        if (!file) {
            m_frame.AppendLine(FormatString(chainstr::CannotCreateFile(), {strPath}));
            return false;
        }
    }
    SetPathName(strPath);
    for (FrameCommand command : {FrameCommand::save, FrameCommand::saveAs, FrameCommand::compose,
                                 FrameCommand::compression, FrameCommand::ateMode, FrameCommand::concurrent})
        m_frame.SetCommandState(command, true);
    UpdateAllViews(orv::kHintNewTable, values->nDevices);
    m_bCompress = 0;
    m_bAteMode = 0;
    m_nConcurrent = 3;
    if (OnSaveDocument(strPath)) return true;
    // A chain file that could not be written is no chain: the empty file made
    // above goes again (an earlier file stays as it was), and the document is
    // left empty as after a failed create.
    if (!bExisted) std::filesystem::remove(strPath, ec);
    SetPathName("", false);
    DisableChainCommands();
    UpdateAllViews(orv::kHintClear);
    SetModifiedFlag(false);
    m_frame.AppendLine(FormatString(chainstr::CannotCreateFile(), {strPath}));
    return false;
}

bool COrvantoDoc::OnFileOpen(const std::string& strPath) {
    // A cancelled "Save changes?" leaves the chain and its flag as they were.
    if (!SaveModified()) return false;
    bool bOpened = OnOpenDocument(strPath);
    SetModifiedFlag(false);
    LoadCatalogues();
    return bOpened;
}

bool COrvantoDoc::OnFileOpen() {
    std::optional<std::string> path = m_prompts.AskOpenPath();
    if (!path) return false;
    return OnFileOpen(*path);
}

bool COrvantoDoc::OnOpenDocument(const std::string& strPath) {
    // A failed read must leave the chain on screen intact.
    std::unique_ptr<orv::CChainTable> pAside = std::move(m_pParam);
    UpdateAllViews(orv::kHintClear);
    m_loadWarnings.clear();
    std::string strReason;
    if (ReadDocumentFile(strPath, strReason)) {
        std::string strAbsolute = strPath;
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(strPath, ec);
        if (!ec) strAbsolute = absolute.lexically_normal().string();
        // A chain in the root directory has "/" as its working directory.
        std::string strDir = GetDirectoryOfPath(strAbsolute);
        m_strWorkDir = strDir.empty() ? std::string(1, '/') : std::move(strDir);
        ChangeDirectory(m_strWorkDir);
        m_strChainName = GetFileNameOfPath(strAbsolute);
        SetPathName(strAbsolute);
        SetModifiedFlag(false);
        LoadCatalogues();
        if (m_bStartingUp) {
            m_bEnableOnFirstDraw = true;
            m_bStartingUp = false;
        } else {
            EnableOpenChainCommands();
            ShowLoadWarnings();
        }
        return true;
    }
    m_loadWarnings.clear();
    m_prompts.MessageBox(FormatOpenFailed(strPath, strReason), "Orvanto", orv::MessageButtons::ok,
                         orv::MessageIcon::error);
    SetModifiedFlag(false);
    SetPathName("", false);
    m_bCompress = 0;
    m_bAteMode = 0;
    m_nConcurrent = 3;
    m_pParam = std::move(pAside);
    if (!m_bStartingUp) DisableChainCommands();
    return false;
}

bool COrvantoDoc::OnFileSaveAs() {
    // The working directory and the chain name stay those of the open chain.
    return DoSaveAs();
}

bool COrvantoDoc::Serialize(orv::CArchive& ar) {
    if (ar.IsStoring()) {
        orv::CChainTable& table = EnsureParam();
        table.StoreCurrentEdit();
        ar.WriteU32(kSchema);
        table.Serialize(ar);
        ar.WriteI32(m_bCompress);
        ar.WriteI32(m_bAteMode);
        ar.WriteI32(m_nConcurrent);
        return true;
    }
    std::uint32_t nSchema = 0;
    if (!ar.ReadU32(nSchema) || nSchema > 1) return false;
    auto pTable = std::make_unique<orv::CChainTable>();
    if (!pTable->Serialize(ar)) return false;
    std::int32_t nCompress = 0;
    std::int32_t nAte = 0;
    std::int32_t nConcurrent = 0;
    if (!ar.ReadI32(nCompress)) return false;
    if (nSchema == 1 && !ar.ReadI32(nAte)) return false;
    if (!ar.ReadI32(nConcurrent)) return false;
    // Only a file read to its end replaces the document's chain. An option
    // word out of its range reads as the option's default, with a warning.
    m_pParam = std::move(pTable);
    auto checked = [this](std::int32_t nValue, std::int32_t nLow, std::int32_t nHigh, std::int32_t nDefault,
                          std::string_view name) {
        if (nValue >= nLow && nValue <= nHigh) return nValue;
        m_loadWarnings.push_back(
            FormatString(chainstr::OptionOutOfRange(), {name, std::to_string(nValue), std::to_string(nDefault)}));
        return nDefault;
    };
    m_bCompress = checked(nCompress, 0, 1, 0, chainstr::OptionCompression());
    m_bAteMode = checked(nAte, 0, 1, 0, chainstr::OptionAte());
    m_nConcurrent = checked(nConcurrent, 1, 5, 3, chainstr::OptionConcurrency());
    return true;
}

bool COrvantoDoc::CanCloseFrame() {
    if (m_pParam && !m_pParam->StoreCurrentEdit()) return false;
    return SaveModified();
}
