// SPDX-License-Identifier: Apache-2.0
// Orvanto's small document/view framework: toolkit-free stand-ins for what the
// windowed program expects of its application framework and its grid component.
//
//  - IFrame: the main frame's command-state notifications and output view.
//  - IPrompts: message boxes and the program's modal dialogs, answered by the
//    Qt layer in the window program and by scripts in tests and orvanto-cli.
//  - CArchive: little-endian 32-bit words and length-prefixed strings.
//  - CChainTable: the chain grid's parameter object (rows, cells, cell editor).
//  - CDocumentBase: path, title, modified flag, attached views, save/open steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// ---------------------------------------------------------------------------
// Main frame notifications

// Commands whose availability the document pushes to the main frame. The
// values are the frame's notification numbers.
enum class FrameCommand : int {
    save = 2230,          // Save and Print
    saveAs = 2231,        // Save As
    removeDevice = 2233,  // Remove Device
    insertDevice = 2234,  // Insert Device
    compose = 2236,       // Compose Jam Files
    play = 2237,          // Play Jam Files
    compression = 2241,   // Jam Data Compression
    concurrent = 2242,    // Vexar Concurrent Programming
    ateMode = 2243,       // ATE Jam File Generation
};

// Frame notification numbers that carry no command.
inline constexpr int kFrameStartPlayer = 2229;
inline constexpr int kFrameAppendLine = 2238;
inline constexpr int kFrameClearOutput = 2240;

// What the document needs of the main frame. Calls arrive on the UI thread,
// in the order the document sends them.
class IFrame {
public:
    virtual ~IFrame() = default;
    // 2230 ... 2243: enable (true) or disable (false) a command.
    virtual void SetCommandState(FrameCommand command, bool enabled) = 0;
    // 2238: append the text and a line break to the output view.
    virtual void AppendLine(std::string_view text) = 0;
    // 2240: clear the output view.
    virtual void ClearOutput() = 0;
    // Wait cursor around long commands; nesting is counted by WaitCursor.
    virtual void SetWaitCursor(bool /*on*/) {}
};

// Shows the wait cursor for its lifetime.
class WaitCursor {
public:
    explicit WaitCursor(IFrame& frame) : m_frame(frame) { m_frame.SetWaitCursor(true); }
    ~WaitCursor() { m_frame.SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    IFrame& m_frame;
};

// A frame that remembers everything: the nine command flags (all off at
// start), the output view's text, and the sequence of notifications. Used by
// tests and as the base of headless frames.
class CRecordingFrame : public IFrame {
public:
    struct Notification {
        int number;        // 2230..2243, 2238 or 2240
        int value;         // 0/1 for command states, -1 otherwise
        std::string text;  // for 2238
        bool operator==(const Notification&) const = default;
    };

    void SetCommandState(FrameCommand command, bool enabled) override;
    void AppendLine(std::string_view text) override;
    void ClearOutput() override;

