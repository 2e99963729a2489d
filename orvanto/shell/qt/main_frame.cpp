// SPDX-License-Identifier: Apache-2.0
// CMainFrame: menus, accelerators, toolbar, status bar, the split client area
// and the frame's messages.
#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include "orvanto/shell/qt/shell_qt.h"

#if ORV_HAVE_PRINT_SUPPORT
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#endif

namespace orv::qt {
namespace {

QString ToQ(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Small pictures for the toolbar buttons without a standard icon.
QIcon DrawnIcon(int nCommand) {
    QPixmap pixmap(16, 15);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    switch (nCommand) {
        case cmd::kCut:
            painter.drawEllipse(QRectF(1.5, 9.5, 4, 4));
            painter.drawEllipse(QRectF(10.5, 9.5, 4, 4));
            painter.drawLine(QPointF(5, 10), QPointF(11, 1));
            painter.drawLine(QPointF(11, 10), QPointF(5, 1));
            break;
        case cmd::kCopy:
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(1.5, 1.5, 8, 9));
            painter.drawRect(QRectF(6.5, 4.5, 8, 9));
            break;
        case cmd::kPaste:
            painter.setBrush(QColor(200, 160, 90));
            painter.drawRect(QRectF(2.5, 2.5, 10, 11));
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(6.5, 6.5, 8, 7));
            break;
        case cmd::kCompose:
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(2.5, 0.5, 10, 13));
            painter.drawLine(QPointF(4, 4), QPointF(11, 4));
            painter.drawLine(QPointF(4, 7), QPointF(11, 7));
            painter.drawLine(QPointF(4, 10), QPointF(9, 10));
            break;
        case cmd::kPrint:
            painter.setBrush(QColor(190, 190, 190));
            painter.drawRect(QRectF(1.5, 5.5, 13, 6));
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(4.5, 1.5, 7, 4));
            painter.drawRect(QRectF(4.5, 9.5, 7, 4));
            break;
        default:
            break;
    }
    return QIcon(pixmap);
}

QIcon ToolbarIcon(int nCommand) {
    QStyle* pStyle = QApplication::style();
    switch (nCommand) {
        case cmd::kNew:
            return pStyle->standardIcon(QStyle::SP_FileIcon);
        case cmd::kOpen:
            return pStyle->standardIcon(QStyle::SP_DirOpenIcon);
        case cmd::kSave:
            return pStyle->standardIcon(QStyle::SP_DialogSaveButton);
        case cmd::kPlay:
            return pStyle->standardIcon(QStyle::SP_MediaPlay);
        case cmd::kAbout:
            return pStyle->standardIcon(QStyle::SP_MessageBoxQuestion);
        default:
            return DrawnIcon(nCommand);
    }
}

}  // namespace

CMainFrame::CMainFrame(IPrompts* pPrompts, QWidget* pParent) : QMainWindow(pParent) {
    if (pPrompts == nullptr) {
        m_pOwnPrompts = std::make_unique<CQtPrompts>(this);
        pPrompts = m_pOwnPrompts.get();
    }
    m_pPrompts = pPrompts;
    m_pDoc = std::make_unique<COrvantoDoc>(*this, *m_pPrompts);
    m_pDoc->SetStartingUp(true);

    // Size and place before the window shows.
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    const QRect screen = pScreen != nullptr ? pScreen->geometry() : QRect(0, 0, 800, 600);
    const Rect rect = ComputeFrameRect(screen.width(), screen.height());
    setGeometry(rect.x, rect.y, rect.width, rect.height);

    m_pSplitter = new CViewExSplitWnd(*this, this);
    m_pGridView = new COrvantoView(*m_pDoc, *this, *m_pPrompts, m_pSplitter);
    m_pTextView = new CTextView(m_pSplitter);
    m_pSplitter->addWidget(m_pGridView);
    m_pSplitter->addWidget(m_pTextView);
    m_pSplitter->setChildrenCollapsible(false);
    setCentralWidget(m_pSplitter);
    m_pOutput = std::make_unique<COutputModel>(*m_pDoc, *this, *m_pPrompts, *m_pTextView, *m_pTextView);
    m_pOutput->SetSoundHandler([](RunSound) { QApplication::beep(); });
    m_pTextView->SetModel(m_pOutput.get());
    m_pActiveView = m_pGridView;
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* pNow) {
        if (pNow == m_pGridView || pNow == m_pTextView) m_pActiveView = pNow;
    });

    BuildMenus();
    BuildToolbar();
    auto* pStatus = statusBar();
    for (const char* pszPane : {"CAP", "NUM", "SCRL"}) {
        auto* pLabel = new QLabel(pszPane, pStatus);
        pLabel->setFrameShape(QFrame::Panel);
        pLabel->setFrameShadow(QFrame::Sunken);
        pLabel->setEnabled(false);
        pStatus->addPermanentWidget(pLabel);
    }
    pStatus->showMessage("Ready");
    UpdateMenuStates();
    UpdateTitle();
}

