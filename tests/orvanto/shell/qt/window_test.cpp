// SPDX-License-Identifier: Apache-2.0
// The window offscreen: geometry, command availability, the grid's lists and
// rules, the dialogs' checks, and the output view.
#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QComboBox>
#include <QLineEdit>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QFileInfo>
#include <QMenuBar>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#if ORV_HAVE_QTEST
#include <QTest>
#endif

#include "orvanto/device/device.h"
#include "orvanto/shell/qt/shell_qt.h"
#include "orvtest.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using orv::CChainTable;
using orv::MessageResult;
namespace cmd = orv::cmd;
using orv::qt::CMainFrame;

// One application for all tests, made before the first and destroyed after
// the last (not among the exit handlers, where it would outlive Qt's globals).
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TVNZEL_DIR", ORV_BIN_DIR, 1);       // the shipped catalogues beside the programs
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // run by hand: no display needed
        m_pApp = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_pApp.reset(); }

private:
    int m_argc = 1;
    char m_name[24] = "orvanto_window_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_pApp;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class WindowTest : public ::testing::Test {
protected:
    WindowTest() {
        oldCwd = fs::current_path();
        char pattern[] = "/tmp/orv-window-XXXXXX";
        root = ::mkdtemp(pattern);
        orvtest::copyDemoChain(root);
        frame = std::make_unique<CMainFrame>(&prompts);
        frame->Doc().SetFatalExitHandler([](int) { ADD_FAILURE() << "fatal exit"; });
    }
    ~WindowTest() override {
        frame.reset();
        std::error_code ec;
        fs::current_path(oldCwd, ec);
        fs::remove_all(root, ec);
    }
    bool Enabled(int nCommand) { return frame->FindAction(nCommand)->isEnabled(); }
    void OpenDemo() {
        ASSERT_TRUE(frame->OpenStartupDocument(""));
        prompts.pathAnswers.push_back((root / "demo.zel").string());
        frame->RunCommand(cmd::kOpen);
        ASSERT_EQ(frame->Doc().GetChainName(), "demo");
    }
    CChainTable& Table() { return *frame->Doc().GetParam(); }
    // Starts a stand-in player (a shell command) as Play would.
    void StartPlayer(const std::string& strScript, bool bProgrammerFollows = false) {
        frame->Output().SetFirstOutputDelay(0);
        const std::vector<std::string> args = {"/bin/sh", "-c", strScript};
        frame->Dispatch(orv::kFrameStartPlayer, bProgrammerFollows ? 1 : 0, {}, &args);
    }
    // Delivers the run's messages until nothing runs (generous bound for a loaded machine).
    bool WaitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QApplication::processEvents();
        return true;
    }
    bool WaitForRunEnd() {
        return WaitUntil([this] { return !frame->IsRunning() && !frame->GridView().Results().IsActive(); });
    }
    std::string RowTip(int nRow) {
        return frame->GridView().Model().headerData(nRow - 1, Qt::Vertical, Qt::ToolTipRole).toString().toStdString();
    }

    fs::path oldCwd;
    fs::path root;
    orv::CScriptedPrompts prompts;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(WindowTest, GeometryFollowsTheScreenAndTheSplitIsFortySixty) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const orv::Rect expected = orv::ComputeFrameRect(screen.width(), screen.height());
    EXPECT_EQ(frame->geometry(), QRect(expected.x, expected.y, expected.width, expected.height));
    frame->show();
    QApplication::processEvents();
    const QList<int> sizes = frame->Splitter().sizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0], orv::ComputeUpperPaneHeight(frame->Splitter().height()));
    EXPECT_EQ(sizes[0] + sizes[1] + frame->Splitter().handleWidth(), frame->Splitter().height());
    EXPECT_EQ(frame->Splitter().widget(0), &frame->GridView());
    EXPECT_EQ(frame->GetActivePane(), &frame->GridView());
}

TEST_F(WindowTest, CommandAvailabilityAtStartAndAfterOpenComposeAndNew) {
    ASSERT_TRUE(frame->OpenStartupDocument(""));
    for (int c : {cmd::kSave, cmd::kSaveAs, cmd::kPrint, cmd::kRemoveDevice, cmd::kInsertDevice, cmd::kCompose,
                  cmd::kPlay, cmd::kCompression, cmd::kConcurrent, cmd::kAteMode})
        EXPECT_FALSE(Enabled(c)) << c;
    for (int c : {cmd::kNew, cmd::kOpen, cmd::kExit, cmd::kAbout}) EXPECT_TRUE(Enabled(c)) << c;

    prompts.pathAnswers.push_back((root / "demo.zel").string());
    frame->RunCommand(cmd::kOpen);
    EXPECT_EQ(Table().GetRowCount(), 4);
    EXPECT_EQ(frame->GridView().Model().rowCount(), 4);
    for (int c : {cmd::kSave, cmd::kSaveAs, cmd::kCompose, cmd::kCompression, cmd::kConcurrent, cmd::kAteMode})
        EXPECT_TRUE(Enabled(c)) << c;
    EXPECT_FALSE(Enabled(cmd::kPlay));
    EXPECT_FALSE(Enabled(cmd::kInsertDevice));

    EXPECT_EQ(frame->GetRecentFiles(), std::vector<std::string>{(root / "demo.zel").string()});
    frame->RunCommand(cmd::kCompose);
    EXPECT_TRUE(Enabled(cmd::kPlay));
    EXPECT_NE(frame->OutputView().GetText().find("Successfully composed file: \"demo_Vrfy.jam\""), std::string::npos);
    // Any edit disables Play again.
    frame->GridView().Model().setData(frame->GridView().Model().index(2, 2), "x.jed", Qt::EditRole);
    EXPECT_FALSE(Enabled(cmd::kPlay));

    prompts.messageAnswers.push_back(MessageResult::yes);  // save the edit
    prompts.newChainAnswers.push_back(orv::NewChainValues{3, "fresh", root.string()});
    frame->RunCommand(cmd::kNew);
    EXPECT_EQ(frame->GridView().Model().rowCount(), 3);
    EXPECT_TRUE(Enabled(cmd::kSave));
    EXPECT_FALSE(Enabled(cmd::kPlay));
}

