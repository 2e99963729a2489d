// SPDX-License-Identifier: Apache-2.0
// orvanto_support: the lexer, the Jam array encodings, file and process utilities,
// the installation directory and message formatting. This header is the whole interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Lexer
// ---------------------------------------------------------------------------------------------

// Token kinds; the values are fixed and readers compare against them.
enum LexTokenKind : int {
    LEX_DQSTRING = 0,  // text: characters between double quotes, quotes not included
    LEX_SQSTRING = 1,  // text: characters between single quotes, quotes not included
    LEX_CHAR = 2,      // one character that starts no other token; in text and ch
    LEX_WORD = 3,      // a word, upper-cased
    LEX_INTEGER = 4,   // text: the characters as read; value: their decimal value
    LEX_EOF = 5,       // end of input
    LEX_ERROR = 6,     // read failure or syntax error; the parser's error holds the message
};

// Buffered, read-only character reader over one file (binary mode, no newline translation).
// One character can be pushed back. The destructor closes the file.
class CFileCharSource {
public:
    CFileCharSource() = default;
    CFileCharSource(const CFileCharSource&) = delete;
    CFileCharSource& operator=(const CFileCharSource&) = delete;
    virtual ~CFileCharSource();

    // Opens path read-only; bufferSize 0 reads one byte at a time (the readers pass 2048).
    // On failure the error text is strerror of the failure and the result is false.
    bool Open(const std::string& path, int bufferSize);

    // True and the next character; false at end of data (AtEnd() becomes true) or on a read
    // failure (GetError() holds the text, AtEnd() stays false).
    virtual bool GetChar(char& c);
    // The next GetChar returns c without reading. Only one character is kept.
    virtual void UngetChar(char c);
    // File position of the next buffered byte (a pushed-back character is not counted); -1 when
    // the descriptor cannot report its position.
    virtual long Tell();
    // Moves to offset from the start; on success drops the pushed-back character and empties the
    // buffer. On failure nothing changes. The at-end flag is left as it is.
    virtual bool Seek(long offset);
    virtual bool AtEnd();

    const std::string& GetError() const { return m_strError; }

private:
    std::string m_strError;
    int m_fd = -1;
    char m_ungotChar = 0;
    int m_hasUngot = 0;
    int m_atEnd = 0;
    int m_bufPos = 0;
    int m_bufFill = 0;
    int m_bufSize = 0;
    std::unique_ptr<char[]> m_buffer;
};

// Cuts the characters of a CFileCharSource into typed tokens and counts lines.
// The fields below hold the current token; readers read them directly and set `name`.
class CLexicalParser {
public:
    CLexicalParser() = default;

    // The delimiters that end a word or an integer: ",;:{}[].()=%*/+".
    void SetDelimiters();
    // The source is not owned; it must outlive the parser's use.
    bool SetSource(CFileCharSource* source);
    // Reads the next token into kind, text, ch and value, and returns its kind.
    LexTokenKind NextToken();

    std::string name;   // path of the input, for the readers' messages (the lexer never uses it)
    std::string error;  // text of the last failure
    int line = 1;
    LexTokenKind kind = LEX_EOF;
    int value = 0;
    char ch = 0;
    std::string text;

private:
    LexTokenKind ReadChar(char& c);
    void PushBack(char c);
    bool IsDelimiter(char c) const;
    LexTokenKind ReadInteger();
    LexTokenKind ReadQuoted();
    LexTokenKind ReadWord();

    CFileCharSource* m_source = nullptr;
    std::string m_delimiters;
    bool m_pushedBack = false;  // the next character read was pushed back (a newline is not recounted)
};

// ---------------------------------------------------------------------------------------------
// Jam array encodings
// ---------------------------------------------------------------------------------------------
// Array bit k is bit (k mod 8) of byte (k div 8). Text encoders write at most 72 characters a
// line, each line ended by '\n'. Messages are the exact texts ("Error 2032: ...\n").

enum class ArrayFormat { Bin, Hex, Rlc, Aca };
enum class ArrayDirection { Encode, Decode };

