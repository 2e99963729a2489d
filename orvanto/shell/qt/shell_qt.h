// SPDX-License-Identifier: Apache-2.0
// The window of Orvanto on Qt Widgets: main frame, chain grid, output view,
// dialogs and the prompts behind them. The rules come from orvanto/shell and
// orvanto/chain; these classes draw them and forward the user's gestures.
#pragma once

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QUndoStack>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvanto/chain/chain.h"
#include "orvanto/framework/framework.h"
#include "orvanto/shell/shell.h"

class QAction;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QTextBrowser;

namespace orv::qt {

// ---------------------------------------------------------------------------
// Prompts answered by real widgets

class CQtPrompts : public IPrompts {
public:
    explicit CQtPrompts(QWidget* pOwner) : m_pOwner(pOwner) {}
    MessageResult MessageBox(std::string_view text, std::string_view caption, MessageButtons buttons,
                             MessageIcon icon) override;
    std::optional<NewChainValues> AskNewChain() override;
    std::optional<std::vector<DeviceEditorItem>> EditDeviceList(const std::vector<DeviceEditorItem>& items) override;
    std::optional<int> AskConcurrency(int nCurrent) override;
    std::optional<std::string> AskSavePath(const std::string& strProposed) override;
    std::optional<std::string> AskOpenPath() override;
    void Beep() override;

private:
    QWidget* m_pOwner;
};

// The prompts the window's document uses: the given ones, except that a
// chain file name chosen for Save As or Detect Chain always ends in ".zel".
class CChainPrompts : public IPrompts {
public:
    explicit CChainPrompts(IPrompts& inner) : m_inner(inner) {}
    MessageResult MessageBox(std::string_view text, std::string_view caption, MessageButtons buttons,
                             MessageIcon icon) override {
        return m_inner.MessageBox(text, caption, buttons, icon);
    }
    std::optional<NewChainValues> AskNewChain() override { return m_inner.AskNewChain(); }
    std::optional<std::vector<DeviceEditorItem>> EditDeviceList(const std::vector<DeviceEditorItem>& items) override {
        return m_inner.EditDeviceList(items);
    }
    std::optional<int> AskConcurrency(int nCurrent) override { return m_inner.AskConcurrency(nCurrent); }
    std::optional<std::string> AskSavePath(const std::string& strProposed) override;
    std::optional<std::string> AskOpenPath() override { return m_inner.AskOpenPath(); }
    void Beep() override { m_inner.Beep(); }

private:
    IPrompts& m_inner;
};

// A chain file path with ".zel" appended unless it ends in it (any case).
std::string WithChainExtension(std::string strPath);

// The folder the New Device Chain dialog proposes: the last one used when it
// still exists, else the user's documents folder, else the home folder.
QString ProposeWorkDirectory(const QString& strLastUsed);

// ---------------------------------------------------------------------------
// Row results of a run

enum class RowResult { none, notRun, passed, failed };

// What each row came to in the last Play, read from the programs' output as
// it arrives: the player's "Device[n]: NAME" blocks that end in "...
// operation successful." or "... operation failed." (an error line inside a
// block fails it), and Plessor's "ErrorNNN: Device[n]" lines and its summary
// ("SUCCESSFUL", "FAIL ..."). A failure is never overwritten by a success.
// Also the progress of the run and the step it is at.
class CRunResults {
public:
    enum class Program { player, programmer };
    struct RowWork {
        bool bWork = false;        // the row's operation does something (not bypassed)
        bool bProgrammer = false;  // Plessor carries it out (an active Vexar row)
    };

    // A new run: every row "not run".
    void Begin(std::vector<RowWork> rows);
    void BeginProgram(Program program);
    // A chunk of the current program's output (lines may span chunks).
    void Feed(std::string_view text);
    // The run is over: a row whose block started without a result, and a
    // Plessor row left without one after Plessor ran, failed.
    void Finish();
    void Clear();

