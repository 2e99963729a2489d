// SPDX-License-Identifier: Apache-2.0
// Orvanto's application shell without a toolkit: the main frame's command
// flags and geometry rules, the chain grid's rules, the child-process runner,
// the output view's run logic (player, programmer, log, end of run), Play
// with its cable check, and the close prompts. The Qt layer (orvanto/shell/qt)
// draws widgets over these classes; tests drive them headless.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvanto/chain/chain.h"
#include "orvanto/framework/framework.h"

namespace orv {

// ---------------------------------------------------------------------------
// Command numbers of the menus, the toolbar and the accelerators

namespace cmd {
inline constexpr int kNew = 57600;
inline constexpr int kOpen = 57601;
inline constexpr int kSave = 57603;
inline constexpr int kSaveAs = 57604;
inline constexpr int kPrintSetup = 57606;
inline constexpr int kPrint = 57607;
inline constexpr int kRecentFile = 57616;
inline constexpr int kCopy = 57634;
inline constexpr int kCut = 57635;
inline constexpr int kPaste = 57637;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
inline constexpr int kRemoveDevice = 32771;
inline constexpr int kInsertDevice = 32772;
inline constexpr int kCompose = 32781;
inline constexpr int kPlay = 32782;
inline constexpr int kEditOtherDevices = 32783;
inline constexpr int kCompression = 32817;
inline constexpr int kConcurrent = 32820;
inline constexpr int kAteMode = 32821;
}  // namespace cmd

// Messages posted to the output view by the reader thread.
inline constexpr int kViewChildText = 2226;
inline constexpr int kViewChildEnded = 2227;

// ---------------------------------------------------------------------------
// Main frame

// The nine command-availability flags of the main frame (all 0 at start) and
// the menu rule over them.
class CFrameState {
public:
    // 2230..2243 with 0 or 1: stores the flag. False for any other number.
    bool OnNotification(int nMessage, int nValue);
    int GetFlag(FrameCommand command) const;
    // The flag that governs a menu command, or nullopt for commands the
    // framework keeps available (New, Open, Exit, About, Cut, ...).
    static std::optional<FrameCommand> FlagOfCommand(int nCommand);
    // Whether a menu item is enabled after the menu bar was initialised.
    bool IsCommandEnabled(int nCommand) const;

private:
    int m_nFlags[9] = {};
};

// One menu item, toolbar button or accelerator as the frame builds it.
struct MenuItem {
    int nCommand;           // 0 for a separator
    std::string_view text;  // "&Save\tCtrl+S"
};
struct Menu {
    std::string_view title;
    std::vector<MenuItem> items;
};
// Menu 128, in order.
const std::vector<Menu>& GetMainMenu();
// Toolbar 128, in order (0 = separator).
const std::vector<int>& GetToolbarCommands();
// Accelerators of table 128: key text ("Ctrl+N", "Shift+Del") and command.
struct Accelerator {
    std::string_view key;
    int nCommand;
};
const std::vector<Accelerator>& GetAccelerators();
// The status-bar prompt of a command; its tooltip is the text after "\n".
std::string_view GetCommandPrompt(int nCommand);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};
// The main window's size and place before creation on a screen of the
// given size: 636 wide, 596 high (476 below 597 pixels of screen), centred.
Rect ComputeFrameRect(int nScreenWidth, int nScreenHeight);
// The upper (grid) pane's height: 40 percent of the client height, truncated.
int ComputeUpperPaneHeight(int nClientHeight);
// The grid's column widths (row header and four columns) from its client width.
std::vector<int> ComputeColumnWidths(int nClientWidth);

// ---------------------------------------------------------------------------
// Chain grid rules

// What the chain grid view decides, without widgets: the choice lists, the
// operation pre-selection, the command flags a click sends, and the rows
// Insert and Remove touch. The Qt view shows the table and forwards gestures.
class CChainGridLogic {
public:
    CChainGridLogic(COrvantoDoc& doc, IFrame& frame) : m_doc(doc), m_frame(frame) {}

    // A selected block of cells; whole rows when selected through the row headers.
    struct Range {
        int nTop = 0;
        int nBottom = 0;
    };

    // The device choice list (rebuilt at every formatting).
    std::string GetDeviceChoices() const { return m_doc.BuildDeviceChoices(); }
    // Builds the three operation lists when the table has rows.
    void BuildOperationLists();
    // The document cleared the lists (ATE switch, non-maker edit).
    void ResetOperationLists() { m_bListsBuilt = false; }
    bool AreListsBuilt() const { return m_bListsBuilt; }
    // Chooses the operation list for a row from its device text (the active
    // editor's text when that cell is being edited). Empty device text -> empty
    // list; no catalogue match -> the current list stays.
    const std::string& ChooseOperationList(int nRow);
    const std::string& GetCurrentOperationList() const { return m_strCurrentOperations; }

