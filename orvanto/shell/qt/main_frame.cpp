// SPDX-License-Identifier: Apache-2.0
// CMainFrame: menus, accelerators, toolbar, status bar, the split client area
// and the frame's messages.
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <algorithm>
#include <filesystem>

#include "orvanto/shell/qt/shell_qt.h"
#include "orvanto/support/support.h"
#include "window_strings.h"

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
        case qtcmd::kStop:
            return pStyle->standardIcon(QStyle::SP_MediaStop);
        default:
            return DrawnIcon(nCommand);
    }
}

// The commands the window adds: where they go (after which command of the
// table menu; 0 = first), text, prompt, keys.
struct WindowCommand {
    int nCommand;
    int nAfter;
    std::string_view text;
    std::string_view prompt;
    QList<QKeySequence> keys;
};

const std::vector<WindowCommand>& WindowCommands() {
    static const std::vector<WindowCommand> kCommands = {
        {qtcmd::kUndo, 0, winstr::kUndo, winstr::kUndoPrompt, {QKeySequence(QKeySequence::Undo)}},
        {qtcmd::kRedo,
         qtcmd::kUndo,
         winstr::kRedo,
         winstr::kRedoPrompt,
         {QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}},
        {qtcmd::kDelete, cmd::kPaste, winstr::kDelete, winstr::kDeletePrompt, {QKeySequence(Qt::Key_Delete)}},
        {qtcmd::kStop, cmd::kPlay, winstr::kStop, winstr::kStopPrompt, {QKeySequence(Qt::Key_Escape)}},
        {qtcmd::kDetect, qtcmd::kStop, winstr::kDetect, winstr::kDetectPrompt, {}},
        {qtcmd::kHelpContents, 0, winstr::kHelpContents, winstr::kHelpContentsPrompt, {QKeySequence::HelpContents}},
    };
    return kCommands;
}

// Where the README lies: beside an installed tree, in the system's
// documentation, or in the sources the program was built from.
QStringList ReadmeCandidates(const std::string& strInstallDir) {
    const QString dir = QString::fromStdString(strInstallDir);
    return {dir + "/../../share/doc/orvanto/README.md", "/usr/share/doc/orvanto/README.md",
            "/usr/local/share/doc/orvanto/README.md", QStringLiteral(ORV_SOURCE_README)};
}

}  // namespace

std::string CMainFrame::AboutText() {
    return FormatString(winstr::kAboutText, {ORV_VERSION});
}

CMainFrame::CMainFrame(IPrompts* pPrompts, QWidget* pParent) : QMainWindow(pParent) {
    if (pPrompts == nullptr) {
        m_pOwnPrompts = std::make_unique<CQtPrompts>(this);
        pPrompts = m_pOwnPrompts.get();
    }
    m_pChainPrompts = std::make_unique<CChainPrompts>(*pPrompts);
    m_pPrompts = m_pChainPrompts.get();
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
    m_pTextView->SetMessageObserver(
        [this](const ViewMessage& message, bool bAfter) { OnViewMessage(message, bAfter); });
    m_pGridView->SetChangeHandler([this] { OnChainChanged(); });
    m_pGridView->SetContextMenuHandler([this](const QPoint& where) { CreateGridContextMenu()->exec(where); });
    m_pGridView->SetFirstDrawHandler([this] { AfterChainReplaced(); });
    connect(&m_pGridView->UndoStack(), &QUndoStack::indexChanged, this, [this] { UpdateMenuStates(); });
    m_pActiveView = m_pGridView;
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* pNow) {
        if (pNow == m_pGridView || pNow == m_pTextView) m_pActiveView = pNow;
    });

    BuildMenus();
    AddWindowCommands();
    BuildToolbar();
    auto* pStatus = statusBar();
    // The message pane: status tips cover it while the pointer is on a command.
    m_pPhaseLabel = new QLabel(pStatus);
    pStatus->addWidget(m_pPhaseLabel, 1);
    m_pProgress = new QProgressBar(pStatus);
    m_pProgress->setMaximumWidth(160);
    m_pProgress->setVisible(false);
    pStatus->addPermanentWidget(m_pProgress);
    m_pPortLabel = new QLabel(pStatus);
    pStatus->addPermanentWidget(m_pPortLabel);
    for (const char* pszPane : {"CAP", "NUM", "SCRL"}) {
        auto* pLabel = new QLabel(pszPane, pStatus);
        pLabel->setFrameShape(QFrame::Panel);
        pLabel->setFrameShadow(QFrame::Sunken);
        pLabel->setEnabled(false);
        pStatus->addPermanentWidget(pLabel);
    }
    UpdateMenuStates();
    UpdateTitle();
    UpdateStatus();
}

