// SPDX-License-Identifier: Apache-2.0
// orvanto-cli: the chain document's commands without a window.
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orvanto/chain/chain.h"
#include "orvanto/framework/framework.h"

namespace cli {

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// The output view is standard output: each appended text and a line break.
// Message boxes go to standard error as one line "caption: text".
class CConsoleFrame : public orv::IFrame {
public:
    void SetCommandState(orv::FrameCommand, bool) override {}
    void AppendLine(std::string_view text) override;
    void ClearOutput() override {}
};

class CConsolePrompts : public orv::CScriptedPrompts {
public:
    orv::MessageResult MessageBox(std::string_view text, std::string_view caption, orv::MessageButtons buttons,
                                  orv::MessageIcon icon) override;
};

// A parsed command line: the command, its positional arguments and options.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // "--name" -> value
    bool bHelp = false;
    const std::string* Find(const std::string& name) const;
};

// Prints a usage error and returns kUsage.
int UsageError(const std::string& command, const std::string& text);
void PrintHelp(const std::string& command);
// Splits argv after the command; options take one value. False (usage error
// printed) on an unknown option or a missing value.
bool ParseArguments(const std::string& command, const std::vector<std::string>& args,
                    const std::vector<std::string>& known, Arguments& out, int& nStatus);

// Checks the positional arguments against their names ("CHAIN.zel", "ROW");
// a usage error names the missing or the unexpected one.
bool ExpectPositional(const std::string& command, const Arguments& args, std::initializer_list<const char*> names,
                      int& nStatus);
// Opens a chain file given on the command line (relative to the current directory).
bool OpenChain(COrvantoDoc& doc, const std::string& path);
std::string Absolute(const std::string& path);

int RunNew(const Arguments& args);
int RunSet(const Arguments& args);
int RunOptions(const Arguments& args);
int RunShow(const Arguments& args);
int RunCompose(const Arguments& args);
int RunJedec(const Arguments& args);
int RunDevice(const Arguments& args);
int RunDevices(const Arguments& args);
int RunOperations(const Arguments& args);
int RunPlay(const Arguments& args);

// The names nearest to a mistyped one (case-blind edit distance), best first;
// empty when none is near.
std::vector<std::string> NearestNames(const std::string& name, const std::vector<std::string>& candidates);

// Interrupts (SIGINT, SIGTERM, SIGHUP). Install() first thing in main: a file
// being written is removed (the chain file's temporary file, and the partial
// programs of a compose in the folder given to WatchComposeOf), then the
// program ends by the signal. In stop mode a signal only asks the run to stop
// (StopRequested); a second one ends the program as above.
namespace interrupts {
void Install();
void WatchComposeOf(const std::string& strWorkDir, const std::string& strChainName);
void SetStopMode(bool bOn);
bool StopRequested();
}  // namespace interrupts

// User-visible texts of the commands (cli_strings.cpp).
namespace text {
extern const char* const kNoCatalogue;      // %1 device
extern const char* const kDidYouMean;       // %1 names
extern const char* const kNoSuchRow;        // %1 rows, %2 row
extern const char* const kBadDevice;        // %1 device
extern const char* const kBadOperation;     // %1 operation, %2 device
extern const char* const kFileRequired;     // %1 operation
extern const char* const kFileMissing;      // %1 file
extern const char* const kFileNotRequired;  // %1 operation
extern const char* const kOperationsOf;     // %1 device, %2 catalogue
extern const char* const kNoDescription;    // %1 device, %2 kind
extern const char* const kCannotWriteBits;  // %1 path, %2 reason
extern const char* const kBitsWritten;      // %1 path
extern const char* const kInterrupted;
extern const char* const kMissingArgument;     // %1 name
extern const char* const kUnexpectedArgument;  // %1 argument
extern const char* const kBadRow;              // %1 text, %2 largest row
extern const char* const kAVexarDevice;
extern const char* const kAnOtherDevice;
extern const char* const kKindNorrin;
extern const char* const kKindVexar;
extern const char* const kKindOther;
extern const char* const kNeedsFile;
// show, jedec and device.
extern const char* const kShowChain;        // %1 path
extern const char* const kShowRow;          // %1 row, %2 device, %3 operation, %4 file
extern const char* const kShowCompression;  // %1 kOn or kOff
extern const char* const kShowAte;          // %1 kOn or kOff
extern const char* const kShowConcurrent;   // %1 number
extern const char* const kOn;
extern const char* const kOff;
extern const char* const kFuses;         // %1 count
extern const char* const kFuseChecksum;  // %1 hex
extern const char* const kBitsForm;
extern const char* const kBitsOut;
extern const char* const kDeviceName;  // %1 device; the lines below take the value as %1
extern const char* const kAddrLength;
extern const char* const kDataLength;
extern const char* const kBlankBit;
extern const char* const kInstructionLength;
extern const char* const kJedFuses;
extern const char* const kJedLastAddr;
extern const char* const kPalAddrLocs;
extern const char* const kDataXoverPoint;
extern const char* const kInstruction;  // %1 name, %2 code
extern const char* const kRegister;     // %1 name, %2 length
extern const char* const kLabel;        // %1 name, %2 bit count
extern const char* const kLabelRange;   // %1 first bit, %2 last bit, %3 address
}  // namespace text
int RunDetect(const Arguments& args);

// A number as the output streams print it.
template <typename T>
std::string Num(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Help texts and the command table.
const char* HelpText(const std::string& command);
extern const char* const kProgram;

}  // namespace cli
