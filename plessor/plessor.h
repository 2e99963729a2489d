// SPDX-License-Identifier: Apache-2.0
// Plessor core: the console programmer's configuration file, JEDEC reading and
// writing, the Vexar device tables and the translation between JEDEC fuse
// arrays and device bitstreams. Plain functions over records; every function
// that can fail writes its own message through a LogSink and returns 0 for
// success or 1 for failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plessor {

// Where the readers and writers send their lines. The run flow provides the
// real sink (console plus log file, by the run settings); tests record.
class LogSink {
public:
    virtual ~LogSink() = default;
    // Written to the log; echoed to the console only in display-all mode.
    virtual void LogLine(std::string_view text) = 0;
    // Written to the log and always to the console.
    virtual void LogAndConsole(std::string_view text) = 0;
    // Written to the console only, as is (no newline added).
    virtual void Console(std::string_view text) = 0;
    // A progress line: console in display-all mode, log and console in detailed mode.
    virtual void Progress(std::string_view text) = 0;
    // A log-and-console line written only in detailed mode.
    virtual void Detail(std::string_view text) = 0;
};

// One constant record per Vexar device.
inline constexpr int kMaxSections = 45;
struct VexarDeviceTable {
    char vendor[20];
    char name[20];
    std::uint16_t fuses_per_line[kMaxSections];
    std::uint16_t lines[kMaxSections];
    char labels[kMaxSections][31];
    std::uint8_t filler;
    std::uint32_t fuse_count;
};

// The five tables, in the order VXR1100K, VXR1200K, VXR1300K, VXR1400K, VXR1500K.
std::span<const VexarDeviceTable> VexarDeviceTables();
// The table of a device name (exact, upper case), or nullptr.
const VexarDeviceTable* FindVexarDeviceTable(std::string_view name);
// Number of sections in use (up to the first with 0 fuses per line).
int SectionCount(const VexarDeviceTable& table);
// Silicon ID of the device that numbers its U field characters from bit 7 down.
inline constexpr int kVxr1100kSiliconId = 0x15;
// The part whose silicon ID the board scan accepts as `silicon_id`, or "unknown".
std::string_view VexarPartOfSiliconId(int silicon_id);

// The fuse maps: the JEDEC fuse number that data bit `bit` of (row, column)
// carries, or -1 when that bit of that address carries no fuse. Covers the
// product-term and configuration regions; user ID, counter and security
// addresses are not JEDEC fuses.
int VexarFuseNumber(const VexarDeviceTable& table, int row, int column, int bit);

// Bitstream entries: bits 0-7 data, 8-17 row, 18-21 column, 31 configuration entry.
inline constexpr std::uint32_t kBitstreamEnd = 0xFFFFFFFFu;
inline constexpr std::uint32_t kConfigurationBit = 0x80000000u;
constexpr std::uint32_t BitstreamEntry(int row, int column, bool configuration, std::uint8_t data = 0) {
    return (configuration ? kConfigurationBit : 0u) | (static_cast<std::uint32_t>(column & 0xF) << 18) |
           (static_cast<std::uint32_t>(row & 0x3FF) << 8) | data;
}
constexpr int EntryRow(std::uint32_t entry) {
    return static_cast<int>((entry >> 8) & 0x3FF);
}
constexpr int EntryColumn(std::uint32_t entry) {
    return static_cast<int>((entry >> 18) & 0xF);
}
constexpr std::uint8_t EntryData(std::uint32_t entry) {
    return static_cast<std::uint8_t>(entry & 0xFF);
}
constexpr bool IsConfigurationEntry(std::uint32_t entry) {
    return (entry & kConfigurationBit) != 0;
}
// The 14-bit address shifted into the device: row + 1024 * column.
constexpr std::uint16_t EntryAddress(std::uint32_t entry) {
    return static_cast<std::uint16_t>((entry >> 8) & 0x3FFF);
}