    bool IsActive() const { return m_bActive; }
    RowResult Get(int nRow) const;
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    // Steps done and all steps: the chain check, then one per working row.
    int GetDone() const;
    int GetTotal() const;
    Program GetProgram() const { return m_program; }
    // The step the current program reports ("Device[1]: NRN1010VP44 -
    // Erasing device..."), "" before the first.
    std::string GetPhase() const;

private:
    void Line(std::string_view line);
    void Set(int nRow, RowResult result);
    struct Row {
        RowWork work;
        RowResult result = RowResult::notRun;
        bool bStarted = false;
    };
    std::vector<Row> m_rows;
    Program m_program = Program::player;
    bool m_bActive = false;
    bool m_bProgrammerRan = false;
    bool m_bChainChecked = false;
    bool m_bSummary = false;
    int m_nCurrent = 0;
    std::string m_strPartial;
    std::string m_strDevice;
    std::string m_strStep;
};

// ---------------------------------------------------------------------------
// Dialogs. Their messages go through the prompts they are given.

// "New Device Chain".
class CNewChainDialog : public QDialog {
    Q_OBJECT
public:
    // strWorkDir: the working directory proposed ("" = ProposeWorkDirectory of none).
    CNewChainDialog(IPrompts& prompts, QWidget* pParent = nullptr, const QString& strWorkDir = QString());
    QLineEdit* NumberEdit() const { return m_pNumber; }
    QLineEdit* FileNameEdit() const { return m_pFileName; }
    QLineEdit* DirectoryEdit() const { return m_pDirectory; }
    QPushButton* OkButton() const { return m_pOk; }
    const NewChainValues& GetValues() const { return m_values; }
    void accept() override;

private:
    void UpdateOk();
    void OnBrowse();
    IPrompts& m_prompts;
    QLineEdit* m_pNumber;
    QLineEdit* m_pFileName;
    QLineEdit* m_pDirectory;
    QPushButton* m_pOk;
    NewChainValues m_values;
};

// "Device Editor" over the non-maker device list.
class CDeviceEditorDialog : public QDialog {
    Q_OBJECT
public:
    CDeviceEditorDialog(const std::vector<DeviceEditorItem>& items, IPrompts& prompts, QWidget* pParent = nullptr);
    QTreeWidget* List() const { return m_pList; }
    QLineEdit* NameEdit() const { return m_pName; }
    QLineEdit* LengthEdit() const { return m_pLength; }
    QPushButton* SetButton() const { return m_pSet; }
    QPushButton* DeleteButton() const { return m_pDelete; }
    const std::vector<DeviceEditorItem>& GetItems() const { return m_model.GetItems(); }
    void OnSet();
    void OnDelete();
    void SelectItem(int nIndex);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Refill();
    IPrompts& m_prompts;
    CDeviceEditorModel m_model;
    QTreeWidget* m_pList;
    QLineEdit* m_pName;
    QLineEdit* m_pLength;
    QPushButton* m_pSet;
    QPushButton* m_pDelete;
    QPushButton* m_pOk;
    int m_nSelected = -1;
};

// "Vexar Concurrent Programming".
class CConcurrencyDialog : public QDialog {
    Q_OBJECT
public:
    CConcurrencyDialog(int nCount, IPrompts& prompts, QWidget* pParent = nullptr);
    QLineEdit* CountEdit() const { return m_pCount; }
    QPushButton* DefaultButton() const { return m_pDefault; }
    int GetCount() const { return m_nCount; }
    void accept() override;

private:
    IPrompts& m_prompts;
    QLineEdit* m_pCount;
    QPushButton* m_pDefault;
    int m_nCount;
};

// The JEDEC file dialog: refuses a missing file or one without ".jed".
class CJedFileDialog : public QFileDialog {
    Q_OBJECT
public:
    CJedFileDialog(IPrompts& prompts, QWidget* pParent = nullptr);
    void accept() override;

private:
    IPrompts& m_prompts;
};

// ---------------------------------------------------------------------------
// Output view

// The read-only lower pane. Appends are collected and inserted in batches
// (at the latest after a short interval), always at the end of the text.
class CTextView : public QPlainTextEdit, public IOutputDisplay, public IMessagePoster {
    Q_OBJECT
public:
    explicit CTextView(QWidget* pParent = nullptr);
    ~CTextView() override;
    void AppendText(std::string_view text) override;
    void ClearOutput() override;
    // From any thread: delivers the message to the model on the UI thread.
    void Post(ViewMessage message) override;
    void SetModel(COutputModel* pModel) { m_pModel = pModel; }
    // Sees every message of a child run before (bAfter false) and after the
    // model handled it.
    void SetMessageObserver(std::function<void(const ViewMessage&, bool bAfter)> observer) {
        m_observer = std::move(observer);
    }
    // Inserts the collected text now.
    void Flush();
    bool HasPendingText() const { return !m_strPending.empty(); }
    // The whole text, collected appends included.
    std::string GetText();
    static bool CanPrint();
    void Print();

protected:
    void customEvent(QEvent* pEvent) override;

private:
    void InsertPending(std::size_t nMax);
    void OnFlushTimer();
    COutputModel* m_pModel = nullptr;  // not owned
    std::function<void(const ViewMessage&, bool)> m_observer;
    std::string m_strPending;
    QTimer m_flushTimer;
};

// ---------------------------------------------------------------------------
// Chain grid

class COrvantoView;

// The chain table as a Qt model: columns 1-4 of the document's table (the
// row header is the view's vertical header, which also shows each row's
// result of the last run). Edits go to the view, which makes them undoable.
class CChainGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    CChainGridModel(COrvantoDoc& doc, COrvantoView& view, const CRunResults& results)
        : m_doc(doc), m_view(view), m_results(results) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int nRole) override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    // The row results changed: the row headers and the rows' tints.
    void ResultsChanged();

