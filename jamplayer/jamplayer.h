// SPDX-License-Identifier: Apache-2.0
// jamplayer: our Jam 1.1 player — parser, interpreter, TAP controller and the `jam` command line.
//
// The interpreter drives the JTAG chain through a ScanEngine: the Zel cable's pins (or a software
// TAP in the tests) or OpenOCD.
#pragma once

#include "jtagengine/jtagengine.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jamplayer {

// The cable pins as the player sees them (see jtagengine.h).
using PinDriver = jtagengine::PinDriver;
using ScanEngine = jtagengine::ScanEngine;

// One message of the parser, with the 1-based line it refers to.
struct ParseMessage {
    int line = 0;
    std::string text;
};

class Program;  // a parsed program; immutable once parsed

struct ParseResult {
    std::shared_ptr<const Program> program;  // null when the text has an error
    std::vector<ParseMessage> errors;        // at most one: parsing stops at the first error
    std::vector<ParseMessage> warnings;      // jumps to labels the file lacks
};

ParseResult parseProgram(std::string_view text);

// The NOTE statements of a program, in file order.
std::vector<std::pair<std::string, std::string>> programNotes(const Program& program);

// Bounds that keep an arbitrary program from exhausting the machine. A step is one statement,
// one TCK cycle or one element copied; 0 means unbounded.
struct PlayLimits {
    std::uint64_t maxSteps = 0;
    std::size_t maxArrayElements = std::size_t{1} << 24;  // per array
    std::size_t maxTotalElements = std::size_t{1} << 26;  // over all arrays of a program
    std::size_t maxCallDepth = 4096;
};

enum class PlayStatus { exited, error, stopped };

struct PlayResult {
    PlayStatus status = PlayStatus::exited;
    int exitCode = 0;   // EXIT value (or 0 at the end of the text) when exited
    int errorLine = 0;  // the line of the failing statement when status is error
    std::string error;  // the message when status is error
    std::uint64_t tckCycles = 0;
    std::uint64_t steps = 0;
};

// Polled while a program runs; true ends the run (VPP off, TAP reset) with PlayStatus::stopped.
using StopCheck = std::function<bool()>;

// Plays one program from its first statement. The TAP starts in an unknown state. `stop` is
// asked between statements, inside long waits and scans, and once more after the last statement.
// Whatever the outcome, the programming voltage is switched off before this returns (and the TAP
// is reset when stopped); when that fails, a program that applied the voltage ends with an error
// that says so.
PlayResult playProgram(const Program& program, PinDriver& driver, std::ostream& out, const PlayLimits& limits = {},
                       const StopCheck& stop = {});
// The same over any scan engine. Before the first scan the program is checked against what the
// engine can do (instruction captures, VPP switching, the chain's instruction length).
PlayResult playProgram(const Program& program, ScanEngine& engine, std::ostream& out, const PlayLimits& limits = {},
                       const StopCheck& stop = {});

// Writes the program as Serial Vector Format text to `svf` instead of playing it: its scans
// (SIR/SDR, with HIR/TIR/HDR/TDR for the padding), moves (STATE), waits (RUNTEST) and, for each
// COMPARE, the expected bits and mask as the scan's TDO and MASK. An SVF player stops at the
// first scan that does not match, so the program is followed as if every COMPARE matched.
// Refused (an error with its line, nothing complete in `svf`) where that cannot hold the program:
// a captured value is read (CAPTURE data is not known here), or the path so followed ends in
// a non-zero exit code (the line is that of the last IF decided by a COMPARE result, if any).
PlayResult writeSvf(const Program& program, std::ostream& svf, const PlayLimits& limits = {});

// Reads and parses the program file `jamFile` and writes it as SVF to `svfFile`, whole or not at
// all (an earlier file there stays as it was). False with the message to show in `error`
// ("FILE:LINE: ..." for a bad or refused program).
bool writeSvfFile(const std::string& jamFile, const std::string& svfFile, std::string& error,
                  const PlayLimits& limits = {});

// Exit statuses of the player beside the programs' own exit codes: 2 for a command line that
// cannot run, 10 for an unreadable or bad program, a cable that does not open or a failure while
// playing, 11 for a run that was stopped.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitError = 10;
inline constexpr int kExitStopped = 11;

// What the command line needs from the process: its streams, the cable and the stop request.
struct JamEnvironment {
    std::ostream* out = nullptr;  // PRINT output and verbose lines
    std::ostream* err = nullptr;  // errors and warnings
    // Opens the cable; null with a message in `error` when no cable can be opened.
    std::function<std::unique_ptr<PinDriver>(bool verbose, std::string& error)> openCable;
    // Opens the scan engine; when set, it is used instead of openCable.
    std::function<std::unique_ptr<ScanEngine>(bool verbose, std::string& error)> openEngine;
    StopCheck stop;
    PlayLimits limits;
    std::string version;  // the suite's version, which --version prints
};

// The stop request a controlling program sends on the player's standard input: the bytes 0x03
// and 0x0A in a row. Reads only what is already there, never blocks; end of input or a read
// error ends the watching (a closed input is no request).
class StopRequestReader {
public:
    explicit StopRequestReader(int fd) : m_fd(fd) {}
    bool requested();

private:
    int m_fd;
    bool m_open = true;
    bool m_sawCtrlC = false;
    bool m_requested = false;
};

// SIGINT and SIGTERM set a process-wide flag instead of ending the process, so the run can end
// cleanly; stopSignalReceived() reads it.
void installStopSignalHandlers();
bool stopSignalReceived();

// `jam [-c] [-v] FILE...`, `jam --check FILE...` and `jam --svf OUT FILE`, or `jam -h|--help` and `jam --version` (usage
// or version on standard output, status 0); args excludes the program name. Every file is read
// and parsed before the cable is opened.
// Returns the process exit status.
int runJam(std::span<const std::string> args, const JamEnvironment& env);

}  // namespace jamplayer