    // Left button on a data cell (row >= 1). Updates flags, pre-selects
    // "Bypass Device" for an operation cell of a row with a device.
    void OnLeftClick(int nRow, int nColumn);
    // Cell modified by the user: Play disabled.
    void OnCellModified();
    // Insert Device: the row the new row takes (1-based); inserts it.
    int InsertDevice(const std::vector<Range>& selection);
    // Remove Device: removes the rows of exactly one selected range.
    bool RemoveDevice(const std::vector<Range>& selection);
    // Cut on the current cell after the copy: empties its value. Returns the
    // text that was removed (what the copy put on the clipboard).
    std::string CutCurrentCell();
    // A JEDEC file chosen through the Browse button: into the current row.
    void SetCurrentRowFile(const std::string& strPath);

private:
    CChainTable* Table() const { return m_doc.GetParam(); }
    COrvantoDoc& m_doc;
    IFrame& m_frame;
    std::string m_strMakerOperations;
    std::string m_strVexarOperations;
    std::string m_strOtherOperations;
    std::string m_strCurrentOperations;
    bool m_bListsBuilt = false;
};

// The JEDEC file dialog's check of a confirmed name: "" when accepted (an
// empty name is accepted), else the message box text (strings 2049, 2052).
std::string CheckJedecFileName(const std::string& strPath);
std::string_view GetJedecDialogCaption();  // "Select JEDEC File"

// ---------------------------------------------------------------------------
// Child runner

// Called on the reader thread: a chunk of output (finished false), or the
// child's end with its exit code (text null, finished true).
using ChildCallback = std::function<void(const char* pszText, bool bFinished, int nExitCode)>;

// One child process with its standard output and standard error captured
// through one pipe and its standard input on another. A runner starts at
// most one child in its life.
class CChildRunner {
public:
    // How a stop request ended.
    enum class StopResult { notRunning, stopped, terminated, killed };

    CChildRunner() = default;
    // Waits for the reader thread when the child has ended; otherwise lets it
    // run on without calling the callback again (the child is not stopped).
    ~CChildRunner();
    CChildRunner(const CChildRunner&) = delete;
    CChildRunner& operator=(const CChildRunner&) = delete;

    void Create(ChildCallback callback) { m_callback = std::move(callback); }
    // Starts the program (a path, never searched, no shell) with the argument
    // vector in a new process group. False when a child already ran or the
    // pipes or the process cannot be made.
    bool Start(const std::string& strProgram, const std::vector<std::string>& args);
    // Writes Ctrl+C and a line feed to the child's standard input, waits up to
    // the stop timeout for it to end, then ends its process group (SIGTERM,
    // then SIGKILL after the kill grace).
    StopResult Stop();
    bool HasChild() const;
    // Bounds of Stop (10 s and 2 s unless changed).
    void SetStopTimeouts(int nWaitMs, int nKillGraceMs) {
        m_nStopWaitMs = nWaitMs;
        m_nKillGraceMs = nKillGraceMs;
    }

    // Turns CR LF into LF across chunk boundaries; kept for tests.
    class CLineEndFilter {
    public:
        // Filters one chunk; a trailing CR waits for the next chunk.
        std::string Filter(std::string_view chunk);
        // What remains at the end of the stream.
        std::string Finish();

    private:
        bool m_bPendingCr = false;
    };

private:
    struct Shared;
    static void ReaderMain(std::shared_ptr<Shared> shared, int nOutputFd);
    bool WaitEnded(int nMs) const;

    ChildCallback m_callback;
    // What the reader thread shares with the runner; it may outlive the runner.
    std::shared_ptr<Shared> m_shared;
    int m_nInputFd = -1;
    std::thread m_reader;
    bool m_bStarted = false;
    int m_nStopWaitMs = 10000;
    int m_nKillGraceMs = 2000;
};

// ---------------------------------------------------------------------------
// Output view run logic

// The output view's text pane.
class IOutputDisplay {
public:
    virtual ~IOutputDisplay() = default;
    // Appends at the end, wherever the view is scrolled.
    virtual void AppendText(std::string_view text) = 0;
    virtual void ClearOutput() = 0;
};

// An output display that keeps its text (headless use and tests).
class CStringOutput : public IOutputDisplay {
public:
    void AppendText(std::string_view text) override { m_strText += text; }
    void ClearOutput() override { m_strText.clear(); }
    const std::string& GetText() const { return m_strText; }

private:
    std::string m_strText;
};

// A message for the output view: 2226 with a chunk of text, 2227 with wParam
// 1 and the exit code.
struct ViewMessage {
    int nMessage = 0;
    int wParam = 0;
    int nExitCode = 0;
    std::optional<std::string> text;
};

// Carries messages from the reader thread to the UI thread, in order.
// Post is called from any thread and never blocks on the UI thread.
class IMessagePoster {
public:
    virtual ~IMessagePoster() = default;
    virtual void Post(ViewMessage message) = 0;
};

class COutputModel;