TEST_F(WindowTest, DeviceChoicesInNormalAndAteModeAndTheOperationPreselection) {
    OpenDemo();
    QStringList devices = frame->GridView().ChoicesFor(1, CChainTable::kColumnDevice);
    ASSERT_TRUE(devices.contains("VXR1100K"));
    EXPECT_LT(devices.indexOf("NRN1010VP44"), devices.indexOf("VXR1100K"));
    EXPECT_LT(devices.indexOf("VXR1100K"), devices.indexOf("GENERIC-BSCAN8"));

    // A Vexar row without an operation: the click pre-selects "Bypass Device".
    Table().SetValue(2, CChainTable::kColumnOperation, "");
    frame->GridView().ClickCell(2, CChainTable::kColumnOperation);
    EXPECT_EQ(frame->GridView().Model().index(1, 1).data().toString(), "Bypass Device");
    EXPECT_TRUE(frame->Doc().IsModified());  // a change of the cell, kept by Save
    const QStringList operations = frame->GridView().ChoicesFor(2, CChainTable::kColumnOperation);
    EXPECT_TRUE(operations.contains("Program Security Bit"));
    EXPECT_FALSE(operations.contains("Test Silicon ID"));

    // The drop-down editor offers the same list and shows the value.
    auto* pCombo = qobject_cast<QComboBox*>(frame->GridView().itemDelegate()->createEditor(
        frame->GridView().viewport(), QStyleOptionViewItem(), frame->GridView().Model().index(1, 1)));
    ASSERT_NE(pCombo, nullptr);
    EXPECT_FALSE(pCombo->isEditable());
    frame->GridView().itemDelegate()->setEditorData(pCombo, frame->GridView().Model().index(1, 1));
    EXPECT_EQ(pCombo->currentText(), "Bypass Device");
    EXPECT_EQ(pCombo->count(), operations.size());
    delete pCombo;

    frame->RunCommand(cmd::kAteMode);
    ASSERT_TRUE(frame->Doc().GetAteMode());
    devices = frame->GridView().ChoicesFor(1, CChainTable::kColumnDevice);
    EXPECT_FALSE(devices.contains("VXR1100K"));
    EXPECT_TRUE(devices.contains("NRN1010VP44"));
    EXPECT_TRUE(devices.contains("GENERIC-BSCAN8"));
}

TEST_F(WindowTest, InsertAndRemoveThroughTheRowHeaders) {
    OpenDemo();
    orv::qt::COrvantoView& view = frame->GridView();
    view.ClickCell(2, CChainTable::kColumnId);
    EXPECT_TRUE(Enabled(cmd::kInsertDevice));
    EXPECT_TRUE(Enabled(cmd::kRemoveDevice));
    view.selectRow(1);
    frame->RunCommand(cmd::kInsertDevice);
    ASSERT_EQ(view.Model().rowCount(), 5);
    EXPECT_EQ(Table().GetValue(2, CChainTable::kColumnDevice), "");
    EXPECT_EQ(Table().GetValue(3, CChainTable::kColumnDevice), "VXR1100K");

    view.clearSelection();
    view.ClickCell(1, CChainTable::kColumnId);
    frame->RunCommand(cmd::kInsertDevice);  // no selection: at the end
    EXPECT_EQ(Table().GetRowCount(), 6);
    EXPECT_EQ(Table().GetValue(6, CChainTable::kColumnDevice), "");

    // Two separate ranges: nothing is removed.
    view.ClickCell(1, CChainTable::kColumnId);
    view.selectionModel()->select(QItemSelection(view.Model().index(0, 0), view.Model().index(0, 3)),
                                  QItemSelectionModel::ClearAndSelect);
    view.selectionModel()->select(QItemSelection(view.Model().index(3, 0), view.Model().index(3, 3)),
                                  QItemSelectionModel::Select);
    frame->RunCommand(cmd::kRemoveDevice);
    EXPECT_EQ(Table().GetRowCount(), 6);
    EXPECT_FALSE(Enabled(cmd::kRemoveDevice));  // as after a removal: the next row-header click enables them
    EXPECT_FALSE(Enabled(cmd::kInsertDevice));

    view.ClickCell(1, CChainTable::kColumnId);
    view.selectRow(1);  // the inserted empty row
    frame->RunCommand(cmd::kRemoveDevice);
    EXPECT_EQ(Table().GetRowCount(), 5);
    EXPECT_EQ(Table().GetValue(2, CChainTable::kColumnDevice), "VXR1100K");
    EXPECT_FALSE(Enabled(cmd::kRemoveDevice));
    EXPECT_FALSE(Enabled(cmd::kInsertDevice));
}

TEST_F(WindowTest, CutEmptiesTheFileCellAndPutsItOnTheClipboard) {
    OpenDemo();
    frame->RunCommand(cmd::kCompose);
    ASSERT_TRUE(Enabled(cmd::kPlay));
    orv::qt::COrvantoView& view = frame->GridView();
    view.setCurrentIndex(view.Model().index(0, 2));
    frame->RunCommand(cmd::kCut);
    EXPECT_EQ(Table().GetValue(1, CChainTable::kColumnFile), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "nrn1070vp400.jed");
    EXPECT_FALSE(Enabled(cmd::kPlay));  // a cut changes a cell
    view.setCurrentIndex(view.Model().index(3, 2));
    frame->RunCommand(cmd::kPaste);
    EXPECT_EQ(Table().GetValue(4, CChainTable::kColumnFile), "nrn1070vp400.jed");
}

TEST_F(WindowTest, ACommandSeesTheTextOfTheCellBeingEdited) {
    OpenDemo();
    frame->show();
    QApplication::setActiveWindow(frame.get());
    orv::qt::COrvantoView& view = frame->GridView();
    const QModelIndex file = view.Model().index(3, 2);
    view.setCurrentIndex(file);
    view.edit(file);
    QApplication::processEvents();
    auto* pEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(pEditor, nullptr);
    pEditor->setText("typed.jed");
    frame->RunCommand(cmd::kSave);
    EXPECT_EQ(Table().GetValue(4, CChainTable::kColumnFile), "typed.jed");
}

TEST_F(WindowTest, ClosingWithTheTitleBarButtonKeepsTheCellBeingEdited) {
    OpenDemo();
    frame->show();
    QApplication::setActiveWindow(frame.get());
    orv::qt::COrvantoView& view = frame->GridView();
    const QModelIndex file = view.Model().index(3, 2);
    view.setCurrentIndex(file);
    view.edit(file);
    QApplication::processEvents();
    auto* pEditor = qobject_cast<QLineEdit*>(view.indexWidget(file));
    ASSERT_NE(pEditor, nullptr);
    pEditor->setText("typed.jed");
    frame->menuBar()->setFocus();  // the title bar's button takes the focus from nowhere; the editor need not have it
    prompts.messageAnswers = {MessageResult::yes};  // save the changes
    EXPECT_TRUE(frame->close());
    ASSERT_FALSE(prompts.shownMessages.empty());
    EXPECT_NE(prompts.shownMessages.back().text.find("Save changes"), std::string::npos);
    CMainFrame reopened(&prompts);
    ASSERT_TRUE(reopened.OpenStartupDocument((root / "demo.zel").string()));
    EXPECT_EQ(reopened.Doc().GetParam()->GetValue(4, CChainTable::kColumnFile), "typed.jed");
}

