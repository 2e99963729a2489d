// SPDX-License-Identifier: Apache-2.0
// The inside of the composer: the writer of one compose run, its per-file state, the pending
// text and every template. CJamComposer (composer.h) is its public front; tests that check a
// template on its own include this header by name.
#pragma once

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvanto/composer/composer.h"

class CDevice;
class CLabelBits;
class CJamArrayRows;
class CScratchDirectory;
struct CNameTables;

// The type of a declared variable.
enum class VarType { integer, boolean };

// The initial value of a declared variable: "= [format] value".
struct VarInit {
    std::optional<std::string_view> format;  // "BIN", "HEX"; none for a plain number
    std::string_view value;
};

// What a read of a labelled location writes besides the read itself.
struct LocationRead {
    bool asInteger = false;      // the bits summed into INT<name> (pulse widths in 100 us units)
    bool printCounter = false;   // prints the value as the program counter
    bool checkParity = false;    // odd parity, Error 1140 otherwise
    bool checkSecurity = false;  // SECURITYBIT: stops when the bit is programmed
};

// How a labelled location is written: with the given bits, or the program counter read before,
// incremented.
enum class LocationWrite { givenBits, increment };

enum class Capture { no, yes };
enum class ShowValue { no, yes };

// Writes the Jam programs of one compose run into the current directory. A failure in a file
// goes through Fail: its text is reported once and the file stops; once stopped, templates
// write nothing more, and the file is dropped at its end.
class CJamWriter {
public:
    CJamWriter(const ChainRows& chainRows, std::string chainName, const ComposeOptions& options);
    ~CJamWriter();
    CJamWriter(const CJamWriter&) = delete;
    CJamWriter& operator=(const CJamWriter&) = delete;

    // Writes the validation program and the device programs; returns the names
    // written, each in double quotes, the validation program first.
    const std::vector<std::string>& Compose();
    const std::vector<std::string>& GetFileList() const { return m_fileList; }
    int GetFileCount() const { return m_nFileCount; }
    const std::vector<std::string>& GetErrors() const { return m_errors; }

    // Where the "Successfully composed file: ..." lines and the error texts go (none: kept only).
    void SetFrame(orv::IFrame* frame) { m_pFrame = frame; }

    // Run flow.
    void WriteChainCheckProgram();
    void ComposeDevices();
    void ComposeDevice(int i);
    void OpenDeviceFile(int i);
    void CloseDeviceFile();
    void ComposeNorrinProgram(int i);
    // ATE mode: straight-line programs for automatic test equipment.
    void ComposeNorrinATEProgram(int i);

    // Skeleton templates.
    void WriteHeader();
    void DeclareGlobals();
    void DeclareDataArrays(int i);
    void InitializeVariables(int i);
    void WriteErrorProcess();
    void WriteStartLabel();
    void WriteQuitTemplate();

    // Read, register and ID templates.
    void ReadLocationTemplate(const std::string& name, LocationRead read);
    void ReadRegisterTemplate(const std::string& name, ShowValue show);
    void WriteRegisterTemplate(const std::string& name, const std::string& value, Capture capture);
    void CompareNorrinIDCode();

    // Programming and verification templates.
    void WriteFindBitTemplate();
    void Writetimedinstruction(const std::string& name);
    void WriteVerifyTemplate(const std::string& kind);
    void WriteProgramandVerifyTemplate();
    void WriteLocationTemplate(const std::string& name, std::string_view bits, LocationWrite mode);

    // ATE templates: program counter, margin bits and security bit, one bit per scan.
    void ReadProgramCounter();
    void ProgramProgramCounter();
    void ReadMarginBits();
    void ProgramSecurityBit();
    // ATE templates: declarations, fixed-time bulk steps, the unrolled row
    // programming and margin verify over "jamarray.jam", and the quit block.
    void DeclareATEGlobals();
    void WriteATETimedInstruction(const std::string& name, int microseconds);
    void WritePgmandVfyOpened();
    void VerifyATE(const std::string& kind);
    void WriteNorrinATEQuitTemplate();

    // Name table: every generated variable, label and routine gets a short name
    // the first time it is declared or named in the current file.
    void DeclareVariable(std::string_view name, VarType type, std::optional<std::string_view> size = std::nullopt,
                         std::optional<VarInit> init = std::nullopt);
    void CountTemplateUse(std::string_view templateName);
    void MakeLabel(std::string_view label, std::string_view templateName);
    void MakeRoutineName(std::string_view name);
    // Short names of the current file; "" when the name was never given one. The
    // returned text stays in place until the file is finished.
    const std::string& Var(std::string_view name) const;
    const std::string& Label(std::string_view name) const;
    const std::string& Routine(std::string_view name) const;

    // Scan helpers shared by the templates.
    void Writeinstruction(std::string_view name);
    void WriteAddressScan(int address);
    void WritePaddedCopy(std::string_view source, int width, std::string_view target);
    void WriteDataSlice(int rowOffset, std::string_view target);
    // Hex text of a '0'/'1' string (most significant first); always begins with
    // "0" unless empty. Also kept as the hex scratch.
    std::string BinToHex(const std::string& bits);
    void CheckTrimDevice();

    // Whether the current file has stopped on a failure.
    bool IsStopped() const { return m_bStopped; }
    bool IsTrimDevice() const { return m_bTrimDevice; }
    const std::string& GetFileName() const { return m_strFileName; }

    // A decimal number as a piece of a line, written without a string of its own.
    struct Num {
        long long value;
    };

private:
    // The text collected before it goes to the file in one write.
    static constexpr std::size_t kTextFlushSize = 1 << 16;

    // Reports text (to the frame and the error list) and stops the current file.
    void Fail(const std::string& text);
    void InternalError();
    // A label the templates need is missing from the device description.
    void MissingLabel(std::string_view name);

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
    // Whether the current file takes text: open and not stopped.
    bool IsWriting() const { return m_file.IsOpen() && !m_bStopped; }
    // The use count of a template, made 0 when it has none yet.
    int& TemplateUses(std::string_view templateName);
    void RuleLine();
    void EmptyLine();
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
    // The label, or null after MissingLabel.
    const CLabelBits* RequireLabel(const std::string& name);
    const CLabelBits* FindLabel(const std::string& name) const;
    void OneBitRead(const std::string& variable);
    enum class AteMaskSpan { deviceData, wholeChain };
    bool AteMask(int columnsBelow, AteMaskSpan span, std::string& hex);
    bool OpenAteRows(CJamArrayRows& rows);
    bool NextAteRow(CJamArrayRows& rows, std::string& scan);

    CChainDevice* m_pCurrentRow = nullptr;
    int m_nFileCount = 0;
    bool m_bStopped = false;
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
    ComposeOptions m_options;
    bool m_bTrimDevice = false;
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
    std::vector<std::string> m_errors;
    // Per file: the short names of variables, routines and labels, and the template use counts.
    std::unique_ptr<CNameTables> m_pNames;

    // Per file: instruction -> its IRSCAN line; a handful per file, searched in order.
    std::vector<std::pair<std::string, std::string>> m_instructionScans;
    int* m_pInstructionUses = nullptr;  // per file: Writeinstruction's use count, once it has one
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
    orv::IFrame* m_pFrame = nullptr;
    // Lines not yet written to the file: the first m_nTextSize characters of m_strText,
    // whose whole length is room to write into.
    std::string m_strText;
    std::size_t m_nTextSize = 0;
};
