// SPDX-License-Identifier: Apache-2.0
// COrvantoView: the chain table with its drop-down, edit and Browse cells.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "orvanto/shell/qt/shell_qt.h"
#include "orvanto/support/support.h"
#include "window_strings.h"

namespace orv::qt {
namespace {

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

std::string_view ResultText(RowResult result) {
    switch (result) {
        case RowResult::passed:
            return winstr::kPassed;
        case RowResult::failed:
            return winstr::kFailed;
        case RowResult::notRun:
            return winstr::kNotRun;
        case RowResult::none:
            break;
    }
    return {};
}

// The row header's mark of a result: a green tick, a red cross, a grey dash.
QIcon ResultIcon(RowResult result) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (result) {
        case RowResult::passed:
            painter.setPen(QPen(QColor(0, 140, 0), 2));
            painter.drawPolyline(QPolygonF({QPointF(1.5, 6.5), QPointF(4.5, 9.5), QPointF(10.5, 2.5)}));
            break;
        case RowResult::failed:
            painter.setPen(QPen(QColor(200, 0, 0), 2));
            painter.drawLine(QPointF(2, 2), QPointF(10, 10));
            painter.drawLine(QPointF(10, 2), QPointF(2, 10));
            break;
        case RowResult::notRun:
            painter.setPen(QPen(QColor(128, 128, 128), 2));
            painter.drawLine(QPointF(2, 6), QPointF(10, 6));
            break;
        case RowResult::none:
            break;
    }
    return QIcon(pixmap);
}

QColor ResultTint(RowResult result) {
    switch (result) {
        case RowResult::passed:
            return QColor(214, 245, 214);
        case RowResult::failed:
            return QColor(250, 214, 214);
        case RowResult::notRun:
            return QColor(236, 236, 236);
        case RowResult::none:
            break;
    }
    return {};
}

// One undoable step of the table: cells changed, or rows inserted or removed.
// The step that the user's gesture already carried out is not repeated by
// the stack's first redo.
class CCellsCommand : public QUndoCommand {
public:
    CCellsCommand(COrvantoView& view, std::vector<COrvantoView::CellEdit> edits)
        : m_view(view), m_edits(std::move(edits)) {}
    void redo() override {
        if (m_bDone) {
            m_bDone = false;
            return;
        }
        m_view.ApplyCells(m_edits, true);
    }
    void undo() override { m_view.ApplyCells(m_edits, false); }

private:
    COrvantoView& m_view;
    std::vector<COrvantoView::CellEdit> m_edits;
    bool m_bDone = true;
};

class CRowsCommand : public QUndoCommand {
public:
    // bInsert: rows inserted at nFirst (empty); else the given rows removed from nFirst.
    CRowsCommand(COrvantoView& view, bool bInsert, int nFirst, std::vector<std::array<std::string, 3>> rows)
        : m_view(view), m_bInsert(bInsert), m_nFirst(nFirst), m_rows(std::move(rows)) {}
    void redo() override {
        if (m_bDone) {
            m_bDone = false;
            return;
        }
        Apply(m_bInsert);
    }
    void undo() override { Apply(!m_bInsert); }

private:
    void Apply(bool bInsert) {
        if (bInsert)
            m_view.InsertRowTexts(m_nFirst, m_rows);
        else
            m_view.RemoveRowTexts(m_nFirst, static_cast<int>(m_rows.size()));
    }
    COrvantoView& m_view;
    bool m_bInsert;
    int m_nFirst;
    std::vector<std::array<std::string, 3>> m_rows;
    bool m_bDone = true;
};

QStringList SplitChoices(const std::string& strList) {
    QStringList choices;
    for (const QString& choice : ToQ(strList).split('\n'))
        if (!choice.isEmpty()) choices << choice;
    return choices;
}

QFont CellFont(int nPointSize, int nWeight) {
    QFont font("Arial", nPointSize);
    font.setWeight(static_cast<QFont::Weight>(nWeight));
    return font;
}

}  // namespace