TEST_F(WindowTest, OptionChangesMarkTheChainModifiedInTheTitle) {
    for (int nCommand : {cmd::kConcurrent, cmd::kCompression, cmd::kAteMode}) {
        prompts.messageAnswers = {MessageResult::no};  // drop the previous round's change
        OpenDemo();
        EXPECT_FALSE(frame->isWindowModified());
        EXPECT_EQ(frame->windowTitle(), "demo.zel[*] - Orvanto");
        prompts.concurrencyAnswers = {5};
        frame->RunCommand(nCommand);
        EXPECT_TRUE(frame->Doc().IsModified()) << nCommand;
        EXPECT_TRUE(frame->isWindowModified()) << nCommand;
        frame->RunCommand(cmd::kSave);
        EXPECT_FALSE(frame->isWindowModified()) << nCommand;
    }
}

TEST_F(WindowTest, AChainOpenedAtStartInAteModeHasNoCompressionOrConcurrency) {
    OpenDemo();
    frame->RunCommand(cmd::kAteMode);
    frame->RunCommand(cmd::kSave);
    CMainFrame started(&prompts);
    started.Doc().SetFatalExitHandler([](int) { ADD_FAILURE() << "fatal exit"; });
    ASSERT_TRUE(started.OpenStartupDocument((root / "demo.zel").string()));
    started.show();
    started.GridView().repaint();  // the first paint enables the chain's commands
    QApplication::processEvents();
    EXPECT_TRUE(started.FindAction(cmd::kAteMode)->isEnabled());
    EXPECT_TRUE(started.FindAction(cmd::kCompose)->isEnabled());
    EXPECT_FALSE(started.FindAction(cmd::kCompression)->isEnabled());
    EXPECT_FALSE(started.FindAction(cmd::kConcurrent)->isEnabled());
}

TEST_F(WindowTest, SaveAsAddsTheChainExtension) {
    OpenDemo();
    for (const auto& [answer, expected] : std::vector<std::pair<std::string, std::string>>{
             {"copy", "copy.zel"}, {"board.v2", "board.v2.zel"}, {"upper.ZEL", "upper.ZEL"}}) {
        prompts.pathAnswers = {(root / answer).string()};
        frame->RunCommand(cmd::kSaveAs);
        EXPECT_TRUE(fs::exists(root / expected)) << answer;
        EXPECT_EQ(frame->Doc().GetPathName(), (root / expected).string());
    }
    EXPECT_FALSE(fs::exists(root / "copy"));
}

TEST_F(WindowTest, TheDeviceEditorShowsTheInstalledListBeforeAnyNewOrOpen) {
    ASSERT_TRUE(frame->OpenStartupDocument(""));
    prompts.deviceListAnswers = {std::nullopt};
    frame->RunCommand(cmd::kEditOtherDevices);
    EXPECT_NE(std::find(prompts.lastDeviceList.begin(), prompts.lastDeviceList.end(),
                        orv::DeviceEditorItem{"GENERIC-BSCAN8", "8"}),
              prompts.lastDeviceList.end());
}

TEST_F(WindowTest, UndoAndRedoOfGridEditsDeleteAndTheContextMenu) {
    OpenDemo();
    frame->RunCommand(cmd::kCompose);
    orv::qt::COrvantoView& view = frame->GridView();
    EXPECT_FALSE(Enabled(orv::qt::qtcmd::kUndo));
    view.Model().setData(view.Model().index(0, 2), "x.jed", Qt::EditRole);
    EXPECT_TRUE(frame->isWindowModified());
    // Delete clears the selected cells as one step.
    view.selectionModel()->select(QItemSelection(view.Model().index(1, 0), view.Model().index(1, 2)),
                                  QItemSelectionModel::ClearAndSelect);
    frame->RunCommand(orv::qt::qtcmd::kDelete);
    for (int c : {CChainTable::kColumnDevice, CChainTable::kColumnOperation, CChainTable::kColumnFile})
        EXPECT_EQ(Table().GetValue(2, c), "") << c;
    view.ClickCell(1, CChainTable::kColumnId);
    view.selectRow(0);
    frame->RunCommand(cmd::kRemoveDevice);
    ASSERT_EQ(Table().GetRowCount(), 3);

    frame->RunCommand(orv::qt::qtcmd::kUndo);  // the removed row is back with its texts
    ASSERT_EQ(Table().GetRowCount(), 4);
    EXPECT_EQ(Table().GetValue(1, CChainTable::kColumnFile), "x.jed");
    frame->RunCommand(orv::qt::qtcmd::kUndo);
    EXPECT_EQ(Table().GetValue(2, CChainTable::kColumnDevice), "VXR1100K");
    EXPECT_EQ(Table().GetValue(2, CChainTable::kColumnFile), "vxr1100k.jed");
    frame->RunCommand(orv::qt::qtcmd::kUndo);
    EXPECT_EQ(Table().GetValue(1, CChainTable::kColumnFile), "nrn1070vp400.jed");
    EXPECT_FALSE(Enabled(orv::qt::qtcmd::kUndo));
    frame->RunCommand(orv::qt::qtcmd::kRedo);
    EXPECT_EQ(Table().GetValue(1, CChainTable::kColumnFile), "x.jed");
    EXPECT_FALSE(Enabled(cmd::kPlay));

    const std::unique_ptr<QMenu> menu = frame->CreateGridContextMenu();
    for (int c : {orv::qt::qtcmd::kUndo, orv::qt::qtcmd::kRedo, cmd::kCut, cmd::kCopy, cmd::kPaste,
                  orv::qt::qtcmd::kDelete, cmd::kInsertDevice, cmd::kRemoveDevice})
        EXPECT_TRUE(menu->actions().contains(frame->FindAction(c))) << c;
    // A new chain starts without history.
    prompts.messageAnswers = {MessageResult::no};
    OpenDemo();
    EXPECT_FALSE(Enabled(orv::qt::qtcmd::kUndo));
}

