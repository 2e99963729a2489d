// SPDX-License-Identifier: Apache-2.0
// The chain document of Orvanto: the device catalogues, the chain document and
// its file, the Compose command with its option commands, and the Vexar
// configuration writer. Toolkit-free: the frame and the prompts come from
// orvanto/framework, the Qt layer implements them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvanto/composer/composer.h"
#include "orvanto/framework/framework.h"

// ---------------------------------------------------------------------------
// Catalogues

// One device of a catalogue's device section.
struct CDeviceEntry {
    std::string m_strName;
    std::string m_strId;
    std::string m_strDdfFile;
    std::int32_t m_nInstructionLength = 0;
};

// One operation of a catalogue's operation section.
struct COperationEntry {
    std::string m_strName;
    std::int32_t m_nFileRequired = 0;
};

using CDeviceArray = std::vector<std::unique_ptr<CDeviceEntry>>;
using COperationArray = std::vector<std::unique_ptr<COperationEntry>>;

inline constexpr const char* kMakerCatalogue = "tvdev.lst";
inline constexpr const char* kVexarCatalogue = "flashdev.lst";
inline constexpr const char* kOtherCatalogue = "nontvdev.lst";

// Result of parsing one catalogue file.
struct CatalogueParse {
    enum class Status { ok, openFailed, syntaxError };
    Status status = Status::ok;
    // openFailed: the system's error text; syntaxError: the message box text
    // ("Internal Error: Syntax error: PATH(LINE):").
    std::string strMessage;
};

// Reads a catalogue file into the two arrays (appending). On a syntax error
// both arrays are emptied. No message boxes: see COrvantoDoc::ReadCatalogue.
CatalogueParse ParseCatalogueFile(const std::string& strPath, CDeviceArray& devices, COperationArray& operations);

// A non-maker device name that the catalogue can hold: "" when acceptable,
// else the message that says why not. The catalogue format has no escapes,
// so a double quote, a control character or a line break would corrupt it.
std::string CheckOtherDeviceName(std::string_view name);

// Writes "nontvdev.lst" in strInstallDir from the Device Editor's list
// (temporary file beside it, then renamed over it). Refuses, writing
// nothing, when a name cannot be stored (strError says which). False with the
// system's error text when the file cannot be written.
bool WriteOtherCatalogue(const std::string& strInstallDir, const std::vector<orv::DeviceEditorItem>& items,
                         std::string& strError);

// The Device Editor's list and its Set and Delete rules, without widgets.
// Items are kept sorted by name (ascending, case-insensitive), as the dialog's
// list view keeps them.
class CDeviceEditorModel {
public:
    enum class SetResult {
        changed,      // an existing item's length was changed
        added,        // a new item was inserted
        incomplete,   // a field is empty: the dialog beeps
        nameTooLong,  // more than 255 characters
        badLength,    // not an integer from 1 to 512
        badName,      // a character the catalogue cannot hold (GetLastMessage)
    };

    explicit CDeviceEditorModel(const CDeviceArray& devices);
    explicit CDeviceEditorModel(std::vector<orv::DeviceEditorItem> items);

    SetResult Set(std::string_view name, std::string_view lengthText);
    bool Delete(int nIndex);
    const std::vector<orv::DeviceEditorItem>& GetItems() const { return m_items; }
    const std::string& GetLastMessage() const { return m_strMessage; }

private:
    void Sort();
    std::vector<orv::DeviceEditorItem> m_items;
    std::string m_strMessage;
};

// Checks the "New Device Chain" dialog's OK: the steps the dialog runs before
// it closes (empty fields, directory creation, an existing chain file).
// Returns true when the dialog may close with OK; messages and questions go
// through the prompts. strWorkDir loses its trailing separators.
bool CheckNewChainValues(orv::NewChainValues& values, orv::IPrompts& prompts);

// ---------------------------------------------------------------------------
// Chain document

class COrvantoDoc : public orv::CDocumentBase {
public:
    // Operation texts (resource strings 2056-2065).
    static constexpr std::string_view kBypassDevice = "Bypass Device";
    static constexpr std::string_view kReadDevice = "Read Device";

    COrvantoDoc(orv::IFrame& frame, orv::IPrompts& prompts);
    ~COrvantoDoc() override;