CMainFrame::~CMainFrame() {
    m_pDetectRunner.reset();
    m_pHelp.reset();
    disconnect(&m_pGridView->UndoStack(), nullptr, this, nullptr);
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
        m_actions[cmd::kPrint]->setStatusTip(ToQ(winstr::kNoPrinting));
        m_actions[cmd::kPrintSetup]->setEnabled(false);
    }
}

void CMainFrame::AddWindowCommands() {
    for (const WindowCommand& command : WindowCommands()) {
        auto* pAction = new QAction(ToQ(command.text), this);
        pAction->setShortcuts(command.keys);
        pAction->setStatusTip(ToQ(command.prompt.substr(0, command.prompt.find('\n'))));
        if (command.prompt.find('\n') != std::string_view::npos)
            pAction->setToolTip(ToQ(command.prompt.substr(command.prompt.find('\n') + 1)));
        const int nCommand = command.nCommand;
        connect(pAction, &QAction::triggered, this, [this, nCommand] { RunCommand(nCommand); });
        // Beside its neighbour of the table menu; at the top of Edit or Help.
        QMenu* pMenu = nullptr;
        QAction* pBefore = nullptr;
        if (command.nAfter != 0) {
            QAction* pAfter = m_actions.count(command.nAfter) != 0 ? m_actions[command.nAfter] : nullptr;
            for (QAction* pTop : menuBar()->actions()) {
                if (pTop->menu() == nullptr || pAfter == nullptr) continue;
                const QList<QAction*> items = pTop->menu()->actions();
                const qsizetype nAt = items.indexOf(pAfter);
                if (nAt < 0) continue;
                pMenu = pTop->menu();
                pBefore = nAt + 1 < items.size() ? items[nAt + 1] : nullptr;
            }
        } else {
            const std::string_view title = nCommand == qtcmd::kHelpContents ? "&Help" : "&Edit";
            for (QAction* pTop : menuBar()->actions())
                if (pTop->menu() != nullptr && pTop->text() == ToQ(title)) pMenu = pTop->menu();
            if (pMenu != nullptr && !pMenu->actions().isEmpty()) pBefore = pMenu->actions().first();
        }
        if (pMenu == nullptr) continue;
        pMenu->insertAction(pBefore, pAction);
        if (nCommand == qtcmd::kRedo) pMenu->insertSeparator(pBefore);
        if (nCommand == qtcmd::kHelpContents) pMenu->insertSeparator(pBefore);
        m_actions[nCommand] = pAction;
    }
}

std::unique_ptr<QMenu> CMainFrame::CreateGridContextMenu() {
    auto pMenu = std::make_unique<QMenu>(this);
    UpdateMenuStates();
    for (int nCommand : {qtcmd::kUndo, qtcmd::kRedo, 0, cmd::kCut, cmd::kCopy, cmd::kPaste, qtcmd::kDelete, 0,
                         cmd::kInsertDevice, cmd::kRemoveDevice}) {
        if (nCommand == 0)
            pMenu->addSeparator();
        else
            pMenu->addAction(m_actions.at(nCommand));
    }
    return pMenu;
}

void CMainFrame::BuildToolbar() {
    QToolBar* pToolbar = addToolBar(ToQ(winstr::kToolbarName));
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
        if (nCommand == cmd::kPlay) {
            // Stop sits beside Play.
            m_actions.at(qtcmd::kStop)->setIcon(ToolbarIcon(qtcmd::kStop));
            pToolbar->addAction(m_actions.at(qtcmd::kStop));
        }
    }
}

