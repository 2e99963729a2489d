// SPDX-License-Identifier: Apache-2.0
// The Jam composer: turns the jobs of a chain into Jam programs (one daisy-chain
// validation program, then one program per composed row) and the job record
// CChainDevice that carries each row's catalogue facts and device object.
#pragma once

#include <charconv>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class CDevice;
class CLabelBits;
class CJamArrayRows;
class CScratchDirectory;
struct CNameTables;
namespace orv {
class IFrame;
}

// The device objects of one Compose. Rows that name the same device, JEDEC file and device
// description share one object, and each JEDEC file is read once, however many rows use it.
class CDeviceCache {
public:
    CDeviceCache();
    ~CDeviceCache();
    CDeviceCache(const CDeviceCache&) = delete;
    CDeviceCache& operator=(const CDeviceCache&) = delete;

    // The device loaded from these inputs (jedecPath "" for none), loaded on the first request.
    // loaded tells whether it loaded; a device that did not holds the reason in GetError().
    std::shared_ptr<const CDevice> Load(const std::string& deviceName, const std::string& jedecPath,
                                        const std::string& ddfName, bool& loaded);
    // The warning lines of the JEDEC files read so far (unknown records), in the order met.
    const std::vector<std::string>& GetWarnings() const { return m_warnings; }

private:
    struct Jedec;
    struct Device;
    std::vector<std::unique_ptr<Jedec>> m_jedecFiles;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::vector<std::string> m_warnings;
};

// One compose job per chain row. Shares the row's device object with the rows of the same inputs.
class CChainDevice {
public:
    CChainDevice();
    ~CChainDevice();
    CChainDevice(const CChainDevice&) = delete;
    CChainDevice& operator=(const CChainDevice&) = delete;

    const std::string& GetDeviceName() const { return m_strDevice; }
    void SetDeviceName(std::string name) { m_strDevice = std::move(name); }
    const std::string& GetId() const { return m_strId; }
    void SetId(std::string id) { m_strId = std::move(id); }
    const std::string& GetJedecFile() const { return m_strJedecFile; }
    void SetJedecFile(std::string path) { m_strJedecFile = std::move(path); }
    const std::string& GetDdfFile() const { return m_strDdfFile; }
    void SetDdfFile(std::string name) { m_strDdfFile = std::move(name); }
    const std::string& GetOperation() const { return m_strOperation; }
    void SetOperation(std::string operation) { m_strOperation = std::move(operation); }
    int GetInstructionLength() const { return m_nInstructionLength; }
    void SetInstructionLength(int length) { m_nInstructionLength = length; }
    int GetDevicesAfter() const { return m_nDevicesAfter; }
    void SetDevicesAfter(int count) { m_nDevicesAfter = count; }
    int GetDevicesBefore() const { return m_nDevicesBefore; }
    void SetDevicesBefore(int count) { m_nDevicesBefore = count; }
    bool IsMakerDevice() const { return m_bMakerDevice; }
    void SetMakerDevice(bool maker) { m_bMakerDevice = maker; }
    bool IsVexar() const { return m_bVexar; }
    void SetVexar(bool vexar) { m_bVexar = vexar; }
    bool IsNorrin() const { return m_bNorrin; }
    void SetNorrin(bool norrin) { m_bNorrin = norrin; }

    // "FLASH DEVICE" marks a Vexar device, "Norrin DEVICE" a Norrin device
    // (exact comparison); any other kind text marks neither.
    void SetKind(const std::string& kind);
    // True when the operation is anything but "Bypass Device" (case-insensitive).
    bool IsActive() const;
    // Whether the job's device is loaded with the row's JEDEC file or from its description alone
    // (a read, whose file does not exist yet).
    enum class JedecUse { rowFile, none };
    // Creates the job's device object and loads it from the JEDEC and ddf files, through cache
    // when given; returns whether it loaded (its error text stays in the device).
    bool CreateDevice(CDeviceCache* cache = nullptr, JedecUse jedec = JedecUse::rowFile);
    // The device object, or null when none was created.
    const CDevice* GetDevice() const { return m_pDevice.get(); }
    void SetDevice(std::shared_ptr<const CDevice> device);

private:
    std::string m_strDevice;
    std::string m_strId;
    std::string m_strJedecFile;
    std::string m_strDdfFile;
    std::string m_strOperation;
    int m_nInstructionLength = -1;
    int m_nDevicesAfter = 0;
    int m_nDevicesBefore = 0;
    bool m_bMakerDevice = false;
    bool m_bVexar = false;
    bool m_bNorrin = false;
    std::shared_ptr<const CDevice> m_pDevice;
};

using ChainRows = std::vector<std::unique_ptr<CChainDevice>>;

// Writes the Jam programs of one Compose command into the current directory.
// Template operations return the stop flag: 0 while writing goes on, 1 after a
// failure in the current file; once set, templates write nothing more.
class CJamComposer {
public:
    CJamComposer(const ChainRows& chainRows, std::string chainName, int compress, int ateMode);
    ~CJamComposer();
    CJamComposer(const CJamComposer&) = delete;
    CJamComposer& operator=(const CJamComposer&) = delete;