#if ORV_HAVE_QTEST
// Delete and Esc belong to a cell's editor while it is open; otherwise Delete
// clears the selected cells and Esc stops a run.
TEST_F(WindowTest, DeleteAndEscapeKeysReachTheEditorFirst) {
    OpenDemo();
    frame->show();
    QApplication::setActiveWindow(frame.get());
    orv::qt::COrvantoView& view = frame->GridView();
    const QModelIndex file = view.Model().index(3, 2);
    view.setCurrentIndex(file);
    view.edit(file);
    QApplication::processEvents();
    auto* pEditor = qobject_cast<QLineEdit*>(view.indexWidget(file));
    ASSERT_NE(pEditor, nullptr);
    pEditor->setCursorPosition(0);
    QTest::keyClick(pEditor, Qt::Key_Delete);
    EXPECT_EQ(pEditor->text(), "rn1010vp44.jed");
    EXPECT_EQ(Table().GetValue(4, CChainTable::kColumnDevice), "NRN1010VP44");
    QTest::keyClick(pEditor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(view.indexWidget(file), nullptr);
    EXPECT_EQ(Table().GetValue(4, CChainTable::kColumnFile), "nrn1010vp44.jed");

    view.setFocus();
    view.selectionModel()->select(file, QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(Table().GetValue(4, CChainTable::kColumnFile), "");

    StartPlayer("read line; exit 0");
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(frame->Output().HasChild());
    ASSERT_TRUE(WaitForRunEnd());
}
#endif

TEST_F(WindowTest, PlayIsAvailableAfterOpenOnlyOverFreshComposedFiles) {
    OpenDemo();
    frame->RunCommand(cmd::kCompose);
    ASSERT_TRUE(Enabled(cmd::kPlay));
    const fs::path chain = root / "demo.zel";
    const auto composed = fs::last_write_time(root / "demo_Vrfy.jam");
    auto reopen = [&] {
        prompts.pathAnswers = {chain.string()};
        frame->RunCommand(cmd::kOpen);
        return Enabled(cmd::kPlay);
    };
    // Inputs older than the composed files (the file system's clock may not tell apart what a test does at once).
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().extension() == ".jed") fs::last_write_time(entry.path(), composed - std::chrono::seconds(10));
    fs::last_write_time(chain, composed - std::chrono::seconds(10));
    EXPECT_TRUE(reopen());
    const std::vector<std::string> args = orv::BuildPlayerArguments(frame->Doc());
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
              (std::vector<std::string>{"-c", "--", "demo_Vrfy.jam", "demo_Dev1.jam", "demo_Dev4.jam"}));
    EXPECT_EQ(frame->Doc().GetVexarConfig(), "demo_flash.cfg");
    EXPECT_TRUE(frame->Doc().IsVexarConfigWritten());
    {
        // The same for a chain named on the command line, once the grid first shows it.
        CMainFrame started(&prompts);
        ASSERT_TRUE(started.OpenStartupDocument(chain.string()));
        started.show();
        started.GridView().repaint();
        QApplication::processEvents();
        EXPECT_TRUE(started.FindAction(cmd::kPlay)->isEnabled());
    }

    fs::last_write_time(chain, composed + std::chrono::seconds(10));  // saved after the Compose
    EXPECT_FALSE(reopen());
    fs::last_write_time(chain, composed - std::chrono::seconds(10));
    fs::last_write_time(root / "nrn1010vp44.jed", composed + std::chrono::seconds(10));  // a pattern changed since
    EXPECT_FALSE(reopen());
    fs::last_write_time(root / "nrn1010vp44.jed", composed - std::chrono::seconds(10));
    fs::remove(root / "demo_flash.cfg");
    EXPECT_FALSE(reopen());

    // Files composed from edits that were then discarded are not the chain file's.
    frame->RunCommand(cmd::kCompression);
    frame->RunCommand(cmd::kCompose);
    ASSERT_TRUE(Enabled(cmd::kPlay));
    const auto recomposed = fs::last_write_time(root / "demo_Vrfy.jam");
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().extension() == ".jed")
            fs::last_write_time(entry.path(), recomposed - std::chrono::seconds(10));
    fs::last_write_time(chain, recomposed - std::chrono::seconds(10));
    prompts.messageAnswers = {MessageResult::no};  // discard the compression
    EXPECT_FALSE(reopen());
}

TEST_F(WindowTest, StopEndsTheRunAndNewAndOpenWaitForIt) {
    OpenDemo();
    frame->RunCommand(cmd::kCompose);
    StartPlayer("read line; exit 0");
    ASSERT_TRUE(frame->Output().IsPlayerRunning());
    for (int c : {cmd::kNew, cmd::kOpen, orv::qt::qtcmd::kDetect}) EXPECT_FALSE(Enabled(c)) << c;
    EXPECT_TRUE(Enabled(orv::qt::qtcmd::kStop));
    EXPECT_TRUE(frame->FindAction(orv::qt::qtcmd::kStop)->shortcuts().contains(QKeySequence(Qt::Key_Escape)));
    EXPECT_TRUE(frame->Progress()->isVisibleTo(frame.get()));
    EXPECT_NE(frame->StatusText().toStdString().find("Jam player:"), std::string::npos);
    frame->RunCommand(cmd::kOpen);  // refused while the player runs
    EXPECT_TRUE(prompts.pathAnswers.empty() && frame->Output().IsPlayerRunning());
    frame->RunCommand(orv::qt::qtcmd::kStop);
    EXPECT_FALSE(frame->Output().HasChild());
    ASSERT_TRUE(WaitForRunEnd());
    for (int c : {cmd::kNew, cmd::kOpen, cmd::kPlay}) EXPECT_TRUE(Enabled(c)) << c;
    EXPECT_FALSE(Enabled(orv::qt::qtcmd::kStop));
    EXPECT_FALSE(frame->Progress()->isVisibleTo(frame.get()));
    EXPECT_EQ(frame->StatusText(), "Ready");
}

TEST_F(WindowTest, TheEndOfARunKeepsPlayOffAfterAnEditDuringIt) {
    OpenDemo();
    frame->RunCommand(cmd::kCompose);
    StartPlayer("read line; exit 0");
    frame->GridView().Model().setData(frame->GridView().Model().index(0, 2), "x.jed", Qt::EditRole);
    frame->RunCommand(orv::qt::qtcmd::kStop);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(Enabled(cmd::kCompose));
    EXPECT_FALSE(Enabled(cmd::kPlay));
    frame->RunCommand(cmd::kCompose);
    EXPECT_FALSE(Enabled(cmd::kPlay)) << "x.jed does not exist";
    frame->GridView().Model().setData(frame->GridView().Model().index(0, 2), "nrn1070vp400.jed", Qt::EditRole);
    frame->RunCommand(cmd::kCompose);
    EXPECT_TRUE(Enabled(cmd::kPlay));
}

