// SPDX-License-Identifier: Apache-2.0
// orvanto_device: what the composer knows about one device. The JEDEC fuse file reader
// (CJedecFile), the device description language (CDevice and its statements) and the device
// bit array with its two writers. This header is the whole interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class CLexicalParser;

// ---------------------------------------------------------------------------------------------
// JEDEC fuse files
// ---------------------------------------------------------------------------------------------

// The fuse array and property table of one JEDEC file; the readers are left to the subclass.
class CJedecData {
public:
    CJedecData() = default;
    CJedecData(const CJedecData&) = delete;
    CJedecData& operator=(const CJedecData&) = delete;
    virtual ~CJedecData();

    // Nonzero on success; 0 with GetError() set.
    virtual int ReadFile(const std::string& path) = 0;
    virtual int Read(int fd) = 0;

    const std::string& GetError() const { return m_strError; }
    // The value of key ("PINS", "FUSES", "DEFAULT", "SECURITY", "USER", "FCHECKSUM", "DEVICE",
    // "PACKAGE" or a property note's key); false and value untouched when absent.
    bool GetProperty(const std::string& key, std::string& value) const;
    // Number of entries of the fuse array (the count MAPJED and JEDFUSES check against).
    int GetFuseCount() const { return static_cast<int>(m_fuses.size()); }
    // Fuse value 0 or 1; 0 for an index outside the array.
    int GetFuse(int index) const;
    // Pin list: pin name (text after ':') -> signal name (text before it).
    const std::map<std::string, std::string>& GetPins() const { return m_pins; }
    const std::map<std::string, std::string>& GetProperties() const { return m_properties; }

protected:
    std::string m_strError;
    std::vector<std::uint8_t> m_fuses;
    std::map<std::string, std::string> m_pins;
    std::map<std::string, std::string> m_properties;
};

// Orvanto's JEDEC reader (JESD3 record syntax as Orvanto accepts it).
class CJedecFile : public CJedecData {
public:
    // A file may name at most this many fuses when it has no QF field (and QF may not exceed it).
    static constexpr int kMaxFuses = 16'777'216;

    CJedecFile();
    ~CJedecFile() override;

    // Opens path, reads it with Read and closes it. The open failure's text is strerror's.
    int ReadFile(const std::string& path) override;
    // Reads from an open descriptor (not closed; its offset moves on).
    int Read(int fd) override;
    // Reads the text of a whole file already in memory.
    int ReadText(std::string_view text);
    // Reads an open stream to its end, then as ReadText.
    int ReadStream(std::FILE* stream);

    // Where the unknown-record warning goes; standard output unless set (null: nowhere).
    void SetWarningStream(std::ostream* stream) { m_pWarnings = stream; }

    bool IsDefaultKnown() const { return m_bDefaultKnown; }
    int GetDefault() const { return m_nDefault; }
    bool IsFuseCountKnown() const { return m_bFuseCountKnown; }
    int GetQfFuseCount() const { return m_nFuseCount; }
    const std::string& GetPath() const { return m_strPath; }

    // JESD3 fuse checksum over fuses 0 .. count-1 (fuses outside the array count as 0).
    std::uint16_t ComputeChecksum(int count) const;

private:
    friend class CJedecReader;

    bool m_bDefaultKnown = false;
    int m_nDefault = 0;
    bool m_bFuseCountKnown = false;
    int m_nFuseCount = 0;
    std::string m_strPath;
    std::ostream* m_pWarnings;
};

// ---------------------------------------------------------------------------------------------
// Device description
// ---------------------------------------------------------------------------------------------

// Data bits D1 through D2 at address A (D2 = D1 for one bit; D2 may be below D1).
struct CBitRange {
    std::uint16_t m_nD1 = 0;
    std::uint16_t m_nD2 = 0;
    std::uint16_t m_nA = 0;

    int GetLowD() const { return m_nD1 < m_nD2 ? m_nD1 : m_nD2; }
    int GetHighD() const { return m_nD1 < m_nD2 ? m_nD2 : m_nD1; }
    int GetBitCount() const { return GetHighD() - GetLowD() + 1; }
};