    // Installation directory of the catalogues and ddf files; by default
    // GetInstallDirectory() of the support library.
    void SetInstallDir(std::string strDir) { m_strInstallDir = std::move(strDir); }
    const std::string& GetInstallDir() const { return m_strInstallDir; }
    // Called with -1 when a maker or Vexar catalogue cannot be read; ends the
    // process by default (exit status 255).
    void SetFatalExitHandler(std::function<void(int)> handler) { m_fatalExit = std::move(handler); }
    // The application's start-up flag (true until the first New or Open).
    void SetStartingUp(bool bStartingUp) { m_bStartingUp = bStartingUp; }
    bool IsStartingUp() const { return m_bStartingUp; }
    bool GetEnableOnFirstDraw() const { return m_bEnableOnFirstDraw; }
    // The grid view's first paint: enables the chain commands when a chain was
    // opened during start-up.
    void OnFirstDraw();

    // --- File commands
    // New (File menu): the framework's new step, then NewChain unless this is
    // the automatic first document at start-up.
    bool OnFileNew();
    bool OnNewDocument();
    // False when no chain file was made (the document is left empty).
    bool NewChain();
    // Open (File menu, recent files, command line): the framework's open, then
    // the modified flag cleared and the catalogues reloaded.
    bool OnFileOpen(const std::string& strPath);
    // Open through the file dialog. A cancelled dialog or "Save changes?"
    // prompt leaves the document and its modified flag as they were.
    bool OnFileOpen();
    bool OnOpenDocument(const std::string& strPath) override;
    bool OnFileSave() { return DoFileSave(); }
    bool OnFileSaveAs();
    bool Serialize(orv::CArchive& ar) override;
    void DeleteContents() override;
    bool CanCloseFrame();

    // The text a row stores for a JEDEC file: relative to the working
    // directory when the file lies under it (the chain's folder can move),
    // else the absolute path.
    std::string StoredFilePath(const std::string& strPath) const;

    // --- Compose and options
    // False on any error, the composer's included; the file list of Play is
    // then empty and Play stays disabled.
    bool OnCompose();
    // What Play's cable rule asks of the chain: the rows of maker devices
    // with "VP" in their names need the Zelnova cable, the rows of Vexar
    // devices the Zel cable.
    struct CableNeeds {
        std::vector<int> zelnovaRows;
        std::vector<int> zelRows;
    };
    CableNeeds FindCableNeeds() const;
    bool ValidateChain();
    void BuildJobs();
    void ReportSummary();
    bool WriteVexarConfig();
    void OnJamDataCompression();
    void OnAteJamFileGeneration();
    void OnVexarConcurrentProgramming();
    void OnEditOtherDeviceList();

    // --- Catalogues
    // Also the start-up call: the window loads the catalogues before any New
    // or Open, so the Device Editor never starts from an empty list.
    void LoadCatalogues();
    bool AreCataloguesLoaded() const { return m_bCataloguesLoaded; }
    bool ReadCatalogue(const char* pszFileName, CDeviceArray& devices, COperationArray& operations, bool bReport);
    bool IsMakerDevice(std::string_view name) const;
    bool IsVexarDevice(std::string_view name) const;
    bool IsKnownDevice(std::string_view name) const;
    std::string FindDeviceId(std::string_view name) const;
    std::string FindDdfFile(std::string_view name) const;
    int FindInstructionLength(std::string_view name) const;
    static bool IsOperationSupported(std::string_view operation, const COperationArray& operations);
    static int IsFileRequired(std::string_view operation, const COperationArray& operations);
    // The chain grid's choice lists. Device choices: maker names, "\n", Vexar
    // names, "\n", non-maker names (the Vexar part and its separator left out
    // in ATE mode). An operation list: a catalogue's operation names joined
    // with "\n".
    std::string BuildDeviceChoices() const;
    static std::string JoinOperations(const COperationArray& operations);
    // The operation array for a row's device text: the first of the non-maker,
    // Vexar and maker catalogues with a device name containing the text
    // (case-sensitive). Null when the text is empty or nothing matches.
    const COperationArray* FindOperationList(std::string_view deviceText) const;

