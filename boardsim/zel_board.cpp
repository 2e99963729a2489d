// SPDX-License-Identifier: Apache-2.0
// zel-board: creates, shows, dumps and serves simulated boards.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

#include "boardsim/boardsim.h"
#include "boardsim_strings.h"
#include "zel_board.h"

namespace boardsim::tool {

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", text::format(text::toolError, {message}).c_str());
    return 1;
}

namespace {

constexpr int kUsageStatus = 2;

// The advisory lock a program holds on a board file while it uses the board.
class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    bool take(const std::string& file, std::string& error) {
        m_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            error = text::format(text::fileError, {file, text::format(text::cannotLock, {std::strerror(errno)})});
            return false;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
        error = text::format(text::fileError,
                             {file, errno == EWOULDBLOCK ? std::string(text::boardInUse)
                                                         : text::format(text::cannotLock, {std::strerror(errno)})});
        return false;
    }

private:
    int m_fd = -1;
};

int usage() {
    std::fputs(std::string(text::usage).c_str(), stderr);
    return kUsageStatus;
}

// A command line that cannot be run: one line naming what is wrong, exit status 2.
int usageError(const std::string& message) {
    std::fprintf(stderr, "%s\n", text::format(text::toolError, {message}).c_str());
    return kUsageStatus;
}

bool parseUnsigned(const std::string& text, unsigned long max, unsigned long& value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoul(text);
    return value <= max;
}

// "vexar:VXR1400K,id=0x43,noready" -> the words of a device line.
bool parseDeviceArgument(const std::string& argument, DeviceLine& device, std::string& error) {
    std::string words = argument;
    const std::size_t colon = words.find(':');
    if (colon != std::string::npos) words[colon] = ' ';
    for (char& c : words) {
        if (c == ',') c = ' ';
    }
    return parseDeviceWords(words, device, error);
}

int newBoard(const std::vector<std::string>& args) {
    BoardLayout layout;
    bool force = false;
    std::string file;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (arg == "--force") {
            force = true;
        } else if (arg == "--cable" || arg == "--power" || arg == "--vpp" || arg == "--device") {
            const std::string* v = value();
            if (v == nullptr) return usageError(text::format(text::missingValue, {arg}));
            if (arg == "--cable") {
                if (*v == "zel")
                    layout.cable = Cable::zel;
                else if (*v == "zelnova")
                    layout.cable = Cable::zelnova;
                else if (*v == "none")
                    layout.cable = Cable::none;
                else
                    return usageError(text::format(text::badCable, {*v}));
            } else if (arg == "--vpp") {
                if (*v != "cable" && *v != "external") return usageError(text::format(text::badVpp, {*v}));
                layout.vppExternal = *v == "external";
            } else if (arg == "--power") {
                if (*v != "on" && *v != "off") return usageError(text::format(text::badPower, {*v}));
                layout.powered = *v == "on";
            } else {
                DeviceLine device;
                std::string error;
                if (!parseDeviceArgument(*v, device, error))
                    return usageError(text::format(text::badDeviceArgument, {*v, error}));
                if (layout.devices.size() == kMaxDevices) return usageError(std::string(text::tooManyDevices));
                layout.devices.push_back(std::move(device));
            }
        } else if (arg.rfind("--", 0) == 0 || !file.empty()) {
            return usageError(text::format(text::badOption, {arg}));
        } else {
            file = arg;
        }
    }
    if (file.empty()) return usageError(text::format(text::needsBoard, {"new"}));
    const std::string content = formatBoardText(layout);
    // What is written must read back as given (a state= name with a blank would not).
    BoardLayout check;
    std::string error;
    if (!parseBoardText(content, check, error) || !(check == layout)) return fail(error.empty() ? content : error);
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    if (!force && exists) return fail(text::format(text::boardExists, {file}));
    // A board a program is using stays as it is: that program would save its devices over the
    // new board's. The lock is held until the new file is in place.
    LockedFile lock;
    if (exists && !lock.take(file, error)) return fail(error);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    if (!writeFileAtomically(file, {bytes, content.size()}, error)) return fail(error);
    return 0;
}