// A named group of configuration bits (one LABELBITS statement).
class CLabelBits {
public:
    explicit CLabelBits(std::string name) : m_strName(std::move(name)) {}

    const std::string& GetName() const { return m_strName; }
    const std::vector<CBitRange>& GetRanges() const { return m_ranges; }
    void AddRange(const CBitRange& range) { m_ranges.push_back(range); }

    // Iteration in file order: pos starts at the first range and moves on; null at the end.
    const CBitRange* GetFirstRange(std::size_t& pos) const;
    const CBitRange* GetNextRange(std::size_t& pos) const;
    // Sum over the ranges of |D2 - D1| + 1.
    int GetBitCount() const;

private:
    std::string m_strName;
    std::vector<CBitRange> m_ranges;
};

// A data register and its length in bits (one REGISTER statement).
struct CDeviceRegister {
    std::string m_strName;
    std::int32_t m_nLength = 0;
};

class CDevice;

// Handler of one ddf statement, chosen by its keyword.
class CDdfStatement {
public:
    explicit CDdfStatement(std::string keyword) : m_strKeyword(std::move(keyword)) {}
    CDdfStatement(const CDdfStatement&) = delete;
    CDdfStatement& operator=(const CDdfStatement&) = delete;
    virtual ~CDdfStatement();

    const std::string& GetKeyword() const { return m_strKeyword; }
    // Reads the rest of the statement after the keyword. False: the device's error is set.
    virtual bool Execute(CLexicalParser& lexer, CDevice& device, const CJedecFile* jedec) = 0;

protected:
    std::string m_strKeyword;
};

// Everything the composer knows about one device: loaded from its JEDEC file and its device
// description file, then read-only.
class CDevice {
public:
    CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;
    virtual ~CDevice();

    // Creates the bit array: DATALENGTH rows of ADDRLENGTH entries, all BLANKBIT.
    // False with "Error 2020: ..." when it cannot be allocated.
    virtual bool InitDeviceBitArray();
    // Reads jedecPath (when not empty), checks the device name against it and executes the
    // ddf ddfName of the installation directory. False with GetError() set.
    virtual bool Initialize(const std::string& deviceName, const std::string& jedecPath, const std::string& ddfName);
    // As Initialize, with the JEDEC file jedecPath already read into jedec (null: no file).
    bool InitializeWith(const std::string& deviceName, const CJedecFile* jedec, const std::string& jedecPath,
                        const std::string& ddfName);
    // A device that could not be loaded for a reason found outside it (its JEDEC file's error).
    void SetError(std::string text) { m_strError = std::move(text); }
    // Fills the statement table (SET, REGISTER, INSTRUCTION, MAPJED, LABELBITS).
    virtual void RegisterStatements();
    // Executes statements until the end of input; false at the first failing one.
    virtual bool ExecuteStatements(CLexicalParser& lexer);

    const std::string& GetError() const { return m_strError; }

    // The first label of that name (upper-cased first), or null.
    const CLabelBits* FindLabel(std::string_view name) const;
    // The length of the last register of that name (upper-cased first); 0 when none.
    int GetRegisterLength(std::string_view name) const;
    // The bit string of the instruction of exactly that name; false when absent.
    bool GetInstruction(const std::string& name, std::string& bits) const;

    int GetAddrLength() const { return m_nAddrLength; }
    int GetDataLength() const { return m_nDataLength; }
    int GetBlankBit() const { return m_nBlankBit; }
    int GetInstructionLength() const { return m_nInstructionLength; }
    int GetJedFuses() const { return m_nJedFuses; }
    int GetJedLastAddr() const { return m_nJedLastAddr; }
    int GetPalAddrLocs() const { return m_nPalAddrLocs; }
    int GetDataXoverPoint() const { return m_nDataXoverPoint; }

