// SPDX-License-Identifier: Apache-2.0
// The main frame's command flags, menus, toolbar, accelerators and geometry rules.
#include "orvanto/shell/shell.h"

namespace orv {
namespace {

struct FlagOfMenu {
    int nCommand;
    FrameCommand flag;
};

// Which flag governs which menu command (2230 covers Save and Print).
constexpr FlagOfMenu kFlagOfMenu[] = {
    {cmd::kSave, FrameCommand::save},
    {cmd::kPrint, FrameCommand::save},
    {cmd::kSaveAs, FrameCommand::saveAs},
    {cmd::kRemoveDevice, FrameCommand::removeDevice},
    {cmd::kInsertDevice, FrameCommand::insertDevice},
    {cmd::kCompose, FrameCommand::compose},
    {cmd::kPlay, FrameCommand::play},
    {cmd::kCompression, FrameCommand::compression},
    {cmd::kConcurrent, FrameCommand::concurrent},
    {cmd::kAteMode, FrameCommand::ateMode},
};

// Flag slots in notification order.
constexpr FrameCommand kFlagOrder[9] = {
    FrameCommand::save,         FrameCommand::saveAs,     FrameCommand::removeDevice,
    FrameCommand::insertDevice, FrameCommand::compose,    FrameCommand::play,
    FrameCommand::compression,  FrameCommand::concurrent, FrameCommand::ateMode,
};

int SlotOf(int nMessage) {
    for (int i = 0; i < 9; ++i)
        if (static_cast<int>(kFlagOrder[i]) == nMessage) return i;
    return -1;
}

}  // namespace

bool CFrameState::OnNotification(int nMessage, int nValue) {
    const int nSlot = SlotOf(nMessage);
    if (nSlot < 0) return false;
    m_nFlags[nSlot] = nValue != 0 ? 1 : 0;
    return true;
}

int CFrameState::GetFlag(FrameCommand command) const {
    const int nSlot = SlotOf(static_cast<int>(command));
    return nSlot < 0 ? 0 : m_nFlags[nSlot];
}

std::optional<FrameCommand> CFrameState::FlagOfCommand(int nCommand) {
    for (const FlagOfMenu& entry : kFlagOfMenu)
        if (entry.nCommand == nCommand) return entry.flag;
    return std::nullopt;
}

bool CFrameState::IsCommandEnabled(int nCommand) const {
    if (nCommand == cmd::kRecentFile) return false;  // greyed placeholder of the recent-file list
    const std::optional<FrameCommand> flag = FlagOfCommand(nCommand);
    return !flag || GetFlag(*flag) == 1;
}

const std::vector<Menu>& GetMainMenu() {
    static const std::vector<Menu> kMenu = {
        {"&File",
         {{cmd::kNew, "&New...\tCtrl+N"},
          {cmd::kOpen, "&Open...\tCtrl+O"},
          {cmd::kSave, "&Save\tCtrl+S"},
          {cmd::kSaveAs, "Save &As..."},
          {0, ""},
          {cmd::kPrint, "&Print...\tCtrl+P"},
          {cmd::kPrintSetup, "P&rint Setup..."},
          {0, ""},
          {cmd::kRecentFile, "Recent File"},
          {0, ""},
          {cmd::kExit, "E&xit"}}},
        {"&Edit",
         {{cmd::kCut, "&Cut\tCtrl+X"},
          {cmd::kCopy, "&Copy\tCtrl+C"},
          {cmd::kPaste, "&Paste\tCtrl+V"},
          {0, ""},
          {cmd::kRemoveDevice, "&Remove Device\tCtrl+R"},
          {cmd::kInsertDevice, "&Insert Device\tCtrl+I"}}},
        {"&Operations",
         {{cmd::kCompose, "Compose &JAM Files\tCtrl+F5"},
          {cmd::kPlay, "&Play Jam Files\tCtrl+F10"},
          {0, ""},
          {cmd::kEditOtherDevices, "Edit Non Talvern &Device List\tCtrl+D"}}},
        {"O&ptions",
         {{cmd::kCompression, "Jam Data &Compression"},
          {cmd::kConcurrent, "Vexar Concurrent Programming..."},
          {cmd::kAteMode, "ATE Jam File Generation"}}},
        {"&Help", {{cmd::kAbout, "&About Orvanto..."}}},
    };
    return kMenu;
}

const std::vector<int>& GetToolbarCommands() {
    static const std::vector<int> kToolbar = {
        cmd::kNew, cmd::kOpen,    cmd::kSave, 0, cmd::kCut,   cmd::kCopy, cmd::kPaste,
        0,         cmd::kCompose, cmd::kPlay, 0, cmd::kPrint, cmd::kAbout};
    return kToolbar;
}

const std::vector<Accelerator>& GetAccelerators() {
    static const std::vector<Accelerator> kAccelerators = {
        {"Ctrl+N", cmd::kNew},      {"Ctrl+O", cmd::kOpen},         {"Ctrl+S", cmd::kSave},
        {"Ctrl+P", cmd::kPrint},    {"Ctrl+X", cmd::kCut},          {"Shift+Del", cmd::kCut},
        {"Ctrl+C", cmd::kCopy},     {"Ctrl+Ins", cmd::kCopy},       {"Ctrl+V", cmd::kPaste},
        {"Shift+Ins", cmd::kPaste}, {"Ctrl+R", cmd::kRemoveDevice}, {"Ctrl+I", cmd::kInsertDevice},
        {"Ctrl+F5", cmd::kCompose}, {"Ctrl+F10", cmd::kPlay},       {"Ctrl+D", cmd::kEditOtherDevices},
    };
    return kAccelerators;
}

std::string_view GetCommandPrompt(int nCommand) {
    switch (nCommand) {
        case cmd::kRemoveDevice:
            return "Remove the selected device from the chain";
        case cmd::kInsertDevice:
            return "Insert a new device into the chain";
        case cmd::kCompose:
            return "Compose the Jam Files\nCompose Jam Files";
        case cmd::kPlay:
            return "Play the Jam files to execute the specified operations\nPlay Jam Files";
        case cmd::kEditOtherDevices:
            return "Edit the Non-Talvern device list";
        case cmd::kCompression:
            return "Turn ON or OFF the Jam Data Compression";
        case cmd::kConcurrent:
            return "Specify number of Vexar devices to be programmed concurrently";
        case cmd::kAteMode:
            return "Generates ATE compliant Jam Files ";
        default:
            return "";
    }
}

Rect ComputeFrameRect(int nScreenWidth, int nScreenHeight) {
    Rect rect;
    rect.width = 636;
    rect.height = nScreenHeight < 597 ? 476 : 596;
    rect.x = (nScreenWidth - rect.width + 1) / 2;
    rect.y = (nScreenHeight - rect.height + 1) / 2;
    return rect;
}

int ComputeUpperPaneHeight(int nClientHeight) {
    return nClientHeight * 2 / 5;  // exact truncation, free of floating-point rounding
}

std::vector<int> ComputeColumnWidths(int nClientWidth) {
    // Percentages in integers: 0.06 W etc. truncated, without floating-point rounding.
    const long long w = nClientWidth;
    std::vector<int> widths = {static_cast<int>(w * 6 / 100), static_cast<int>(w * 24 / 100),
                               static_cast<int>(w * 25 / 100), static_cast<int>(w * 30 / 100)};
    widths.push_back(nClientWidth - widths[0] - widths[1] - widths[2] - widths[3] - 1);
    return widths;
}

}  // namespace orv