    bool IsEnabled(FrameCommand command) const;
    // The output view's text: every appended text followed by "\n".
    const std::string& GetOutput() const { return m_strOutput; }
    // The output view's text split into lines (a text holding "\n" gives
    // several lines; the final empty piece is dropped).
    std::vector<std::string> GetOutputLines() const;
    const std::vector<Notification>& GetNotifications() const { return m_notifications; }
    void ClearNotifications() { m_notifications.clear(); }

private:
    std::map<FrameCommand, bool> m_flags;
    std::string m_strOutput;
    std::vector<Notification> m_notifications;
};

// ---------------------------------------------------------------------------
// Prompts: message boxes and dialogs

enum class MessageButtons { ok, okCancel, yesNo, yesNoCancel };
enum class MessageIcon { none, error, warning, information, question };
enum class MessageResult { ok, cancel, yes, no };

// The "New Device Chain" dialog's values on OK.
struct NewChainValues {
    int nDevices = 1;         // 1..128
    std::string strFileName;  // chain file base name (the dialog keeps only the base name)
    std::string strWorkDir;   // working directory (exists when the dialog closes with OK)
};

// One item of the Device Editor's list: a device name and its instruction
// length as text, as the list view holds them.
struct DeviceEditorItem {
    std::string strName;
    std::string strInstructionLength;
    bool operator==(const DeviceEditorItem&) const = default;
};

// What the document asks of the user. Every call is modal and returns the
// user's answer; std::nullopt stands for Cancel.
class IPrompts {
public:
    virtual ~IPrompts() = default;
    virtual MessageResult MessageBox(std::string_view text, std::string_view caption, MessageButtons buttons,
                                     MessageIcon icon) = 0;
    // "New Device Chain" dialog.
    virtual std::optional<NewChainValues> AskNewChain() = 0;
    // Device Editor over the current non-maker list; on OK the edited list.
    // The caller writes the catalogue from it.
    virtual std::optional<std::vector<DeviceEditorItem>> EditDeviceList(const std::vector<DeviceEditorItem>& items) = 0;
    // "Vexar Concurrent Programming" dialog with the current count; on OK a
    // value from 1 to 5.
    virtual std::optional<int> AskConcurrency(int nCurrent) = 0;
    // Save As file dialog with a proposed path; on OK the chosen path.
    virtual std::optional<std::string> AskSavePath(const std::string& strProposed) = 0;
    // Open file dialog; on OK the chosen path.
    virtual std::optional<std::string> AskOpenPath() = 0;
    virtual void Beep() {}
};

// Prompts answered from queues filled in advance (tests, orvanto-cli). Every
// message box is recorded; an unscripted message box answers with its first
// button's "positive" result (OK or Yes), an unscripted dialog with Cancel.
class CScriptedPrompts : public IPrompts {
public:
    struct Shown {
        std::string text;
        std::string caption;
        MessageButtons buttons;
        MessageIcon icon;
    };

    MessageResult MessageBox(std::string_view text, std::string_view caption, MessageButtons buttons,
                             MessageIcon icon) override;
    std::optional<NewChainValues> AskNewChain() override;
    std::optional<std::vector<DeviceEditorItem>> EditDeviceList(const std::vector<DeviceEditorItem>& items) override;
    std::optional<int> AskConcurrency(int nCurrent) override;
    std::optional<std::string> AskSavePath(const std::string& strProposed) override;
    std::optional<std::string> AskOpenPath() override;

    // Answers, consumed in order.
    std::deque<MessageResult> messageAnswers;
    std::deque<std::optional<NewChainValues>> newChainAnswers;
    std::deque<std::optional<std::vector<DeviceEditorItem>>> deviceListAnswers;
    std::deque<std::optional<int>> concurrencyAnswers;
    std::deque<std::optional<std::string>> pathAnswers;

    // What was shown.
    std::vector<Shown> shownMessages;
    std::vector<DeviceEditorItem> lastDeviceList;  // the list the editor was shown with
};

// ---------------------------------------------------------------------------
// Archive

// Little-endian archive over a byte buffer. Loading never reads past the end:
// every read checks the bytes that remain and a failed read leaves the
// archive in a failed state (all later reads fail too).
class CArchive {
public:
    enum class Mode { store, load };

    // An archive that stores into an empty buffer.
    CArchive();
    // An archive that loads from the given bytes.
    explicit CArchive(std::vector<std::uint8_t> bytes);

    bool IsStoring() const { return m_mode == Mode::store; }
    bool IsLoading() const { return m_mode == Mode::load; }

    void WriteU32(std::uint32_t value);
    void WriteI32(std::int32_t value);
    // A string: its byte count as a 32-bit word, then its bytes.
    void WriteString(std::string_view text);

    bool ReadU32(std::uint32_t& value);
    bool ReadI32(std::int32_t& value);
    bool ReadString(std::string& text);