// --- Model: view column c shows table column c + 1.

int CChainGridModel::rowCount(const QModelIndex& parent) const {
    const CChainTable* pTable = m_doc.GetParam();
    return parent.isValid() || pTable == nullptr ? 0 : pTable->GetRowCount();
}

int CChainGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant CChainGridModel::data(const QModelIndex& index, int nRole) const {
    const CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr || !index.isValid()) return {};
    const int nColumn = index.column() + 1;
    if (nRole == Qt::DisplayRole || nRole == Qt::EditRole) {
        if (nColumn == CChainTable::kColumnBrowse) return {};
        return ToQ(pTable->GetValue(index.row() + 1, nColumn));
    }
    if (nRole == Qt::FontRole && nColumn != CChainTable::kColumnBrowse) return CellFont(10, 400);
    const RowResult result = m_results.Get(index.row() + 1);
    if (nRole == Qt::BackgroundRole && result != RowResult::none && nColumn != CChainTable::kColumnBrowse)
        return ResultTint(result);
    if (nRole == Qt::ToolTipRole && result != RowResult::none)
        return ToQ(FormatString(winstr::kRowResult, {std::to_string(index.row() + 1), ResultText(result)}));
    return {};
}

void CChainGridModel::ResultsChanged() {
    if (rowCount() == 0) return;
    emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool CChainGridModel::setData(const QModelIndex& index, const QVariant& value, int nRole) {
    CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr || nRole != Qt::EditRole) return false;
    const int nRow = index.row() + 1;
    const int nColumn = index.column() + 1;
    if (nRow < 1 || nRow > pTable->GetRowCount() || nColumn < CChainTable::kColumnDevice ||
        nColumn > CChainTable::kColumnFile)
        return false;
    const std::string strText = value.toString().toStdString();
    const std::string strOld = pTable->GetValue(nRow, nColumn);
    if (strOld != strText) m_view.EditCells({{nRow, nColumn, strOld, strText}});
    return true;
}

QVariant CChainGridModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (nRole == Qt::FontRole) return CellFont(10, 700);
    if (orientation == Qt::Vertical && (nRole == Qt::DecorationRole || nRole == Qt::ToolTipRole)) {
        const RowResult result = m_results.Get(nSection + 1);
        if (result == RowResult::none) return {};
        if (nRole == Qt::DecorationRole) return ResultIcon(result);
        return ToQ(FormatString(winstr::kRowResult, {std::to_string(nSection + 1), ResultText(result)}));
    }
    if (nRole != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return nSection + 1;
    return ToQ(std::string(CChainTable::GetHeaderText(nSection + 1)));
}

Qt::ItemFlags CChainGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() + 1 != CChainTable::kColumnBrowse) flags |= Qt::ItemIsEditable;
    return flags;
}

// --- Delegate

QWidget* CChainCellDelegate::createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    const int nColumn = index.column() + 1;
    if (nColumn == CChainTable::kColumnDevice || nColumn == CChainTable::kColumnOperation) {
        auto* pCombo = new QComboBox(pParent);  // a drop-down list: no free text
        pCombo->setEditable(false);
        pCombo->setFont(CellFont(10, 400));
        pCombo->addItems(m_view.ChoicesFor(index.row() + 1, nColumn));
        return pCombo;
    }
    if (nColumn == CChainTable::kColumnBrowse) return nullptr;
    return QStyledItemDelegate::createEditor(pParent, option, index);
}

void CChainCellDelegate::setEditorData(QWidget* pEditor, const QModelIndex& index) const {
    if (auto* pCombo = qobject_cast<QComboBox*>(pEditor)) {
        const QString text = index.data(Qt::EditRole).toString();
        int nIndex = pCombo->findText(text);
        if (nIndex < 0 && !text.isEmpty()) {
            pCombo->insertItem(0, text);  // a value no longer offered still shows
            nIndex = 0;
        }
        pCombo->setCurrentIndex(nIndex);
        return;
    }
    QStyledItemDelegate::setEditorData(pEditor, index);
}