// "BIN", "HEX", "RLC" or "ACA", compared without regard to case.
bool ParseArrayFormat(std::string_view option, ArrayFormat& format);

// Encodes or decodes inputPath into outputPath (standard output when null). Messages go to the
// standard error stream. A failure never leaves a partial file at outputPath: the output is
// written beside it and renamed into place on success. Returns 0 on success, 1 on failure.
int ConvertArrayFile(ArrayDirection direction, const char* option, const char* inputPath, const char* outputPath);

// The compressed stream of data[0..length) into out[0..outSize): its length in bytes, or -1
// when it does not fit (or length does not fit the 32-bit header). Not reentrant (the
// compressor's state is process-wide).
long AcaCompress(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t outSize);
// Decompresses stream[0..streamLength) into out[0..outSize): the header's length N, or -1 when
// N exceeds outSize or the stream is damaged (a copy from distance 0 or from before the start, a
// stream that ends before N bytes).
long AcaDecompress(const std::uint8_t* stream, std::size_t streamLength, std::uint8_t* out, std::size_t outSize);

// In-memory forms. Encoders append the text (with its line ends) to `text`; decoders replace
// `bytes` with the decoded bytes (characters outside the format's alphabet are skipped). On
// failure they return false with the message in `error` and leave `text` / `bytes` unspecified.
// Decoding keeps at most maxBytes bytes: BIN, HEX and RLC stop reading there (text past it is
// ignored, even if damaged); an ACA text is checked whole and its result cut to maxBytes.
bool EncodeArrayText(ArrayFormat format, std::span<const std::uint8_t> data, std::string& text, std::string& error);
bool DecodeArrayText(ArrayFormat format, std::string_view text, std::vector<std::uint8_t>& bytes, std::string& error,
                     std::size_t maxBytes = SIZE_MAX);

// Stream forms used by ConvertArrayFile: `data` is the whole input file; the encoders write text
// to `stream`, the decoders write bytes. Messages go to the standard error stream.
bool EncodeBin(const std::uint8_t* data, std::size_t length, std::FILE* stream);
bool EncodeHex(const std::uint8_t* data, std::size_t length, std::FILE* stream);
bool EncodeRlc(const std::uint8_t* data, std::size_t length, std::FILE* stream);
bool EncodeAca(const std::uint8_t* data, std::size_t length, std::FILE* stream);
bool DecodeBin(const std::uint8_t* data, std::size_t length, std::FILE* stream);
bool DecodeHex(const std::uint8_t* data, std::size_t length, std::FILE* stream);
bool DecodeRlc(const std::uint8_t* data, std::size_t length, std::FILE* stream);
bool DecodeAca(const std::uint8_t* data, std::size_t length, std::FILE* stream);

// ---------------------------------------------------------------------------------------------
// File and process utilities
// ---------------------------------------------------------------------------------------------
// Path helpers take paths apart at both '\' and '/', and understand a drive prefix such as "C:".

// The file name without drive, directory and extension: "C:\chains\board.zel" -> "board".
std::string GetFileNameOfPath(std::string_view path);
// Drive and directory with trailing separators removed: "C:\board.zel" -> "C:".
std::string GetDirectoryOfPath(std::string_view path);
// Creates path and all missing parents; true when path exists as a directory afterwards.
bool CreateDirectoryTree(const std::string& path);
// True when a status query of path succeeds (file or directory).
bool PathExists(const std::string& path);

// Creates or empties path and writes bytes into it in one go; false when any step fails.
bool WriteWholeFile(const std::string& path, std::string_view bytes);
// The whole of path in bytes, read in one go where the file allows; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// The installation directory: TVNZEL_DIR when set and not empty, else the directory of the
// running executable ("." when that cannot be found). No trailing separator.
std::string GetInstallDirectory();

// A child process handle is its process id; a standard handle is a file descriptor.
using PcHandle = long;
constexpr int kPcNoHandle = -1;

// The command line Pc_spawnvp shows for argv: the arguments joined by one blank, no quoting.
std::string Pc_CommandLine(const char* const argv[]);

