// SPDX-License-Identifier: Apache-2.0
// COrvantoView: the chain table with its drop-down, edit and Browse cells.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "orvanto/shell/qt/shell_qt.h"

namespace orv::qt {
namespace {

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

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
    return {};
}

bool CChainGridModel::setData(const QModelIndex& index, const QVariant& value, int nRole) {
    CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr || nRole != Qt::EditRole) return false;
    const int nRow = index.row() + 1;
    const int nColumn = index.column() + 1;
    const std::string strText = value.toString().toStdString();
    if (pTable->GetValue(nRow, nColumn) == strText) return true;
    if (!pTable->SetValue(nRow, nColumn, strText)) return false;
    m_logic.OnCellModified();
    emit dataChanged(index, index);
    return true;
}

QVariant CChainGridModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (nRole == Qt::FontRole) return CellFont(10, 700);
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
      m_model(doc, m_logic),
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
    m_model.Reset();
    ApplyColumnWidths();
}

QStringList COrvantoView::ChoicesFor(int nRow, int nColumn) {
    if (nColumn == CChainTable::kColumnDevice) return SplitChoices(m_logic.GetDeviceChoices());
    if (nColumn == CChainTable::kColumnOperation) return SplitChoices(m_logic.ChooseOperationList(nRow));
    return {};
}

void COrvantoView::ClickCell(int nRow, int nColumn) {
    m_logic.OnLeftClick(nRow, nColumn);
    if (nColumn == CChainTable::kColumnOperation && nRow >= 1 && nRow <= m_model.rowCount()) {
        const QModelIndex index = m_model.index(nRow - 1, nColumn - 1);
        emit m_model.dataChanged(index, index);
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
    if (m_doc.GetEnableOnFirstDraw()) m_doc.OnFirstDraw();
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
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* pEditor = QApplication::focusWidget();
    while (pEditor != nullptr && pEditor->parentWidget() != viewport()) pEditor = pEditor->parentWidget();
    if (pEditor != nullptr) commitData(pEditor);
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
    const int nColumn = std::max(0, currentIndex().column());
    const int nBelow = std::min(nRow, m_model.rowCount() - 1);  // the row below the new one, 0-based
    scrollTo(m_model.index(nBelow, nColumn));
}

void COrvantoView::OnRemoveDevice() {
    const std::vector<CChainGridLogic::Range> ranges = SelectedRanges();
    if (m_logic.RemoveDevice(ranges)) m_model.Reset();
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
    if (CChainTable* pTable = m_doc.GetParam(); pTable != nullptr && currentIndex().isValid())
        pTable->SetCurrentCell(currentIndex().row() + 1, currentIndex().column() + 1);
    const std::string strText = m_logic.CutCurrentCell();
    QApplication::clipboard()->setText(ToQ(strText));
    m_model.Reset();
    // The cut is an edit of the cell, as the grid's own cut is.
    m_doc.SetModifiedFlag(bModified || !strText.empty());
}

void COrvantoView::OnPaste() {
    CChainTable* pTable = m_doc.GetParam();
    const QModelIndex start = currentIndex();
    if (pTable == nullptr || !start.isValid()) return;
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty()) break;
        const QStringList cells = lines[i].split('\t');
        for (int j = 0; j < cells.size(); ++j) {
            const QModelIndex index = m_model.index(start.row() + i, start.column() + j);
            if (index.isValid() && index.column() + 1 < CChainTable::kColumnBrowse)
                m_model.setData(index, cells[j], Qt::EditRole);
        }
    }
}

void COrvantoView::OnBrowse(int nRow) {
    CChainTable* pTable = m_doc.GetParam();
    if (pTable == nullptr || nRow < 1 || nRow > pTable->GetRowCount()) return;
    pTable->SetCurrentCell(nRow, CChainTable::kColumnBrowse);
    // The dialog may change the current directory: restore it in every case.
    const QString strOldDir = QDir::currentPath();
    CJedFileDialog dialog(m_prompts, window());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        m_logic.SetCurrentRowFile(dialog.selectedFiles().first().toStdString());
        m_model.Reset();
    }
    QDir::setCurrent(strOldDir);
}

}  // namespace orv::qt
