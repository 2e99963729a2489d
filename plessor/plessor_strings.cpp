// SPDX-License-Identifier: Apache-2.0
#include "plessor_strings.h"

namespace plessor::text {

const char* const kError007 = "Error007: Device[%d] is not supported by current version\n";
const char* const kError023 = "Error023: Cannot open configuration file: %s";
const char* const kError024 = "Error024: in configuration file line %d, expected ; not found";
const char* const kError025 = "Error025: Syntax error found in configuration file line %d";
const char* const kError026 = "Error026: syntax error in your configuration file, no valid device field found";
const char* const kError027 = "Error027: in configuration file line %d, the line is longer than %d characters";
const char* const kError028 = "Error028: device[%d] in configuration file, '%s' is not a valid operation\n";
const char* const kError029 = "Error029: device[%d] in configuration file, '%s' is not a valid JEDEC file name\n";
const char* const kError030 = "Error030: device[%d] in configuration file, jedec file '%s' does not exist\n";
const char* const kError031 = "Error031: access to file '%s' is denied";
const char* const kError034 =
    "Error034: device[%d] in configuration file, jedec file '%s' is also used by device[%d]\n";
const char* const kBackupRename = "File '%s' is already exist, rename it to a backup file '%s'";

const char* const kError050 = "Error050: Device[%d], insufficient memory in 'ReadJedecFile'";
const char* const kError051 = "Error051: Device[%d], cannot open JEDEC file '%s'";
const char* const kError052 = "Error052: Device[%d], error in '%s' header start";
const char* const kError053 = "Error053: Device[%d], error in '%s' header end";
const char* const kError054 = "Error054: Device[%d], unknown Q field in jedec file '%s'";
const char* const kError055 = "Error055: Device[%d], unexpected End-Of-File in '%s'";
const char* const kError056 = "Error056: Device[%d], error in '%s' Q field";
const char* const kError057 = "Error057: Device[%d], error in '%s' QF field";
const char* const kError058 = "Error058: Device[%d], fuse count in '%s' does not match the device";
const char* const kError059 = "Error059: Device[%d], error in '%s' C field";
const char* const kError061 = "Error061: Device[%d], error in '%s' F field";
const char* const kError063 = "Error063: Device[%d], fuse location error in '%s'";
const char* const kError065 = "Error065: Device[%d], fuse data error in '%s'";
const char* const kError070 = "Error070: Device[%d], error in '%s' jedec UserID field";
const char* const kError071 = "Error071: Device[%d], error in '%s' X field";
const char* const kError072 = "Error072: Device[%d], error in '%s' G field";
const char* const kError074 = "Error074: Device[%d], unknown field in '%s'";
const char* const kUnsupportedField = "Warning: Device[%d], unsupported field ignored in '%s'";
const char* const kChecksumMismatch = "Warning: Device[%d], Jedec Checksum does not match '%s'";
const char* const kKFuseLine = "FUSE:  %s          \n";
const char* const kUserIdFromJed = "UserID from .jed = %X";

const char* const kError076 = "Error076: Device[%d], writing jedec file '%s' header start";
const char* const kError077 = "Error077: Device[%d], writing jedec file '%s' header end";
const char* const kError078 = "Error078: Device[%d], writing jedec file '%s' header text";
const char* const kError079 = "Error079: Device[%d], writing jedec file '%s' default fields";
const char* const kError080 = "Error080: Device[%d], writing jedec file '%s' Q field";
const char* const kError084 = "Error084: Device[%d], writing jedec file '%s' security default";
const char* const kError085 = "Error085: Device[%d], writing '%s' jedec fuse header";
const char* const kError087 = "Error087: Device[%d], writing '%s' fuse start";
const char* const kError088 = "Error088: Device[%d], writing '%s' fuse tail";
const char* const kError092 = "Error092: Device[%d], writing '%s' checksum";
const char* const kError093 = "Error093: Device[%d], writing '%s' UserByte";
const char* const kError094 = "Error094: Device[%d], writing '%s' file tail";
const char* const kError095 = "Error095: Device[%d], writing '%s' file checksum";
const char* const kError096 = "Error096: Device[%d], cannot close file '%s'";
const char* const kHeaderLine = "File for %s %s written on %s";
const char* const kFusesNote = "N  #FUSES *\n";
const char* const kQfField = "   QF%s*\n";
const char* const kDefaultNote = "N  DEFAULT FUSE STATE *\n";
const char* const kDefaultFields = "F%c* X%c*\n";
const char* const kSecurityNote = "N  SECURITY BIT *\n";
const char* const kSecurityField = "G%c*\n";
const char* const kSectionNote = "N %s, %u by %u *\n";
const char* const kFuseLineStart = "L%s%s ";
const char* const kFuseLineEnd = "*\n";
const char* const kChecksumField = "C%s%s*\n";
const char* const kTransmissionChecksum = "%s%s";

const char* const kError011 = "Error011: Insufficient memory for Bitstream in 'InitBitstream'";
const char* const kError040 = "Error040: Insufficient memory in 'BitstreamToJedec'";
const char* const kTranslating = "Translating JEDEC '%s' to Bitstream[%d]...\n";

const char* const kVersion = "2.0a";
const char* const kBanner = "Plessor Version %s \n";
const char* const kNotice = "Copyright (c) Talvern Corporation 1998-2001. All rights reserved.";
const char* const kUsage[5] = {
    "Usage:   ZEL [options] configuration_filename\n\n",
    "         Default usage:     ZEL config_file\n\n",
    "Option:  /d     Display all status information\n",
    "         /nx    Number of devices to be simultaneously programmed x>0\n\n",
    "Default: Display error and warning messages only, and x = 3\n\n",
};
const char* const kIllegalHead[3] = {
    "Error000: illegal option in the command line\n\n",
    "Usage: \n",
    "       ZEL [options] configuration_filename\n\n",
};
const char* const kIllegalFirst[4] = {
    "       Default usage:     ZEL config_file\n",
    "       \nOption: \n\n",
    "                          0 < x \n",
    "\ndefault: Display error and warning messages only, and x = 3\n\n",
};
const char* const kIllegalSecond[4] = {
    "       Default usage:     ZEL config_file\n\n",
    "Option: \n\n",
    "                          0 < x\n\n",
    "default: Display error and warning messages only, and x = 3\n\n",
};
const char* const kIllegalOptions[2] = {
    "            /d     Display all status information\n",
    "           /nx     Number of devices to be simultaneously programmed\n",
};
const char* const kError032 = "Error032: Can Not Open log File %s\n";
const char* const kError033 = "Error033: Log file %s would replace the configuration file %s\n";
const char* const kOutOfMemory = "Error041: Insufficient memory, the run cannot go on";
const char* const kVppLog = "zelvpp.log";
const char* const kLogVersion = "\nPlessor Version %s";
const char* const kLogUsage[5] = {
    "Usage: ZEL [options] configuration_filename\n",
    "       Default usage:     ZEL config_file\n",
    "Option:  /d     Display all status information",
    "         /nx    Number of devices to be simultaneously programmed x>0\n",
    "default: Display error and warning messages only, and x = 3\n",
};
const char* const kStartOperation = "[Start Plessor Operation]";
const char* const kCommandLine1 = "Your command line is:    zel %s";
const char* const kCommandLine2 = "Your command line is:    zel %s %s";
const char* const kCommandLine3 = "Your command line is:    zel %s %s %s";
const char* const kVppApplied = "VPP is applied now.\n\n";
const char* const kVppEnter = "Enter your measurement or message to zelvpp.log file when done.\n";
const char* const kDaisyChain = "\nDaisy Chain: ";
const char* const kDaisyDevice = "     Device[%d]: %s %s %s";
const char* const kGroupHead = "\n*** Group(%d): ";
const char* const kGroupDevice = " Device[%d] ";
const char* const kGroupNewAlgo = "New Algo   ";
const char* const kEndOfOperation = "[End Of ZEL Operation]\n";
const char* const kProgramAborted = "\n[Program Aborted]";
const char* const kElapsed = "Elapsed Time: %d seconds";
const char* const kAbortPhase = "%s  %s";
const char* const kCannotOpenHardware = "plessor: cannot open plessor hardware: %s.\n";
const char* const kCannotCloseHardware = "plessor: the port could not be closed: %s.\n";
const char* const kNeedTwelveVolt = "plessor: must have a twelve volt cable for flash devices.\n";

const char* const kPhaseConfiguration = "Configuration File Syntax Check!";
const char* const kPhaseCable = "Zel Cable Connection Check !";
const char* const kPhaseBoardScan = "Board Scan!";
const char* const kPhaseSecurity = "Verify Security Bit !";
const char* const kPhaseInitBitstream = "Initialize Bitstream !";
const char* const kPhaseBitstreamAddress = "Get Bitstream Address !";
const char* const kPhaseBlankVerify = "Blank Verify !";
const char* const kPhaseTranslate = "Translate JEDEC to Bitstream !";
const char* const kPhasePattern = "Program Desired Pattern !";
const char* const kPhaseCounter = "Program/Verify Program Cycle Counter !";
const char* const kPhaseVerifyRead = "Verify/Read !";
const char* const kPhaseSecurityProgram = "Security Bit Is Not Programmable!";
const char* const kPhaseStop = "Stop Requested !";
const char* const kPhaseMemory = "Insufficient Memory !";

const char* const kSummaryHead = "\nPlessor Operation Summary:";
const char* const kSummaryDetailed = "\n    Device[%d]: %s    S_ID 0x%02X   U_ID 0x%02X   PC %d";
const char* const kSummaryDevice = "\n    Device[%d]: %s";
const char* const kCounterLine = "        Program Cycle Counter = %d";
const char* const kSummaryD[3] = {"        Reading of silicon ID SUCCESSFUL", "        FAIL Reading silicon ID",
                                  "        Silicon ID = 0x%x"};
const char* const kSummaryE[2] = {"        Erasing SUCCESSFUL", "        FAIL Erasing"};
const char* const kSummaryI[2] = {"        Initiating Power-On-Reset SUCCESSFUL",
                                  "        FAIL Initiating Power-On-Reset"};
const char* const kSummaryN[2] = {"        Bypassing SUCCESSFUL", "        FAIL Bypassing"};
const char* const kSummaryP[6] = {"        Programming SUCCESSFUL", "        FAIL programming",
                                  "        JEDEC file = %s",        "        Programming checksum = 0x%x",
                                  "        JEDEC checksum = 0x%x",  "        ***** NEW ALGO *****"};
const char* const kSummaryR[5] = {"        Reading SUCCESSFUL", "        FAIL Reading",
                                  "        Security bit of this device is programmed, reading is disabled",
                                  "        Created JEDEC file = %s", "        Read checksum = 0x%x"};
const char* const kSummaryS[3] = {
    "        Programming security bit SUCCESSFUL", "        FAIL programming security bit",
    "        Security bit of this device is programmed, programming security bit is disabled"};
const char* const kSummaryU[3] = {"        Reading of User's ID SUCCESSFUL", "        User's ID = 0x%x",
                                  "        FAIL Reading User's ID"};
const char* const kSummaryV[5] = {"        Verifying SUCCESSFUL", "        FAIL Verifying",
                                  "        Security bit of this device is programmed, verifying is disabled",
                                  "        JEDEC file = %s", "        Verify checksum = 0x%x"};

const char* const kAnnounceBoardScan = "Board Scan Is In Process...";
const char* const kAnnounceSecurity = "Verify Security Bit Is In Process...";
const char* const kAnnounceCounterRead = "Verify/Read Program Cycle Counter Is In Process...";
const char* const kAnnounceBackground = "Background Programming Is In Process...";
const char* const kAnnounceErase = "Erasing Is In Process...";
const char* const kAnnounceBlank = "Blank Verify Is In Process...";
const char* const kAnnounceVerifyRead = "Verify/Read Is In Process...";
const char* const kAnnouncePattern = "Pattern Programming Is In Process...";
const char* const kAnnounceCounterProgram = "Program Program Cycle Counter Is In Process...";
const char* const kAnnounceSecurityProgram = "Program Security Bit Is In Process...";
const char* const kAnnounceUserId = "Get User's ID Is In Process...";
const char* const kAnnouncePowerOnReset = "Initiating Power-On-Reset...";
const char* const kError001 = "Error001: Device[%d] fails blank verify, it=%d, pt=%d, data=0x%x\n";
const char* const kError002 = "Error002: Device[%d] fails pattern verify, it=%d, pt=%d, data=0x%x, expect_data=0x%x\n";
const char* const kError003 = "Error003: Fail Board Scanning. There are fewer devices on the board than";
const char* const kError004 = "Error004: Fail Board Scanning. There are more devices on the board than";
const char* const kBoardScanHint =
    "          in the configuration file. Please check configuration file,\n          board and cable";
const char* const kError006 = "Error006: Fail Board Scanning, Silicon ID of Device[%d] = 0x%x, does not";
const char* const kError006Hint = "          match the device type '%s' in configuration file.";
const char* const kIdMismatchParts = "          Expected silicon ID %s (%s), found %s (%s).\n";
const char* const kSiliconIdHex = "0x%02x";
const char* const kIdAlternative = " or ";
const char* const kUnknownPart = "unknown";
const char* const kError008 = "Error008: Device[%d] fails security bit programming.";
const char* const kError009 =
    "Error009: Device[%d] security bit is programmed,\n       it cannot do 'r'/'v'/'s' operations.";
const char* const kError010 = "Error010: Device[%d] fails Program Cycle Counter programming";
const char* const kError010Detail = "pc[i] %d != chain_ptr[i].pc %d";
const char* const kCounterWarning = "Warning: Program Cycle Counter of Device[%d] > %d";
const char* const kBoardScanOk = "Board scan successful, devices on board match configuration file\n";
const char* const kProgressBar = "\r%-40s [%s] %d/%d  group %d ";
const char* const kProgressText = "%-40s  %d/%d  group %d ";

const char* const kHelp =
    "Usage: plessor [OPTION]... CONFIGURATION_FILE\n"
    "       plessor /VPP\n"
    "Programs, verifies, erases and reads the Vexar flash devices of a JTAG chain\n"
    "as the configuration file describes them.\n"
    "\n"
    "  /d, -d, --display-all   display all status information\n"
    "  /nx, -n x, --devices=x  number of devices programmed simultaneously, x > 0\n"
    "                          (default 3)\n"
    "  /tvnmode, --detailed    detailed mode: progress and group lines in the log,\n"
    "                          silicon ID, user ID and program cycle counter in the\n"
    "                          summary\n"
    "  /bit11, --bit11         detailed mode, and the program cycle counter always\n"
    "                          gets the new-algorithm mark\n"
    "  /VPP, /vpp, --vpp       apply VPP for a measurement (the only argument);\n"
    "                          the line typed is logged to zelvpp.log\n"
    "  -h, --help              display this help and exit\n"
    "      --version           output version information and exit\n"
    "\n"
    "At most two options; the configuration file is the last argument.\n"
    "The log is the configuration file's name up to its first '.', plus '.log'.\n"
    "Exit status: 0 when every device succeeded, 1 when one failed or the run\n"
    "was refused, 2 for a usage error.\n";
const char* const kVersionLine = "plessor (orvanto) %s\n";
const char* const kUsageBadOption = "plessor: illegal option '%s'\n";
const char* const kUsageBadCount = "plessor: '%s': the number of devices must be above 0\n";
const char* const kUsageMissingFile = "plessor: missing configuration file\n";
const char* const kUsageTooMany = "plessor: too many arguments, starting at '%s'\n";
const char* const kUsageMissingValue = "plessor: option '%s' needs a value\n";
const char* const kUsageTry = "Try 'plessor --help' for more information.\n";

}  // namespace plessor::text