private:
    COrvantoDoc& m_doc;
    COrvantoView& m_view;
    const CRunResults& m_results;
};

// The Browse cell (control 2055): drawn as a push button captioned "Browse";
// a click runs the JEDEC file selection for its row.
class CFileButtonCtrl {
public:
    static constexpr int kControlId = 2055;
    static void Draw(QPainter& painter, const QStyleOptionViewItem& option);
    explicit CFileButtonCtrl(COrvantoView& view) : m_view(view) {}
    void OnClick(int nRow);

private:
    COrvantoView& m_view;
};

// Drop-down lists for Device and Operation, an edit for Filename, a button for Browse.
class CChainCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CChainCellDelegate(COrvantoView& view) : m_view(view) {}
    QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* pEditor, const QModelIndex& index) const override;
    void setModelData(QWidget* pEditor, QAbstractItemModel* pModel, const QModelIndex& index) const override;
    void paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    COrvantoView& m_view;
};

// The upper pane: the chain table of the document.
class COrvantoView : public QTableView, public IView {
    Q_OBJECT
public:
    COrvantoView(COrvantoDoc& doc, IFrame& frame, IPrompts& prompts, QWidget* pParent = nullptr);
    ~COrvantoView() override;
    void OnUpdate(int nHint, int nHintData) override;

    CChainGridLogic& Logic() { return m_logic; }
    CChainGridModel& Model() { return m_model; }
    // The choice list a cell's drop-down offers (column 1 or 2).
    QStringList ChoicesFor(int nRow, int nColumn);
    // A click on a cell (row 1.., column 0 = row header), as the mouse gives it.
    void ClickCell(int nRow, int nColumn);
    void OnInsertDevice();
    void OnRemoveDevice();
    void OnCut();
    void OnCopy();
    void OnPaste();
    // The Browse button: the JEDEC file dialog for the current row.
    void OnBrowse(int nRow);
    // Stores the text of a cell being edited, so commands see what the user typed.
    void CommitCurrentEdit();
    // The selected row ranges (1-based, whole rows or cell blocks).
    std::vector<CChainGridLogic::Range> SelectedRanges() const;