    // --- Accessors
    // The chain table; null until a view or a file creates it.
    orv::CChainTable* GetParam() const { return m_pParam.get(); }
    // The chain table, created empty when there is none (the grid view's first use).
    orv::CChainTable& EnsureParam();
    const std::string& GetWorkDir() const { return m_strWorkDir; }
    const std::string& GetChainName() const { return m_strChainName; }
    int GetCompress() const { return m_bCompress; }
    int GetAteMode() const { return m_bAteMode; }
    int GetConcurrent() const { return m_nConcurrent; }
    const std::string& GetVexarConfig() const { return m_strVexarConfig; }
    bool IsVexarConfigWritten() const { return m_bVexarConfigWritten; }
    int GetErrors() const { return m_nErrors; }
    int GetWarnings() const { return m_nWarnings; }
    const CDeviceArray& GetMakerDevices() const { return m_makerDevices; }
    const CDeviceArray& GetVexarDevices() const { return m_vexarDevices; }
    const CDeviceArray& GetOtherDevices() const { return m_otherDevices; }
    const COperationArray& GetMakerOperations() const { return m_makerOperations; }
    const COperationArray& GetVexarOperations() const { return m_vexarOperations; }
    const COperationArray& GetOtherOperations() const { return m_otherOperations; }
    const ChainRows& GetChainDevices() const { return m_chainDevices; }
    // The names returned by the last composer run (each in double quotes), or
    // the files taken over by AdoptComposedFiles when no Compose ran since.
    const std::vector<std::string>& GetComposedFiles() const;
    // Takes the files of an earlier Compose of this chain, found beside it, as
    // the ones Play runs: the Jam files in order (in double quotes, as the
    // composer lists them) and the Vexar configuration file ("" = none).
    void AdoptComposedFiles(std::vector<std::string> files, std::string strVexarConfig);
    orv::IFrame& GetFrame() const { return m_frame; }

private:
    void EnableOpenChainCommands();
    void DisableChainCommands();
    void DeleteCatalogues();
    void DeleteJobs();
    bool LoadJobDevice(CChainDevice& job, CDeviceCache& cache);
    void RestoreCurrentCell(int nRow, int nColumn);
    void RemoveStaleComposeFiles() const;
    void ShowLoadWarnings();

    std::unique_ptr<orv::CChainTable> m_pParam;
    bool m_bEnableOnFirstDraw = false;
    std::int32_t m_bAteMode = 0;
    std::int32_t m_nConcurrent = 3;
    std::string m_strVexarConfig;
    std::unique_ptr<CJamComposer> m_pComposer;
    std::vector<std::string> m_adoptedFiles;  // used while there is no composer
    bool m_bVexarConfigWritten = false;
    std::string m_strWorkDir;
    std::string m_strChainName;
    std::int32_t m_bCompress = 0;
    int m_nWarnings = 0;
    int m_nErrors = 0;
    CDeviceArray m_makerDevices;
    CDeviceArray m_vexarDevices;
    CDeviceArray m_otherDevices;
    COperationArray m_makerOperations;
    COperationArray m_vexarOperations;
    COperationArray m_otherOperations;
    ChainRows m_chainDevices;

    orv::IFrame& m_frame;
    orv::IPrompts& m_prompts;
    std::string m_strInstallDir;
    std::function<void(int)> m_fatalExit;
    bool m_bStartingUp = false;
    bool m_bCataloguesLoaded = false;
    // Warnings of the last file read, shown once the output view is cleared.
    std::vector<std::string> m_loadWarnings;
};

// What the chain grid view does with the document's update hints, without
// widgets: hint 64 removes all rows, hint 65 inserts the given number of empty
// rows (creating the table on first use) and clears the modified flag. The Qt
// grid view uses it; headless programs attach it so New builds its rows.
class CChainTableView : public orv::IView {
public:
    explicit CChainTableView(COrvantoDoc& doc);
    ~CChainTableView() override;
    CChainTableView(const CChainTableView&) = delete;
    CChainTableView& operator=(const CChainTableView&) = delete;

    void OnUpdate(int nHint, int nHintData) override;
    // Hint 0 (catalogues changed) was seen since the last call.
    bool TakeCataloguesChanged();

private:
    COrvantoDoc& m_doc;
    bool m_bCataloguesChanged = false;
};