    // Bytes not yet read (loading).
    std::size_t GetRemaining() const { return m_bytes.size() - m_nPos; }
    bool IsFailed() const { return m_bFailed; }
    // Marks the archive failed (a reader found content it cannot accept),
    // optionally with the reason to show instead of the generic format error.
    void SetFailed(std::string strReason = {}) {
        m_bFailed = true;
        if (!strReason.empty()) m_strReason = std::move(strReason);
    }
    // Why loading failed: "" for a plain format error.
    const std::string& GetFailureReason() const { return m_strReason; }
    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }

private:
    Mode m_mode;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_nPos = 0;
    bool m_bFailed = false;
    std::string m_strReason;
};

// ---------------------------------------------------------------------------
// Chain table

// The chain grid's parameter object. Row 0 is the header row, rows 1..n are
// the devices in chain order. Columns: 0 "ID" (the row number, drawn),
// 1 "Device", 2 "Operation", 3 "Filename", 4 "Browse" (a button, no value).
class CChainTable {
public:
    static constexpr int kColumnId = 0;
    static constexpr int kColumnDevice = 1;
    static constexpr int kColumnOperation = 2;
    static constexpr int kColumnFile = 3;
    static constexpr int kColumnBrowse = 4;
    static constexpr int kColumnCount = 5;
    // The table never holds more rows than this: the one limit of a chain's
    // length for the grid, the files and the composer (the New dialog allows
    // 128). Every composed program grows with the chain, so a longer chain
    // writes gigabytes.
    static constexpr std::uint32_t kMaxRows = 1024;
    // The message for a chain beyond kMaxRows (%1 = the rows it would have).
    static std::string FormatTooManyRows(std::size_t nRows);

    // Number of device rows (the header row not counted).
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    // Inserts nCount empty rows before row nBefore (1..n+1).
    bool InsertRows(int nBefore, int nCount);
    // Removes nCount rows starting at row nFirst.
    bool RemoveRows(int nFirst, int nCount);
    void RemoveAllRows();

    // The cell's text as Compose reads it: row 0 gives the header texts,
    // column 0 the row number, the cell being edited the editor's text, a row
    // or column beyond the table "".
    std::string GetCellText(int nRow, int nColumn) const;
    // The stored value, ignoring an active editor.
    std::string GetValue(int nRow, int nColumn) const;
    // Stores a value in column 1..3 of a device row; false elsewhere.
    bool SetValue(int nRow, int nColumn, std::string_view text);

    // The current cell and its editor.
    void SetCurrentCell(int nRow, int nColumn);
    int GetCurrentRow() const { return m_nCurrentRow; }
    int GetCurrentColumn() const { return m_nCurrentColumn; }
    // Starts editing the current cell with the given editor text.
    void BeginEdit(std::string_view text);
    void SetEditorText(std::string_view text);
    bool IsEditing() const { return m_bEditing; }
    const std::string& GetEditorText() const { return m_strEditor; }
    // Stores the current edit into its cell and ends editing. True when
    // nothing was being edited or the value was stored.
    bool StoreCurrentEdit();
    void CancelEdit();

    // Cell updates locked while catalogues are reloaded under the grid.
    void LockUpdates(bool bLock) { m_bLocked = bLock; }
    bool IsLocked() const { return m_bLocked; }

    // The table's part of the chain file: row count, then per row the texts of
    // columns 1-3. Loading checks the row count against the bytes that remain.
    bool Serialize(CArchive& ar);

    static std::string_view GetHeaderText(int nColumn);

private:
    struct Row {
        std::string strDevice;
        std::string strOperation;
        std::string strFile;
    };
    static std::string* CellOf(Row& row, int nColumn);

    std::vector<Row> m_rows;
    int m_nCurrentRow = 0;
    int m_nCurrentColumn = 0;
    bool m_bEditing = false;
    std::string m_strEditor;
    bool m_bLocked = false;
};