    // Writes the validation program and the device programs; returns the names
    // written, each in double quotes, the validation program first.
    const std::vector<std::string>& Compose();
    const std::vector<std::string>& GetFileList() const { return m_fileList; }
    int GetFileCount() const { return m_nFileCount; }

    // The main frame that receives "Successfully composed file: ..." lines (none: not reported).
    void SetFrame(orv::IFrame* frame) { m_pFrame = frame; }
    // Where the composer's error texts go (standard output unless set).
    void SetDiagnosticStream(std::ostream& stream) { m_pDiag = &stream; }
    // Fixes the date text of the NOTE "DATE" lines (empty: the local time now).
    void SetDateText(std::string date) { m_strDateText = std::move(date); }

    // Run flow.
    int WriteChainCheckProgram();
    void ComposeDevices();
    void ComposeDevice(int i);
    void OpenDeviceFile(int i);
    void CloseDeviceFile();
    int ComposeNorrinProgram(int i);
    // ATE mode: straight-line programs for automatic test equipment.
    int ComposeNorrinATEProgram(int i);

    // Skeleton templates.
    int WriteHeader();
    int DeclareGlobals();
    int DeclareDataArrays(int i);
    int InitializeVariables(int i);
    int WriteErrorProcess();
    int WriteStartLabel();
    int WriteQuitTemplate();

    // Read, register and ID templates.
    int ReadLocationTemplate(const std::string& name, int makeInteger, int printValue, int checkParity,
                             int checkSecurity);
    int ReadRegisterTemplate(const std::string& name, int show);
    int WriteRegisterTemplate(const std::string& name, const std::string& value, int capture);
    int CompareNorrinIDCode();

    // Programming and verification templates.
    int WriteFindBitTemplate();
    int Writetimedinstruction(const std::string& name);
    int WriteVerifyTemplate(const std::string& kind);
    int WriteProgramandVerifyTemplate();
    int WriteLocationTemplate(const std::string& name, const std::string& value, const std::string& mode);

    // ATE templates: program counter, margin bits and security bit, one bit per scan.
    int ReadProgramCounter();
    int ProgramProgramCounter();
    int ReadMarginBits();
    int ProgramSecurityBit();
    // ATE templates: declarations, fixed-time bulk steps, the unrolled row
    // programming and margin verify over "jamarray.jam", and the quit block.
    int DeclareATEGlobals();
    int WriteATETimedInstruction(const std::string& name, int microseconds);
    int WritePgmandVfyOpened();
    int VerifyATE(const std::string& kind);
    int WriteNorrinATEQuitTemplate();

    // Name table: every generated variable, label and routine gets a short name
    // the first time it is declared or named in the current file.
    void DeclareVariable(std::string_view name, std::string_view type, std::string_view size, std::string_view format,
                         std::string_view value);
    void CountTemplateUse(std::string_view templateName);
    void MakeLabel(std::string_view label, std::string_view templateName);
    void MakeRoutineName(std::string_view name);
    // Short names of the current file; "" when the name was never given one. The
    // returned text stays in place until the file is finished.
    const std::string& Var(std::string_view name) const;
    const std::string& Label(std::string_view name) const;
    const std::string& Routine(std::string_view name) const;

    // Scan helpers shared by the templates.
    int Writeinstruction(std::string_view name);
    void WriteAddressScan(int address);
    void WritePaddedCopy(std::string_view source, int width, std::string_view target);
    void WriteDataSlice(int rowOffset, std::string_view target);
    // Hex text of a '0'/'1' string (most significant first); always begins with
    // "0" unless empty. Also kept as the hex scratch.
    std::string BinToHex(const std::string& bits);
    void CheckTrimDevice();

