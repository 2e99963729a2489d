// SPDX-License-Identifier: Apache-2.0
// The program's dialogs: New Device Chain, Device Editor, Vexar Concurrent
// Programming, the JEDEC file dialog and the directory chooser.
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "orvanto/shell/qt/shell_qt.h"
#include "orvanto/support/support.h"
#include "window_strings.h"

namespace orv::qt {
namespace {

QString ToQ(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The framework's standard range message of a validated integer field.
std::string RangeMessage(int nMin, int nMax) {
    return FormatString(winstr::kRangeMessage, {std::to_string(nMin), std::to_string(nMax)});
}

// An integer field's value, or nullopt when it holds no integer.
std::optional<int> ReadInteger(const QLineEdit* pEdit) {
    bool bOk = false;
    const int nValue = pEdit->text().trimmed().toInt(&bOk);
    return bOk ? std::optional<int>(nValue) : std::nullopt;
}

}  // namespace

// --- New Device Chain

CNewChainDialog::CNewChainDialog(IPrompts& prompts, QWidget* pParent, const QString& strWorkDir)
    : QDialog(pParent), m_prompts(prompts) {
    setWindowTitle(ToQ(winstr::kNewChainTitle));
    m_pNumber = new QLineEdit(this);
    m_pNumber->setValidator(new QIntValidator(0, 99999, m_pNumber));
    m_pFileName = new QLineEdit(this);
    m_pFileName->setMaxLength(128);
    m_pDirectory = new QLineEdit(this);
    m_pDirectory->setMaxLength(128);
    // The user's folder, never the program's own.
    m_pDirectory->setText(strWorkDir.isEmpty() ? ProposeWorkDirectory(QString()) : strWorkDir);
    auto* pBrowse = new QPushButton(ToQ(winstr::kBrowse), this);
    m_pOk = new QPushButton(ToQ(winstr::kOk), this);
    auto* pCancel = new QPushButton(ToQ(winstr::kCancel), this);
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(new QLabel(ToQ(winstr::kNumberLabel), this), 0, 0);
    pGrid->addWidget(m_pNumber, 0, 1);
    pGrid->addWidget(new QLabel(ToQ(winstr::kFileNameLabel), this), 1, 0);
    pGrid->addWidget(m_pFileName, 1, 1);
    pGrid->addWidget(new QLabel(ToQ(winstr::kWorkDirLabel), this), 2, 0);
    pGrid->addWidget(m_pDirectory, 2, 1);
    pGrid->addWidget(pBrowse, 2, 2);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pOk);
    pButtons->addWidget(pCancel);
    pGrid->addLayout(pButtons, 3, 0, 1, 3);
    connect(m_pOk, &QPushButton::clicked, this, &CNewChainDialog::accept);
    connect(pCancel, &QPushButton::clicked, this, &CNewChainDialog::reject);
    connect(pBrowse, &QPushButton::clicked, this, &CNewChainDialog::OnBrowse);
    connect(m_pFileName, &QLineEdit::textChanged, this, &CNewChainDialog::UpdateOk);
    connect(m_pDirectory, &QLineEdit::textChanged, this, &CNewChainDialog::UpdateOk);
    m_pNumber->clear();
    m_pNumber->setFocus();
    UpdateOk();
}

void CNewChainDialog::UpdateOk() {
    m_pOk->setEnabled(!m_pDirectory->text().isEmpty() && !m_pFileName->text().isEmpty());
    m_pOk->setDefault(true);
}

void CNewChainDialog::OnBrowse() {
    const QString strDir =
        QFileDialog::getExistingDirectory(this, ToQ(winstr::kChooseDirectory), m_pDirectory->text(),
                                          QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    if (!strDir.isEmpty()) m_pDirectory->setText(strDir);
    UpdateOk();
}

void CNewChainDialog::accept() {
    NewChainValues values;
    const std::optional<int> nDevices = ReadInteger(m_pNumber);
    values.nDevices = nDevices.value_or(0);
    values.strFileName = m_pFileName->text().toStdString();
    values.strWorkDir = m_pDirectory->text().toStdString();
    // Fields of blanks only, or a name that is all directory and extension,
    // are refused with the reason (the check below would refuse them silently).
    std::string_view reason;
    const QString name = m_pFileName->text().trimmed();
    if (!values.strFileName.empty() && name.isEmpty())
        reason = winstr::kBlankFileName;
    else if (!values.strWorkDir.empty() && m_pDirectory->text().trimmed().isEmpty())
        reason = winstr::kBlankWorkDir;
    else if (!name.isEmpty() && GetFileNameOfPath(name.toStdString()).empty())
        reason = winstr::kNoBaseName;
    if (!reason.empty() && nDevices.value_or(0) >= 1 && nDevices.value_or(0) <= 128) {
        m_prompts.Beep();
        m_prompts.MessageBox(reason, winstr::kCaption, MessageButtons::ok, MessageIcon::warning);
        UpdateOk();
        return;
    }
    if (!CheckNewChainValues(values, m_prompts)) {
        UpdateOk();
        return;
    }
    m_values = values;
    QDialog::accept();
}

// --- Device Editor

CDeviceEditorDialog::CDeviceEditorDialog(const std::vector<DeviceEditorItem>& items, IPrompts& prompts,
                                         QWidget* pParent)
    : QDialog(pParent), m_prompts(prompts), m_model(items) {
    setWindowTitle(ToQ(winstr::kDeviceEditorTitle));
    m_pList = new QTreeWidget(this);
    m_pList->setColumnCount(2);
    m_pList->setHeaderLabels({ToQ(winstr::kDeviceNameColumn), ToQ(winstr::kLengthColumn)});
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pName = new QLineEdit(this);
    m_pLength = new QLineEdit(this);
    m_pSet = new QPushButton(ToQ(winstr::kSet), this);
    m_pDelete = new QPushButton(ToQ(winstr::kDeleteButton), this);
    m_pOk = new QPushButton(ToQ(winstr::kOk), this);
    auto* pCancel = new QPushButton(ToQ(winstr::kCancel), this);
    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(m_pList, 0, 0, 1, 4);
    pLayout->addWidget(new QLabel(ToQ(winstr::kDeviceLabel), this), 1, 0);
    pLayout->addWidget(m_pName, 1, 1);
    pLayout->addWidget(new QLabel(ToQ(winstr::kLengthLabel), this), 1, 2);
    pLayout->addWidget(m_pLength, 1, 3);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pSet);
    pButtons->addWidget(m_pDelete);
    pButtons->addStretch();
    pButtons->addWidget(m_pOk);
    pButtons->addWidget(pCancel);
    pLayout->addLayout(pButtons, 2, 0, 1, 4);
    connect(m_pSet, &QPushButton::clicked, this, &CDeviceEditorDialog::OnSet);
    connect(m_pDelete, &QPushButton::clicked, this, &CDeviceEditorDialog::OnDelete);
    connect(m_pOk, &QPushButton::clicked, this, &CDeviceEditorDialog::accept);
    connect(pCancel, &QPushButton::clicked, this, &CDeviceEditorDialog::reject);
    connect(m_pList, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* pItem) { SelectItem(m_pList->indexOfTopLevelItem(pItem)); });
    connect(m_pList, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* pItem) { SelectItem(m_pList->indexOfTopLevelItem(pItem)); });
    m_pName->installEventFilter(this);
    m_pLength->installEventFilter(this);
    m_pOk->setDefault(true);
    Refill();
    m_pSet->setEnabled(false);
    m_pDelete->setEnabled(false);
}

