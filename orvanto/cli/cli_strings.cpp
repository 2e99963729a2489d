// SPDX-License-Identifier: Apache-2.0
#include <cstring>

#include "cli.h"

namespace cli {

const char* const kProgram = "orvanto-cli";

namespace text {
const char* const kNoCatalogue = "device '%1' is in no catalogue";
const char* const kDidYouMean = "did you mean %1?";
const char* const kNoSuchRow = "ROW: the chain has %1 row(s); there is no row %2";
const char* const kBadDevice = "--device: '%1' is in no catalogue";
const char* const kBadOperation = "--operation: '%1' is not an operation of %2";
const char* const kFileRequired = "--file: '%1' needs a JEDEC file";
const char* const kFileMissing = "--file: cannot find '%1'";
const char* const kFileNotRequired = "warning: '%1' needs no file; Compose will warn about it";
const char* const kNoDescription = "%1 is %2: it has no description file and Compose loads none.";
const char* const kCannotWriteBits = "cannot write the bit array to %1: %2";
const char* const kBitsWritten = "Bit array written to %1";
const char* const kInterrupted = "interrupted: the run was stopped";
const char* const kMissingArgument = "missing argument %1";
const char* const kUnexpectedArgument = "unexpected argument '%1'";
const char* const kBadRow = "ROW '%1' is not a row number from 1 to %2";
const char* const kAVexarDevice = "a Vexar device";
const char* const kAnOtherDevice = "another maker's device";
const char* const kKindNorrin = "Norrin";
const char* const kKindVexar = "Vexar";
const char* const kKindOther = "other";
const char* const kNeedsFile = "\t(needs --file JEDEC)";
const char* const kShowChain = "Chain: %1";
const char* const kShowRow = "Device #%1: %2 | %3 | %4";
const char* const kShowCompression = "Jam Data Compression: %1";
const char* const kShowAte = "ATE Jam File Generation: %1";
const char* const kShowConcurrent = "Vexar Concurrent Programming: %1";
const char* const kOn = "on";
const char* const kOff = "off";
const char* const kFuses = "Fuses: %1";
const char* const kFuseChecksum = "Fuse checksum: %1";
const char* const kBitsForm = "--bits takes text or binary";
const char* const kBitsOut = "--bits needs an output file OUT";
const char* const kDeviceName = "Device: %1";
const char* const kAddrLength = "ADDRLENGTH %1";
const char* const kDataLength = "DATALENGTH %1";
const char* const kBlankBit = "BLANKBIT %1";
const char* const kInstructionLength = "INSTRUCTIONLENGTH %1";
const char* const kJedFuses = "JEDFUSES %1";
const char* const kJedLastAddr = "JEDLASTADDR %1";
const char* const kPalAddrLocs = "PALADDRLOCS %1";
const char* const kDataXoverPoint = "DATAXOVERPOINT %1";
const char* const kInstruction = "INSTRUCTION %1 %2";
const char* const kRegister = "REGISTER %1 %2";
const char* const kLabel = "LABEL %1 %2";
const char* const kLabelRange = " %1-%2@%3";
}  // namespace text

namespace {
struct Help {
    const char* command;
    const char* text;
};

const Help kHelp[] = {
    {"",
     "Usage: orvanto-cli COMMAND [ARGUMENTS]\n"
     "Works on Orvanto chain files without a window.\n\n"
     "Commands:\n"
     "  new CHAIN.zel --devices N           create a chain of N empty rows\n"
     "  set CHAIN.zel ROW --device NAME --operation TEXT [--file JEDEC]\n"
     "                                      edit one row and save\n"
     "  options CHAIN.zel [--compress 0|1] [--ate 0|1] [--concurrent N]\n"
     "                                      change the chain options and save\n"
     "  show CHAIN.zel                      print the rows and options\n"
     "  compose CHAIN.zel                   check the chain and write its Jam files\n"
     "  play CHAIN.zel                      compose, then play as Play does (jam, then plessor)\n"
     "  devices                             list the devices of the catalogues\n"
     "  operations DEVICE                   list the operations of a device\n"
     "  jedec FILE.jed                      read a JEDEC file as Compose does\n"
     "  device NAME [--jedec FILE.jed] [--bits text|binary OUT]\n"
     "                                      load a device as Compose does\n"
     "  detect [NEW.zel]                    list the devices of the chain on the port\n\n"
     "Installation data comes from TVNZEL_DIR when set, else the program's directory.\n"
     "'orvanto-cli COMMAND --help' describes one command; 'orvanto-cli --version' prints\n"
     "the version.\n"},
    {"new",
     "Usage: orvanto-cli new CHAIN.zel --devices N\n"
     "Creates the chain file CHAIN.zel with N empty rows (1 to 128), as File > New does with\n"
     "the file's directory as working directory and its base name as file name.\n"},
    {"set",
     "Usage: orvanto-cli set CHAIN.zel ROW --device NAME --operation TEXT [--file JEDEC]\n"
     "Sets the device, operation and JEDEC file of row ROW (1 = nearest TDI) and saves.\n"
     "The device must be in a catalogue, the operation one of the device's, and a file\n"
     "the operation needs must exist (exit status 2 otherwise, with the nearest names).\n"
     "Without --file the row's file name is cleared. A relative JEDEC path is taken from\n"
     "the current directory; a file under the chain's folder is stored relative to it.\n"},
    {"play",
     "Usage: orvanto-cli play CHAIN.zel\n"
     "Composes the chain, then plays it as Play does: the cable check, the player on the\n"
     "composed files, then Plessor on the Vexar configuration. Output as in the output\n"
     "view, logged to CHAIN.log. Exit status 0 when every program succeeded, 1 otherwise;\n"
     "an interrupt sends the stop request to the running program.\n"},
    {"devices", "Usage: orvanto-cli devices\nLists every device of the catalogues: name, family, IR length.\n"},
    {"operations",
     "Usage: orvanto-cli operations DEVICE\n"
     "Lists the operations a chain row of DEVICE may take, and which need a JEDEC file.\n"},
    {"options",
     "Usage: orvanto-cli options CHAIN.zel [--compress 0|1] [--ate 0|1] [--concurrent N]\n"
     "Runs the option commands (Jam Data Compression, ATE Jam File Generation, Vexar\n"
     "Concurrent Programming, N from 1 to 5) and saves.\n"},
    {"show", "Usage: orvanto-cli show CHAIN.zel\nPrints the chain's rows and options.\n"},
    {"compose",
     "Usage: orvanto-cli compose CHAIN.zel [--svf 0|1]\n"
     "Opens the chain and runs Compose; prints the lines of the output view.\n"
     "With --svf 1 in ATE mode, also writes each device's program as CHAIN_DevN.svf\n"
     "(a program that SVF cannot hold is named with its line, and the status is 1).\n"
     "Exit status 0 when Compose succeeds, 1 when it stops on errors.\n"},
    {"jedec",
     "Usage: orvanto-cli jedec FILE.jed\n"
     "Reads a JEDEC file as Compose does and prints its properties, fuse count and fuse\n"
     "checksum, or the reader's error.\n"},
    {"device",
     "Usage: orvanto-cli device NAME [--jedec FILE.jed] [--bits text|binary OUT]\n"
     "Loads the device from the catalogues and its description file as Compose does and\n"
     "prints its variables, instructions, registers and labels. --bits writes the bit\n"
     "array in Jam row order, as 0/1 text or packed binary.\n"},
    {"detect",
     "Usage: orvanto-cli detect [NEW.zel]\n"
     "Resets the chain on the port ZEL_PORTS names, reads each device's IDCODE and instruction\n"
     "length, and prints them from TDI (Device[1]) to TDO with the catalogue's name. With a file\n"
     "name, writes a new chain of those devices, each a \"Bypass Device\" row to fill in.\n"},
};
}  // namespace

const char* HelpText(const std::string& command) {
    for (const Help& help : kHelp)
        if (command == help.command) return help.text;
    return nullptr;
}

}  // namespace cli