    int GetStopFlag() const { return m_nStopFlag; }
    int GetTrimFlag() const { return m_nTrimFlag; }
    const std::string& GetFileName() const { return m_strFileName; }

private:
    // The text collected before it goes to the file in one write.
    static constexpr std::size_t kTextFlushSize = 1 << 16;

public:
    // A decimal number as a piece of a line, written without a string of its own.
    struct Num {
        long long value;
    };

private:
    void Line(std::string_view text);
    // A line given in pieces (strings, string literals, characters, Num), appended in
    // order without building the line first.
    template <typename... Pieces>
    requires(sizeof...(Pieces) >= 2) void Line(const Pieces&... pieces) {
        static_assert(((!std::is_arithmetic_v<Pieces> || std::is_same_v<Pieces, char>)&&...),
                      "a number is no piece of text");
        if (!IsWriting()) return;
        (Append(pieces), ...);
        Append('\n');
        if (m_nTextSize >= kTextFlushSize) FlushText();
    }
    // Room for n more characters of text at the end of the pending text.
    char* TextSpace(std::size_t n) {
        if (m_strText.size() - m_nTextSize < n) GrowText(n);
        return m_strText.data() + m_nTextSize;
    }
    void GrowText(std::size_t n);
    // A string literal's length is known without counting.
    template <std::size_t N>
    void Append(const char (&literal)[N]) {
        std::memcpy(TextSpace(N - 1), literal, N - 1);
        m_nTextSize += N - 1;
    }
    void Append(std::string_view text) {
        if (text.empty()) return;
        std::memcpy(TextSpace(text.size()), text.data(), text.size());
        m_nTextSize += text.size();
    }
    void Append(char c) {
        *TextSpace(1) = c;
        ++m_nTextSize;
    }
    void Append(Num n) {
        constexpr std::size_t kDigits = 24;
        char* const start = TextSpace(kDigits);
        m_nTextSize += static_cast<std::size_t>(std::to_chars(start, start + kDigits, n.value).ptr - start);
    }
    void FlushText();
    // Whether the current file takes text.
    bool IsWriting() const { return m_file.IsOpen(); }
    // The use count of a template, made 0 when it has none yet.
    int& TemplateUses(std::string_view templateName);
    void RuleLine();
    void EmptyLine();
    void Diagnostic(const std::string& text);
    void InternalError();
    std::string DateText() const;
    void DeclarePadding();
    int PadAfter(const std::string& target);
    void PadBefore(const std::string& target, int first);
    void LoadAndShift();
    void MaskSetup();
    bool OpenOutput(const std::string& name);
    // The run's private scratch directory in the current directory, made on first use.
    bool EnsureScratch();
    void RemoveOldPartFiles() const;
    bool FinishOutput();
    void ResetFile();
    void List(const std::string& name);
    const CLabelBits* FindLabel(const std::string& name) const;
    void OneBitRead(const std::string& variable);
    enum class AteMaskSpan { deviceData, wholeChain };
    bool AteMask(int columnsBelow, AteMaskSpan span, std::string& hex);
    bool OpenAteRows(CJamArrayRows& rows);
    bool NextAteRow(CJamArrayRows& rows, std::string& scan);

    CChainDevice* m_pCurrentRow = nullptr;
    int m_nFileCount = 0;
    int m_nStopFlag = 0;
    int m_nIntegerCount = 0;
    int m_nBooleanCount = 0;
    int m_nLabelCount = 0;
    int m_nRoutineCount = 0;
    int m_nRowsBefore = 0;
    int m_nRowsAfter = 0;
    int m_nIrBitsBefore = 0;
    int m_nIrBitsAfter = 0;
    int m_nDrChainLength = 0;
    int m_nIrChainLength = 0;
    int m_nCompress = 0;
    int m_nAteMode = 0;
    int m_nTrimFlag = 0;
    // The program file being written: a descriptor of our own, closed when it goes.
    class COutputFile {
    public:
        COutputFile() = default;
        COutputFile(const COutputFile&) = delete;
        COutputFile& operator=(const COutputFile&) = delete;
        ~COutputFile();
        // Creates or empties the file; false when it cannot be opened for writing.
        bool Create(const std::string& path);
        // Writes all of the bytes; a failure sticks until Close reports it.
        void Write(const char* data, std::size_t size);
        // False when any write or the close failed.
        bool Close();
        bool IsOpen() const { return m_nFd >= 0; }

    private:
        int m_nFd = -1;
        bool m_bFailed = false;
    };
    COutputFile m_file;
    std::string m_strHex;
    std::string m_strRowId;
    std::string m_strFileName;
    std::string m_strChainName;
    std::string m_strOperation;
    std::string m_strPreData;
    std::string m_strPostData;
    std::string m_strIrPadBefore;
    std::string m_strIrPadAfter;
    std::string m_strDeviceName;
    const CDevice* m_pDevice = nullptr;
    const ChainRows* m_pChainRows = nullptr;
    std::vector<std::string> m_fileList;
    // Per file: the short names of variables, routines and labels, and the template use counts.
    std::unique_ptr<CNameTables> m_pNames;

    // Per file: instruction -> its IRSCAN line; a handful per file, searched in order.
    std::vector<std::pair<std::string, std::string>> m_instructionScans;
    int m_nInstructionUses = -1;  // per file: the number of Writeinstruction's use count, once it has one
    // Per file: the DRSCAN line of each address, valid where its file number is the current one.
    struct AddressScan {
        unsigned file = 0;
        std::string line;
    };
    std::vector<AddressScan> m_addressScans;
    unsigned m_nFileSerial = 1;
    std::string m_strTempName;
    std::unique_ptr<CScratchDirectory> m_pScratch;
    // The ACA text of each device's data array, once encoded.
    std::vector<std::pair<const CDevice*, std::string>> m_acaTexts;
    std::string m_strDateText;
    std::ostream* m_pDiag;
    orv::IFrame* m_pFrame = nullptr;
    // Lines not yet written to the file: the first m_nTextSize characters of m_strText,
    // whose whole length is room to write into.
    std::string m_strText;
    std::size_t m_nTextSize = 0;
};