    // One cell's change: row and column of the table, the text before and after.
    struct CellEdit {
        int nRow = 0;
        int nColumn = 0;
        std::string strOld;
        std::string strNew;
    };
    // A change of cells by the user (typing, Paste, Delete): stored, shown,
    // and undoable as one step. Unchanged cells are left out.
    void EditCells(std::vector<CellEdit> edits);
    // Stores the new (or, for an undo, the old) texts and shows them.
    void ApplyCells(const std::vector<CellEdit>& edits, bool bNew);
    // Inserts or removes rows for an undo or redo (texts per row: device, operation, file).
    void InsertRowTexts(int nBefore, const std::vector<std::array<std::string, 3>>& rows);
    void RemoveRowTexts(int nFirst, int nCount);
    // Edit > Delete: clears the selected cells (the current one without a selection).
    void OnDelete();
    QUndoStack& UndoStack() { return m_undo; }
    CRunResults& Results() { return m_results; }
    // Shows the row results after they changed.
    void ShowResults() { m_model.ResultsChanged(); }
    // Called after every change of the table by the user, an undo or a redo.
    void SetChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }
    // Opens the grid's context menu at a global position.
    void SetContextMenuHandler(std::function<void(const QPoint&)> handler) { m_onContextMenu = std::move(handler); }
    // Called once, after the first paint enabled the commands of a chain opened at start-up.
    void SetFirstDrawHandler(std::function<void()> handler) { m_onFirstDraw = std::move(handler); }
    // A change of the table happened: Play off, the document modified, the handler told.
    void NoteChange();

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // Draws the row header column's title "ID" on the grid's corner.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void ApplyColumnWidths();
    COrvantoDoc& m_doc;
    IFrame& m_frame;
    IPrompts& m_prompts;
    CChainTableView m_hints;  // the table's part of the hints (rows)
    CChainGridLogic m_logic;
    CRunResults m_results;
    CChainGridModel m_model;
    CChainCellDelegate m_delegate;
    CFileButtonCtrl m_fileButton;
    QUndoStack m_undo;
    std::function<void()> m_onChange;
    std::function<void(const QPoint&)> m_onContextMenu;
    std::function<void()> m_onFirstDraw;
};

// ---------------------------------------------------------------------------
// Main frame

class CMainFrame;

// The two-pane client area. Its active pane is the frame's active view, or
// when the frame has none the widget with the keyboard focus.
class CViewExSplitWnd : public QSplitter {
    Q_OBJECT
public:
    CViewExSplitWnd(CMainFrame& frame, QWidget* pParent);
    QWidget* GetActivePane() const;

private:
    CMainFrame& m_frame;
};

// Commands the window adds to the menus of the table above.
namespace qtcmd {
inline constexpr int kDelete = 57632;
inline constexpr int kUndo = 57643;
inline constexpr int kRedo = 57644;
inline constexpr int kHelpContents = 57667;
inline constexpr int kStop = 32790;
inline constexpr int kDetect = 32791;
}  // namespace qtcmd

// The composed files of an open chain that Play may run without a new
// Compose: the validation program and one program per Norrin row (the Jam
// files in order, in double quotes) and the Vexar configuration file when the
// chain has active Vexar rows. Found only when every one exists and is newer
// than the chain file, the catalogues and the JEDEC files the rows read.
struct ComposedFiles {
    std::vector<std::string> jamFiles;
    std::string strVexarConfig;
};
std::optional<ComposedFiles> FindFreshComposedFiles(const COrvantoDoc& doc);

// The first port a run will use ("LPT1" and its source), from ZEL_PORTS or
// the parallel ports present; nullopt when there is none.
std::optional<std::pair<std::string, std::string>> FirstPortSource();

class CMainFrame : public QMainWindow, public IFrame {
    Q_OBJECT
public:
    // pPrompts: the prompts to use (tests pass scripted ones); null = real widgets.
    explicit CMainFrame(IPrompts* pPrompts = nullptr, QWidget* pParent = nullptr);
    ~CMainFrame() override;

    // IFrame: 2230..2243, 2238, 2240 and the wait cursor.
    void SetCommandState(FrameCommand command, bool bEnabled) override;
    void AppendLine(std::string_view text) override;
    void ClearOutput() override;
    void SetWaitCursor(bool bOn) override;
    // The frame's messages by number: 2229 (args), 2230..2243 (value), 2238 (text), 2240.
    void Dispatch(int nMessage, int nValue, const std::string& strText = {},
                  const std::vector<std::string>* pArgs = nullptr);

    // Runs a menu command by its number.
    void RunCommand(int nCommand);
    QAction* FindAction(int nCommand) const;
    // The menu rule: applies the flags to the menu items (done when a menu opens).
    void UpdateMenuStates();

    COrvantoDoc& Doc() { return *m_pDoc; }
    COrvantoView& GridView() { return *m_pGridView; }
    CTextView& OutputView() { return *m_pTextView; }
    COutputModel& Output() { return *m_pOutput; }
    const CFrameState& State() const { return m_state; }
    CViewExSplitWnd& Splitter() { return *m_pSplitter; }
    // The view that last had the focus (the grid at start); null when none.
    QWidget* GetActiveView() const { return m_pActiveView; }
    QWidget* GetActivePane() const { return m_pSplitter->GetActivePane(); }
    // Sizes the two panes: the grid 40 percent of the client height.
    void ApplySplit();
    // The first New or Open of the program: a chain file from the command line, else New.
    bool OpenStartupDocument(const std::string& strPath);
    // Keeps the recent-file list (4 entries) in the application's settings.
    void UseSettings();
    const std::vector<std::string>& GetRecentFiles() const { return m_recentFiles; }