// A poster for headless use: a guarded queue the UI thread drains.
class CMessageQueue : public IMessagePoster {
public:
    void Post(ViewMessage message) override;
    // Waits up to nTimeoutMs for a message and hands every queued one to the
    // model. False when none came.
    bool DispatchPending(COutputModel& model, int nTimeoutMs);
    // Dispatches until the model is idle (no child, nothing queued) or the
    // time is up. True when idle.
    bool RunUntilIdle(COutputModel& model, int nTimeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<ViewMessage> m_queue;
};

// A recording frame that also shows its output lines on a display
// (headless runs: the frame's 2238/2240 and the runs share one text).
class CShellFrame : public CRecordingFrame {
public:
    explicit CShellFrame(IOutputDisplay& display) : m_display(display) {}
    void AppendLine(std::string_view text) override {
        CRecordingFrame::AppendLine(text);
        m_display.AppendText(std::string(text) + "\n");
    }
    void ClearOutput() override {
        CRecordingFrame::ClearOutput();
        m_display.ClearOutput();
    }
    void SetWaitCursor(bool bOn) override { m_nWaitCursor += bOn ? 1 : -1; }
    int GetWaitCursorDepth() const { return m_nWaitCursor; }

private:
    IOutputDisplay& m_display;
    int m_nWaitCursor = 0;
};

enum class RunSound { beep, error };

// The run state of the output view: starting the player, chaining the
// programmer, the log file, the end-of-run handling and the stop request.
class COutputModel {
public:
    COutputModel(COrvantoDoc& doc, IFrame& frame, IPrompts& prompts, IOutputDisplay& display, IMessagePoster& poster);
    ~COutputModel();
    COutputModel(const COutputModel&) = delete;
    COutputModel& operator=(const COutputModel&) = delete;

    void AppendText(std::string_view text) { m_display.AppendText(text); }
    void ClearOutput() { m_display.ClearOutput(); }

    // 2229: starts the player with its argument list (element 0 the program).
    void RunPlayer(const std::vector<std::string>& args, bool bProgrammerFollows);
    // Starts the programmer after the player (the end-of-run handling calls it).
    void RunProgrammer();
    // 2226 and 2227, on the UI thread.
    void OnMessage(const ViewMessage& message);
    // The stop request; reports a child that had to be ended in the view.
    void StopChild();
    bool IsPlayerRunning() const { return m_bPlayerRunning; }
    bool IsProgrammerRunning() const { return m_bProgrammerRunning; }
    // How the last run went: the exit codes of the player and the programmer
    // (nullopt when that program did not run to its end), and whether a
    // program could not be started.
    struct RunOutcome {
        std::optional<int> player;
        std::optional<int> programmer;
        bool bStartFailed = false;
        bool bStopped = false;
    };
    const RunOutcome& GetRunOutcome() const { return m_outcome; }
    bool HasChild() const { return m_pRunner && m_pRunner->HasChild(); }

    // Sounds of the end of a run (default: the prompts' beep).
    void SetSoundHandler(std::function<void(RunSound)> handler) { m_sound = std::move(handler); }
    // The reader thread's pause before the first chunk of a run (350 ms).
    void SetFirstOutputDelay(int nMs) { m_nFirstOutputDelayMs = nMs; }
    void SetStopTimeouts(int nWaitMs, int nKillGraceMs) {
        m_nStopWaitMs = nWaitMs;
        m_nKillGraceMs = nKillGraceMs;
    }

private:
    bool StartChild(const std::vector<std::string>& args);
    void EndWaitCursor();

    COrvantoDoc& m_doc;
    IFrame& m_frame;
    IPrompts& m_prompts;
    IOutputDisplay& m_display;
    IMessagePoster& m_poster;
    std::unique_ptr<CChildRunner> m_pRunner;
    std::unique_ptr<std::ofstream> m_pLog;
    bool m_bPlayerRunning = false;
    bool m_bProgrammerRunning = false;
    bool m_bProgrammerFollows = false;
    bool m_bWaitCursor = false;
    RunOutcome m_outcome;
    std::function<void(RunSound)> m_sound;
    int m_nFirstOutputDelayMs = 350;
    int m_nStopWaitMs = 10000;
    int m_nKillGraceMs = 2000;
};

// ---------------------------------------------------------------------------
// Play

// The cable pre-check of Play: opens the first port, compares the cable with
// the chain's needs, releases the port again. False with one line in the
// output view when the cable does not fit or cannot be found.
bool CheckCableForChain(const COrvantoDoc& doc, IFrame& frame);
// The player's argument list: the player in the installation directory,
// "-c", then the composed files (without their double quotes).
std::vector<std::string> BuildPlayerArguments(const COrvantoDoc& doc);
// Play Jam Files: clears the view, checks the cable, starts the player.
void OnPlayJamFiles(COrvantoDoc& doc, IFrame& frame, COutputModel& output);
// The stop prompts of closing the main window: false when the user keeps
// the window open (a running child stopped on Yes).
bool QueryStopRuns(COutputModel& output, IPrompts& prompts);

}  // namespace orv