// Entries of a device's bitstream for an operation letter, end marker included
// (0 for operations that take no bitstream).
int BitstreamEntryCount(const VexarDeviceTable& table, char operation);

// One device of the configuration file, in file order (Device[1] nearest TDI).
struct ChainEntry {
    std::string name;        // up to 19 characters, upper case
    std::string operation;   // one lower-case letter; a bypass device's instruction length
    std::string jedec_file;  // up to 52 characters; empty when not given
    int bypass = 0;          // 1: non-Vexar device, only bypassed
    int silicon_id = 0;
    int user_id = 0;
    int state = 15;        // instruction of the current phase; 15 = sits out (BYPASS)
    std::uint16_t pc = 0;  // program cycle counter: bits 0-9 count, bit 10 new-algorithm mark
    int failed = 0;
    int security = 0;  // security bit (read from the device, or the G field)
    const VexarDeviceTable* table = nullptr;
    int group = 0;
    std::uint16_t data_checksum = 0;   // checksum of the data programmed, verified or read
    std::uint16_t jedec_checksum = 0;  // checksum of the JEDEC file
    int new_algo = 0;

    // The JEDEC file's text, read and checked with the configuration before the run starts;
    // the translation reads this copy, so the file is read once and cannot change under the run.
    bool jedec_loaded = false;
    std::string jedec_text;

    // Working storage of the current group.
    std::vector<std::uint8_t> fuses;       // JEDEC fuse array, bit 0 = fuse
    std::vector<std::uint32_t> bitstream;  // entries, ended by kBitstreamEnd
    std::vector<std::uint8_t> mask;        // parallel to bitstream: bits that carry fuses
};

// ---- Configuration file ----

// The limits of a configuration file, shared by the reader and by Compose, which writes the
// file. A line longer than kLineLimit is refused with its number; a device name or a JEDEC
// file name longer than its field is a syntax error; an operation word that is no valid
// operation (whatever its length) is refused as such.
inline constexpr std::size_t kLineLimit = 1024;
inline constexpr std::size_t kNameField = 19;
inline constexpr std::size_t kOperationField = 3;  // the longest valid operation: "100"
inline constexpr std::size_t kJedecField = 52;
inline constexpr int kMaxInstructionLength = 100;  // of a bypassed (non-Vexar) device
// Characters that end or split a word of a device line: a JEDEC file name holding one of
// these cannot be read back as written.
inline constexpr std::string_view kWordBreaks = " \t\n\v\f\r;";

// Reads the device lines of a configuration file's text (every syntax,
// device and operation check) into chain_ptr. Touches no file.
int ParseConfiguration(std::string_view text, std::vector<ChainEntry>& chain_ptr, LogSink& log);
// The file checks of every device, all made before any file is moved: p and v files must
// exist and read as JEDEC files of their device; r files must be writable, each named by one
// device only and by no p or v device; then an existing r file is moved to its backup name.
int CheckJedecFiles(std::vector<ChainEntry>& chain_ptr, LogSink& log);
// The whole configuration check: open, parse, check the JEDEC files.
int CheckConfiguration(const std::string& file, std::vector<ChainEntry>& chain_ptr, LogSink& log);
// The backup name of an r device's existing file: the file name up to its
// first "." plus ".bak" (directories kept as they are).
std::string BackupName(const std::string& jedec_file);
bool IsBypassName(std::string_view upper_name);

// ---- JEDEC files ----

// Values that carry from file to file for the whole run.
struct JedecRunValues {
    std::uint8_t default_fuse = 0;  // value of the last F field read
    char x_value = '0';             // value of the last X field read
    std::uint8_t user_byte = 0;     // user ID byte of the last file read or device read back
};

// JESD3 fuse checksum: 16-bit sum of the bytes of 8 fuses (fuse 8k+j as bit j).
std::uint16_t FuseChecksum(std::span<const std::uint8_t> fuses);
// 16-bit sum of the characters.
std::uint16_t TransmissionChecksum(std::string_view text);