bool CMainFrame::IsRunning() const {
    return m_pOutput->IsPlayerRunning() || m_pOutput->IsProgrammerRunning() || m_pOutput->HasChild() || IsDetecting();
}

bool CMainFrame::IsCommandAvailable(int nCommand) const {
    switch (nCommand) {
        case cmd::kNew:
        case cmd::kOpen:
        case qtcmd::kDetect:
            // A run works in the chain's folder with its files: no other chain meanwhile.
            return !IsRunning();
        case qtcmd::kStop:
            return IsRunning();
        case qtcmd::kUndo:
            return m_pGridView->UndoStack().canUndo();
        case qtcmd::kRedo:
            return m_pGridView->UndoStack().canRedo();
        case qtcmd::kDelete:
            return m_pDoc->GetParam() != nullptr && m_pDoc->GetParam()->GetRowCount() > 0;
        case qtcmd::kHelpContents:
            return true;
        case cmd::kCompose:
        case cmd::kPlay:
            return m_state.IsCommandEnabled(nCommand) && !IsDetecting();
        default:
            return m_state.IsCommandEnabled(nCommand);
    }
}

QAction* CMainFrame::FindAction(int nCommand) const {
    const auto it = m_actions.find(nCommand);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::UpdateMenuStates() {
    for (const auto& [nCommand, pAction] : m_actions) {
        bool bEnabled = IsCommandAvailable(nCommand);
        if ((nCommand == cmd::kPrint || nCommand == cmd::kPrintSetup) && !CTextView::CanPrint()) bEnabled = false;
        pAction->setEnabled(bEnabled);
    }
    m_actions[cmd::kCompression]->setChecked(m_pDoc->GetCompress() != 0);
    m_actions[cmd::kAteMode]->setChecked(m_pDoc->GetAteMode() != 0);
    for (QAction* pAction : m_recentActions) pAction->setEnabled(!IsRunning());
}

void CMainFrame::SetCommandState(FrameCommand command, bool bEnabled) {
    Dispatch(static_cast<int>(command), bEnabled ? 1 : 0);
}

void CMainFrame::Dispatch(int nMessage, int nValue, const std::string& strText, const std::vector<std::string>* pArgs) {
    // A chain changed since its last Compose keeps Play off, whoever enables it
    // (the end of a run does).
    if (nMessage == static_cast<int>(FrameCommand::play) && m_bPlayStale) nValue = 0;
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
                BeginRunIfStarted();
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
    // "[*]" shows the modified mark while the chain has unsaved changes.
    setWindowTitle(strTitle.empty() ? QString("Orvanto[*]") : ToQ(strTitle) + "[*] - Orvanto");
    setWindowModified(m_pDoc->IsModified());
}

void CMainFrame::OnChainChanged() {
    m_bPlayStale = true;
    Dispatch(static_cast<int>(FrameCommand::play), 0);
    if (!m_pGridView->Results().IsActive() && m_pGridView->Results().GetRowCount() > 0) {
        m_pGridView->Results().Clear();
        m_pGridView->ShowResults();
    }
    UpdateTitle();
    UpdateMenuStates();
}

void CMainFrame::AfterChainReplaced() {
    // Another chain (or none): a Compose of its own decides about Play, or the
    // files of an earlier one that are still newer than everything they came from.
    m_bPlayStale = false;
    if (m_pDoc->GetPathName().empty() || m_pDoc->GetEnableOnFirstDraw()) return;
    if (std::optional<ComposedFiles> files = FindFreshComposedFiles(*m_pDoc)) {
        m_pDoc->AdoptComposedFiles(std::move(files->jamFiles), std::move(files->strVexarConfig));
        Dispatch(static_cast<int>(FrameCommand::play), 1);
    }
}

void CMainFrame::LeaveChain() {
    // Files composed from edits that were never saved must not pass for the
    // chain file's: a chain file newer than them keeps Play off when it is
    // opened again. A save already did that; a discard did not.
    if (!m_bComposedUnsaved || m_pDoc->GetPathName().empty()) return;
    m_bComposedUnsaved = false;
    std::error_code ec;
    std::filesystem::last_write_time(m_pDoc->GetPathName(), std::filesystem::file_time_type::clock::now(), ec);
}

void CMainFrame::BeginRunIfStarted() {
    if (!m_pOutput->IsPlayerRunning()) return;
    std::vector<CRunResults::RowWork> rows;
    if (const CChainTable* pTable = m_pDoc->GetParam()) {
        for (int nRow = 1; nRow <= pTable->GetRowCount(); ++nRow) {
            const std::string strDevice = pTable->GetValue(nRow, CChainTable::kColumnDevice);
            const std::string strOperation = pTable->GetValue(nRow, CChainTable::kColumnOperation);
            CRunResults::RowWork work;
            work.bWork =
                !strDevice.empty() && !strOperation.empty() &&
                QString::fromStdString(strOperation).compare(ToQ(COrvantoDoc::kBypassDevice), Qt::CaseInsensitive) != 0;
            work.bProgrammer = work.bWork && m_pDoc->IsVexarDevice(strDevice) && m_pDoc->GetAteMode() == 0 &&
                               m_pDoc->IsVexarConfigWritten();
            rows.push_back(work);
        }
    }
    m_pGridView->Results().Begin(std::move(rows));
    m_pGridView->ShowResults();
    UpdateStatus();
    UpdateMenuStates();
}

void CMainFrame::OnViewMessage(const ViewMessage& message, bool bAfter) {
    CRunResults& results = m_pGridView->Results();
    if (!bAfter) {
        if (message.nMessage == kViewChildText && message.text) results.Feed(*message.text);
        return;
    }
    if (message.nMessage == kViewChildEnded && message.wParam != 0) {
        if (m_pOutput->IsProgrammerRunning())
            results.BeginProgram(CRunResults::Program::programmer);
        else if (!m_pOutput->IsPlayerRunning())
            results.Finish();
        UpdateMenuStates();
    }
    m_pGridView->ShowResults();
    UpdateStatus();
}

QString CMainFrame::PortText() const {
    const std::optional<std::pair<std::string, std::string>> port = FirstPortSource();
    QString text = port ? ToQ(FormatString(winstr::kPortLabel, {port->first, port->second})) : ToQ(winstr::kNoPort);
    bool bZelnova = false;
    bool bZel = false;
    if (const CChainTable* pTable = m_pDoc->GetParam()) {
        for (int nRow = 1; nRow <= pTable->GetRowCount(); ++nRow) {
            const std::string strDevice = pTable->GetValue(nRow, CChainTable::kColumnDevice);
            if (m_pDoc->IsMakerDevice(strDevice) && strDevice.find("VP") != std::string::npos) bZelnova = true;
            if (!m_pDoc->IsMakerDevice(strDevice) && m_pDoc->IsVexarDevice(strDevice)) bZel = true;
        }
    }
    const std::string_view cable = bZel && bZelnova ? winstr::kCableBoth
                                   : bZelnova       ? winstr::kCableZelnova
                                   : bZel           ? winstr::kCableZel
                                                    : winstr::kCableAny;
    return text + "  |  " + ToQ(cable);
}

QString CMainFrame::StatusText() const {
    if (IsDetecting()) return ToQ(winstr::kDetectPhase);
    const CRunResults& results = m_pGridView->Results();
    if (!results.IsActive()) return ToQ(winstr::kReady);
    std::string strPhase = results.GetPhase();
    if (strPhase.empty()) strPhase = winstr::kRunStarting;
    return ToQ(FormatString(
        results.GetProgram() == CRunResults::Program::player ? winstr::kPlayerPhase : winstr::kProgrammerPhase,
        {strPhase}));
}

void CMainFrame::UpdateStatus() {
    const CRunResults& results = m_pGridView->Results();
    const bool bRun = results.IsActive() || IsDetecting();
    if (!bRun) m_pPortLabel->setText(PortText());
    m_pProgress->setVisible(bRun);
    if (results.IsActive()) {
        m_pProgress->setRange(0, results.GetTotal());
        m_pProgress->setValue(results.GetDone());
    } else {
        m_pProgress->setRange(0, 0);  // busy: Detect Chain has no steps to count
    }
    m_pPhaseLabel->setText(StatusText());
}

void CMainFrame::StopRuns() {
    WaitCursor wait(*this);
    if (IsDetecting()) m_pDetectRunner->Stop();
    if (m_pOutput->IsPlayerRunning() || m_pOutput->IsProgrammerRunning() || m_pOutput->HasChild())
        m_pOutput->StopChild();
    UpdateMenuStates();
    UpdateStatus();
}

void CMainFrame::StartDetect() {
    // The open chain is offered for saving when the detected one replaces it.
    namespace fs = std::filesystem;
    const std::string strFolder =
        !m_pDoc->GetWorkDir().empty()
            ? m_pDoc->GetWorkDir()
            : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    const std::optional<std::string> path =
        m_pPrompts->AskSavePath((fs::path(strFolder) / std::string(winstr::kDetectFileName)).string());
    if (!path) return;
    std::error_code ec;
    const fs::path absolute = fs::absolute(*path, ec);
    m_strDetectPath = ec ? *path : absolute.lexically_normal().string();
    const std::string strProgram =
        m_strDetectProgram.empty() ? m_pDoc->GetInstallDir() + "/orvanto-cli" : m_strDetectProgram;
    const std::vector<std::string> args = {strProgram, "detect", m_strDetectPath};
    m_pTextView->ClearOutput();
    m_pTextView->AppendText(strProgram + " detect \"" + m_strDetectPath + "\"\n");
    m_pDetectRunner = std::make_unique<CChildRunner>();
    m_pDetectRunner->Create([this](const char* pszText, bool bFinished, int nExitCode) {
        // On the reader thread: the frame hears of it on the UI thread, in order.
        if (bFinished) {
            QMetaObject::invokeMethod(
                this, [this, nExitCode] { OnDetectEnded(nExitCode); }, Qt::QueuedConnection);
        } else if (pszText != nullptr) {
            std::string strText = pszText;
            QMetaObject::invokeMethod(
                this, [this, strText = std::move(strText)] { OnDetectText(strText); }, Qt::QueuedConnection);
        }
    });
    if (!m_pDetectRunner->Start(strProgram, args)) {
        m_pDetectRunner.reset();
        m_pPrompts->MessageBox(FormatString(winstr::kCannotRun, {strProgram}), winstr::kCaption, MessageButtons::ok,
                               MessageIcon::none);
        return;
    }
    m_strDetectOutput.clear();
    UpdateMenuStates();
    UpdateStatus();
}

void CMainFrame::OnDetectText(const std::string& strText) {
    m_strDetectOutput += strText;
    m_pTextView->AppendText(strText);
}

void CMainFrame::OnDetectEnded(int nExitCode) {
    m_pDetectRunner.reset();  // its reader has delivered the end and is ending
    UpdateMenuStates();
    if (nExitCode != 0) {
        AppendLine(FormatString(winstr::kDetectFailed, {std::to_string(nExitCode)}));
    } else if (!PathExists(m_strDetectPath)) {
        AppendLine(FormatString(winstr::kDetectNoFile, {m_strDetectPath}));
    } else {
        LeaveChain();
        if (m_pDoc->OnFileOpen(m_strDetectPath)) {
            // Open clears the output view: what Detect Chain found stays in view.
            m_pGridView->Model().Reset();
            AfterChainReplaced();
            m_pTextView->AppendText(m_strDetectOutput);
            UpdateRecentFiles();
        }
    }
    UpdateMenuStates();
    UpdateTitle();
    UpdateStatus();
}

void CMainFrame::ShowHelp() {
    if (!m_pHelp) {
        m_pHelp = std::make_unique<QTextBrowser>();
        m_pHelp->setWindowTitle(ToQ(winstr::kHelpTitle));
        m_pHelp->setOpenExternalLinks(true);
        m_pHelp->resize(720, 640);
    }
    QString text = ToQ(winstr::kHelpManuals) + "\n\n";
    const QStringList candidates = ReadmeCandidates(m_pDoc->GetInstallDir());
    bool bFound = false;
    for (const QString& candidate : candidates) {
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly)) continue;
        text += QString::fromUtf8(file.readAll());
        bFound = true;
        break;
    }
    if (!bFound) text += ToQ(FormatString(winstr::kHelpNoReadme, {candidates.join(", ").toStdString()}));
    m_pHelp->setMarkdown(text);
    m_pHelp->show();
    m_pHelp->raise();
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
        pAction->setEnabled(!IsRunning());
        connect(pAction, &QAction::triggered, this, [this, path] {
            if (IsRunning()) return;
            m_pGridView->CommitCurrentEdit();
            LeaveChain();
            if (m_pDoc->OnFileOpen(path)) AfterChainReplaced();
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
    // The catalogues are there from the start, so the Device Editor shows the
    // installed non-maker list before any New or Open.
    if (m_pDoc->GetMakerDevices().empty() && m_pDoc->GetOtherDevices().empty()) m_pDoc->LoadCatalogues();
    UpdateRecentFiles();
    UpdateTitle();
    UpdateStatus();
    return bOk;
}

void CMainFrame::RunCommand(int nCommand) {
    if (!IsCommandAvailable(nCommand)) return;
    m_pGridView->CommitCurrentEdit();
    const int nCompress = m_pDoc->GetCompress();
    const int nAteMode = m_pDoc->GetAteMode();
    const int nConcurrent = m_pDoc->GetConcurrent();
    switch (nCommand) {
        case cmd::kNew:
            LeaveChain();
            m_pDoc->OnFileNew();
            AfterChainReplaced();
            break;
        case cmd::kOpen:
            LeaveChain();
            if (m_pDoc->OnFileOpen()) AfterChainReplaced();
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
            m_bPlayStale = false;  // Compose itself decides now
            m_bComposedUnsaved = m_pDoc->IsModified();
            m_pGridView->Results().Clear();
            m_pGridView->ShowResults();
            m_pDoc->OnCompose();
            break;
        case cmd::kPlay:
            OnPlayJamFiles(*m_pDoc, *this, *m_pOutput);
            BeginRunIfStarted();
            break;
        case qtcmd::kStop:
            StopRuns();
            break;
        case qtcmd::kDetect:
            StartDetect();
            break;
        case qtcmd::kUndo:
            m_pGridView->UndoStack().undo();
            break;
        case qtcmd::kRedo:
            m_pGridView->UndoStack().redo();
            break;
        case qtcmd::kDelete:
            // Only the grid's cells: the output view is read-only.
            if (GetActivePane() != m_pTextView) m_pGridView->OnDelete();
            break;
        case qtcmd::kHelpContents:
            ShowHelp();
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
            m_pPrompts->MessageBox(AboutText(), winstr::kAboutCaption, MessageButtons::ok, MessageIcon::information);
            break;
        default:
            break;
    }
    // An option is part of the chain file: a change is an unsaved change, and
    // the two that shape the programs need a new Compose before Play.
    if (m_pDoc->GetCompress() != nCompress || m_pDoc->GetAteMode() != nAteMode) {
        m_pDoc->SetModifiedFlag(true);
        OnChainChanged();
    } else if (m_pDoc->GetConcurrent() != nConcurrent) {
        m_pDoc->SetModifiedFlag(true);
    }
    m_pGridView->Model().Reset();
    UpdateRecentFiles();
    UpdateMenuStates();
    UpdateTitle();
    UpdateStatus();
}

void CMainFrame::closeEvent(QCloseEvent* pEvent) {
    // The title bar's button as File > Exit: the cell being edited is kept first.
    m_pGridView->CommitCurrentEdit();
    UpdateTitle();
    if (!QueryStopRuns(*m_pOutput, *m_pPrompts) || !m_pDoc->CanCloseFrame()) {
        pEvent->ignore();
        return;
    }
    if (IsDetecting()) m_pDetectRunner->Stop();
    LeaveChain();
    pEvent->accept();
}

}  // namespace orv::qt
