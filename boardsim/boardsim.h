// SPDX-License-Identifier: Apache-2.0
// The simulated board: a parallel-port cable, board power and a JTAG chain of device models,
// presented to the port driver as a platform::PortBackend and driven directly by zel-board.
//
// Board file (text; '#' starts a comment; blank lines are ignored; one directive a line;
// devices from TDI to TDO, so the first device line is Device[1]):
//
//     cable zel|zelnova|none                      default zel
//     power on|off                                default on
//     vpp cable|external                          default cable: VPP is the cable's data bit 3;
//                                                 external: the fixture applies it while powered
//     device bypass IRLEN                         IRLEN 1..512
//     device vexar VXR1400K [id=N] [state=FILE] [stuck=ADDR:MASK]... [noready]
//     device norrin NRN1070VP400 [id=N] [state=FILE] [stuck=ROW:MASK]... [weak=ROW:MASK]...
//
// Numbers are decimal or 0x-prefixed hexadecimal. `cable`, `power` and `vpp` appear at most once.
// `state=` is relative to the board file's directory; without it device N keeps its state in
// the board file's name with ".N.state" appended (board.txt -> board.txt.2.state).
//
// Register levels, as a program reads the PC parallel-port registers (the BUSY inversion of
// status bit 7 included):
//   data bit 0 TCK, bit 1 TDI, bit 2 TMS, bit 3 VPP (0 = applied);
//   status bit 6 TDO, bit 5 board power (1 = powered);
//   cable zel:     status bit 3 reads data bit 7 (loop-back in the cable);
//   cable zelnova: status bit 7 reads the complement of data bit 4 (the loop-back drives the
//                  BUSY pin, which the port inverts);
//   inputs that nothing drives float high at the pin: status bits 0-6 read 1, bit 7 reads 0,
//   so with no cable the status register reads 0x7F whatever is written.
// With the board unpowered, status bits 5 and 6 read 0 and the TAPs ignore TCK; power-on
// resets every TAP to Test-Logic-Reset. Outside Shift-DR/Shift-IR TDO is not driven and reads 1.
// TMS and TDI are sampled on the rising TCK edge; TDO changes on the falling edge; registers
// capture and shift on rising edges and update on the falling edge in Update-DR/Update-IR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_backend.h"

namespace boardsim {

// ---------------------------------------------------------------------------------------------
// Board file

enum class Cable : std::uint8_t { zel, zelnova, none };

std::string_view cableName(Cable cable);

struct StuckCell {
    std::uint32_t address = 0;  // Vexar: array address; Norrin: row
    std::uint64_t mask = 0;     // bits that never program
    bool operator==(const StuckCell&) const = default;
};

struct DeviceLine {
    std::string model;                // "bypass", "vexar", "norrin"
    std::string part;                 // device name (VXR1400K ...); empty for bypass
    unsigned irLength = 0;            // bypass only; other models know their own
    std::optional<std::uint32_t> id;  // id=: silicon ID in place of the part's own
    std::string stateFile;            // state= as written; empty: the default name
    std::vector<StuckCell> stuck;     // stuck=ADDR:MASK, in file order
    std::vector<StuckCell> weak;      // weak=ROW:MASK (Norrin): cells that read wrong at a margin level
    bool noReady = false;             // noready: the ready bit never comes
    int line = 0;                     // line of the board file (0 when built in code)
    bool operator==(const DeviceLine& other) const;
};

struct BoardLayout {
    Cable cable = Cable::zel;
    bool powered = true;
    bool vppExternal = false;         // the fixture applies VPP whenever the board is powered
    std::vector<DeviceLine> devices;  // Device[1] (TDI side) first
    bool operator==(const BoardLayout&) const = default;
};

inline constexpr std::size_t kMaxDevices = 256;
inline constexpr unsigned kMaxIrLength = 512;  // the longest instruction register a catalogue allows

// ---------------------------------------------------------------------------------------------
// TAP controller

enum class TapState : std::uint8_t {
    testLogicReset,
    runTestIdle,
    selectDrScan,
    captureDr,
    shiftDr,
    exit1Dr,
    pauseDr,
    exit2Dr,
    updateDr,
    selectIrScan,
    captureIr,
    shiftIr,
    exit1Ir,
    pauseIr,
    exit2Ir,
    updateIr,
};

TapState nextTapState(TapState state, bool tms);
std::string_view tapStateName(TapState state);

// ---------------------------------------------------------------------------------------------
// Device models

// Time the TAP spent waiting in one of the states where programs wait (Run-Test/Idle, Pause-DR,
// Pause-IR), delivered when the TAP leaves that state, when VPP changes there, at a TAP reset,
// and when the board is detached or powered off. VPP is constant over a period.
struct IdlePeriod {
    std::uint64_t microseconds = 0;  // waits plus one microsecond per port access
    std::uint64_t tckCycles = 0;     // rising TCK edges spent in the state
    bool vppApplied = false;
    TapState state = TapState::runTestIdle;  // where the TAP waited
    // true when the TAP is still in `state` after the period (only VPP changed): the next period
    // continues this stay.
    bool stays = false;
    // Pause-IR: the code in this device's instruction shift register (its low 64 bits), which
    // reaches the device only at Update-IR; 0 elsewhere.
    std::uint64_t shiftedInstruction = 0;
};

// One TAP of the chain. The board owns the TAP state machine and the instruction shift
// registers; the device decodes its instruction and owns its data registers.
class TapDevice {
public:
    virtual ~TapDevice() = default;