void CChainCellDelegate::setModelData(QWidget* pEditor, QAbstractItemModel* pModel, const QModelIndex& index) const {
    if (auto* pCombo = qobject_cast<QComboBox*>(pEditor)) {
        if (pCombo->currentIndex() >= 0) pModel->setData(index, pCombo->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(pEditor, pModel, index);
}

void CChainCellDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() + 1 != CChainTable::kColumnBrowse) {
        QStyledItemDelegate::paint(pPainter, option, index);
        return;
    }
    CFileButtonCtrl::Draw(*pPainter, option);
}

// --- File button

void CFileButtonCtrl::Draw(QPainter& painter, const QStyleOptionViewItem& option) {
    // A push button captioned "Browse" (string 2055) on the button face.
    painter.fillRect(option.rect, option.palette.button());
    QStyleOptionButton button;
    button.rect = option.rect.adjusted(1, 1, -1, -1);
    button.text = QStringLiteral("Browse");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.palette = option.palette;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, &painter);
}

void CFileButtonCtrl::OnClick(int nRow) {
    m_view.OnBrowse(nRow);
}

// --- View

COrvantoView::COrvantoView(COrvantoDoc& doc, IFrame& frame, IPrompts& prompts, QWidget* pParent)
    : QTableView(pParent),
      m_doc(doc),
      m_frame(frame),
      m_prompts(prompts),
      m_hints(doc),
      m_logic(doc, frame),
      m_model(doc, *this, m_results),
      m_delegate(*this),
      m_fileButton(*this) {
    m_doc.EnsureParam();
    m_doc.AddView(this);
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    setFont(QFont("Arial"));
    horizontalHeader()->setFixedHeight(30);
    horizontalHeader()->setFont(CellFont(10, 700));
    verticalHeader()->setFont(CellFont(10, 700));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(verticalHeader(), &QHeaderView::sectionPressed, this,
            [this](int nSection) { ClickCell(nSection + 1, CChainTable::kColumnId); });
    if (auto* pCorner = findChild<QAbstractButton*>()) pCorner->installEventFilter(this);
    // The row headers offer the same commands as the cells.
    verticalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(verticalHeader(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint& where) {
        if (m_onContextMenu) m_onContextMenu(verticalHeader()->mapToGlobal(where));
    });
    m_doc.SetModifiedFlag(false);
}

bool COrvantoView::eventFilter(QObject* pWatched, QEvent* pEvent) {
    auto* pCorner = qobject_cast<QAbstractButton*>(pWatched);
    if (pCorner == nullptr || pEvent->type() != QEvent::Paint) return QTableView::eventFilter(pWatched, pEvent);
    QPainter painter(pCorner);
    QStyleOptionHeader option;
    option.initFrom(pCorner);
    option.rect = pCorner->rect();
    const std::string_view title = CChainTable::GetHeaderText(CChainTable::kColumnId);
    option.text = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::OnlyOneSection;
    painter.setFont(CellFont(10, 700));
    style()->drawControl(QStyle::CE_Header, &option, &painter, pCorner);
    return true;
}

COrvantoView::~COrvantoView() {
    m_doc.RemoveView(this);
}

void COrvantoView::OnUpdate(int nHint, int /*nHintData*/) {
    if (nHint == kHintCataloguesChanged) m_logic.ResetOperationLists();
    // Another table replaces this one: its history and results go with it.
    if (nHint == kHintClear || nHint == kHintNewTable) {
        m_undo.clear();
        m_results.Clear();
    }
    m_model.Reset();
    ApplyColumnWidths();
}

