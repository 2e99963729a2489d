// SPDX-License-Identifier: Apache-2.0
// Every text of the library.
#include "zel_private.h"

namespace zel {

const char* const kErrorTexts[12] = {
    "No error",
    "Memory allocation failed",
    "No Zel driver found",
    "No Zel cable found",
    "No Zel board connection found",
    "Device ioctl failed",
    "Requested operation not supported",
    "Requested wait time exceedes the maximum",
    "Bad Zel handle",
    "Zel operation buffer is empty",
    "Invalid port name for Zel port",
    "Buffer for port name is too small",
};
const char* const kUnknownErrorText = "Unknown error code";

const char* const kRemedyNoDriver =
    "No port could be opened: set ZEL_PORTS (ppdev:/dev/parportN, sim:BOARD or bitbang:HOST:PORT); a parallel "
    "port /dev/parport* needs read and write access (join the group 'lp', then log in again).";
const char* const kRemedyNoCable =
    "Connect the Zel or Zelnova cable to the port, or set ZEL_PORTS to the port that has it "
    "(ppdev:/dev/parportN, sim:BOARD or bitbang:HOST:PORT; /dev/parport* needs the group 'lp').";
const char* const kRemedyNoBoard =
    "Power the board and check the cable on the port that ZEL_PORTS names (ppdev:/dev/parportN, sim:BOARD or "
    "bitbang:HOST:PORT).";

const char* const kMsgInternalError001 = "ZELLIB: internal error #001 - program aborted.\n";
const char* const kMsgFoundHost = "ZELLIB: Found %s %d.%d - %s\n";
const char* const kMsgOpeningPort = "ZELLIB: opening port '%s'.\n";
const char* const kMsgFoundDriver = "ZELLIB: Found Zel driver at name '%s'.\n";
const char* const kMsgDriverVersion = "ZELLIB: Found driver version %d.%d\n";
const char* const kMsgVersionNotSupported = "ZELLIB: IOCTL_PORTOVA_GETVERSION not supported - assuming version 1.0\n";
const char* const kMsgCableAt = "ZELLIB: %s cable at address %llx.\n";
const char* const kMsgNoCable = "ZELLIB: cannot find cable.\n";
const char* const kMsgExpanding = "ZELLIB: expanding command buffer from %d to %d.\n";
const char* const kMsgWriteDirectFailed = "ZELLIB: ZELWritePortDirect failed - program aborting.\n";
const char* const kMsgReadDirectFailed = "ZELLIB: ZELReadPortDirect failed - program aborting.\n";
const char* const kMsgPlayFailed = "Device does not support the requested API (playbuffer).\n";
const char* const kCableTwelveVolt = "twelve volt";
const char* const kCableFiveVolt = "five volt";
const char* const kCableUnknown = "unknown";
const char* const kDevicePathPrefix = "\\\\.\\PORTOVA";

}  // namespace zel