    virtual unsigned irLength() const = 0;
    // Value loaded into the instruction shift register at Capture-IR (IEEE 1149.1: ends in 01);
    // bits at and above irLength() are dropped, bits above 63 of a longer register read 0.
    virtual std::uint64_t irCapture() const { return 1; }
    // Entering Test-Logic-Reset: select the reset instruction (IDCODE or BYPASS).
    virtual void resetTap() = 0;
    // Update-IR: the instruction shifted in (its low 64 bits when the register is longer).
    virtual void updateIr(std::uint64_t instruction) = 0;
    // The data register the current instruction selects.
    virtual void captureDr() = 0;
    // One Shift-DR edge: `tdi` enters at the TDI end; returns the bit leaving at the TDO end.
    virtual bool shiftDr(bool tdi) = 0;
    // The bit the selected data register presents at TDO.
    virtual bool drOut() const = 0;
    virtual void updateDr() = 0;
    // Waiting time, in Run-Test/Idle, Pause-DR or Pause-IR (see IdlePeriod); each model decides
    // which of these states its timed operations count.
    virtual void runTestIdle(const IdlePeriod& period) { (void)period; }

    // Persistent device state (the raw image of zel-board image).
    virtual bool keepsState() const { return false; }
    // The state for a device whose state file does not exist yet.
    virtual void resetState() {}
    // false with `error` when the image is not one of this device; the device is unchanged.
    virtual bool loadState(std::span<const std::uint8_t> image, std::string& error) {
        (void)image;
        (void)error;
        return true;
    }
    virtual std::vector<std::uint8_t> saveState() const { return {}; }
};

// A shift register of any length for device models: bit 0 sits at the TDO end.
class ShiftRegister {
public:
    explicit ShiftRegister(unsigned length = 1);
    unsigned length() const { return m_length; }
    void load(std::uint64_t value);  // bits above 64 become 0
    void loadWords(std::span<const std::uint64_t> words);
    bool shift(bool tdi);  // returns the bit shifted out
    bool out() const { return (m_words[0] & 1U) != 0; }
    bool bit(unsigned index) const;
    std::uint64_t low64() const { return m_words[0]; }
    const std::vector<std::uint64_t>& words() const { return m_words; }

private:
    unsigned m_length;
    std::vector<std::uint64_t> m_words;
};

enum class DeviceArgument : std::uint8_t { irLength, part };

enum DeviceOptionBits : unsigned {
    optionId = 1U << 0,
    optionState = 1U << 1,
    optionStuck = 1U << 2,
    optionNoReady = 1U << 3,
    optionWeak = 1U << 4,
};

using DeviceFactory = std::unique_ptr<TapDevice> (*)(const DeviceLine& deviceLine, std::string& error);

// One entry of the model table: how its board line reads and how its devices are made.
struct DeviceModel {
    std::string_view name;                    // the word after "device"
    DeviceArgument argument;                  // what the next word is
    std::span<const std::string_view> parts;  // accepted part names; empty: any name
    unsigned options;                         // DeviceOptionBits accepted on the line
    DeviceFactory create;                     // null: the model is not available yet
};

// bypass, vexar, norrin. A model plugs in by its entry here; the board core stays unchanged.
std::span<const DeviceModel> builtinModels();

// ---------------------------------------------------------------------------------------------
// Reading and writing board files

// Parses board-file text. On failure returns false and sets error to "line N: ...".
bool parseBoardText(std::string_view text, BoardLayout& layout, std::string& error,
                    std::span<const DeviceModel> models = builtinModels());
// Reads and parses a board file; errors read "FILE:N: ..." or "FILE: ...".
bool readBoardFile(const std::filesystem::path& file, BoardLayout& layout, std::string& error,
                   std::span<const DeviceModel> models = builtinModels());
// The text of a board file that parses back to `layout` (line numbers aside).
std::string formatBoardText(const BoardLayout& layout);
// One device line's words (without "device"), e.g. "vexar VXR1400K id=0x42".
std::string formatDeviceWords(const DeviceLine& device);
// Parses the words of one device line ("bypass 8", "vexar VXR1400K noready").
bool parseDeviceWords(std::string_view words, DeviceLine& device, std::string& error,
                      std::span<const DeviceModel> models = builtinModels());
// Where device `index` (0-based) of the board keeps its state.
std::filesystem::path stateFilePath(const std::filesystem::path& boardFile, const DeviceLine& device,
                                    std::size_t index);
// Writes `bytes` to `file` through a temporary file in the same directory and a rename, so a
// failure leaves the previous file as it was.
bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, std::string& error);

