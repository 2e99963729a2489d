// SPDX-License-Identifier: Apache-2.0
#include "orvanto/chain/chain.h"

CChainTableView::CChainTableView(COrvantoDoc& doc) : m_doc(doc) {
    m_doc.EnsureParam();
    m_doc.AddView(this);
    m_doc.SetModifiedFlag(false);
}

CChainTableView::~CChainTableView() {
    m_doc.RemoveView(this);
}

void CChainTableView::OnUpdate(int nHint, int nHintData) {
    orv::CChainTable* pParam = m_doc.GetParam();
    if (!pParam) {
        // The table is away while a file is read; a fresh one is attached on the
        // next hint that needs it.
        if (nHint != orv::kHintNewTable) return;
        pParam = &m_doc.EnsureParam();
    }
    if (nHint == orv::kHintClear) {
        pParam->RemoveAllRows();
        return;
    }
    if (nHint == orv::kHintCataloguesChanged) m_bCataloguesChanged = true;
    if (nHint == orv::kHintNewTable && nHintData > 0) {
        pParam->InsertRows(pParam->GetRowCount() + 1, nHintData);
        m_doc.SetModifiedFlag(false);
    }
}

bool CChainTableView::TakeCataloguesChanged() {
    bool b = m_bCataloguesChanged;
    m_bCataloguesChanged = false;
    return b;
}