// ---------------------------------------------------------------------------
// Document base

// Update hints sent to attached views.
inline constexpr int kHintCataloguesChanged = 0;
inline constexpr int kHintClear = 64;
inline constexpr int kHintNewTable = 65;  // hint data: the number of rows

class IView {
public:
    virtual ~IView() = default;
    virtual void OnUpdate(int nHint, int nHintData) = 0;
};

// Writes bytes to a temporary file beside the target and renames it over the
// target, so an interrupted write never destroys the previous file. On
// failure returns false with the system's error text in strError; the
// temporary file is gone and the target untouched. Temporary files of the
// target left by a process that no longer runs are removed first.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string& strError);

// Files being written that an interrupted program must not leave behind.
// WriteFileAtomically registers its temporary file here while it exists;
// RemovePendingFiles (async-signal-safe) unlinks them, for a program's
// SIGINT/SIGTERM path.
void RemovePendingFiles();

class CDocumentBase {
public:
    static constexpr std::size_t kRecentFiles = 4;
    // Largest file OnOpenDocument reads (a chain file of the largest table is
    // far smaller).
    static constexpr std::uintmax_t kMaxDocumentBytes = 64u << 20;

    CDocumentBase() = default;
    virtual ~CDocumentBase() = default;
    CDocumentBase(const CDocumentBase&) = delete;
    CDocumentBase& operator=(const CDocumentBase&) = delete;

    const std::string& GetPathName() const { return m_strPathName; }
    // Sets the path and the title (the file name); optionally adds the path to
    // the recent-file list.
    void SetPathName(const std::string& strPath, bool bAddToRecent = true);
    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitle(const std::string& strTitle) { m_strTitle = strTitle; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool bModified = true) { m_bModified = bModified; }
    const std::vector<std::string>& GetRecentFiles() const { return m_recentFiles; }

    void AddView(IView* pView);
    void RemoveView(IView* pView);
    void UpdateAllViews(int nHint, int nHintData = 0);

    // Framework steps. OnSaveDocument writes through Serialize into a temporary
    // file and renames it over the path; OnOpenDocument reads the whole file
    // and loads it through Serialize. Both report failures through the prompts
    // with the framework's message box and return false.
    virtual bool OnSaveDocument(const std::string& strPath);
    virtual bool OnOpenDocument(const std::string& strPath);
    virtual void DeleteContents() {}
    // Asks to save a modified document ("Save changes to ...?"): Yes saves, No
    // discards, Cancel refuses. True when the caller may go on.
    virtual bool SaveModified();
    // Save: to the current path, or through Save As when there is none.
    bool DoFileSave();
    // Save As: asks for a path (proposing the current one) and saves there.
    bool DoSaveAs();

    // Reads or writes the document's file content. False on a format error.
    virtual bool Serialize(CArchive& ar) = 0;

    void SetPrompts(IPrompts* pPrompts) { m_pPrompts = pPrompts; }
    IPrompts* GetPrompts() const { return m_pPrompts; }

    // Message box texts of the framework's own failures. An open failure
    // without a reason is the generic format error.
    static std::string FormatOpenFailed(const std::string& strPath, const std::string& strReason = {});
    static std::string FormatSaveFailed(const std::string& strPath, const std::string& strReason);

protected:
    // Reads the file's bytes into an archive and runs Serialize; no message.
    // On failure strReason holds the system's reason (missing, unreadable, a
    // directory), a reader's own reason, or "" for a format error.
    bool ReadDocumentFile(const std::string& strPath, std::string& strReason);

private:
    std::string m_strPathName;
    std::string m_strTitle = "Untitled";
    bool m_bModified = false;
    std::vector<IView*> m_views;  // not owned
    std::vector<std::string> m_recentFiles;
    IPrompts* m_pPrompts = nullptr;  // not owned
};

}  // namespace orv