    const std::vector<std::unique_ptr<CDeviceRegister>>& GetRegisters() const { return m_registers; }
    const std::vector<std::unique_ptr<CLabelBits>>& GetLabels() const { return m_labels; }
    const std::map<std::string, std::string>& GetInstructions() const { return m_instructions; }

    // The bit array. Every accessor refuses a cell outside DATALENGTH x ADDRLENGTH (or any cell
    // when the ddf created no array): the composer then reports the label as faulty.
    bool HasBitArray() const { return m_bits != nullptr; }
    bool IsInBitArray(int d, int a) const;
    // Every bit of the range lies inside the array.
    bool IsInBitArray(const CBitRange& range) const;
    // Every range of the label lies inside the array.
    bool IsInBitArray(const CLabelBits& label) const;
    // bit[d][a] into value; false (value untouched) outside the array.
    bool GetBit(int d, int a, int& value) const;

    // The array in Jam row order as 0/1 text, one row a line, the last row ended by ";".
    // False (nothing written) when there is no bit array.
    bool WriteDataArray(std::ostream& out) const;
    // The same text appended to text.
    bool AppendDataArray(std::string& text) const;
    // The length of that text (0 without a bit array), and the text itself written at out,
    // which must have room for DataArrayTextSize() characters; returns the end of the text.
    std::size_t DataArrayTextSize() const;
    char* PutDataArray(char* out) const;
    // WriteDataArray into path ("jamarray.jam" of the current directory unless given), in one
    // write. False when the file cannot be written or there is no array.
    bool WriteJamArrayFile(const std::string& path = "jamarray.jam") const;
    // The same bits in the same order packed 8 to a byte, first bit in bit 0: into bytes, or
    // into the file at path in one write. False when there is no array or the file cannot be
    // written.
    bool PackDataArray(std::string& bytes) const;
    bool WriteDataArrayBinary(const std::string& path) const;

private:
    friend class CSetStatement;
    friend class CRegisterStatement;
    friend class CInstructionStatement;
    friend class CMapJedStatement;
    friend class CLabelBitsStatement;

    // The cells of address a, data bit 0 first: one Jam row lies together in memory, and the
    // rows go from the highest address down, the order the Jam text reads them in.
    std::uint8_t* AddressRow(long long a) const {
        return m_bits.get() +
               static_cast<std::size_t>(m_nBitsAddrLength - 1 - a) * static_cast<std::size_t>(m_nBitsDataLength);
    }
    // The array entry, or BLANKBIT's low byte outside the array.
    std::uint8_t CellOrBlank(long long d, long long a) const;
    // The cells of the Jam layout in order, in runs of one address: run(a, from, to) for data
    // bits [from, to), endRow(last) after each row.
    template <typename Run, typename EndRow>
    void ForEachJamRun(Run run, EndRow endRow) const;
    bool NarrowCells() const;

    std::vector<std::unique_ptr<CDeviceRegister>> m_registers;
    std::vector<std::unique_ptr<CLabelBits>> m_labels;
    std::map<std::string, std::string> m_instructions;
    std::unique_ptr<std::uint8_t[]>
        m_bits;  // ADDRLENGTH rows of DATALENGTH bytes, bit[d][a] at (ADDRLENGTH - 1 - a) * DATALENGTH + d
    int m_nAddrLength = 0;
    int m_nDataLength = 0;
    int m_nBlankBit = 0;
    int m_nInstructionLength = 0;
    int m_nJedFuses = 0;
    int m_nJedLastAddr = 0;
    int m_nPalAddrLocs = 0;
    int m_nDataXoverPoint = 0;
    std::string m_strError;
    std::vector<std::unique_ptr<CDdfStatement>> m_statements;
    std::unique_ptr<CJedecFile> m_pJedec;
    const CJedecFile* m_pJedecInUse = nullptr;  // the JEDEC file of the load in progress
    // Shape of the array once created (the variables may be set again after MAPJED).
    bool m_bWideCells = false;  // some cell may be 10 or more (written as several digits)
    int m_nBitsAddrLength = 0;
    int m_nBitsDataLength = 0;
};
