// SPDX-License-Identifier: Apache-2.0
#include "chain_strings.h"

namespace chainstr {

std::string_view DeviceListCaption() {
    return "Device List ";
}
std::string_view ApplicationClosing() {
    return "Application closing !";
}
std::string_view TvnzelHint() {
    return "\nMake sure that the environment variable TVNZEL_DIR is set to the \nZEL software installation directory.";
}
std::string_view SyntaxErrorStatement() {
    return "Internal Error : Syntax error: %1(%2):";
}
std::string_view SyntaxError() {
    return "Internal Error: Syntax error: %1(%2):";
}
std::string_view BadOtherDeviceName() {
    return "The device name '%1' cannot be stored in the device list: it holds %2.";
}
std::string_view OtherCatalogueNotWritten() {
    return "Cannot write the device list %1: %2";
}

std::string_view CheckingChain() {
    return "Checking daisy chain description...";
}
std::string_view CreatedVexarConfig() {
    return "Created Vexar configuration file: %1\n";
}
std::string_view Composing() {
    return "Composing Jam file(s)...";
}
std::string_view DoneComposing() {
    return "Done composing Jam file(s).";
}
std::string_view AllBypass() {
    return "Error 1045: All the devices are in Bypass operation. At least one of the devices should be in "
           "non-Bypass operation.";
}
std::string_view NotSupported() {
    return "Error 1043: Device #%1: Device '%2' is not supported.";
}
std::string_view OperationNotSupported() {
    return "Error 1044: Device #%1: The device does not support '%2' operation.";
}
std::string_view FileNotEntered() {
    return "Error 1042: Device #%1: Filename not entered; it is required.";
}
std::string_view FileNotFound() {
    return "Error 1007: Device #%1: Cannot find file '%2'; it must exist.";
}
std::string_view DeviceNotEntered() {
    return "Error 1040: Device #%1: Device name not entered.";
}
std::string_view OperationNotEntered() {
    return "Error 1041: Device #%1: Operation not entered.";
}
std::string_view FileExists() {
    return "Error 1006: File %1 already exists. \nPlease select a new file name.";
}
std::string_view CannotCreateDirectory() {
    return "Error 1005: Cannot create directory: %1";
}
std::string_view CannotCreateFile() {
    return "Error 1004: Cannot create file: %1";
}
std::string_view FileNotRequired() {
    return "Warning: Device #%1: File not required for the specified operation.";
}
std::string_view Summary() {
    return "Summary: %1 error(s), %2 warning(s)\n";
}
std::string_view ComposeFailed() {
    return "Error 1081: Composing Jam file(s) failed; Play stays disabled until a Compose succeeds.";
}
std::string_view NeedsBothCables() {
    return "Warning: Play needs the Zelnova cable for %1 and the Zel cable for %2; play them as two chains.";
}
std::string_view OptionOutOfRange() {
    return "Warning: The chain file's %1 value %2 is out of range; %3 is used instead.";
}
std::string_view OptionCompression() {
    return "Jam Data Compression";
}
std::string_view OptionAte() {
    return "ATE Jam File Generation";
}
std::string_view OptionConcurrency() {
    return "Vexar Concurrent Programming";
}

std::string_view EnterFileName() {
    return "Enter the filename";
}
std::string_view EnterWorkDir() {
    return "Enter Working Directory";
}
std::string_view CreateDirectoryQuestion() {
    return "Directory does not exist.Do you wish to create a new directory?";
}
std::string_view DevicesOutOfRange() {
    return "Please enter an integer between 1 and 128.";
}
std::string_view FieldTooLong() {
    return "Enter no more than 128 characters.";
}
std::string_view BlankFileName() {
    return "The filename holds only blanks, which name no file. Enter the filename.";
}
std::string_view BlankWorkDir() {
    return "The working directory holds only blanks, which name no directory. Enter Working Directory.";
}
std::string_view NoBaseName() {
    return "The filename names a directory or an extension only, not a file. Enter the filename.";
}

std::string_view VexarConfigSuffix() {
    return "_flash.cfg";
}
std::string_view VexarConfigHeader() {
    return "; This file was automatically created by Orvanto program\n";
}
std::string_view VexarConfigDate() {
    return "; Creation Date: ";
}
std::string_view VexarFileNameBreaks() {
    return "Error 1060: Device #%1: Plessor cannot read the file name '%2': it holds a blank or a ';'.";
}
std::string_view VexarFileNameTooLong() {
    return "Error 1061: Device #%1: Plessor cannot read the file name '%2': it is longer than %3 characters "
           "(names under the chain's folder count from there).";
}
std::string_view VexarFileNotJed() {
    return "Error 1062: Device #%1: Plessor needs a JEDEC file name ending in \".jed\": '%2'.";
}
std::string_view VexarFileShared() {
    return "Error 1063: Device #%1: The file '%2' is also used by device #%3; the file a device is read into must "
           "be used by that row alone.";
}
std::string_view VexarDeviceName() {
    return "Error 1064: Device #%1: Plessor cannot read the device name '%2': it holds a blank or a ';' or is "
           "longer than %3 characters.";
}
std::string_view VexarInstructionLength() {
    return "Error 1065: Device #%1: Plessor takes instruction lengths from 0 to %3, not %2.";
}

}  // namespace chainstr
