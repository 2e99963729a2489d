// SPDX-License-Identifier: Apache-2.0
// The window offscreen: geometry, command availability, the grid's lists and
// rules, the dialogs' checks, and the output view.
#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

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
    orv::qt::COrvantoView& view = frame->GridView();
    view.setCurrentIndex(view.Model().index(0, 2));
    frame->RunCommand(cmd::kCut);
    EXPECT_EQ(Table().GetValue(1, CChainTable::kColumnFile), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "nrn1070vp400.jed");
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
    EXPECT_EQ(Table().GetValue(4, CChainTable::kColumnFile), chosen.string());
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
    for (int i = 0; i < 400 && output.IsPlayerRunning(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(output.IsPlayerRunning());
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
    EXPECT_FALSE(programmerRan);
    EXPECT_EQ(text.find("plessor"), std::string::npos) << text;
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