// ---------------------------------------------------------------------------------------------
// The board

struct BoardCounters {
    std::uint64_t portReads = 0;
    std::uint64_t portWrites = 0;
    std::uint64_t driverRequests = 0;
    std::uint64_t plays = 0;
    std::uint64_t tckCycles = 0;  // rising TCK edges that reached the chain
    std::uint64_t waitMicroseconds = 0;
    std::uint64_t modeledMicroseconds = 0;  // waits plus one microsecond per port access
};

// The line appended to ZEL_SIM_STATS for one session (JSON, no line break).
std::string formatStatsLine(const std::filesystem::path& boardFile, const BoardCounters& counters);

// What the board's session record (BOARD.session, beside the board file) says: kept up to date
// while a program uses the board, so that it survives a program that is killed.
struct SessionInfo {
    bool live = false;  // a session had the board and did not detach (killed, or still running)
    bool vppApplied = false;
    TapState tap = TapState::testLogicReset;
};
std::filesystem::path sessionRecordPath(const std::filesystem::path& boardFile);
// false when there is no readable record.
bool readSessionRecord(const std::filesystem::path& boardFile, SessionInfo& info);
class SessionRecord;

class Board {
public:
    // Reads the board file and builds the chain. Fails with a message naming the file, the line
    // and the model when a device model is not available.
    static std::unique_ptr<Board> open(const std::filesystem::path& boardFile, std::string& error,
                                       std::span<const DeviceModel> models = builtinModels());
    // Builds a board from a parsed board file; state files are placed beside `boardFile`.
    static std::unique_ptr<Board> create(const BoardLayout& layout, const std::filesystem::path& boardFile,
                                         std::string& error, std::span<const DeviceModel> models = builtinModels());
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // A session: attach() takes the board for this process (false when another holder has it),
    // loads every device state and starts fresh counters; detach() saves the states, appends
    // the stats line to ZEL_SIM_STATS when set, and gives the board up. Each successful attach()
    // is paired with one detach(); the destructor detaches a board left attached.
    // The session record keeps the VPP level and TAP state as they change; attach() reads what
    // the previous session left, and lastSessionNotice() then says when it was killed ("the last
    // session ended with VPP applied ...").
    bool attach(std::string& error);
    bool detach(std::string& error);
    const std::string& lastSessionNotice() const { return m_lastSessionNotice; }
    bool attached() const { return m_lockFd >= 0; }
    // Loads or saves the states without a session (zel-board image).
    bool loadStates(std::string& error);
    bool saveStates(std::string& error);