QStringList COrvantoView::ChoicesFor(int nRow, int nColumn) {
    if (nColumn == CChainTable::kColumnDevice) return SplitChoices(m_logic.GetDeviceChoices());
    if (nColumn == CChainTable::kColumnOperation) return SplitChoices(m_logic.ChooseOperationList(nRow));
    return {};
}

void COrvantoView::ClickCell(int nRow, int nColumn) {
    const CChainTable* pTable = m_doc.GetParam();
    const bool bInTable = pTable != nullptr && nRow >= 1 && nRow <= pTable->GetRowCount();
    const std::string strBefore = bInTable ? pTable->GetValue(nRow, CChainTable::kColumnOperation) : std::string();
    m_logic.OnLeftClick(nRow, nColumn);
    if (nColumn == CChainTable::kColumnOperation && bInTable) {
        const QModelIndex index = m_model.index(nRow - 1, nColumn - 1);
        emit m_model.dataChanged(index, index);
        // The pre-selected "Bypass Device" is a change of the cell like any other.
        const std::string strAfter = pTable->GetValue(nRow, CChainTable::kColumnOperation);
        if (strAfter != strBefore) {
            m_undo.push(new CCellsCommand(*this, {{nRow, CChainTable::kColumnOperation, strBefore, strAfter}}));
            NoteChange();
        }
    }
}

void COrvantoView::mousePressEvent(QMouseEvent* pEvent) {
    const QModelIndex index = indexAt(pEvent->position().toPoint());
    if (index.isValid()) {
        const int nColumn = index.column() + 1;
        ClickCell(index.row() + 1, nColumn);
        QTableView::mousePressEvent(pEvent);
        if (nColumn == CChainTable::kColumnBrowse && pEvent->button() == Qt::LeftButton)
            m_fileButton.OnClick(index.row() + 1);
        return;
    }
    QTableView::mousePressEvent(pEvent);
}

void COrvantoView::paintEvent(QPaintEvent* pEvent) {
    QTableView::paintEvent(pEvent);
    if (!m_doc.GetEnableOnFirstDraw()) return;
    m_doc.OnFirstDraw();
    // As after File > Open: a chain in ATE mode has no compression or concurrency.
    if (m_doc.GetAteMode() != 0) {
        m_frame.SetCommandState(FrameCommand::compression, false);
        m_frame.SetCommandState(FrameCommand::concurrent, false);
    }
    if (m_onFirstDraw) m_onFirstDraw();
}

void COrvantoView::contextMenuEvent(QContextMenuEvent* pEvent) {
    if (m_onContextMenu) m_onContextMenu(pEvent->globalPos());
}

void COrvantoView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (CChainTable* pTable = m_doc.GetParam(); pTable != nullptr && current.isValid())
        pTable->SetCurrentCell(current.row() + 1, current.column() + 1);
}

void COrvantoView::resizeEvent(QResizeEvent* pEvent) {
    QTableView::resizeEvent(pEvent);
    ApplyColumnWidths();
}

void COrvantoView::ApplyColumnWidths() {
    // Widths from the whole client width, the row header being column 0.
    const int nWidth = viewport()->width() + verticalHeader()->width();
    const std::vector<int> widths = ComputeColumnWidths(nWidth);
    verticalHeader()->setFixedWidth(widths[0]);
    for (int i = 1; i < 5; ++i) setColumnWidth(i - 1, widths[static_cast<std::size_t>(i)]);
}

void COrvantoView::CommitCurrentEdit() {
    // The editor of the current cell, wherever the focus is (the title bar's
    // close button takes none).
    if (QWidget* pEditor = indexWidget(currentIndex()); pEditor != nullptr) {
        commitData(pEditor);
        return;
    }
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* pEditor = QApplication::focusWidget();
    while (pEditor != nullptr && pEditor->parentWidget() != viewport()) pEditor = pEditor->parentWidget();
    if (pEditor != nullptr) commitData(pEditor);
}