TEST_F(WindowTest, EachRowShowsItsResultFromThePlayersOutput) {
    OpenDemo();
    frame->RunCommand(cmd::kCompose);
    // Row 1 passes, row 4 fails, the Vexar row 2 waits for the programmer that does not follow, row 3 is bypassed.
    StartPlayer(
        "printf '    Validating daisy chain connections on the board...\n    Daisy chain validation successful.\n"
        "Device[1]: NRN1070VP400\n    Programming...\n    PROGRAM & VERIFY operation successful.\n"
        "Device[4]: NRN1010VP44\n    Error 1135: Bit failed\n    VERIFY PATTERN operation failed.\n'; exit 6");
    EXPECT_EQ(RowTip(2), "Device[2]: not run");
    ASSERT_TRUE(WaitForRunEnd());
    const orv::qt::CRunResults& results = frame->GridView().Results();
    EXPECT_EQ(results.Get(1), orv::qt::RowResult::passed);
    EXPECT_EQ(results.Get(2), orv::qt::RowResult::notRun);
    EXPECT_EQ(results.Get(3), orv::qt::RowResult::notRun);
    EXPECT_EQ(results.Get(4), orv::qt::RowResult::failed);
    EXPECT_EQ(RowTip(1), "Device[1]: passed");
    EXPECT_EQ(RowTip(4), "Device[4]: failed");
    EXPECT_FALSE(frame->GridView().Model().headerData(0, Qt::Vertical, Qt::DecorationRole).isNull());
    EXPECT_EQ(results.GetDone(), 3);  // the chain check and rows 1 and 4 of the three that work
    EXPECT_EQ(results.GetTotal(), 4);
    // The results describe the chain as it was played: an edit clears them.
    frame->GridView().Model().setData(frame->GridView().Model().index(2, 2), "y.jed", Qt::EditRole);
    EXPECT_EQ(RowTip(1), "");
}

TEST(RunResults, PlessorSummaryAndUnfinishedRowsInAnyChunks) {
    using orv::qt::CRunResults;
    using orv::qt::RowResult;
    const std::string player =
        "    Daisy chain validation successful.\nDevice[4]: NRN1010VP44\n    Erasing device...\n";
    const std::string plessor =
        "Erasing Is In Process...\rBoard Scan Is In Process...\nError002: Device[3] fails pattern verify, "
        "it=128\n\nPlessor Operation "
        "Summary:\n\n    Device[1]: VXR1100K\n        Programming SUCCESSFUL\n    Device[2]: NONTALVERN\n"
        "    Device[3]: VXR1200K\n        Verifying SUCCESSFUL\n    Device[5]: VXR1300K\n        FAIL Erasing\n";
    for (std::size_t nChunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        CRunResults results;
        results.Begin({{true, true}, {false, false}, {true, true}, {true, false}, {true, true}, {true, true}});
        results.BeginProgram(CRunResults::Program::player);
        for (std::size_t i = 0; i < player.size(); i += nChunk) results.Feed(player.substr(i, nChunk));
        EXPECT_EQ(results.GetPhase(), "Device[4]: NRN1010VP44 - Erasing device...");
        results.BeginProgram(CRunResults::Program::programmer);
        for (std::size_t i = 0; i < plessor.size(); i += nChunk) results.Feed(plessor.substr(i, nChunk));
        EXPECT_EQ(results.GetPhase(), "Board Scan Is In Process...");  // a redrawn line counts as a line
        results.Finish();
        EXPECT_EQ(results.Get(1), RowResult::passed) << nChunk;
        EXPECT_EQ(results.Get(2), RowResult::notRun) << nChunk;
        EXPECT_EQ(results.Get(3), RowResult::failed) << "an error is not undone by a later success";
        EXPECT_EQ(results.Get(4), RowResult::failed) << "started, never finished (a stop)";
        EXPECT_EQ(results.Get(5), RowResult::failed) << nChunk;
        EXPECT_EQ(results.Get(6), RowResult::failed) << "Plessor ran and reported nothing for it";
        EXPECT_FALSE(results.IsActive());
    }
}

TEST_F(WindowTest, TheStatusBarNamesThePortAndTheCable) {
    ::setenv("ZEL_PORTS", "sim:/boards/one.txt,sim:/boards/two.txt", 1);
    OpenDemo();
    const std::string text = frame->PortText().toStdString();
    ::unsetenv("ZEL_PORTS");
    EXPECT_NE(text.find("Port LPT1 (sim:/boards/one.txt)"), std::string::npos) << text;
    EXPECT_NE(text.find("Zel and Zelnova needed"), std::string::npos) << text;  // the sample mixes both kinds
    Table().SetValue(1, CChainTable::kColumnDevice, "VXR1200K");
    Table().SetValue(4, CChainTable::kColumnDevice, "GENERIC-BSCAN8");
    EXPECT_NE(frame->PortText().toStdString().find("Cable: Zel"), std::string::npos);
}

TEST_F(WindowTest, DetectChainRunsTheCommandShowsItsOutputAndOpensTheChain) {
    ASSERT_TRUE(frame->OpenStartupDocument(""));
    const fs::path fake = root / "fake-cli";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "echo 'Device[1]: 0x0101016B NRN1010VP44 (IR 10)'\n"
                           "echo \"ports=$ZEL_PORTS\"\n"
                           "[ \"$1\" = detect ] || exit 2\n"
                           "[ -n \"$FAIL\" ] && exit 3\n"
                           "cp '"
                        << (root / "demo.zel").string() << "' \"$2\"\n";
    fs::permissions(fake, fs::perms::owner_all);
    frame->SetDetectProgram(fake.string());
    ::setenv("ZEL_PORTS", "sim:/boards/detect.txt", 1);
    prompts.pathAnswers = {(root / "found").string()};
    frame->RunCommand(orv::qt::qtcmd::kDetect);
    ::unsetenv("ZEL_PORTS");
    EXPECT_TRUE(frame->IsDetecting() || fs::exists(root / "found.zel"));
    ASSERT_TRUE(WaitUntil([&] { return frame->Doc().GetPathName() == (root / "found.zel").string(); }));
    EXPECT_EQ(Table().GetRowCount(), 4);
    std::string text = frame->OutputView().GetText();
    EXPECT_NE(text.find("Device[1]: 0x0101016B NRN1010VP44 (IR 10)"), std::string::npos) << text;
    EXPECT_NE(text.find("ports=sim:/boards/detect.txt"), std::string::npos) << text;

    // A failing detection opens nothing and says so.
    ::setenv("FAIL", "1", 1);
    prompts.pathAnswers = {(root / "again.zel").string()};
    frame->RunCommand(orv::qt::qtcmd::kDetect);
    ::unsetenv("FAIL");
    ASSERT_TRUE(WaitUntil([&] { return frame->OutputView().GetText().find("exit status 3") != std::string::npos; }));
    EXPECT_EQ(frame->Doc().GetPathName(), (root / "found.zel").string());
    EXPECT_FALSE(frame->IsDetecting());
}

