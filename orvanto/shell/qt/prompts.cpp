// SPDX-License-Identifier: Apache-2.0
// CQtPrompts: message boxes and the program's dialogs on Qt widgets.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include "orvanto/shell/qt/shell_qt.h"
#include "window_strings.h"

namespace orv::qt {
namespace {

QString ToQ(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr const char* kLastWorkDirKey = "Last Working Directory";

}  // namespace

std::string WithChainExtension(std::string strPath) {
    const QString path = QString::fromStdString(strPath);
    if (path.isEmpty() || path.endsWith(".zel", Qt::CaseInsensitive)) return strPath;
    return strPath + ".zel";
}

std::optional<std::string> CChainPrompts::AskSavePath(const std::string& strProposed) {
    std::optional<std::string> path = m_inner.AskSavePath(strProposed);
    if (path) *path = WithChainExtension(std::move(*path));
    return path;
}

QString ProposeWorkDirectory(const QString& strLastUsed) {
    if (!strLastUsed.isEmpty() && QFileInfo(strLastUsed).isDir()) return strLastUsed;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

MessageResult CQtPrompts::MessageBox(std::string_view text, std::string_view caption, MessageButtons buttons,
                                     MessageIcon icon) {
    QMessageBox box(m_pOwner);
    box.setWindowTitle(ToQ(caption));
    box.setText(ToQ(text));
    switch (icon) {
        case MessageIcon::error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::none:
            break;
    }
    switch (buttons) {
        case MessageButtons::ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::okCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::yesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            break;
        case MessageButtons::yesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageResult::ok;
        case QMessageBox::Yes:
            return MessageResult::yes;
        case QMessageBox::No:
            return MessageResult::no;
        default:
            return MessageResult::cancel;
    }
}

std::optional<NewChainValues> CQtPrompts::AskNewChain() {
    QSettings settings;
    CNewChainDialog dialog(*this, m_pOwner, ProposeWorkDirectory(settings.value(kLastWorkDirKey).toString()));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    settings.setValue(kLastWorkDirKey, QString::fromStdString(dialog.GetValues().strWorkDir));
    return dialog.GetValues();
}

std::optional<std::vector<DeviceEditorItem>> CQtPrompts::EditDeviceList(const std::vector<DeviceEditorItem>& items) {
    CDeviceEditorDialog dialog(items, *this, m_pOwner);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.GetItems();
}

std::optional<int> CQtPrompts::AskConcurrency(int nCurrent) {
    CConcurrencyDialog dialog(nCurrent, *this, m_pOwner);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.GetCount();
}

std::optional<std::string> CQtPrompts::AskSavePath(const std::string& strProposed) {
    QFileDialog dialog(m_pOwner, ToQ(winstr::kSaveAsTitle), ToQ(strProposed), ToQ(winstr::kChainFilter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("zel");
    dialog.selectFile(ToQ(strProposed));
    const QString path = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                             ? dialog.selectedFiles().first()
                             : QString();
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> CQtPrompts::AskOpenPath() {
    const QString path =
        QFileDialog::getOpenFileName(m_pOwner, ToQ(winstr::kOpenTitle), QString(), ToQ(winstr::kChainFilter), nullptr,
                                     QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

void CQtPrompts::Beep() {
    QApplication::beep();
}

}  // namespace orv::qt