CMainFrame::~CMainFrame() {
    // The run (and its reader thread) ends before the views, the views before the document.
    m_pTextView->SetModel(nullptr);
    m_pOutput.reset();
    delete takeCentralWidget();
    m_pGridView = nullptr;
    m_pTextView = nullptr;
    m_pActiveView = nullptr;
    while (m_nWaitCursor > 0) SetWaitCursor(false);
}

void CMainFrame::BuildMenus() {
    for (const Menu& menu : GetMainMenu()) {
        QMenu* pMenu = menuBar()->addMenu(ToQ(menu.title));
        for (const MenuItem& item : menu.items) {
            if (item.nCommand == 0) {
                pMenu->addSeparator();
                continue;
            }
            const std::string_view text = item.text.substr(0, item.text.find('\t'));
            auto* pAction = new QAction(ToQ(text), this);
            QList<QKeySequence> keys;
            for (const Accelerator& accelerator : GetAccelerators())
                if (accelerator.nCommand == item.nCommand) keys << QKeySequence(ToQ(accelerator.key));
            pAction->setShortcuts(keys);
            const std::string_view prompt = GetCommandPrompt(item.nCommand);
            if (!prompt.empty()) {
                pAction->setStatusTip(ToQ(prompt.substr(0, prompt.find('\n'))));
                if (prompt.find('\n') != std::string_view::npos)
                    pAction->setToolTip(ToQ(prompt.substr(prompt.find('\n') + 1)));
            }
            if (item.nCommand == cmd::kCompression || item.nCommand == cmd::kAteMode) pAction->setCheckable(true);
            const int nCommand = item.nCommand;
            connect(pAction, &QAction::triggered, this, [this, nCommand] { RunCommand(nCommand); });
            pMenu->addAction(pAction);
            m_actions[item.nCommand] = pAction;
        }
        connect(pMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateMenuStates);
        if (menu.title == "&File") connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu] { FillRecentMenu(pMenu); });
    }
    if (!CTextView::CanPrint()) {
        m_actions[cmd::kPrint]->setStatusTip("Printing is not available: Qt print support was not found at build time");
        m_actions[cmd::kPrintSetup]->setEnabled(false);
    }
}

void CMainFrame::BuildToolbar() {
    QToolBar* pToolbar = addToolBar("Standard");
    pToolbar->setObjectName("toolbar128");
    pToolbar->setIconSize(QSize(16, 15));
    pToolbar->setMovable(true);
    pToolbar->setAllowedAreas(Qt::AllToolBarAreas);
    for (int nCommand : GetToolbarCommands()) {
        if (nCommand == 0) {
            pToolbar->addSeparator();
            continue;
        }
        QAction* pAction = m_actions.at(nCommand);
        pAction->setIcon(ToolbarIcon(nCommand));
        pToolbar->addAction(pAction);
    }
}