// Detect Chain lasts until the window has heard of its end, not only until its
// program has exited: a second one meanwhile would take the first one's end.
TEST_F(WindowTest, DetectChainRunsUntilTheWindowHearsOfItsEnd) {
    ASSERT_TRUE(frame->OpenStartupDocument(""));
    const fs::path fake = root / "fake-cli";
    std::ofstream(fake) << "#!/bin/sh\necho $$ > '" << (root / "pid").string() << "'\nexit 3\n";
    fs::permissions(fake, fs::perms::owner_all);
    frame->SetDetectProgram(fake.string());
    prompts.pathAnswers = {(root / "first.zel").string()};
    frame->RunCommand(orv::qt::qtcmd::kDetect);
    ASSERT_TRUE(frame->IsDetecting());
    // Its program has ended and is reaped (no events are delivered meanwhile).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long nPid = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream(root / "pid") >> nPid;
        if (nPid > 0 && ::kill(static_cast<pid_t>(nPid), 0) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(nPid, 0);
    ASSERT_NE(::kill(static_cast<pid_t>(nPid), 0), 0);
    EXPECT_TRUE(frame->IsDetecting());
    prompts.pathAnswers = {(root / "second.zel").string()};
    frame->RunCommand(orv::qt::qtcmd::kDetect);
    EXPECT_EQ(prompts.pathAnswers.size(), 1u) << "a second Detect Chain started";
    ASSERT_TRUE(WaitUntil([&] { return !frame->IsDetecting(); }));
    EXPECT_NE(frame->OutputView().GetText().find("exit status 3"), std::string::npos);
    EXPECT_TRUE(Enabled(orv::qt::qtcmd::kDetect));
}

TEST_F(WindowTest, AboutNamesTheVersionAndHelpShowsTheManual) {
    ASSERT_TRUE(frame->OpenStartupDocument(""));
    frame->RunCommand(cmd::kAbout);
    ASSERT_FALSE(prompts.shownMessages.empty());
    EXPECT_NE(prompts.shownMessages.back().text.find("version " ORV_VERSION), std::string::npos);
    frame->RunCommand(orv::qt::qtcmd::kHelpContents);
    ASSERT_NE(frame->HelpWindow(), nullptr);
    EXPECT_TRUE(frame->HelpWindow()->isVisible());
    const std::string help = frame->HelpWindow()->toPlainText().toStdString();
    EXPECT_NE(help.find("man orvanto-cli"), std::string::npos);
    EXPECT_NE(help.find("scripts/demo"), std::string::npos) << "the README";
}

TEST_F(WindowTest, NewDeviceChainProposesTheUsersFolderAndRefusesBlankFields) {
    EXPECT_EQ(orv::qt::ProposeWorkDirectory(QString::fromStdString(root.string())),
              QString::fromStdString(root.string()));
    const QString proposed = orv::qt::ProposeWorkDirectory("/no/such/folder");
    EXPECT_NE(proposed.toStdString(), std::string(ORV_BIN_DIR));
    EXPECT_TRUE(QFileInfo(proposed).isDir());
    orv::qt::CNewChainDialog dialog(prompts);
    EXPECT_EQ(dialog.DirectoryEdit()->text(), orv::qt::ProposeWorkDirectory(QString()));

    struct Case {
        const char* name;
        std::string dir;
        const char* reason;
    };
    for (const Case& c : {Case{"   ", root.string(), "only blanks, which name no file"},
                          Case{"board", "   ", "only blanks, which name no directory"},
                          Case{"sub/", root.string(), "names a directory or an extension only"}}) {
        prompts.shownMessages.clear();
        dialog.NumberEdit()->setText("3");
        dialog.FileNameEdit()->setText(c.name);
        dialog.DirectoryEdit()->setText(QString::fromStdString(c.dir));
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.name;
        ASSERT_EQ(prompts.shownMessages.size(), 1u) << c.name;
        EXPECT_NE(prompts.shownMessages[0].text.find(c.reason), std::string::npos) << prompts.shownMessages[0].text;
    }
}

TEST_F(WindowTest, DeviceEditorColumnsFitTheirNames) {
    const std::string strLong = "GENERIC-BOUNDARY-SCAN-DEVICE-WITH-A-LONG-NAME";
    orv::qt::CDeviceEditorDialog dialog({{strLong, "8"}, {"GENERIC-MCU4", "4"}}, prompts);
    dialog.show();
    QApplication::processEvents();
    const QFontMetrics metrics(dialog.List()->font());
    EXPECT_GE(dialog.List()->columnWidth(0), metrics.horizontalAdvance(QString::fromStdString(strLong)));
    EXPECT_GE(dialog.List()->columnWidth(1), dialog.List()->header()->sectionSizeHint(1));
}

TEST_F(WindowTest, JedecFileDialogRefusesMissingFilesAndOtherExtensions) {
    std::ofstream(root / "other.txt") << "x";
    struct Case {
        fs::path file;
        std::string message;  // "" = accepted
    };
    const Case cases[] = {
        {root / "missing.jed", "File name must exist to be selected.  You may press CANCEL to exit."},
        {root / "other.txt", "A JEDEC file must have a .jed file extension. The named file cannot be selected."},
        {root / "vxr1100k.jed", ""},
    };
    for (const Case& c : cases) {
        prompts.shownMessages.clear();
        orv::qt::CJedFileDialog dialog(prompts);
        dialog.setDirectory(QString::fromStdString(root.string()));
        dialog.selectFile(QString::fromStdString(c.file.string()));
        dialog.accept();
        if (c.message.empty()) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.file;
            EXPECT_TRUE(prompts.shownMessages.empty());
        } else {
            EXPECT_NE(dialog.result(), QDialog::Accepted) << c.file;
            ASSERT_EQ(prompts.shownMessages.size(), 1u);
            EXPECT_EQ(prompts.shownMessages[0].text, c.message);
            EXPECT_EQ(prompts.shownMessages[0].caption, "Select JEDEC File");
            EXPECT_EQ(prompts.shownMessages[0].icon, orv::MessageIcon::warning);
        }
    }
}