void COrvantoView::NoteChange() {
    m_logic.OnCellModified();  // Play off, the document modified
    if (m_onChange) m_onChange();
}

void COrvantoView::EditCells(std::vector<CellEdit> edits) {
    std::erase_if(edits, [](const CellEdit& edit) { return edit.strOld == edit.strNew; });
    if (edits.empty()) return;
    ApplyCells(edits, true);
    m_undo.push(new CCellsCommand(*this, std::move(edits)));
}

void COrvantoView::ApplyCells(const std::vector<CellEdit>& edits, bool bNew) {
    CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr) return;
    for (const CellEdit& edit : edits) {
        if (!pTable->SetValue(edit.nRow, edit.nColumn, bNew ? edit.strNew : edit.strOld)) continue;
        const QModelIndex index = m_model.index(edit.nRow - 1, edit.nColumn - 1);
        emit m_model.dataChanged(index, index);
    }
    NoteChange();
}

void COrvantoView::InsertRowTexts(int nBefore, const std::vector<std::array<std::string, 3>>& rows) {
    CChainTable& table = m_doc.EnsureParam();
    if (!table.InsertRows(nBefore, static_cast<int>(rows.size()))) return;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int c = 0; c < 3; ++c)
            table.SetValue(nBefore + static_cast<int>(i), CChainTable::kColumnDevice + c,
                           rows[i][static_cast<std::size_t>(c)]);
    m_model.Reset();
    NoteChange();
}

void COrvantoView::RemoveRowTexts(int nFirst, int nCount) {
    CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr || !pTable->RemoveRows(nFirst, nCount)) return;
    m_model.Reset();
    NoteChange();
}

void COrvantoView::OnDelete() {
    const CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr) return;
    QModelIndexList indexes = selectionModel() != nullptr ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (indexes.isEmpty() && currentIndex().isValid()) indexes << currentIndex();
    std::vector<CellEdit> edits;
    for (const QModelIndex& index : indexes) {
        const int nColumn = index.column() + 1;
        if (nColumn < CChainTable::kColumnDevice || nColumn > CChainTable::kColumnFile) continue;
        edits.push_back({index.row() + 1, nColumn, pTable->GetValue(index.row() + 1, nColumn), ""});
    }
    EditCells(std::move(edits));
}

std::vector<CChainGridLogic::Range> COrvantoView::SelectedRanges() const {
    std::vector<CChainGridLogic::Range> ranges;
    if (selectionModel() == nullptr) return ranges;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        ranges.push_back({range.top() + 1, range.bottom() + 1});
    return ranges;
}

void COrvantoView::OnInsertDevice() {
    const int nRow = m_logic.InsertDevice(SelectedRanges());
    m_model.Reset();
    if (nRow <= 0) return;
    m_undo.push(new CRowsCommand(*this, true, nRow, {{}}));
    NoteChange();
    const int nColumn = std::max(0, currentIndex().column());
    const int nBelow = std::min(nRow, m_model.rowCount() - 1);  // the row below the new one, 0-based
    scrollTo(m_model.index(nBelow, nColumn));
}

void COrvantoView::OnRemoveDevice() {
    const std::vector<CChainGridLogic::Range> ranges = SelectedRanges();
    const CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr) return;
    if (ranges.size() != 1) {
        // Nothing is removed; Remove and Insert wait for the next row-header click, as after a removal.
        m_frame.SetCommandState(FrameCommand::removeDevice, false);
        m_frame.SetCommandState(FrameCommand::insertDevice, false);
        return;
    }
    const int nTop = std::max(1, ranges.front().nTop);
    const int nBottom = std::min(ranges.front().nBottom, pTable->GetRowCount());
    std::vector<std::array<std::string, 3>> rows;
    for (int nRow = nTop; nRow <= nBottom; ++nRow)
        rows.push_back({pTable->GetValue(nRow, CChainTable::kColumnDevice),
                        pTable->GetValue(nRow, CChainTable::kColumnOperation),
                        pTable->GetValue(nRow, CChainTable::kColumnFile)});
    if (!m_logic.RemoveDevice(ranges)) return;
    m_model.Reset();
    if (rows.empty()) return;
    m_undo.push(new CRowsCommand(*this, false, nTop, std::move(rows)));
    NoteChange();
}