void CDeviceEditorDialog::Refill() {
    m_pList->clear();
    for (const DeviceEditorItem& item : m_model.GetItems())
        m_pList->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::fromStdString(item.strName), QString::fromStdString(item.strInstructionLength)}));
    // Half the list each, or more when a name or a title needs it.
    const int nHalf = std::max(40, m_pList->viewport()->width() / 2 - 2);
    for (int nColumn = 0; nColumn < 2; ++nColumn) {
        m_pList->resizeColumnToContents(nColumn);
        const int nNeeded = std::max(m_pList->columnWidth(nColumn), m_pList->header()->sectionSizeHint(nColumn)) + 8;
        m_pList->setColumnWidth(nColumn, std::max(nHalf, nNeeded));
    }
    m_pList->setMinimumWidth(m_pList->columnWidth(0) + m_pList->columnWidth(1) + 24);
}

void CDeviceEditorDialog::SelectItem(int nIndex) {
    const std::vector<DeviceEditorItem>& items = m_model.GetItems();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= items.size()) return;
    m_pName->setText(QString::fromStdString(items[static_cast<std::size_t>(nIndex)].strName));
    m_pLength->setText(QString::fromStdString(items[static_cast<std::size_t>(nIndex)].strInstructionLength));
    m_nSelected = nIndex;
    m_pList->setCurrentItem(m_pList->topLevelItem(nIndex));
    m_pDelete->setEnabled(true);
    m_pSet->setEnabled(false);
}

