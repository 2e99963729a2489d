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

// ---------------------------------------------------------------------------
// Dialogs. Their messages go through the prompts they are given.

// "New Device Chain".
class CNewChainDialog : public QDialog {
    Q_OBJECT
public:
    CNewChainDialog(IPrompts& prompts, QWidget* pParent = nullptr);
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
    std::string m_strPending;
    QTimer m_flushTimer;
};

// ---------------------------------------------------------------------------
// Chain grid

// The chain table as a Qt model: columns 1-4 of the document's table (the
// row header is the view's vertical header).
class CChainGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    CChainGridModel(COrvantoDoc& doc, CChainGridLogic& logic) : m_doc(doc), m_logic(logic) {}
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

private:
    COrvantoDoc& m_doc;
    CChainGridLogic& m_logic;
};

class COrvantoView;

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

protected:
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
    CChainGridModel m_model;
    CChainCellDelegate m_delegate;
    CFileButtonCtrl m_fileButton;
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

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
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