    // Whether a command can run now: the flags, and the window's own rules
    // (no New, Open or Detect Chain while a program runs; Stop only then).
    bool IsCommandAvailable(int nCommand) const;
    // A player, programmer or Detect Chain run is going on.
    bool IsRunning() const;
    // Detect Chain is going on: until the window has heard of its end, not only
    // until its program exits.
    bool IsDetecting() const { return m_pDetectRunner != nullptr; }
    // The grid's context menu: its edit and row commands.
    std::unique_ptr<QMenu> CreateGridContextMenu();
    // The program Detect Chain runs (tests use a stand-in): "" = orvanto-cli
    // of the installation directory.
    void SetDetectProgram(std::string strPath) { m_strDetectProgram = std::move(strPath); }
    QProgressBar* Progress() const { return m_pProgress; }
    QString PortText() const;
    QString StatusText() const;
    QTextBrowser* HelpWindow() const { return m_pHelp.get(); }
    static std::string AboutText();

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void AddWindowCommands();
    void OnChainChanged();
    void OnViewMessage(const ViewMessage& message, bool bAfter);
    void BeginRunIfStarted();
    void UpdateStatus();
    void AfterChainReplaced();
    void LeaveChain();
    void StartDetect();
    void OnDetectText(const std::string& strText);
    void OnDetectEnded(int nExitCode);
    void StopRuns();
    void ShowHelp();
    std::unique_ptr<CChainPrompts> m_pChainPrompts;
    std::unique_ptr<CChildRunner> m_pDetectRunner;  // ended first by the destructor: its callbacks reach the frame
    std::string m_strDetectProgram;
    std::string m_strDetectPath;
    std::string m_strDetectOutput;
    bool m_bPlayStale = false;        // the chain changed since the last Compose: Play stays off
    bool m_bComposedUnsaved = false;  // the last Compose read edits not in the chain file
    std::string m_strPathShown;       // the chain whose undo history and results are shown
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pPortLabel = nullptr;
    QLabel* m_pPhaseLabel = nullptr;  // "Ready", or the step of the run
    std::unique_ptr<QTextBrowser> m_pHelp;
    void BuildMenus();
    void BuildToolbar();
    void UpdateTitle();
    void UpdateRecentFiles();
    void FillRecentMenu(QMenu* pMenu);
    std::unique_ptr<IPrompts> m_pOwnPrompts;
    IPrompts* m_pPrompts;
    CFrameState m_state;
    std::unique_ptr<COrvantoDoc> m_pDoc;
    CViewExSplitWnd* m_pSplitter = nullptr;
    COrvantoView* m_pGridView = nullptr;  // owned by the splitter
    CTextView* m_pTextView = nullptr;     // owned by the splitter
    std::unique_ptr<COutputModel> m_pOutput;
    std::map<int, QAction*> m_actions;
    QWidget* m_pActiveView = nullptr;  // the pane that last had the focus
    int m_nWaitCursor = 0;
    bool m_bSplitApplied = false;
    bool m_bUseSettings = false;
    std::vector<std::string> m_recentFiles;  // most recent first
    std::vector<QAction*> m_recentActions;
};

}  // namespace orv::qt

namespace orv::qt {

// The application: settings key "Orvanto", the main frame, the command line.
class COrvantoApp : public QApplication {
    Q_OBJECT
public:
    COrvantoApp(int& argc, char** argv);
    ~COrvantoApp() override;
    // --help or --version on the command line: prints the answer and ends the
    // program (before any window system is needed).
    static void AnswerHelpAndVersion(int& argc, char** argv);
    // Creates the frame and opens the chain named on the command line (else a
    // new, empty document). False when that open fails: the program ends.
    bool InitInstance();
    CMainFrame* GetMainFrame() const { return m_pFrame.get(); }

private:
    std::unique_ptr<CMainFrame> m_pFrame;
};

}  // namespace orv::qt