int showBoard(const std::string& file) {
    BoardLayout layout;
    std::string error;
    if (!readBoardFile(file, layout, error)) return fail(error);
    std::error_code ec;
    const std::filesystem::path board = std::filesystem::absolute(file, ec);
    std::string out = text::format(text::showBoard, {file}) + "\n";
    out += text::format(text::showCable, {cableName(layout.cable)}) + "\n";
    out += text::format(text::showPower, {layout.powered ? "on" : "off"}) + "\n";
    if (layout.vppExternal) out += text::format(text::showVpp, {"external"}) + "\n";
    out += text::format(text::showChain, {std::to_string(layout.devices.size())}) + "\n";
    SessionInfo session;
    if (readSessionRecord(ec ? std::filesystem::path(file) : board, session)) {
        // A live record of a board nobody holds is a session that was killed.
        LockedFile lock;
        std::string lockError;
        const bool inUse = session.live && !lock.take(file, lockError);
        const std::string_view form = inUse          ? text::showSessionLive
                                      : session.live ? text::showSessionKilled
                                                     : text::showSessionEnded;
        out += text::format(form, {session.vppApplied ? "applied" : "off", tapStateName(session.tap)}) + "\n";
    }
    for (std::size_t i = 0; i < layout.devices.size(); ++i) {
        const DeviceLine& device = layout.devices[i];
        out += text::format(text::showDevice, {std::to_string(i + 1), formatDeviceWords(device)}) + "\n";
        if (device.model == "bypass") continue;  // keeps no state
        const auto path = stateFilePath(ec ? std::filesystem::path(file) : board, device, i);
        const bool present = std::filesystem::exists(path, ec);
        out += text::format(text::showState, {path.string(), present ? text::stateNone : text::stateAbsent}) + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

int imageOfDevice(const std::vector<std::string>& args) {
    if (args.size() > 4) return usageError(text::format(text::extraArgument, {args[4]}));
    if (args.size() < 3) return usageError(std::string(text::imageNeeds));
    std::string error;
    std::unique_ptr<Board> board = Board::open(args[1], error);
    if (!board) return fail(error);
    unsigned long number = 0;
    if (!parseUnsigned(args[2], board->deviceCount(), number) || number == 0)
        return usageError(text::format(text::badDeviceNumber, {args[2], std::to_string(board->deviceCount())}));
    const std::size_t index = number - 1;
    if (!board->device(index).keepsState())
        return fail(text::format(text::keepsNoState, {args[2], board->deviceLine(index).model}));
    if (!board->loadStates(error)) return fail(error);
    const std::vector<std::uint8_t> image = board->device(index).saveState();
    if (args.size() == 4) {
        if (!writeFileAtomically(args[3], image, error)) return fail(error);
        return 0;
    }
    if (::isatty(STDOUT_FILENO)) {
        // Binary would garble the terminal: a hex dump, 16 bytes a line after the offset.
        std::string dump;
        char cell[24];
        for (std::size_t at = 0; at < image.size(); ++at) {
            if (at % 16 == 0) {
                std::snprintf(cell, sizeof cell, "%06zx", at);
                dump += cell;
            }
            std::snprintf(cell, sizeof cell, " %02x", image[at]);
            dump += cell;
            if (at % 16 == 15 || at + 1 == image.size()) dump += '\n';
        }
        if (std::fputs(dump.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
            return fail(text::format(text::cannotWrite, {"standard output"}));
        return 0;
    }
    if (std::fwrite(image.data(), 1, image.size(), stdout) != image.size() || std::fflush(stdout) != 0)
        return fail(text::format(text::cannotWrite, {"standard output"}));
    return 0;
}

int serveBoard(const std::vector<std::string>& args) {
    std::string file;
    unsigned long port = 0;
    unsigned long clients = 1;
    unsigned long idle = 60;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--port" || args[i] == "--clients" || args[i] == "--idle-timeout") {
            if (i + 1 >= args.size()) return usageError(text::format(text::missingValue, {args[i]}));
            const std::string& option = args[i];
            if (option == "--port" && !parseUnsigned(args[++i], 65535, port))
                return usageError(text::format(text::badPort, {args[i]}));
            if (option == "--clients" && !parseUnsigned(args[++i], 4294967295UL, clients))
                return usageError(text::format(text::badClients, {args[i]}));
            if (option == "--idle-timeout" && !parseUnsigned(args[++i], 86400, idle))
                return usageError(text::format(text::badIdleTimeout, {args[i]}));
        } else if (args[i].rfind("--", 0) == 0 || !file.empty()) {
            return usageError(text::format(text::badOption, {args[i]}));
        } else {
            file = args[i];
        }
    }
    if (file.empty()) return usageError(text::format(text::needsBoard, {"serve"}));
    return serve(
        file, ServeOptions{
                  .port = static_cast<unsigned>(port), .clients = clients, .idleSeconds = static_cast<unsigned>(idle)});
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    const std::string& command = args[0];
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") {
            std::fputs(std::string(text::usage).c_str(), stdout);
            return 0;
        }
    }
    if (command == "--version") {
        std::printf("%s\n", text::format(text::version, {ORV_VERSION}).c_str());
        return 0;
    }
    if (command == "new") return newBoard(args);
    if (command == "show") {
        if (args.size() > 2) return usageError(text::format(text::extraArgument, {args[2]}));
        return args.size() == 2 ? showBoard(args[1]) : usageError(text::format(text::needsBoard, {"show"}));
    }
    if (command == "image") return imageOfDevice(args);
    if (command == "serve") return serveBoard(args);
    return usageError(text::format(command.rfind('-', 0) == 0 ? text::badOption : text::unknownCommand, {command}));
}

}  // namespace
}  // namespace boardsim::tool

int main(int argc, char** argv) {
    try {
        return boardsim::tool::run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        return boardsim::tool::fail(e.what());
    }
}