TEST_F(WindowTest, BrowsePutsTheChosenFileIntoItsRowAndKeepsTheCurrentDirectory) {
    OpenDemo();
    frame->RunCommand(cmd::kCompose);
    ASSERT_TRUE(Enabled(cmd::kPlay));
    const fs::path chosen = root / "vxr1100k.jed";
    const fs::path cwd = fs::current_path();
    QTimer::singleShot(0, [&] {
        auto* pDialog = qobject_cast<orv::qt::CJedFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(pDialog, nullptr);
        pDialog->setDirectory("/tmp");
        pDialog->selectFile(QString::fromStdString(chosen.string()));
        pDialog->accept();
    });
    frame->GridView().OnBrowse(4);
    // A file under the chain's folder is stored relative to it.
    EXPECT_EQ(Table().GetValue(4, CChainTable::kColumnFile), chosen.filename().string());
    EXPECT_FALSE(Enabled(cmd::kPlay));
    EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(WindowTest, NewDeviceChainDialogRules) {
    orv::qt::CNewChainDialog dialog(prompts);
    EXPECT_TRUE(dialog.NumberEdit()->text().isEmpty());
    EXPECT_FALSE(dialog.DirectoryEdit()->text().isEmpty());  // the installation directory
    EXPECT_FALSE(dialog.OkButton()->isEnabled());            // no file name yet
    dialog.FileNameEdit()->setText("C:\\chains\\board.zel");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.DirectoryEdit()->clear();
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    dialog.DirectoryEdit()->setText(QString::fromStdString((root / "a/b/c").string() + "//"));

    struct Case {
        const char* number;
        bool accepted;
    };
    for (const Case& c : {Case{"0", false}, Case{"129", false}, Case{"", false}, Case{"128", true}}) {
        prompts.shownMessages.clear();
        prompts.messageAnswers = {MessageResult::yes};  // create the missing directory
        dialog.NumberEdit()->setText(c.number);
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.number;
        if (!c.accepted) {
            ASSERT_FALSE(prompts.shownMessages.empty());
            EXPECT_EQ(prompts.shownMessages[0].text, "Please enter an integer between 1 and 128.");
        }
    }
    EXPECT_EQ(dialog.GetValues().nDevices, 128);
    EXPECT_EQ(dialog.GetValues().strFileName, "board");
    EXPECT_EQ(dialog.GetValues().strWorkDir, (root / "a/b/c").string());
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
}

TEST_F(WindowTest, DeviceEditorRules) {
    orv::qt::CDeviceEditorDialog dialog({{"GENERIC-MCU4", "4"}, {"GENERIC-BSCAN8", "8"}}, prompts);
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), "GENERIC-BSCAN8");  // kept sorted
    EXPECT_FALSE(dialog.SetButton()->isEnabled());
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());

    dialog.SelectItem(1);
    EXPECT_EQ(dialog.NameEdit()->text(), "GENERIC-MCU4");
    EXPECT_TRUE(dialog.DeleteButton()->isEnabled());

    // Same name in another case and with blanks: the length changes.
    dialog.NameEdit()->setText("  generic-mcu4 ");
    dialog.LengthEdit()->setText("6");
    dialog.OnSet();
    ASSERT_EQ(dialog.GetItems().size(), 2u);
    EXPECT_EQ(dialog.GetItems()[1], (orv::DeviceEditorItem{"GENERIC-MCU4", "6"}));

    // A new name takes its place in ascending order.
    dialog.NameEdit()->setText("GENERIC-CPLD9");
    dialog.LengthEdit()->setText("9");
    dialog.OnSet();
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.List()->topLevelItem(1)->text(0), "GENERIC-CPLD9");

    // Refused: a quote, a length out of range; an empty field only beeps.
    for (const auto& [name, length] : std::vector<std::pair<QString, QString>>{{"BAD\"NAME", "4"}, {"OK", "513"}}) {
        prompts.shownMessages.clear();
        dialog.NameEdit()->setText(name);
        dialog.LengthEdit()->setText(length);
        dialog.OnSet();
        EXPECT_EQ(prompts.shownMessages.size(), 1u) << name.toStdString();
        EXPECT_EQ(dialog.GetItems().size(), 3u);
    }
    prompts.shownMessages.clear();
    dialog.NameEdit()->clear();
    dialog.OnSet();
    EXPECT_TRUE(prompts.shownMessages.empty());

    dialog.SelectItem(0);
    dialog.OnDelete();
    EXPECT_EQ(dialog.GetItems().size(), 2u);
    EXPECT_EQ(dialog.GetItems()[0].strName, "GENERIC-CPLD9");
}

TEST_F(WindowTest, ConcurrencyDialogAcceptsOneToFiveAndDefaultsToThree) {
    orv::qt::CConcurrencyDialog dialog(2, prompts);
    EXPECT_EQ(dialog.CountEdit()->text(), "2");
    dialog.DefaultButton()->click();
    EXPECT_EQ(dialog.CountEdit()->text(), "3");
    for (const char* bad : {"0", "6", ""}) {
        dialog.CountEdit()->setText(bad);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << bad;
    }
    dialog.CountEdit()->setText("5");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetCount(), 5);
}

TEST_F(WindowTest, OutputAppendsLandAtTheEndWhereverTheViewIsScrolled) {
    frame->show();
    orv::qt::CTextView& view = frame->OutputView();
    for (int i = 0; i < 200; ++i) frame->AppendLine("line " + std::to_string(i));
    view.Flush();
    view.verticalScrollBar()->setValue(0);
    QTextCursor cursor(view.document());
    cursor.movePosition(QTextCursor::Start);
    view.setTextCursor(cursor);
    view.AppendText("first\nsecond\n");
    const std::string text = view.GetText();
    EXPECT_EQ(text.substr(text.size() - 22), "line 199\nfirst\nsecond\n");
    EXPECT_EQ(view.document()->blockCount(), 203);    // single line feeds make lines
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);  // the user's place is kept
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(view.font().pointSize(), 12);
    frame->ClearOutput();
    EXPECT_EQ(view.GetText(), "");
}

TEST_F(WindowTest, ChildOutputReachesTheViewByQueuedEventsBeforeTheEnd) {
    OpenDemo();
    orv::COutputModel& output = frame->Output();
    output.SetFirstOutputDelay(0);
    const std::vector<std::string> args = {"/bin/sh", "-c", "printf 'a\\r\\nb\\n'; printf 'c\\n' >&2; exit 7"};
    frame->Dispatch(orv::kFrameStartPlayer, 0, {}, &args);
    ASSERT_TRUE(output.IsPlayerRunning());
    EXPECT_FALSE(frame->FindAction(cmd::kCompose)->isEnabled());
    ASSERT_TRUE(WaitForRunEnd());
    const std::string text = frame->OutputView().GetText();
    EXPECT_NE(text.find("a\nb\nc\n"), std::string::npos) << text;
    EXPECT_TRUE(frame->FindAction(cmd::kCompose)->isEnabled());
    EXPECT_TRUE(frame->FindAction(cmd::kPlay)->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    std::ifstream log(root / "demo.log");
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, "a\nb\nc\n");  // the chunks, not the echo
}