bool CDeviceEditorDialog::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::FocusIn && (pWatched == m_pName || pWatched == m_pLength)) {
        m_pSet->setEnabled(true);
        m_pSet->setDefault(true);
        m_pDelete->setEnabled(false);
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CDeviceEditorDialog::OnSet() {
    using SetResult = CDeviceEditorModel::SetResult;
    const SetResult result = m_model.Set(m_pName->text().toStdString(), m_pLength->text().toStdString());
    switch (result) {
        case SetResult::incomplete:
            m_prompts.Beep();
            return;
        case SetResult::nameTooLong:
            m_prompts.MessageBox(winstr::kNameTooLong, winstr::kCaption, MessageButtons::ok, MessageIcon::warning);
            return;
        case SetResult::badLength:
            m_prompts.MessageBox(RangeMessage(1, 512), winstr::kCaption, MessageButtons::ok, MessageIcon::warning);
            return;
        case SetResult::badName:
            m_prompts.MessageBox(m_model.GetLastMessage(), winstr::kCaption, MessageButtons::ok, MessageIcon::warning);
            return;
        case SetResult::changed:
        case SetResult::added:
            break;
    }
    Refill();
    m_nSelected = -1;
    m_pName->clear();
    m_pLength->clear();
    m_pSet->setEnabled(false);
    m_pDelete->setEnabled(false);
    m_pOk->setDefault(true);
}

void CDeviceEditorDialog::OnDelete() {
    if (m_nSelected >= 0 && m_model.Delete(m_nSelected)) Refill();
    m_nSelected = -1;
    m_pName->clear();
    m_pLength->clear();
    m_pSet->setEnabled(false);
    m_pDelete->setEnabled(false);
    m_pOk->setFocus();
    m_pOk->setDefault(true);
}

// --- Vexar Concurrent Programming

CConcurrencyDialog::CConcurrencyDialog(int nCount, IPrompts& prompts, QWidget* pParent)
    : QDialog(pParent), m_prompts(prompts), m_nCount(nCount) {
    setWindowTitle(ToQ(winstr::kConcurrencyTitle));
    m_pCount = new QLineEdit(QString::number(nCount), this);
    m_pCount->setValidator(new QIntValidator(0, 99999, m_pCount));
    m_pDefault = new QPushButton(ToQ(winstr::kDefault), this);
    auto* pOk = new QPushButton(ToQ(winstr::kOk), this);
    auto* pCancel = new QPushButton(ToQ(winstr::kCancel), this);
    pOk->setDefault(true);
    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(new QLabel(ToQ(winstr::kConcurrencyLabel), this), 0, 0);
    pLayout->addWidget(m_pCount, 0, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pDefault);
    pButtons->addStretch();
    pButtons->addWidget(pOk);
    pButtons->addWidget(pCancel);
    pLayout->addLayout(pButtons, 1, 0, 1, 2);
    connect(m_pDefault, &QPushButton::clicked, this, [this] { m_pCount->setText("3"); });
    connect(pOk, &QPushButton::clicked, this, &CConcurrencyDialog::accept);
    connect(pCancel, &QPushButton::clicked, this, &CConcurrencyDialog::reject);
}

void CConcurrencyDialog::accept() {
    const std::optional<int> nCount = ReadInteger(m_pCount);
    if (!nCount || *nCount < 1 || *nCount > 5) {
        m_prompts.MessageBox(RangeMessage(1, 5), winstr::kCaption, MessageButtons::ok, MessageIcon::warning);
        return;
    }
    m_nCount = *nCount;
    QDialog::accept();
}

// --- JEDEC file dialog

CJedFileDialog::CJedFileDialog(IPrompts& prompts, QWidget* pParent) : QFileDialog(pParent), m_prompts(prompts) {
    setWindowTitle(
        QString::fromUtf8(GetJedecDialogCaption().data(), static_cast<qsizetype>(GetJedecDialogCaption().size())));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ReadOnly, false);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Any name may be typed; the check below decides.
    setFileMode(QFileDialog::AnyFile);
    setNameFilter("JEDEC Files (*.jed)");
    setDefaultSuffix("jed");
    setDirectory(QDir::currentPath());
}

void CJedFileDialog::accept() {
    const QStringList files = selectedFiles();
    const std::string strPath = files.isEmpty() ? std::string() : files.first().toStdString();
    // A folder typed or chosen is opened, as the dialog normally does.
    if (!strPath.empty() && QFileInfo(files.first()).isDir()) {
        QFileDialog::accept();
        return;
    }
    const std::string strMessage = CheckJedecFileName(strPath);
    if (!strMessage.empty()) {
        m_prompts.MessageBox(strMessage, GetJedecDialogCaption(), MessageButtons::ok, MessageIcon::warning);
        return;
    }
    QFileDialog::accept();
}

}  // namespace orv::qt
