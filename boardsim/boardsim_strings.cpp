// SPDX-License-Identifier: Apache-2.0
#include "boardsim_strings.h"

#include "platform/message_format.h"

namespace boardsim::text {

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return platform::formatMessage(pattern, args);
}

const std::string_view lineError = "line %1: %2";
const std::string_view fileLineError = "%1:%2: %3";
const std::string_view fileError = "%1: %2";
const std::string_view unknownDirective = "unknown directive '%1' (expected cable, power or device)";
const std::string_view directiveTwice = "'%1' is given twice";
const std::string_view badCable = "cable must be zel, zelnova or none, not '%1'";
const std::string_view badPower = "power must be on or off, not '%1'";
const std::string_view badVpp = "vpp must be cable or external, not '%1'";
const std::string_view showVpp = "vpp: %1";
const std::string_view extraWords = "unexpected '%1' after '%2'";
const std::string_view missingModel = "device needs a model (bypass, vexar or norrin)";
const std::string_view unknownModel = "unknown device model '%1' (expected bypass, vexar or norrin)";
const std::string_view missingIrLength = "%1 device needs its instruction length";
const std::string_view badIrLength = "instruction length must be 1 to 512, not '%1'";
const std::string_view missingPart = "%1 device needs its device name";
const std::string_view unknownPart = "'%1' is not a %2 device (%3)";
const std::string_view badPartName = "'%1' is not a device name";
const std::string_view unknownOption = "unknown device option '%1'";
const std::string_view optionNotAccepted = "option '%1' does not apply to %2 devices";
const std::string_view optionTwice = "option '%1' is given twice";
const std::string_view badNumber = "'%1' is not a number for %2";
const std::string_view badStuck = "stuck needs ADDR:MASK with two numbers, not '%1'";
const std::string_view badWeak = "weak needs ROW:MASK with two numbers, not '%1'";
const std::string_view badStateFile = "state needs a file name";
const std::string_view tooManyDevices = "too many devices (at most 256)";
const std::string_view notText = "not a board file (it holds a NUL byte)";
const std::string_view cannotRead = "cannot read: %1";
const std::string_view cannotWrite = "cannot write: %1";

const std::string_view modelNotAvailable = "device %1: the %2 device model is not available yet";
const std::string_view boardInUse = "the board is in use by another program";
const std::string_view cannotLock = "cannot lock the board: %1";
const std::string_view badState = "%1: %2";
const std::string_view lastSessionVpp = "the last session ended with VPP applied (it was killed; the TAP was in %1)";
const std::string_view lastSessionKilled = "the last session was killed (VPP off, the TAP in %1)";
const std::string_view showSessionEnded = "last session: ended, VPP %1, TAP %2";
const std::string_view showSessionKilled = "last session: killed, VPP %1, TAP %2";
const std::string_view showSessionLive = "in use: VPP %1, TAP %2";
const std::string_view statsFailed = "cannot append to ZEL_SIM_STATS file %1: %2";

const std::string_view usage =
    "usage: zel-board new BOARD [--cable zel|zelnova|none] [--power on|off] [--vpp cable|external]\n"
    "                 [--force]\n"
    "                 [--device MODEL:ARG[,OPTION...]]...\n"
    "       zel-board show BOARD\n"
    "       zel-board image BOARD N [OUT]\n"
    "       zel-board serve BOARD [--port N] [--clients N] [--idle-timeout S]\n"
    "       zel-board --help | --version\n"
    "  image writes the state to OUT, to standard output, or as a hex dump to a terminal.\n"
    "  --device bypass:8   --device vexar:VXR1400K,id=0x43,stuck=0x100:0x01,noready\n"
    "  serve speaks OpenOCD's remote_bitbang protocol on 127.0.0.1 and prints its port;\n"
    "  it serves N clients one after another (default 1; 0: until SIGINT or SIGTERM),\n"
    "  and ends a session whose client is silent for S seconds (default 60; 0: never).\n";
const std::string_view version = "zel-board (orvanto) %1";
const std::string_view badIdleTimeout = "'%1' is not a number of seconds (0 to 86400)";
const std::string_view clientIdle = "the client sent nothing for %1 s: session ended";
const std::string_view clientReadsNothing = "the client takes no answers (%1 s): session ended";
const std::string_view badClients = "'%1' is not a number of clients (0 to 4294967295)";
const std::string_view toolError = "zel-board: %1";
const std::string_view boardExists = "%1 already exists (use --force to replace it)";
const std::string_view badOption = "unknown option '%1'";
const std::string_view unknownCommand = "unknown command '%1' (expected new, show, image or serve)";
const std::string_view needsBoard = "%1 needs a board file";
const std::string_view extraArgument = "unexpected argument '%1'";
const std::string_view imageNeeds = "image needs a board file and a device number";
const std::string_view missingValue = "option '%1' needs a value";
const std::string_view badDeviceArgument = "--device %1: %2";
const std::string_view badPort = "'%1' is not a port number (0 to 65535)";
const std::string_view badDeviceNumber = "'%1' is not a device of this board (1 to %2)";
const std::string_view keepsNoState = "device %1 (%2) keeps no state";
const std::string_view socketFailed = "%1: %2";
const std::string_view showBoard = "board: %1";
const std::string_view showCable = "cable: %1";
const std::string_view showPower = "power: %1";
const std::string_view showChain = "chain (TDI to TDO): %1 device(s)";
const std::string_view showDevice = "  %1: %2";
const std::string_view showState = "       state %1%2";
const std::string_view stateAbsent = " (not yet written)";
const std::string_view stateNone = "";

}  // namespace boardsim::text