    // Registers (each access counts as one port access of one microsecond).
    void writeData(std::uint8_t value);
    std::uint8_t readData();
    std::uint8_t readStatus();
    void writeControl(std::uint8_t value);
    std::uint8_t readControl();

    // Lets time pass on the virtual clock; never sleeps.
    void elapse(std::uint64_t microseconds);
    std::uint64_t clockMicroseconds() const { return m_clock; }
    void countRequest(bool playsBuffer);
    const BoardCounters& counters() const { return m_counters; }

    // Test reset (TRST) of every TAP, for clients with a reset line (remote_bitbang).
    void resetTaps();
    void setPower(bool on);
    bool powered() const { return m_powered; }
    Cable cable() const { return m_cable; }
    bool vppApplied() const;
    TapState tapState() const { return m_state; }

    const std::filesystem::path& boardFile() const { return m_boardFile; }
    std::size_t deviceCount() const { return m_devices.size(); }
    TapDevice& device(std::size_t index) { return *m_devices[index]; }
    const DeviceLine& deviceLine(std::size_t index) const { return m_layout.devices[index]; }
    std::filesystem::path statePath(std::size_t index) const;

private:
    Board() = default;
    void risingEdge(bool tms, bool tdi);
    void fallingEdge();
    void enterTestLogicReset();
    void flushIdle(bool stays = false);
    void noteState();
    void noteVpp();
    bool chainLive() const { return m_cable != Cable::none && m_powered; }
    void countAccess() {
        ++m_clock;
        ++m_counters.modeledMicroseconds;
        if (isWaitState(m_state)) ++m_idleMicroseconds;
    }
    // The states whose time the devices get as an IdlePeriod.
    static constexpr bool isWaitState(TapState state) {
        return state == TapState::runTestIdle || state == TapState::pauseDr || state == TapState::pauseIr;
    }

    BoardLayout m_layout;
    std::filesystem::path m_boardFile;
    std::vector<std::unique_ptr<TapDevice>> m_devices;
    std::vector<TapDevice*> m_chain;       // m_devices in chain order, for the edge loop
    std::vector<std::uint64_t> m_irShift;  // instruction shift register per device (up to 64 bits)
    std::vector<ShiftRegister> m_longIr;   // in its place for an instruction register above 64 bits
    std::vector<std::uint16_t> m_irLength;
    std::vector<std::uint64_t> m_irMask;  // the low m_irLength bits
    Cable m_cable = Cable::zel;
    bool m_powered = true;
    bool m_vppExternal = false;
    TapState m_state = TapState::testLogicReset;
    bool m_tdo = true;
    std::uint8_t m_data = 0;
    std::uint8_t m_control = 0;
    std::uint64_t m_clock = 0;
    std::uint64_t m_idleMicroseconds = 0;
    std::uint64_t m_idleCycles = 0;
    BoardCounters m_counters;
    int m_lockFd = -1;
    std::unique_ptr<SessionRecord> m_record;
    std::uint8_t* m_recordTap = nullptr;  // the record's bytes, updated in place
    std::uint8_t* m_recordVpp = nullptr;
    std::string m_lastSessionNotice;
};

// ---------------------------------------------------------------------------------------------
// Port backend and remote_bitbang

// The simulated board behind the source "sim:BOARD". The board file is read now; device states
// are loaded at claim() and saved at release(). Null with `error` when the board cannot be built.
std::unique_ptr<platform::PortBackend> openBoardPort(const std::string& boardFile, std::string& error);

// OpenOCD's remote_bitbang protocol over a board: '0'-'7' set TCK/TMS/TDI (bits 2/1/0),
// 'R' answers TDO as '0'/'1', 'B'/'b' apply and remove VPP, 't'/'u' reset the TAPs (TRST),
// 'r'/'s' release it, any other character is ignored, 'Q' ends the session.
class RemoteBitbang {
public:
    explicit RemoteBitbang(Board& board);
    // Handles `input`, appending the answers to `output`; false once 'Q' has been seen
    // (the characters after it are not handled).
    bool feed(std::string_view input, std::string& output);

private:
    Board& m_board;
    std::uint8_t m_data;
};

}  // namespace boardsim
