// SPDX-License-Identifier: Apache-2.0
// Play Jam Files: the cable pre-check, the player's command line, and the
// stop prompts of closing the window.
#include <cstdlib>

#include "orvanto/shell/shell.h"
#include "orvanto/support/support.h"
#include "shell_strings.h"
#include "zellib/zellib.h"

namespace orv {

namespace {
// ZEL_PORTS names an OpenOCD engine: there is no Zel or Zelnova cable whose
// type could be read.
bool PortsNameOpenOcd() {
    const char* pszPorts = std::getenv("ZEL_PORTS");
    return pszPorts != nullptr && std::string_view(pszPorts).starts_with("openocd:");
}

// What the port library could not open: the ports ZEL_PORTS names, else every ppdev device.
std::string DescribePortDriver() {
    const char* pszPorts = std::getenv("ZEL_PORTS");
    if (pszPorts == nullptr || *pszPorts == '\0') return std::string(shellstr::kDriverDefault);
    return FormatString(shellstr::kDriverName, {pszPorts});
}

// The failure line, then the library's remedy (what to set, which device, which group) on the next line.
std::string WithRemedy(std::string strFailure, int nError) {
    const std::string_view remedy = ZELGetRemedyText(nError);
    if (!remedy.empty()) strFailure.append("\n").append(remedy);
    return strFailure;
}
}  // namespace

bool CheckCableForChain(const COrvantoDoc& doc, IFrame& frame) {
    const COrvantoDoc::CableNeeds needs = doc.FindCableNeeds();
    const bool bNeedZelnova = !needs.zelnovaRows.empty();
    const bool bHasVexar = !needs.zelRows.empty();
    if (PortsNameOpenOcd()) {
        // The chain's own checks (the validation program, Plessor's board scan) decide.
        frame.AppendLine(shellstr::kCableNotChecked);
        return true;
    }
    std::string strFailure;
    if (ZELHandle* pHandle = ZELOpenPort(nullptr)) {
        const int nCable = ZELGetCableType(pHandle);
        // Only the cable type is needed; the children open the port themselves,
        // and an open handle would keep them out.
        ZELClosePort(pHandle);
        if (nCable == ZEL_CABLE_TWELVE_VOLT) {
            if (bNeedZelnova) strFailure = shellstr::kNeedZelnova;
        } else if (nCable == ZEL_CABLE_FIVE_VOLT) {
            if (bHasVexar) strFailure = shellstr::kNeedZel;
        } else {
            strFailure = WithRemedy(std::string(shellstr::kNoCable), ZEL_ERR_NO_CABLE);
        }
    } else {
        const int nError = ZELGetLastError();
        switch (nError) {
            case ZEL_ERR_NO_DRIVER:
                strFailure = WithRemedy(FormatString(shellstr::kCannotOpenDriver, {DescribePortDriver()}), nError);
                break;
            case ZEL_ERR_NO_CABLE:
                strFailure = WithRemedy(std::string(shellstr::kNoCable), nError);
                break;
            case ZEL_ERR_NO_BOARD:
                strFailure = WithRemedy(std::string(shellstr::kBoardNotConnected), nError);
                break;
            case ZEL_ERR_BAD_PORT_NAME:
                strFailure = shellstr::kInvalidPortName;
                break;
            default:
                // Every failure says why: the library's own text for the rest.
                strFailure = FormatString(shellstr::kPortFailed, {std::to_string(nError), ZELGetErrorText(nError)});
                break;
        }
    }
    if (strFailure.empty()) return true;
    frame.AppendLine(strFailure);
    return false;
}

std::vector<std::string> BuildPlayerArguments(const COrvantoDoc& doc) {
    // "--" ends the options: a chain named "-c" gives file names that start with "-".
    std::vector<std::string> args = {doc.GetInstallDir() + "/" + std::string(shellstr::kPlayerName), "-c", "--"};
    for (const std::string& strFile : doc.GetComposedFiles()) {
        // The composer lists names in double quotes for a command line; the
        // argument vector carries the bare name.
        if (strFile.size() >= 2 && strFile.front() == '"' && strFile.back() == '"')
            args.push_back(strFile.substr(1, strFile.size() - 2));
        else
            args.push_back(strFile);
    }
    return args;
}

void OnPlayJamFiles(COrvantoDoc& doc, IFrame& frame, COutputModel& output) {
    frame.ClearOutput();
    if (!CheckCableForChain(doc, frame)) return;
    const std::vector<std::string> args = BuildPlayerArguments(doc);
    WaitCursor wait(frame);
    output.RunPlayer(args, doc.IsVexarConfigWritten());
}

bool QueryStopRuns(COutputModel& output, IPrompts& prompts) {
    if (output.IsPlayerRunning()) {
        if (prompts.MessageBox(shellstr::kStopPlayer, shellstr::kAppName, MessageButtons::yesNo,
                               MessageIcon::question) != MessageResult::yes)
            return false;
        output.StopChild();
    }
    if (output.IsProgrammerRunning()) {
        if (prompts.MessageBox(shellstr::kStopProgrammer, shellstr::kAppName, MessageButtons::yesNo,
                               MessageIcon::question) != MessageResult::yes)
            return false;
        output.StopChild();
    }
    return true;
}

}  // namespace orv