// Reads entry.jedec_file into entry.fuses (device_number counts from 1).
int ReadJedecFile(ChainEntry& entry, int device_number, JedecRunValues& run, LogSink& log);
// The same rules over a file's contents already in memory.
int ReadJedecText(ChainEntry& entry, int device_number, std::string_view text, JedecRunValues& run, LogSink& log);

// The current local date and time in the 24-character form plus a newline.
std::string LocalTimeLine();
// Writes entry.fuses to entry.jedec_file (through a temporary file beside it,
// renamed into place) and releases the fuse array.
int WriteJedecFile(ChainEntry& entry, int device_number, const JedecRunValues& run, LogSink& log);
int WriteJedecFile(ChainEntry& entry, int device_number, const JedecRunValues& run, LogSink& log,
                   const std::string& date_line);
// The text WriteJedecFile writes.
std::string JedecFileText(const ChainEntry& entry, const JedecRunValues& run, const std::string& date_line);

// ---- Bitstreams ----

// Allocates the entry and mask arrays for the device's operation.
int InitBitstream(ChainEntry& entry, LogSink& log);
// Fills every entry's row, column and configuration bit (data 0) and the masks.
int GetBitstreamAddress(ChainEntry& entry);
// Reads the device's JEDEC file and fills the data bytes; the list then ends
// after the user ID entries.
int JedecToBitstream(ChainEntry& entry, int device_number, JedecRunValues& run, LogSink& log);
// Fills the data bytes from entry.fuses and the user byte (no file read).
int FusesToBitstream(ChainEntry& entry, std::uint8_t user_byte);
// Fills entry.fuses from the data bytes read back, and run.user_byte from the
// user ID entries.
int BitstreamToJedec(ChainEntry& entry, JedecRunValues& run, LogSink& log);

// ---- Command line and run flow ----

// Run settings of one Plessor run.
struct RunSettings {
    bool display_all = false;     // "/d"
    int group_size = 3;           // "/nx": devices programmed together
    bool detailed = false;        // "/tvnmode", "/bit11"
    bool force_new_mark = false;  // "/bit11": the counter always gets the new-algorithm mark
    bool vpp_mode = false;        // "/VPP" or "/vpp" alone
    std::string configuration_file;
    std::string log_file;
};

enum class CommandLine {
    run,             // settings filled
    usage,           // wrong number of arguments: the usage block
    illegal_option,  // an unknown option: the illegal-option block, first ending
    illegal_count,   // x below 1: the illegal-option block, second ending
    missing_value,   // a GNU option without its value
};
// Turns the GNU spellings of the options ("-d", "--display-all", "-n 2", "--devices=2",
// "--detailed", "--bit11", "--vpp"; "--" ends the options) into Plessor's own; other
// arguments pass as they are. An unknown "-" option is refused, named in `bad`.
CommandLine NormalizeArguments(std::span<const std::string> args, std::vector<std::string>& out, std::string& bad);
// Reads the arguments (program name excluded) into settings.
CommandLine ParseCommandLine(std::span<const std::string> args, RunSettings& settings);
// The text printed for a refused command line.
std::string CommandLineText(CommandLine verdict);
// The configuration file name up to its first "." plus ".log".
std::string LogFileName(const std::string& configuration_file);

// Groups of devices programmed together: old-algorithm p, new-algorithm p, e, r and v, then the
// rest, x to a group, old and new programming never sharing a group. Sets every record's group
// (from 1) and returns the number of groups.
int AssignGroups(std::vector<ChainEntry>& chain_ptr, int group_size);

// The program: start, configuration check, hardware, phases, end routine. Returns the exit
// status: 0 when the run completed and no device failed, 1 otherwise.
int PlessorMain(std::span<const std::string> args);

}  // namespace plessor
