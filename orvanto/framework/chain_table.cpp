// SPDX-License-Identifier: Apache-2.0
#include <array>

#include "orvanto/framework/framework.h"

namespace orv {

namespace {
constexpr std::array<std::string_view, CChainTable::kColumnCount> kHeaders = {"ID", "Device", "Operation", "Filename",
                                                                              "Browse"};
// Smallest stored row: three empty strings, each a 32-bit length.
constexpr std::size_t kMinRowBytes = 3 * 4;
}  // namespace

std::string_view CChainTable::GetHeaderText(int nColumn) {
    if (nColumn < 0 || nColumn >= kColumnCount) return {};
    return kHeaders[static_cast<std::size_t>(nColumn)];
}

std::string* CChainTable::CellOf(Row& row, int nColumn) {
    switch (nColumn) {
        case kColumnDevice:
            return &row.strDevice;
        case kColumnOperation:
            return &row.strOperation;
        case kColumnFile:
            return &row.strFile;
        default:
            return nullptr;
    }
}

bool CChainTable::InsertRows(int nBefore, int nCount) {
    if (nBefore < 1 || nBefore > GetRowCount() + 1 || nCount < 0) return false;
    if (m_rows.size() + static_cast<std::size_t>(nCount) > kMaxRows) return false;
    m_rows.insert(m_rows.begin() + (nBefore - 1), static_cast<std::size_t>(nCount), Row{});
    return true;
}

bool CChainTable::RemoveRows(int nFirst, int nCount) {
    if (nFirst < 1 || nCount < 0 || nFirst - 1 + nCount > GetRowCount()) return false;
    m_rows.erase(m_rows.begin() + (nFirst - 1), m_rows.begin() + (nFirst - 1 + nCount));
    if (m_nCurrentRow > GetRowCount()) {
        CancelEdit();
        m_nCurrentRow = 0;
    }
    return true;
}

void CChainTable::RemoveAllRows() {
    m_rows.clear();
    CancelEdit();
    m_nCurrentRow = 0;
    m_nCurrentColumn = 0;
}

std::string CChainTable::GetValue(int nRow, int nColumn) const {
    if (nRow == 0) return std::string(GetHeaderText(nColumn));
    if (nRow < 0 || nRow > GetRowCount()) return {};
    if (nColumn == kColumnId) return std::to_string(nRow);
    const Row& row = m_rows[static_cast<std::size_t>(nRow - 1)];
    switch (nColumn) {
        case kColumnDevice:
            return row.strDevice;
        case kColumnOperation:
            return row.strOperation;
        case kColumnFile:
            return row.strFile;
        default:
            return {};
    }
}

std::string CChainTable::GetCellText(int nRow, int nColumn) const {
    if (m_bEditing && nRow == m_nCurrentRow && nColumn == m_nCurrentColumn && nRow >= 1 && nRow <= GetRowCount())
        return m_strEditor;
    return GetValue(nRow, nColumn);
}

bool CChainTable::SetValue(int nRow, int nColumn, std::string_view text) {
    if (nRow < 1 || nRow > GetRowCount()) return false;
    std::string* pCell = CellOf(m_rows[static_cast<std::size_t>(nRow - 1)], nColumn);
    if (!pCell) return false;
    pCell->assign(text);
    return true;
}

void CChainTable::SetCurrentCell(int nRow, int nColumn) {
    CancelEdit();
    m_nCurrentRow = nRow;
    m_nCurrentColumn = nColumn;
}

void CChainTable::BeginEdit(std::string_view text) {
    m_bEditing = true;
    m_strEditor.assign(text);
}

void CChainTable::SetEditorText(std::string_view text) {
    m_strEditor.assign(text);
}

bool CChainTable::StoreCurrentEdit() {
    if (!m_bEditing) return true;
    m_bEditing = false;
    if (m_nCurrentRow >= 1 && m_nCurrentRow <= GetRowCount()) SetValue(m_nCurrentRow, m_nCurrentColumn, m_strEditor);
    m_strEditor.clear();
    return true;
}

void CChainTable::CancelEdit() {
    m_bEditing = false;
    m_strEditor.clear();
}

bool CChainTable::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(static_cast<std::uint32_t>(m_rows.size()));
        for (const Row& row : m_rows) {
            ar.WriteString(row.strDevice);
            ar.WriteString(row.strOperation);
            ar.WriteString(row.strFile);
        }
        return true;
    }
    std::uint32_t nRows = 0;
    if (!ar.ReadU32(nRows)) return false;
    // A count the remaining bytes cannot hold is a damaged file: fail before allocating.
    if (nRows > ar.GetRemaining() / kMinRowBytes) {
        ar.SetFailed();
        return false;
    }
    if (nRows > kMaxRows) {
        ar.SetFailed(FormatTooManyRows(nRows));
        return false;
    }
    std::vector<Row> rows(nRows);
    for (Row& row : rows) {
        if (!ar.ReadString(row.strDevice) || !ar.ReadString(row.strOperation) || !ar.ReadString(row.strFile))
            return false;
    }
    m_rows = std::move(rows);
    CancelEdit();
    m_nCurrentRow = 0;
    m_nCurrentColumn = 0;
    return true;
}

}  // namespace orv
