// SPDX-License-Identifier: Apache-2.0
// The shell's user-visible texts (string table numbers where the program has them).
#pragma once

#include <string_view>

namespace orv::shellstr {

inline constexpr std::string_view kAppName = "Orvanto";
// 2049, 2050, 2051, 2052: the JEDEC file dialog.
inline constexpr std::string_view kFileMustExist =
    "File name must exist to be selected.  You may press CANCEL to exit.";
inline constexpr std::string_view kSelectJedecCaption = "Select JEDEC File";
inline constexpr std::string_view kJedecExtension = "jed";
inline constexpr std::string_view kNeedJedExtension =
    "A JEDEC file must have a .jed file extension. The named file cannot be selected.";
// 2153, 2156-2160: the cable pre-check of Play.
// %1: kDriverName with the ZEL_PORTS value, or kDriverDefault when it is unset.
inline constexpr std::string_view kCannotOpenDriver = "Error 1070: Unable to open the port driver for %1";
inline constexpr std::string_view kDriverName = "the port that ZEL_PORTS names (%1)";
inline constexpr std::string_view kDriverDefault = "/dev/parport* (ZEL_PORTS is not set)";
inline constexpr std::string_view kBoardNotConnected = "Error 1073:Board not connected or power supply not connected.";
inline constexpr std::string_view kNoCable =
    "Error 1071: Cannot find Zel or Zelnova cable on parallel port LPT1, LPT2 or LPT3.";
inline constexpr std::string_view kNeedZelnova =
    "Error 1074: Wrong cable connected to the parallel port. Found: Zel cable, required: Zelnova cable";
inline constexpr std::string_view kNeedZel =
    "Error 1074: Wrong cable connected to the parallel port. Found: Zelnova cable, required: Zel cable";
inline constexpr std::string_view kInvalidPortName = "Error 1073:Invalid Port Name.";
inline constexpr std::string_view kPortFailed = "Error 1075: The port library failed with error %1: %2";
inline constexpr std::string_view kCableNotChecked =
    "Warning: ZEL_PORTS names an OpenOCD engine: the cable type was not checked; the chain's own check decides.";
// Runs.
inline constexpr std::string_view kCannotRun = "Error 1200: Can't run program %1";
inline constexpr std::string_view kStopPlayer = "Do you want to stop the Jam player?";
inline constexpr std::string_view kStopProgrammer = "Do you want to stop the Plessor program?";
inline constexpr std::string_view kChildTerminated =
    "Warning: The program did not stop within 10 seconds; its process group was ended.";
inline constexpr std::string_view kChildKilled =
    "Warning: The program did not stop within 10 seconds; its process group was killed.";

inline constexpr std::string_view kPlayerName = "jam";
inline constexpr std::string_view kProgrammerName = "plessor";

}  // namespace orv::shellstr
