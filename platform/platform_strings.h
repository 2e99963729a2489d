// SPDX-License-Identifier: Apache-2.0
// User-visible texts of the port sources and backends (ZEL_PORTS, ppdev, remote_bitbang), and the
// formatter that fills them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::text {

// Replaces %1 .. %9 in `pattern` by the arguments, in order.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args);

// ZEL_PORTS
extern const std::string_view sourceSkipped;     // "%1 (skipped)"
extern const std::string_view unknownSource;     // "ZEL_PORTS: unknown port source '%1' (...)"
extern const std::string_view simulatorMissing;  // "ZEL_PORTS: %1: the simulated board is not ..."
extern const std::string_view badBitbangSource;  // "ZEL_PORTS: bitbang:%1: %2"

// ppdev
extern const std::string_view ppdevFailure;  // "ppdev: %1 %2: %3" (what, device, reason)
extern const std::string_view ppdevExclusive;
extern const std::string_view ppdevClaim;
extern const std::string_view ppdevClaimBusy;
extern const std::string_view ppdevNoRegister;
extern const std::string_view ppdevRead;
extern const std::string_view ppdevWrite;
extern const std::string_view ppdevWriteStatus;
extern const std::string_view ppdevNoPermission;  // "ppdev: no permission to open %1: join the group '%2' ..."
extern const std::string_view ppdevCannotOpen;    // "ppdev: cannot open %1: %2"

// remote_bitbang
extern const std::string_view bitbangPrefix;  // "bitbang: %1: "
extern const std::string_view bitbangNoSocketPath;
extern const std::string_view bitbangPathTooLong;
extern const std::string_view bitbangExpectedAddress;
extern const std::string_view bitbangIpv6Brackets;
extern const std::string_view bitbangBadPort;
extern const std::string_view bitbangCannotConnect;
extern const std::string_view bitbangNoAddress;
extern const std::string_view bitbangConnectTimeout;
extern const std::string_view bitbangCannotFindHost;
extern const std::string_view bitbangNoRegister;
extern const std::string_view bitbangBadAnswer;
extern const std::string_view bitbangServerClosed;
extern const std::string_view bitbangConnectionLost;
extern const std::string_view bitbangTakesNoData;
extern const std::string_view bitbangNoAnswer;
extern const std::string_view bitbangNotConnected;

}  // namespace platform::text