void COrvantoView::OnCopy() {
    // The selection as text: cells separated by tabs, rows by line breaks.
    const CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr) return;
    QString text;
    for (const CChainGridLogic::Range& range : SelectedRanges()) {
        for (int nRow = range.nTop; nRow <= range.nBottom; ++nRow) {
            QStringList cells;
            for (const QModelIndex& index : selectionModel()->selectedIndexes())
                if (index.row() + 1 == nRow && index.column() + 1 < CChainTable::kColumnBrowse)
                    cells << ToQ(pTable->GetValue(nRow, index.column() + 1));
            text += cells.join('\t') + '\n';
        }
    }
    if (text.isEmpty() && currentIndex().isValid())
        text = ToQ(pTable->GetValue(currentIndex().row() + 1, currentIndex().column() + 1));
    QApplication::clipboard()->setText(text);
}

void COrvantoView::OnCut() {
    const bool bModified = m_doc.IsModified();
    CChainTable* pTable = m_doc.GetParam();
    if (pTable != nullptr && currentIndex().isValid())
        pTable->SetCurrentCell(currentIndex().row() + 1, currentIndex().column() + 1);
    const int nRow = pTable != nullptr ? pTable->GetCurrentRow() : 0;
    const int nColumn = pTable != nullptr ? pTable->GetCurrentColumn() : 0;
    const std::string strText = m_logic.CutCurrentCell();
    QApplication::clipboard()->setText(ToQ(strText));
    m_model.Reset();
    // The cut is an edit of the cell, as the grid's own cut is: undoable, and Play goes off.
    m_doc.SetModifiedFlag(bModified || !strText.empty());
    if (strText.empty()) return;
    m_undo.push(new CCellsCommand(*this, {{nRow, nColumn, strText, ""}}));
    NoteChange();
}

void COrvantoView::OnPaste() {
    CChainTable* pTable = m_doc.GetParam();
    const QModelIndex start = currentIndex();
    if (pTable == nullptr || !start.isValid()) return;
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    std::vector<CellEdit> edits;
    for (int i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty()) break;
        const QStringList cells = lines[i].split('\t');
        for (int j = 0; j < cells.size(); ++j) {
            const QModelIndex index = m_model.index(start.row() + i, start.column() + j);
            if (index.isValid() && index.column() + 1 < CChainTable::kColumnBrowse)
                edits.push_back({index.row() + 1, index.column() + 1,
                                 pTable->GetValue(index.row() + 1, index.column() + 1), cells[j].toStdString()});
        }
    }
    EditCells(std::move(edits));  // one step for the whole paste
}

void COrvantoView::OnBrowse(int nRow) {
    CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr || nRow < 1 || nRow > pTable->GetRowCount()) return;
    pTable->SetCurrentCell(nRow, CChainTable::kColumnBrowse);
    // The dialog may change the current directory: restore it in every case.
    const QString strOldDir = QDir::currentPath();
    CJedFileDialog dialog(m_prompts, window());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const std::string strOld = pTable->GetValue(nRow, CChainTable::kColumnFile);
        m_logic.SetCurrentRowFile(dialog.selectedFiles().first().toStdString());
        m_model.Reset();
        const std::string strNew = pTable->GetValue(nRow, CChainTable::kColumnFile);
        if (strNew != strOld) {
            m_undo.push(new CCellsCommand(*this, {{nRow, CChainTable::kColumnFile, strOld, strNew}}));
            NoteChange();
        }
    }
    QDir::setCurrent(strOldDir);
}

}  // namespace orv::qt
