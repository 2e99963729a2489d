// SPDX-License-Identifier: Apache-2.0
// User-visible texts of the simulated board and of zel-board, and the formatter that fills them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace boardsim::text {

// Replaces %1 .. %9 in `pattern` by the arguments, in order.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args);

// Board file
extern const std::string_view lineError;      // "line %1: %2"
extern const std::string_view fileLineError;  // "%1:%2: %3"
extern const std::string_view fileError;      // "%1: %2"
extern const std::string_view unknownDirective;
extern const std::string_view directiveTwice;
extern const std::string_view badCable;
extern const std::string_view badPower;
extern const std::string_view badVpp;
extern const std::string_view showVpp;
extern const std::string_view extraWords;
extern const std::string_view missingModel;
extern const std::string_view unknownModel;
extern const std::string_view missingIrLength;
extern const std::string_view badIrLength;
extern const std::string_view missingPart;
extern const std::string_view unknownPart;
extern const std::string_view badPartName;
extern const std::string_view unknownOption;
extern const std::string_view optionNotAccepted;
extern const std::string_view optionTwice;
extern const std::string_view badNumber;
extern const std::string_view badStuck;
extern const std::string_view badWeak;
extern const std::string_view badStateFile;
extern const std::string_view tooManyDevices;
extern const std::string_view notText;
extern const std::string_view cannotRead;
extern const std::string_view cannotWrite;

// Board
extern const std::string_view modelNotAvailable;  // "device %1: the %2 device model is not available yet"
extern const std::string_view boardInUse;
extern const std::string_view cannotLock;
extern const std::string_view badState;
extern const std::string_view statsFailed;
extern const std::string_view lastSessionVpp;
extern const std::string_view lastSessionKilled;
extern const std::string_view showSessionEnded;
extern const std::string_view showSessionKilled;
extern const std::string_view showSessionLive;

// zel-board
extern const std::string_view usage;
extern const std::string_view version;
extern const std::string_view badClients;
extern const std::string_view badIdleTimeout;
extern const std::string_view clientIdle;
extern const std::string_view clientReadsNothing;
extern const std::string_view toolError;  // "zel-board: %1"
extern const std::string_view boardExists;
extern const std::string_view badOption;
extern const std::string_view unknownCommand;
extern const std::string_view needsBoard;
extern const std::string_view extraArgument;
extern const std::string_view imageNeeds;
extern const std::string_view missingValue;
extern const std::string_view badDeviceArgument;
extern const std::string_view badPort;
extern const std::string_view badDeviceNumber;
extern const std::string_view keepsNoState;
extern const std::string_view socketFailed;
extern const std::string_view showBoard;
extern const std::string_view showCable;
extern const std::string_view showPower;
extern const std::string_view showChain;
extern const std::string_view showDevice;
extern const std::string_view showState;
extern const std::string_view stateAbsent;
extern const std::string_view stateNone;

}  // namespace boardsim::text
