// SPDX-License-Identifier: Apache-2.0
// The window's own texts: the commands it adds to the menus, the status bar,
// the row results of a run, Detect Chain, the help window and About.
#pragma once

#include <string_view>

namespace orv::qt::winstr {

// Commands the window adds to the menus (text, then the status-bar prompt).
inline constexpr std::string_view kUndo = "&Undo";
inline constexpr std::string_view kUndoPrompt = "Undo the last change of the chain table";
inline constexpr std::string_view kRedo = "&Redo";
inline constexpr std::string_view kRedoPrompt = "Redo the change undone last";
inline constexpr std::string_view kDelete = "&Delete";
inline constexpr std::string_view kDeletePrompt = "Clear the selected cells";
inline constexpr std::string_view kStop = "&Stop";
inline constexpr std::string_view kStopPrompt =
    "Stop the running program (the Jam player, Plessor or Detect Chain)\nStop";
inline constexpr std::string_view kDetect = "&Detect Chain...";
inline constexpr std::string_view kDetectPrompt = "Read the devices of the chain on the board into a new chain file";
inline constexpr std::string_view kHelpContents = "&Contents";
inline constexpr std::string_view kHelpContentsPrompt = "Show the manual";

// Status bar.
inline constexpr std::string_view kReady = "Ready";
inline constexpr std::string_view kPortLabel = "Port %1 (%2)";
inline constexpr std::string_view kNoPort = "No port: set ZEL_PORTS or connect a parallel port";
inline constexpr std::string_view kCableZel = "Cable: Zel";
inline constexpr std::string_view kCableZelnova = "Cable: Zelnova";
inline constexpr std::string_view kCableAny = "Cable: Zel or Zelnova";
inline constexpr std::string_view kCableBoth = "Cable: Zel and Zelnova needed (the chain cannot play)";
inline constexpr std::string_view kPlayerPhase = "Jam player: %1";
inline constexpr std::string_view kProgrammerPhase = "Plessor: %1";
inline constexpr std::string_view kDetectPhase = "Detect Chain: running";
inline constexpr std::string_view kRunStarting = "starting";

// Row results of a run.
inline constexpr std::string_view kPassed = "passed";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kNotRun = "not run";
inline constexpr std::string_view kRowResult = "Device[%1]: %2";

// Detect Chain.
inline constexpr std::string_view kDetectFileName = "detected.zel";
inline constexpr std::string_view kDetectFailed = "Detect Chain failed (exit status %1); no chain was opened.";
inline constexpr std::string_view kDetectNoFile = "Detect Chain wrote no chain file %1; no chain was opened.";
inline constexpr std::string_view kChainExtension = ".zel";
inline constexpr std::string_view kCannotRun = "Error 1200: Can't run program %1";

// New Device Chain: fields that hold only blanks.
inline constexpr std::string_view kBlankFileName =
    "The filename holds only blanks, which name no file. Enter the filename.";
inline constexpr std::string_view kBlankWorkDir =
    "The working directory holds only blanks, which name no directory. Enter Working Directory.";
inline constexpr std::string_view kNoBaseName =
    "The filename names a directory or an extension only, not a file. Enter the filename.";
inline constexpr std::string_view kCaption = "Orvanto";

// About and help.
inline constexpr std::string_view kAboutCaption = "About Orvanto";
inline constexpr std::string_view kAboutText =
    "Orvanto version %1\nIn-system programming of the devices of a JTAG chain.";
inline constexpr std::string_view kHelpTitle = "Orvanto Help";
inline constexpr std::string_view kHelpManuals =
    "The manual pages: man orvanto, man orvanto-cli, man jam, man plessor, man zel-board, man jamconv.";
inline constexpr std::string_view kHelpNoReadme = "The README of the installation was not found (looked in %1).";

// Dialogs and the framework's standard texts.
inline constexpr std::string_view kRangeMessage = "Please enter an integer between %1 and %2.";
inline constexpr std::string_view kNameTooLong = "Enter no more than 255 characters.";
inline constexpr std::string_view kNewChainTitle = "New Device Chain";
inline constexpr std::string_view kNumberLabel = "Number of devices in JTAG Chain:";
inline constexpr std::string_view kFileNameLabel = "JTAG Chain Filename:";
inline constexpr std::string_view kWorkDirLabel = "Working Directory:";
inline constexpr std::string_view kBrowse = "Browse";
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kCancel = "Cancel";
inline constexpr std::string_view kChooseDirectory = "Choose Directory";
inline constexpr std::string_view kDeviceEditorTitle = "Device Editor";
inline constexpr std::string_view kDeviceNameColumn = "Device Name";
inline constexpr std::string_view kLengthColumn = "Instruction Length";
inline constexpr std::string_view kDeviceLabel = "Device";
inline constexpr std::string_view kLengthLabel = "Instruction length";
inline constexpr std::string_view kSet = "Set";
inline constexpr std::string_view kDeleteButton = "Delete";
inline constexpr std::string_view kConcurrencyTitle = "Vexar Concurrent Programming";
inline constexpr std::string_view kConcurrencyLabel = "Number of Vexar devices to be programmed concurrently: ";
inline constexpr std::string_view kDefault = "Default";
inline constexpr std::string_view kSaveAsTitle = "Save As";
inline constexpr std::string_view kOpenTitle = "Open";
inline constexpr std::string_view kChainFilter = "ZEL Configuration Files (*.zel)";
inline constexpr std::string_view kNoPrinting =
    "Printing is not available: Qt print support was not found at build time";
inline constexpr std::string_view kToolbarName = "Standard";
inline constexpr std::string_view kDescription = "Orvanto: describe, compose and play the JTAG chain of a board.";
inline constexpr std::string_view kChainArgument = "A chain file (.zel) to open.";
// Usage errors on the command line (printf-style: the program name, then the argument).
inline constexpr std::string_view kUnknownOption = "%s: unknown option '%s'\nTry '%s --help' for more information.\n";
inline constexpr std::string_view kExtraArgument =
    "%s: unexpected argument '%s' (one chain file at most)\nTry '%s --help' for more information.\n";

}  // namespace orv::qt::winstr
