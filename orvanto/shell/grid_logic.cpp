// SPDX-License-Identifier: Apache-2.0
// The chain grid's rules: choice lists, operation pre-selection, Insert,
// Remove, Cut and the JEDEC file check.
#include <algorithm>
#include <cctype>

#include "orvanto/shell/shell.h"
#include "orvanto/support/support.h"
#include "shell_strings.h"

namespace orv {

void CChainGridLogic::BuildOperationLists() {
    const CChainTable* pTable = Table();
    if (pTable == nullptr || pTable->GetRowCount() == 0) return;
    m_strMakerOperations = COrvantoDoc::JoinOperations(m_doc.GetMakerOperations());
    m_strVexarOperations = COrvantoDoc::JoinOperations(m_doc.GetVexarOperations());
    m_strOtherOperations = COrvantoDoc::JoinOperations(m_doc.GetOtherOperations());
    m_bListsBuilt = true;
}

const std::string& CChainGridLogic::ChooseOperationList(int nRow) {
    const CChainTable* pTable = Table();
    if (pTable == nullptr) return m_strCurrentOperations;
    if (!m_bListsBuilt) BuildOperationLists();
    const std::string strDevice = pTable->GetCellText(nRow, CChainTable::kColumnDevice);
    if (strDevice.empty()) {
        m_strCurrentOperations.clear();
        return m_strCurrentOperations;
    }
    const COperationArray* pList = m_doc.FindOperationList(strDevice);
    if (pList == &m_doc.GetOtherOperations())
        m_strCurrentOperations = m_strOtherOperations;
    else if (pList == &m_doc.GetVexarOperations())
        m_strCurrentOperations = m_strVexarOperations;
    else if (pList == &m_doc.GetMakerOperations())
        m_strCurrentOperations = m_strMakerOperations;
    return m_strCurrentOperations;
}

void CChainGridLogic::OnLeftClick(int nRow, int nColumn) {
    CChainTable* pTable = Table();
    if (pTable == nullptr || nRow < 1 || nRow > pTable->GetRowCount()) return;
    if (!m_bListsBuilt) BuildOperationLists();
    switch (nColumn) {
        case CChainTable::kColumnId:
            m_frame.SetCommandState(FrameCommand::removeDevice, true);
            m_frame.SetCommandState(FrameCommand::insertDevice, true);
            break;
        case CChainTable::kColumnDevice:
            ChooseOperationList(nRow);
            m_frame.SetCommandState(FrameCommand::removeDevice, false);
            m_frame.SetCommandState(FrameCommand::insertDevice, false);
            break;
        case CChainTable::kColumnOperation:
            if (!pTable->GetCellText(nRow, CChainTable::kColumnDevice).empty() &&
                pTable->GetValue(nRow, CChainTable::kColumnOperation).empty())
                pTable->SetValue(nRow, CChainTable::kColumnOperation, COrvantoDoc::kBypassDevice);
            ChooseOperationList(nRow);
            m_frame.SetCommandState(FrameCommand::removeDevice, false);
            m_frame.SetCommandState(FrameCommand::insertDevice, false);
            break;
        case CChainTable::kColumnFile:
            m_frame.SetCommandState(FrameCommand::removeDevice, false);
            m_frame.SetCommandState(FrameCommand::insertDevice, false);
            break;
        default:
            break;
    }
}

void CChainGridLogic::OnCellModified() {
    m_frame.SetCommandState(FrameCommand::play, false);
    m_doc.SetModifiedFlag(true);
}

int CChainGridLogic::InsertDevice(const std::vector<Range>& selection) {
    CChainTable& table = m_doc.EnsureParam();
    int nRow = selection.empty() ? table.GetRowCount() + 1 : selection.front().nTop;
    nRow = std::clamp(nRow, 1, table.GetRowCount() + 1);
    if (!table.InsertRows(nRow, 1)) {
        if (static_cast<std::uint32_t>(table.GetRowCount()) >= CChainTable::kMaxRows)
            m_frame.AppendLine(CChainTable::FormatTooManyRows(static_cast<std::size_t>(table.GetRowCount()) + 1));
        return 0;
    }
    m_doc.SetModifiedFlag(true);
    m_frame.SetCommandState(FrameCommand::play, false);
    return nRow;
}

bool CChainGridLogic::RemoveDevice(const std::vector<Range>& selection) {
    CChainTable* pTable = Table();
    if (pTable == nullptr || selection.size() != 1) return false;
    const int nTop = std::max(1, selection.front().nTop);
    const int nBottom = std::min(selection.front().nBottom, pTable->GetRowCount());
    if (nTop <= nBottom) {
        pTable->RemoveRows(nTop, nBottom - nTop + 1);
        m_doc.SetModifiedFlag(true);
    }
    if (pTable->GetRowCount() > 0) m_frame.SetCommandState(FrameCommand::insertDevice, false);
    m_frame.SetCommandState(FrameCommand::removeDevice, false);
    m_frame.SetCommandState(FrameCommand::play, false);
    return true;
}

std::string CChainGridLogic::CutCurrentCell() {
    CChainTable* pTable = Table();
    if (pTable == nullptr) return {};
    const int nRow = pTable->GetCurrentRow();
    const int nColumn = pTable->GetCurrentColumn();
    if (nRow < 1 || nRow > pTable->GetRowCount() || nColumn < CChainTable::kColumnDevice ||
        nColumn > CChainTable::kColumnFile)
        return {};
    std::string strText = pTable->GetValue(nRow, nColumn);
    pTable->SetValue(nRow, nColumn, "");
    m_doc.SetModifiedFlag(true);
    return strText;
}

void CChainGridLogic::SetCurrentRowFile(const std::string& strPath) {
    CChainTable* pTable = Table();
    if (pTable == nullptr) return;
    const int nRow = pTable->GetCurrentRow();
    if (!pTable->SetValue(nRow, CChainTable::kColumnFile, m_doc.StoredFilePath(strPath))) return;
    m_doc.SetModifiedFlag(true);
    m_frame.SetCommandState(FrameCommand::play, false);
}

std::string CheckJedecFileName(const std::string& strPath) {
    if (strPath.empty()) return {};
    if (!PathExists(strPath)) return std::string(shellstr::kFileMustExist);
    const std::size_t nSlash = strPath.find_last_of("/\\");
    const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    const std::size_t nDot = strName.rfind('.');
    std::string strExtension = nDot == std::string::npos ? std::string() : strName.substr(nDot + 1);
    std::transform(strExtension.begin(), strExtension.end(), strExtension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (strExtension != shellstr::kJedecExtension) return std::string(shellstr::kNeedJedExtension);
    return {};
}

std::string_view GetJedecDialogCaption() {
    return shellstr::kSelectJedecCaption;
}

}  // namespace orv
