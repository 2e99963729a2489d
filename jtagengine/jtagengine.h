// SPDX-License-Identifier: Apache-2.0
// jtagengine: the JTAG chain at the level of a scan, for the player and Plessor.
//
// A ScanEngine shifts whole IR and DR scans, moves the TAP, clocks in a stable state, waits in
// real time and switches the programming voltage. Two engines: the Zel cable engine drives the
// cable pin by pin through the port library (ppdev, sim, bitbang sources), and the OpenOCD
// engine sends one Tcl command per scan to a running OpenOCD, which drives any adapter it knows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jtagengine {

// ---------------------------------------------------------------------------------------------
// The IEEE 1149.1 TAP controller

enum class TapState : std::uint8_t {
    reset,
    idle,
    drSelect,
    drCapture,
    drShift,
    drExit1,
    drPause,
    drExit2,
    drUpdate,
    irSelect,
    irCapture,
    irShift,
    irExit1,
    irPause,
    irExit2,
    irUpdate,
};
inline constexpr int kTapStateCount = 16;

// The state the controller enters from `from` on a TCK rising edge with the given TMS.
TapState nextState(TapState from, bool tms);

// The TMS values of the shortest path from `from` to `to` (empty when they are equal).
std::vector<bool> tmsPath(TapState from, TapState to);

// The name of a state (RESET, IDLE, DRPAUSE ...; OpenOCD and Jam spell them alike) and back.
std::string_view stateName(TapState state);
std::optional<TapState> stateFromName(std::string_view name);

// Reset, Run-Test/Idle, Pause-DR and Pause-IR: where a TAP may stay.
bool isStable(TapState state);

// ---------------------------------------------------------------------------------------------
// Pins

// The cable pins. Writes may be queued by the implementation; a queued TDO sample is delivered,
// in order, by the next takeSamples(). Every function returns false on a cable failure and leaves
// its text in lastError().
class PinDriver {
public:
    virtual ~PinDriver() = default;

    // Drives TCK, TMS and TDI together (one port write).
    virtual bool setPins(bool tck, bool tms, bool tdi) = 0;

    // Switches the programming voltage: applied = true drives the (active-low) VPP line low.
    virtual bool setVpp(bool applied) = 0;

    // Queues a sample of TDO as it stands now (after the pins written so far).
    virtual bool sampleTdo() = 0;

    // Appends the values of all samples queued since the last call to `bits` (0/1 each).
    virtual bool takeSamples(std::vector<std::uint8_t>& bits) = 0;

    // Lets the given time pass on the cable between the surrounding pin writes.
    virtual bool waitMicroseconds(std::uint64_t microseconds) = 0;

    // Sends everything queued to the cable.
    // Releases the port; false (with lastError()) when its close failed, e.g. the simulated
    // board could not save its devices' state. Later calls do nothing.
    virtual bool close() { return true; }
    virtual bool flush() = 0;

    virtual std::string lastError() const = 0;
};

// Drives one chain's TAP through the pins, keeping track of its state.
class TapController {
public:
    explicit TapController(PinDriver& pins) : m_pins(pins) {}

    // One TCK cycle: TCK low with TMS/TDI, optionally a TDO sample, TCK high.
    bool clock(bool tms, bool tdi, bool sample = false);

    // Along the shortest path; from an unknown state, five TMS=1 cycles reach RESET first.
    bool moveTo(TapState target);

    // Five cycles with TMS=1, whatever the current state.
    bool reset();

    // From Shift-IR/DR: shifts the bits (first element first), leaving Shift on the last one
    // into Exit1. With `sample` each bit's TDO is queued before its rising edge. When given,
    // `keepGoing` is asked after every `bitsPerCheck` bits; false from it ends the shift there
    // (in the Shift state) and the shift returns false.
    bool shift(const std::vector<std::uint8_t>& bits, bool sample, std::size_t bitsPerCheck = 0,
               const std::function<bool()>& keepGoing = {});

    std::optional<TapState> state() const { return m_state; }
    std::uint64_t cycles() const { return m_cycles; }
    void forgetState() { m_state.reset(); }

private:
    PinDriver& m_pins;
    std::optional<TapState> m_state;
    std::uint64_t m_cycles = 0;
};

// ---------------------------------------------------------------------------------------------
// Scans

// Every function returns false on a failure and leaves its text in lastError(). The TAP starts
// in an unknown state; the first move or scan resets it on the way.
class ScanEngine {
public:
    virtual ~ScanEngine() = default;

    // Shifts `tdi` (first element first) through the instruction or data register of the whole
    // chain, from wherever the TAP stands, and moves on to the stable state `end`. With `tdo`
    // the bits that came out, one per bit shifted, replace its contents.
    virtual bool scan(bool instruction, const std::vector<std::uint8_t>& tdi, std::vector<std::uint8_t>* tdo,
                      TapState end) = 0;

    // Asked between chunks of the scans that follow (every `bitsPerCheck` bits) where the engine
    // shifts a scan in pieces; false from `keepGoing` ends the scan, which then returns false.
    // Engines that send a scan as one command need not ask.
    virtual void setScanCheck(std::size_t bitsPerCheck, std::function<bool()> keepGoing) {
        (void)bitsPerCheck;
        (void)keepGoing;
    }

    // Along the shortest path to `target`.
    virtual bool moveTo(TapState target) = 0;

    // `count` TCK cycles in the current state, which must be stable.
    virtual bool runTest(std::uint64_t count) = 0;