QAction* CMainFrame::FindAction(int nCommand) const {
    const auto it = m_actions.find(nCommand);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::UpdateMenuStates() {
    for (const auto& [nCommand, pAction] : m_actions) {
        bool bEnabled = m_state.IsCommandEnabled(nCommand);
        if ((nCommand == cmd::kPrint || nCommand == cmd::kPrintSetup) && !CTextView::CanPrint()) bEnabled = false;
        pAction->setEnabled(bEnabled);
    }
    m_actions[cmd::kCompression]->setChecked(m_pDoc->GetCompress() != 0);
    m_actions[cmd::kAteMode]->setChecked(m_pDoc->GetAteMode() != 0);
}

void CMainFrame::SetCommandState(FrameCommand command, bool bEnabled) {
    Dispatch(static_cast<int>(command), bEnabled ? 1 : 0);
}

void CMainFrame::Dispatch(int nMessage, int nValue, const std::string& strText, const std::vector<std::string>* pArgs) {
    if (m_state.OnNotification(nMessage, nValue)) {
        // Toolbar buttons and accelerators follow the flags at once.
        UpdateMenuStates();
        return;
    }
    switch (nMessage) {
        case kFrameStartPlayer:
            if (pArgs != nullptr) {
                WaitCursor wait(*this);
                m_pOutput->RunPlayer(*pArgs, nValue != 0);
            }
            break;
        case kFrameAppendLine:
            m_pTextView->AppendText(strText + "\n");
            break;
        case kFrameClearOutput:
            m_pTextView->ClearOutput();
            break;
        default:
            break;
    }
}

void CMainFrame::AppendLine(std::string_view text) {
    Dispatch(kFrameAppendLine, 0, std::string(text));
}

void CMainFrame::ClearOutput() {
    Dispatch(kFrameClearOutput, 0);
}

void CMainFrame::SetWaitCursor(bool bOn) {
    if (bOn) {
        ++m_nWaitCursor;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_nWaitCursor > 0) {
        --m_nWaitCursor;
        QApplication::restoreOverrideCursor();
    }
}

void CMainFrame::UpdateTitle() {
    const std::string& strTitle = m_pDoc->GetPathName().empty() ? std::string() : m_pDoc->GetTitle();
    setWindowTitle(strTitle.empty() ? QString("Orvanto") : ToQ(strTitle) + " - Orvanto");
}

CViewExSplitWnd::CViewExSplitWnd(CMainFrame& frame, QWidget* pParent)
    : QSplitter(Qt::Vertical, pParent), m_frame(frame) {}

QWidget* CViewExSplitWnd::GetActivePane() const {
    QWidget* pView = m_frame.GetActiveView();
    return pView != nullptr ? pView : QApplication::focusWidget();
}

void CMainFrame::ApplySplit() {
    // 40 percent of the client height above; the rest, less the splitter bar, below.
    const int nClient = m_pSplitter->height();
    const int nUpper = ComputeUpperPaneHeight(nClient);
    m_pSplitter->setSizes({nUpper, std::max(0, nClient - nUpper - m_pSplitter->handleWidth())});
}

void CMainFrame::showEvent(QShowEvent* pEvent) {
    QMainWindow::showEvent(pEvent);
    if (!m_bSplitApplied) {
        m_bSplitApplied = true;
        ApplySplit();
        m_pGridView->setFocus();
    }
}

void CMainFrame::UseSettings() {
    m_bUseSettings = true;
    QSettings settings;
    m_recentFiles.clear();
    for (const QString& path : settings.value("Recent File List").toStringList())
        if (m_recentFiles.size() < CDocumentBase::kRecentFiles) m_recentFiles.push_back(path.toStdString());
}

void CMainFrame::UpdateRecentFiles() {
    // The document's list of this session first, then the older entries.
    std::vector<std::string> merged = m_pDoc->GetRecentFiles();
    for (const std::string& path : m_recentFiles)
        if (std::find(merged.begin(), merged.end(), path) == merged.end()) merged.push_back(path);
    if (merged.size() > CDocumentBase::kRecentFiles) merged.resize(CDocumentBase::kRecentFiles);
    if (merged == m_recentFiles) return;
    m_recentFiles = merged;
    if (!m_bUseSettings) return;
    QStringList list;
    for (const std::string& path : m_recentFiles) list << ToQ(path);
    QSettings().setValue("Recent File List", list);
}

void CMainFrame::FillRecentMenu(QMenu* pMenu) {
    // The greyed placeholder stands for an empty list; entries replace it.
    for (QAction* pAction : m_recentActions) {
        pMenu->removeAction(pAction);
        pAction->deleteLater();
    }
    m_recentActions.clear();
    QAction* pPlaceholder = m_actions[cmd::kRecentFile];
    pPlaceholder->setVisible(m_recentFiles.empty());
    int nNumber = 1;
    for (const std::string& path : m_recentFiles) {
        auto* pAction = new QAction(QString("&%1 %2").arg(nNumber++).arg(ToQ(path)), pMenu);
        connect(pAction, &QAction::triggered, this, [this, path] {
            m_pDoc->OnFileOpen(path);
            m_pGridView->Model().Reset();
            UpdateRecentFiles();
            UpdateMenuStates();
            UpdateTitle();
        });
        pMenu->insertAction(pPlaceholder, pAction);
        m_recentActions.push_back(pAction);
    }
}

bool CMainFrame::OpenStartupDocument(const std::string& strPath) {
    bool bOk = true;
    if (strPath.empty())
        m_pDoc->OnFileNew();
    else
        bOk = m_pDoc->OnFileOpen(strPath);
    m_pDoc->SetStartingUp(false);
    UpdateRecentFiles();
    UpdateTitle();
    return bOk;
}

void CMainFrame::RunCommand(int nCommand) {
    if (!m_state.IsCommandEnabled(nCommand)) return;
    m_pGridView->CommitCurrentEdit();
    switch (nCommand) {
        case cmd::kNew:
            m_pDoc->OnFileNew();
            break;
        case cmd::kOpen:
            m_pDoc->OnFileOpen();
            break;
        case cmd::kSave:
            m_pDoc->OnFileSave();
            break;
        case cmd::kSaveAs:
            m_pDoc->OnFileSaveAs();
            break;
        case cmd::kPrint: {
#if ORV_HAVE_PRINT_SUPPORT
            QPrinter printer;
            QPrintDialog dialog(&printer, this);
            if (dialog.exec() != QDialog::Accepted) break;
            if (GetActivePane() == m_pTextView) {
                m_pTextView->Flush();
                m_pTextView->document()->print(&printer);
            } else {
                QPainter painter(&printer);
                m_pGridView->render(&painter);
            }
#endif
            break;
        }
        case cmd::kPrintSetup: {
#if ORV_HAVE_PRINT_SUPPORT
            QPrinter printer;
            QPageSetupDialog dialog(&printer, this);
            dialog.exec();
#endif
            break;
        }
        case cmd::kExit:
            close();
            break;
        case cmd::kCut:
            m_pGridView->OnCut();
            break;
        case cmd::kCopy:
            // The output view copies its own selection.
            if (m_pTextView->hasFocus())
                m_pTextView->copy();
            else
                m_pGridView->OnCopy();
            break;
        case cmd::kPaste:
            m_pGridView->OnPaste();
            break;
        case cmd::kRemoveDevice:
            m_pGridView->OnRemoveDevice();
            break;
        case cmd::kInsertDevice:
            m_pGridView->OnInsertDevice();
            break;
        case cmd::kCompose:
            m_pDoc->OnCompose();
            break;
        case cmd::kPlay:
            OnPlayJamFiles(*m_pDoc, *this, *m_pOutput);
            break;
        case cmd::kEditOtherDevices:
            m_pDoc->OnEditOtherDeviceList();
            break;
        case cmd::kCompression:
            m_pDoc->OnJamDataCompression();
            break;
        case cmd::kConcurrent:
            m_pDoc->OnVexarConcurrentProgramming();
            break;
        case cmd::kAteMode:
            m_pDoc->OnAteJamFileGeneration();
            break;
        case cmd::kAbout:
            QMessageBox::about(this, "About Orvanto", "Orvanto\nIn-system programming of the devices of a JTAG chain.");
            break;
        default:
            break;
    }
    m_pGridView->Model().Reset();
    UpdateRecentFiles();
    UpdateMenuStates();
    UpdateTitle();
}

void CMainFrame::closeEvent(QCloseEvent* pEvent) {
    if (!QueryStopRuns(*m_pOutput, *m_pPrompts) || !m_pDoc->CanCloseFrame()) {
        pEvent->ignore();
        return;
    }
    pEvent->accept();
}

}  // namespace orv::qt