// Starts `program` (a path with a directory; never searched, never run through a shell) with the
// null-terminated argument vector argv (argv[0] is the program's name for itself).
// When inputFd or outputFd is given (not kPcNoHandle), the child's standard input is inputFd and
// its standard output and standard error are outputFd, and the child runs in a new process
// group. Other descriptors are inherited unless they are close-on-exec: create pipes with
// O_CLOEXEC so the child does not keep their other ends open.
// wait: `out` receives the exit status (a child that exits with -1 gives 255; 128 + the signal
// number when the child was killed). No wait: `out` receives the process id, which the caller
// must reap with Pc_WaitChild. Returns 0, or -1 when the process could not be started.
int Pc_spawnvp(const char* program, const char* const argv[], PcHandle& out, bool wait, int inputFd = kPcNoHandle,
               int outputFd = kPcNoHandle);
// Waits for a child started without wait; its exit status as above, or -1 when pid is no child.
int Pc_WaitChild(PcHandle pid);

// ---------------------------------------------------------------------------------------------
// Removal on a stop, scratch directories
// ---------------------------------------------------------------------------------------------

// Registers a path to be removed should a stop signal end the process (at most 64 at a time).
// The registration ends with the object; it never removes the path itself.
class CRemoveOnStop {
public:
    enum class PathKind { file, directory };  // a directory goes with the files in it

    CRemoveOnStop() = default;
    explicit CRemoveOnStop(const std::string& path, PathKind kind = PathKind::file);
    ~CRemoveOnStop();
    CRemoveOnStop(CRemoveOnStop&& other) noexcept;
    CRemoveOnStop& operator=(CRemoveOnStop&& other) noexcept;

    // Registers path (made absolute) in place of any earlier one; false when the table is full.
    bool Reset(const std::string& path, PathKind kind = PathKind::file);
    void Release();

private:
    int m_nSlot = -1;
};

// Removes every registered file, then every registered directory with its files. Uses only
// async-signal-safe calls: a SIGINT or SIGTERM handler of a program's own may call it.
void RemoveRegisteredPaths() noexcept;
// Handlers for SIGINT and SIGTERM that call RemoveRegisteredPaths and then end the process by
// the same signal. False when a handler could not be installed.
bool InstallRemoveOnStopHandlers();

// A private directory for one run's scratch files: parent/<prefix><process id>-XXXXXX, locked
// and registered for removal on a stop while it lives, removed with its files when it goes.
// Create first removes the directories of that prefix that earlier runs left behind (their
// process is gone and their lock free); a live run's directory is never touched.
class CScratchDirectory {
public:
    CScratchDirectory() = default;
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;
    ~CScratchDirectory();

    // parent "" is the current directory. False when the directory cannot be made.
    bool Create(const std::string& parent, std::string_view prefix);
    bool IsCreated() const { return !m_strPath.empty(); }
    // The directory's absolute path, and the path of name inside it.
    const std::string& GetPath() const { return m_strPath; }
    std::string File(std::string_view name) const;
    // Removes the directory and the files in it now.
    void Remove();

private:
    std::string m_strPath;
    int m_nLockFd = -1;
    CRemoveOnStop m_registration;
};

// Removes parent's leftover scratch directories of that prefix; the number removed.
int RemoveStaleScratchDirectories(const std::string& parent, std::string_view prefix);

// ---------------------------------------------------------------------------------------------
// Message formatting
// ---------------------------------------------------------------------------------------------

// Replaces %1..%9 in a string-table text by the arguments, in the manner of MFC's
// AfxFormatString: a '%' followed by a digit 1-9 is replaced by that argument ("?" when that
// argument is not given); every other character, including other '%', is copied.
std::string FormatString(std::string_view text, std::initializer_list<std::string_view> args);
std::string FormatString(std::string_view text, std::span<const std::string> args);

// Whether a and b are equal when the case of ASCII letters is ignored.
bool EqualsNoCase(std::string_view a, std::string_view b);