TEST_F(WindowTest, PlayRunsThePlayerThenTheProgrammerOnASimulatedBoard) {
    const fs::path bin = ORV_BIN_DIR;
    if (!fs::exists(bin / "jam") || !fs::exists(bin / "plessor")) GTEST_SKIP() << "jam or plessor not built";
    std::ofstream(root / "board.txt") << "cable zel\npower on\ndevice vexar VXR1100K\ndevice bypass 8\n";
    ::setenv("ZEL_PORTS", ("sim:" + (root / "board.txt").string()).c_str(), 1);
    platform::unloadDrivers();  // the port sources are read again, from this board
    ::setenv("ZEL_EVENT_LOG", "/dev/null", 1);
    OpenDemo();
    Table().RemoveRows(3, 2);
    Table().SetValue(1, CChainTable::kColumnDevice, "VXR1100K");
    Table().SetValue(1, CChainTable::kColumnFile, "vxr1100k.jed");
    Table().SetValue(2, CChainTable::kColumnDevice, "GENERIC-BSCAN8");
    Table().SetValue(2, CChainTable::kColumnOperation, "Bypass Device");
    Table().SetValue(2, CChainTable::kColumnFile, "");
    frame->RunCommand(cmd::kCompose);
    ASSERT_TRUE(Enabled(cmd::kPlay)) << frame->OutputView().GetText();
    frame->RunCommand(cmd::kPlay);
    orv::COutputModel& output = frame->Output();
    ASSERT_TRUE(output.IsPlayerRunning()) << frame->OutputView().GetText();
    EXPECT_FALSE(Enabled(cmd::kCompose));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((output.IsPlayerRunning() || output.IsProgrammerRunning()) && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::unsetenv("ZEL_PORTS");
    const std::string text = frame->OutputView().GetText();
    EXPECT_NE(text.find("Daisy chain validation successful."), std::string::npos) << text;
    EXPECT_NE(text.find("Programming SUCCESSFUL"), std::string::npos) << text;
    EXPECT_NE(text.find((bin / "plessor").string() + " /n"), std::string::npos) << text;
    EXPECT_NE(text.find("Plessor Version"), std::string::npos) << text;
    EXPECT_EQ(RowTip(1), "Device[1]: passed");
    EXPECT_EQ(RowTip(2), "Device[2]: not run");
    EXPECT_TRUE(Enabled(cmd::kCompose));
    EXPECT_TRUE(Enabled(cmd::kPlay));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A chain of Norrin and bypass devices needs the Zelnova cable and the player alone.
TEST_F(WindowTest, PlayRunsOnlyThePlayerForANorrinChainOnAZelnovaBoard) {
    const fs::path bin = ORV_BIN_DIR;
    if (!fs::exists(bin / "jam")) GTEST_SKIP() << "jam not built";
    std::ofstream(root / "board.txt") << "cable zelnova\npower on\ndevice bypass 8\ndevice norrin NRN1010VP44\n";
    ::setenv("ZEL_PORTS", ("sim:" + (root / "board.txt").string()).c_str(), 1);
    platform::unloadDrivers();  // the port sources are read again, from this board
    ::setenv("ZEL_EVENT_LOG", "/dev/null", 1);
    OpenDemo();
    Table().RemoveRows(3, 2);
    Table().SetValue(1, CChainTable::kColumnDevice, "GENERIC-BSCAN8");
    Table().SetValue(1, CChainTable::kColumnOperation, "Bypass Device");
    Table().SetValue(1, CChainTable::kColumnFile, "");
    Table().SetValue(2, CChainTable::kColumnDevice, "NRN1010VP44");
    Table().SetValue(2, CChainTable::kColumnOperation, "Program & Verify");
    Table().SetValue(2, CChainTable::kColumnFile, "nrn1010vp44.jed");
    frame->RunCommand(cmd::kCompose);
    ASSERT_TRUE(Enabled(cmd::kPlay)) << frame->OutputView().GetText();
    frame->RunCommand(cmd::kPlay);
    orv::COutputModel& output = frame->Output();
    ASSERT_TRUE(output.IsPlayerRunning()) << frame->OutputView().GetText();
    bool programmerRan = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((output.IsPlayerRunning() || output.IsProgrammerRunning()) && std::chrono::steady_clock::now() < deadline) {
        programmerRan = programmerRan || output.IsProgrammerRunning();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::unsetenv("ZEL_PORTS");
    const std::string text = frame->OutputView().GetText();
    EXPECT_NE(text.find("Daisy chain validation successful."), std::string::npos) << text;
    EXPECT_NE(text.find("PROGRAM & VERIFY operation successful."), std::string::npos) << text;
    // Neither Plessor's command line (echoed as it starts) nor its banner: the
    // checkout's path, in the player's echo, may well contain "plessor".
    EXPECT_FALSE(programmerRan);
    EXPECT_EQ(text.find((bin / "plessor").string() + " /n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Plessor Version"), std::string::npos) << text;
    EXPECT_EQ(RowTip(1), "Device[1]: not run");
    EXPECT_EQ(RowTip(2), "Device[2]: passed");
    EXPECT_TRUE(Enabled(cmd::kPlay));
    // The device holds the pattern the composer laid out, row by row (data bit 0 first).
    CDevice device;
    ASSERT_TRUE(device.Initialize("NRN1010VP44", (root / "nrn1010vp44.jed").string(), "nrn1010.ddf"));
    std::ifstream state(root / "board.txt.2.state");
    std::string row;
    std::getline(state, row);  // "norrin PART ROWS BITS"
    for (int a = 0; a <= device.GetJedLastAddr() && std::getline(state, row); ++a) {
        std::string expected;
        for (int d = 0; d < device.GetDataLength(); ++d) {
            int value = 1;
            device.GetBit(d, a, value);
            expected += value != 0 ? '1' : '0';
        }
        EXPECT_EQ(row, expected) << "row " << a;
    }
    EXPECT_TRUE(state) << "fewer rows than the pattern";
}

TEST_F(WindowTest, ClosingWhileThePlayerRunsAsksFirst) {
    OpenDemo();
    frame->Output().SetFirstOutputDelay(0);
    const std::vector<std::string> args = {"/bin/sh", "-c", "read line; exit 0"};
    frame->Dispatch(orv::kFrameStartPlayer, 0, {}, &args);
    ASSERT_TRUE(frame->Output().IsPlayerRunning());
    frame->show();
    prompts.messageAnswers = {MessageResult::no};
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->Output().HasChild());
    prompts.messageAnswers = {MessageResult::yes};
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->Output().HasChild());
    EXPECT_EQ(prompts.shownMessages.back().text, "Do you want to stop the Jam player?");
}

TEST(WindowProgram, HelpAndVersionNeedNoDisplay) {
    const std::string program = std::string(ORV_BIN_DIR) + "/orvanto";
    struct Case {
        const char* option;
        const char* expected;
    };
    for (const Case& c : {Case{"--version", "Orvanto "}, Case{"--help", "Usage: "}}) {
        const std::string command = "env -u DISPLAY -u QT_QPA_PLATFORM " + program + " " + c.option + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << c.option;
        EXPECT_EQ(out.rfind(c.expected, 0), 0u) << out;
    }
}

}  // namespace