    // Lets real time pass with the TAP where it is.
    virtual bool waitMicroseconds(std::uint64_t microseconds) = 0;

    // Switches the programming voltage. Switching it off always succeeds where the engine cannot
    // switch it at all (nothing to do).
    virtual bool setVpp(bool applied) = 0;

    // Test-Logic-Reset, whatever the current state.
    virtual bool reset() = 0;

    // Sends whatever is queued.
    // Releases the chain's port (see PinDriver::close).
    virtual bool close() { return true; }
    virtual bool flush() = 0;

    virtual std::optional<TapState> state() const = 0;
    virtual std::uint64_t cycles() const = 0;
    virtual std::string lastError() const = 0;

    // What the engine can do; a program checks these before it touches the chain.
    virtual bool canSwitchVpp() const { return true; }
    virtual bool canCaptureInstruction() const { return true; }
    // The fewest instruction bits a scan must shift (the chain's), when the engine knows it.
    virtual std::optional<std::size_t> instructionLength() const { return std::nullopt; }
    // The TAPs the engine scans, for messages ("chain.tap 14, ...").
    virtual std::string description() const { return {}; }
};

// Why a program cannot play on an engine, as the engine's users read it; `scanBits` is the
// length of the instruction scan that does not fit.
enum class Refusal { instructionCapture, vppSwitch, instructionLength };
std::string refusalText(const ScanEngine& engine, Refusal why, std::size_t scanBits = 0);

// A ScanEngine over pins (the Zel cable's pin sequence); `pins` must outlive it.
std::unique_ptr<ScanEngine> pinEngine(PinDriver& pins);
// The same, owning its pins.
std::unique_ptr<ScanEngine> pinEngine(std::unique_ptr<PinDriver> pins);

// The Zel cable through the port library: the first port of ZEL_PORTS with a driver. VPP is off
// once it is open. Null with the port library's error text in `error`.
std::unique_ptr<PinDriver> openZelCable(bool verbose, std::string& error);

// ---------------------------------------------------------------------------------------------
// OpenOCD

struct OpenOcdOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 6666;
    // A command that switches VPP when "1" or "0" is appended ("ftdi set_signal VPP"); "none"
    // when the fixture supplies VPP itself; empty when VPP cannot be had (a program that needs
    // it is refused).
    std::string vppCommand;
};

// Where ZEL_PORTS names an OpenOCD ("openocd:HOST[:PORT]"), its options (vppCommand from
// ZEL_OPENOCD_VPP); nothing for any other port source. A malformed value gives options with
// `error` set.
struct OpenOcdSource {
    OpenOcdOptions options;
    std::string error;
};
std::optional<OpenOcdSource> openOcdSource(const char* zelPorts, const char* vppCommand);

// The answers OpenOCD gives, read as the engine reads them.
struct OpenOcdTap {
    std::string name;
    std::size_t irLength = 0;
    std::uint32_t idcode = 0;  // as OpenOCD read it when it examined the chain; 0 for none
};
// The enabled TAPs of a `scan_chain` table, TDO side first; false on a row it cannot read.
bool parseScanChain(std::string_view table, std::vector<OpenOcdTap>& taps);
// The captured bits of a drscan whose fields have the sizes given (one hexadecimal word per
// field, bit 0 first), appended to `bits`; false when the answer does not have that shape.
bool parseScanAnswer(std::string_view answer, const std::vector<std::size_t>& fieldBits,
                     std::vector<std::uint8_t>& bits);

// Connects to OpenOCD's Tcl server and reads the TAPs it has declared (`scan_chain`). A whole
// chain scan maps onto them: an instruction scan sets every TAP's instruction register, a data
// scan goes to the one TAP not in BYPASS. Declaring the chain as one TAP (its instruction length
// the sum of the devices') maps every scan. Null with the reason in `error` (naming HOST:PORT
// when nothing answers there).
std::unique_ptr<ScanEngine> openOpenOcd(const OpenOcdOptions& options, std::string& error);

// One round trip to an OpenOCD Tcl server: a command out, its answer back; for Detect Chain
// and tests. The answer of a failed command is its error text with `ok` false.
class OpenOcdClient {
public:
    ~OpenOcdClient();
    OpenOcdClient(const OpenOcdClient&) = delete;
    OpenOcdClient& operator=(const OpenOcdClient&) = delete;

    static std::unique_ptr<OpenOcdClient> connect(const std::string& host, std::uint16_t port, std::string& error);
    // False when the connection fails (the reason in `answer`); otherwise `ok` says whether the
    // command succeeded and `answer` holds its result or its error. An answer must come within
    // `timeoutMs`.
    bool run(const std::string& command, bool& ok, std::string& answer, int timeoutMs = 120000);
    std::uint64_t roundTrips() const { return m_roundTrips; }

private:
    OpenOcdClient(int fd, std::string address) : m_fd(fd), m_address(std::move(address)) {}
    int m_fd;
    std::string m_address;
    std::string m_pending;
    std::uint64_t m_roundTrips = 0;
};

// ---------------------------------------------------------------------------------------------
// Choosing the engine

// The engine ZEL_PORTS names: OpenOCD for "openocd:...", the Zel cable otherwise. Null with the
// reason in `error`.
std::unique_ptr<ScanEngine> openEngine(bool verbose, std::string& error);

// True when the engine ZEL_PORTS names is OpenOCD (no cable type can be read there).
bool portsNameOpenOcd();

}  // namespace jtagengine
