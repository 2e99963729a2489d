// SPDX-License-Identifier: Apache-2.0
#include "platform_strings.h"

#include "platform/message_format.h"

namespace platform::text {

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return platform::formatMessage(pattern, args);
}

const std::string_view sourceSkipped = "%1 (skipped)";
const std::string_view unknownSource =
    "ZEL_PORTS: unknown port source '%1' (expected ppdev:/dev/parportN, sim:BOARDFILE or bitbang:HOST:PORT)";
const std::string_view simulatorMissing = "ZEL_PORTS: %1: the simulated board is not part of this build";
const std::string_view badBitbangSource = "ZEL_PORTS: bitbang:%1: %2";

const std::string_view ppdevFailure = "ppdev: %1 %2: %3";
const std::string_view ppdevExclusive = "cannot get exclusive use of";
const std::string_view ppdevClaim = "cannot claim";
const std::string_view ppdevClaimBusy = " (another driver such as lp, or another program, uses the port)";
const std::string_view ppdevNoRegister = "no such register on";
const std::string_view ppdevRead = "cannot read";
const std::string_view ppdevWrite = "cannot write";
const std::string_view ppdevWriteStatus = "cannot write the status register of";
const std::string_view ppdevNoPermission = "ppdev: no permission to open %1: join the group '%2' (then log in again)";
const std::string_view ppdevCannotOpen = "ppdev: cannot open %1: %2";

const std::string_view bitbangPrefix = "bitbang: %1: ";
const std::string_view bitbangNoSocketPath = "no socket path after unix:";
const std::string_view bitbangPathTooLong = "the socket path is longer than %1 bytes";
const std::string_view bitbangExpectedAddress = "expected bitbang:HOST:PORT or bitbang:unix:PATH";
const std::string_view bitbangIpv6Brackets = "an IPv6 address needs brackets: bitbang:[ADDRESS]:PORT";
const std::string_view bitbangBadPort = "'%1' is not a port number (1 to 65535)";
const std::string_view bitbangCannotConnect = "cannot connect: %1";
const std::string_view bitbangNoAddress = "cannot connect: no address";
const std::string_view bitbangConnectTimeout = "cannot connect: no answer within %1 seconds";
const std::string_view bitbangCannotFindHost = "cannot find the host: %1";
const std::string_view bitbangNoRegister = "no register at offset %1";
const std::string_view bitbangBadAnswer = "bad answer %1 to 'R' (expected '0' or '1')";
const std::string_view bitbangServerClosed = "the server closed the connection";
const std::string_view bitbangConnectionLost = "connection lost: %1";
const std::string_view bitbangTakesNoData = "the server takes no data (%1 seconds)";
const std::string_view bitbangNoAnswer = "no answer to 'R' within %1 seconds";
const std::string_view bitbangNotConnected = "not connected";

}  // namespace platform::text
