// SPDX-License-Identifier: Apache-2.0
// The command line, the start of a run, the order of the phases over the groups, the end
// routine and the operation summary.
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <poll.h>
#include <unistd.h>

#include "operations.h"
#include "plessor_strings.h"
#include "session.h"

namespace plessor {
namespace {

const std::string kRule(70, '=');
constexpr int kUsageStatus = 2;  // a refused command line

// The decimal value of the leading digits (0 when there are none), held below INT_MAX.
int DecimalValue(std::string_view text) {
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// The line naming the bad argument of a refused command line, for standard error.
std::string UsageErrorText(CommandLine verdict, std::span<const std::string> args) {
    std::string out;
    if (verdict == CommandLine::usage) {
        out = args.empty() ? std::string(text::kUsageMissingFile) : text::Format(text::kUsageTooMany, args[3].c_str());
    } else if (verdict == CommandLine::illegal_option) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "/d" || a == "/tvnmode" || a == "/bit11" || a.find("/n") != std::string::npos) continue;
            out = text::Format(text::kUsageBadOption, a.c_str());
            break;
        }
    } else if (verdict == CommandLine::illegal_count) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            const std::string& a = args[i];
            if (a != "/d" && a != "/tvnmode" && a != "/bit11" && a.find("/n") != std::string::npos)
                out = text::Format(text::kUsageBadCount, a.c_str());
        }
    }
    return out + text::kUsageTry;
}

int Category(const ChainEntry& e) {
    if (e.bypass != 0) return 0;
    switch (e.operation.empty() ? '\0' : e.operation[0]) {
        case 'p':
            return e.new_algo != 0 ? 3 : 4;
        case 'e':
            return 2;
        case 'r':
        case 'v':
            return 1;
        default:
            return 0;
    }
}

bool AnyDeviceFailed(const Session& s) {
    for (const ChainEntry& e : s.chain_ptr) {
        if (e.bypass == 0 && e.failed != 0) return true;
    }
    return false;
}

void ReleaseBuffers(ChainEntry& e) {
    std::vector<std::uint8_t>().swap(e.fuses);
    std::vector<std::uint32_t>().swap(e.bitstream);
    std::vector<std::uint8_t>().swap(e.mask);
}

void Summary(Session& s) {
    RunLog& log = s.log;
    log.LogAndConsole(text::kSummaryHead);
    for (int k = 0; k < s.Count(); ++k) {
        const ChainEntry& e = s.chain_ptr[static_cast<std::size_t>(k)];
        if (s.settings.detailed) {
            log.LogAndConsole(
                text::Format(text::kSummaryDetailed, k + 1, e.name.c_str(), e.silicon_id, e.user_id, e.pc));
        } else {
            log.LogAndConsole(text::Format(text::kSummaryDevice, k + 1, e.name.c_str()));
        }
        if (e.bypass != 0) continue;
        const bool ok = e.failed == 0;
        const std::string counter = text::Format(text::kCounterLine, e.pc & 0x3FF);
        const auto line = [&](const char* t) { log.LogAndConsole(t); };
        switch (e.operation[0]) {
            case 'd':
                line(ok ? text::kSummaryD[0] : text::kSummaryD[1]);
                log.LogAndConsole(text::Format(text::kSummaryD[2], e.silicon_id));
                log.LogAndConsole(counter);
                break;
            case 'e':
                line(ok ? text::kSummaryE[0] : text::kSummaryE[1]);
                log.LogAndConsole(counter);
                break;
            case 'i':
                line(ok ? text::kSummaryI[0] : text::kSummaryI[1]);
                break;
            case 'n':
                line(ok ? text::kSummaryN[0] : text::kSummaryN[1]);
                break;
            case 'p':
                line(ok ? text::kSummaryP[0] : text::kSummaryP[1]);
                log.LogAndConsole(text::Format(text::kSummaryP[2], e.jedec_file.c_str()));
                log.LogAndConsole(text::Format(text::kSummaryP[3], e.data_checksum));
                log.LogAndConsole(text::Format(text::kSummaryP[4], e.jedec_checksum));
                log.LogAndConsole(counter);
                if (s.settings.detailed && e.new_algo != 0) line(text::kSummaryP[5]);
                break;
            case 'r':
                if (!ok && e.security != 0) {
                    line(text::kSummaryR[2]);
                    break;
                }
                line(ok ? text::kSummaryR[0] : text::kSummaryR[1]);
                // A failed read created no file (a failed write leaves none): none is claimed.
                if (ok) {
                    log.LogAndConsole(text::Format(text::kSummaryR[3], e.jedec_file.c_str()));
                    log.LogAndConsole(text::Format(text::kSummaryR[4], e.jedec_checksum));
                }
                log.LogAndConsole(counter);
                break;
            case 's':
                line(ok ? text::kSummaryS[0] : e.security != 0 ? text::kSummaryS[2] : text::kSummaryS[1]);
                break;
            case 'u':
                if (ok) {
                    line(text::kSummaryU[0]);
                    log.LogAndConsole(text::Format(text::kSummaryU[1], e.user_id));
                } else {
                    line(text::kSummaryU[2]);
                }
                log.LogAndConsole(counter);
                break;
            case 'v':
                if (!ok && e.security != 0) {
                    line(text::kSummaryV[2]);
                    break;
                }
                line(ok ? text::kSummaryV[0] : text::kSummaryV[1]);
                log.LogAndConsole(text::Format(text::kSummaryV[3], e.jedec_file.c_str()));
                log.LogAndConsole(text::Format(text::kSummaryV[4], e.data_checksum));
                log.LogAndConsole(text::Format(text::kSummaryP[4], e.jedec_checksum));
                log.LogAndConsole(counter);
                break;
            default:
                break;
        }
    }
}

// The end routine: kind 1 (a phase left no device, or a stop) and 2 (the run completed) write
// the summary, kind 3 does not. Returns the exit status.
int EndRoutine(Session& s, int kind, const char* end_text, const char* phase) {
    if (s.cable.IsOpen()) EndOfRun(s);
    for (ChainEntry& e : s.chain_ptr) ReleaseBuffers(e);
    s.log.LogLine(kind == 2 ? std::string(end_text) : text::Format(text::kAbortPhase, end_text, phase));
    if (kind == 1 || kind == 2) Summary(s);
    s.log.LogAndConsole("\n" + kRule);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.start);
    s.log.LogAndConsole(text::Format(text::kElapsed, static_cast<int>(elapsed.count() / 1000)));
    const bool closed = s.cable.Close();
    return kind == 2 && !AnyDeviceFailed(s) && closed ? 0 : 1;
}

int Abort(Session& s, int kind, const char* phase) {
    return EndRoutine(s, kind, text::kProgramAborted, phase);
}

// A run ended between groups leaves the devices of the current and later groups unfinished: the
// summary shows them as failed, and those of earlier groups as they ended.
int EndUnfinished(Session& s, const char* phase) {
    for (ChainEntry& e : s.chain_ptr) {
        if (e.bypass == 0 && e.group >= s.current_group) e.failed = 1;
    }
    return Abort(s, 1, phase);
}

int Stopped(Session& s) {
    return EndUnfinished(s, text::kPhaseStop);
}

// Memory ran out during the run: the buffers go first, then the end routine takes the devices to
// BYPASS, resets the TAP and switches VPP off. Should even the end routine find no memory, the
// wire is ended alone.
int OutOfMemory(Session& s) {
    for (ChainEntry& e : s.chain_ptr) {
        ReleaseBuffers(e);
        std::string().swap(e.jedec_text);
    }
    try {
        s.log.LogAndConsole(text::kOutOfMemory);
        return EndUnfinished(s, text::kPhaseMemory);
    } catch (const std::bad_alloc&) {
        try {
            if (s.cable.IsOpen()) EndOfRun(s);
            s.cable.Close();
        } catch (const std::bad_alloc&) {}
        std::printf("%s\n", text::kOutOfMemory);
        std::fflush(stdout);
        return 1;
    }
}

// When the log cannot be written the program ends at once; the programming voltage goes off first.
void EmergencyEnd(void* context) {
    Session& s = *static_cast<Session*>(context);
    if (!s.cable.IsOpen()) return;
    s.jtag.Reset();
    s.cable.Vpp(false);
    s.cable.Close();
}

void GroupLine(Session& s, int group) {
    if (!s.settings.detailed && !s.settings.display_all) return;
    std::string line = text::Format(text::kGroupHead, group);
    for (int k = 0; k < s.Count(); ++k) {
        const ChainEntry& e = s.chain_ptr[static_cast<std::size_t>(k)];
        if (e.group != group) continue;
        line += text::Format(text::kGroupDevice, k + 1);
        if (s.settings.detailed && e.bypass == 0 && e.new_algo != 0) line += text::kGroupNewAlgo;
    }
    if (s.settings.detailed)
        s.log.LogAndConsole(line);
    else
        s.log.Console(line + "\n");
}

bool InGroupWith(const Session& s, const ChainEntry& e, std::string_view operations) {
    return e.bypass == 0 && e.failed == 0 && e.group == s.current_group && !e.operation.empty() &&
           operations.find(e.operation[0]) != std::string_view::npos;
}

// One line of standard input for the VPP measurement; false when a stop signal came first.
bool ReadMeasurement(std::string& line) {
    line.clear();
    for (;;) {
        // Waits in short slices so a signal that lands between two reads is still seen.
        if (StopSignalReceived()) return false;
        pollfd fd{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return !StopSignalReceived();
}

int VppMeasurement(Session& s) {
    Cable& cable = s.cable;
    cable.Vpp(true);
    cable.Wait(10000);
    cable.Play();
    s.log.Console(text::kVppApplied);
    s.log.Console(text::kVppEnter);
    std::string line;
    const bool measured = ReadMeasurement(line);
    if (measured) s.log.LogLine(line);
    cable.Vpp(false);
    cable.Play();
    cable.Close();
    return measured ? 0 : 1;
}

int Phases(Session& s) {
    InitChain(s);
    s.log.LogLine(text::kDaisyChain);
    for (int k = 0; k < s.Count(); ++k) {
        const ChainEntry& e = s.chain_ptr[static_cast<std::size_t>(k)];
        s.log.LogLine(
            text::Format(text::kDaisyDevice, k + 1, e.name.c_str(), e.operation.c_str(), e.jedec_file.c_str()));
    }
    s.log.LogLine("");

    const auto stop = [&]() { return s.CheckStop(); };
    // The board is scanned even for a chain of bypass devices only: the board must hold the chain.
    SelectDevices(s, kBoardScan);
    if (BoardScan(s) != 0) return Abort(s, 3, text::kPhaseBoardScan);
    if (stop()) return Stopped(s);
    if (SelectDevices(s, kVerifySecurity) > 0 && VerifySecurityBit(s, 0) != 0) return Abort(s, 1, text::kPhaseSecurity);
    if (SelectDevices(s, kReadCounter) > 0) ReadCounters(s, false);
    if (stop()) return Stopped(s);

    s.group_count = AssignGroups(s.chain_ptr, s.settings.group_size);
    for (int group = 1; group <= s.group_count; ++group) {
        for (ChainEntry& e : s.chain_ptr) ReleaseBuffers(e);
        s.current_group = group;
        GroupLine(s, group);
        for (ChainEntry& e : s.chain_ptr) {
            if (!InGroupWith(s, e, "eprv")) continue;
            // Only memory can fail here (Error011): earlier groups are reported as they ended.
            if (InitBitstream(e, s.log) != 0) return EndUnfinished(s, text::kPhaseInitBitstream);
            if (GetBitstreamAddress(e) != 0) return EndUnfinished(s, text::kPhaseBitstreamAddress);
        }
        if (SelectDevices(s, kBackground) > 0) BackgroundProgramming(s);
        if (stop()) return Stopped(s);
        if (SelectDevices(s, kErase) > 0) Erase(s);
        if (stop()) return Stopped(s);
        if (SelectDevices(s, kBlankVerify) > 0 && BlankVerify(s) != 0) return Abort(s, 1, text::kPhaseBlankVerify);
        if (stop()) return Stopped(s);
        for (int k = 0; k < s.Count(); ++k) {
            ChainEntry& e = s.chain_ptr[static_cast<std::size_t>(k)];
            if (!InGroupWith(s, e, "pv")) continue;
            // A verified device keeps the security bit it was read with; only a programmed
            // device takes the file's G field (as the bit to program).
            const int device_security = e.security;
            // The files were checked before the run, so only memory can fail here: the devices
            // of earlier groups are done, and the summary says so; this group's and later ones
            // are not.
            if (JedecToBitstream(e, k + 1, s.jedec, s.log) != 0) return EndUnfinished(s, text::kPhaseTranslate);
            if (e.operation[0] == 'v') e.security = device_security;
        }
        if (SelectDevices(s, kPattern) > 0 && PatternProgramming(s) != 0) return Abort(s, 1, text::kPhasePattern);
        if (stop()) return Stopped(s);
        if (SelectDevices(s, kProgramCounter) > 0 && ProgramCounters(s) != 0) return Abort(s, 1, text::kPhaseCounter);
        if (stop()) return Stopped(s);
        if (SelectDevices(s, kVerifyRead) > 0 && VerifyRead(s) != 0) return Abort(s, 1, text::kPhaseVerifyRead);
        if (stop()) return Stopped(s);
        if (SelectDevices(s, kSecurityBit) > 0 && ProgramSecurityBit(s) != 0)
            return Abort(s, 1, text::kPhaseSecurityProgram);
        if (stop()) return Stopped(s);
    }
    if (SelectDevices(s, kUserId) > 0) ReadUserIds(s);
    if (SelectDevices(s, kPowerOnReset) > 0) PowerOnReset(s);
    return EndRoutine(s, 2, text::kEndOfOperation, "");
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> args, RunSettings& settings) {
    if (args.size() == 1 && (args[0] == "/VPP" || args[0] == "/vpp")) {
        settings.vpp_mode = true;
        settings.log_file = text::kVppLog;
        return CommandLine::run;
    }
    if (args.empty() || args.size() > 3) return CommandLine::usage;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "/d") {
            settings.display_all = true;
        } else if (option == "/tvnmode") {
            settings.detailed = true;
        } else if (option == "/bit11") {
            settings.detailed = true;
            settings.force_new_mark = true;
        } else if (option.find("/n") != std::string::npos) {
            settings.group_size = DecimalValue(std::string_view(option).substr(2));
        } else {
            return CommandLine::illegal_option;
        }
    }
    if (settings.group_size < 1) return CommandLine::illegal_count;
    settings.configuration_file = args.back();
    settings.log_file = LogFileName(settings.configuration_file);
    return CommandLine::run;
}

std::string CommandLineText(CommandLine verdict) {
    std::string out;
    if (verdict == CommandLine::usage) {
        for (const char* line : text::kUsage) out += line;
        return out;
    }
    if (verdict == CommandLine::run) return out;
    const auto& ending = verdict == CommandLine::illegal_option ? text::kIllegalFirst : text::kIllegalSecond;
    for (const char* line : text::kIllegalHead) out += line;
    out += ending[0];
    out += ending[1];
    for (const char* line : text::kIllegalOptions) out += line;
    out += ending[2];
    out += ending[3];
    return out;
}

// The log sits beside the configuration file: its file name up to the first ".",
// plus ".log". Only the file name is cut, so a dot in a directory ("./x.cfg",
// "/home/a.b/x.cfg") never moves the log into another directory or hides it.
std::string LogFileName(const std::string& configuration_file) {
    const std::size_t name = configuration_file.find_last_of("/\\") + 1;  // 0 when there is no directory
    return configuration_file.substr(0, configuration_file.find('.', name)) + ".log";
}

int AssignGroups(std::vector<ChainEntry>& chain_ptr, int group_size) {
    int group = 1;
    int members = 0;
    int highest = 0;
    for (int category = 4; category >= 0; --category) {
        bool begun = false;
        for (ChainEntry& e : chain_ptr) {
            if (Category(e) != category) continue;
            // Old- and new-algorithm programming never share a group.
            if (!begun && category == 3 && members > 0) {
                ++group;
                members = 0;
            }
            begun = true;
            if (members == group_size) {
                ++group;
                members = 0;
            }
            e.group = group;
            ++members;
            highest = group;
        }
    }
    return highest;
}

CommandLine NormalizeArguments(std::span<const std::string> args, std::vector<std::string>& out, std::string& bad) {
    out.clear();
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options || a.size() < 2 || a[0] != '-') {
            out.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
        } else if (a == "-d" || a == "--display-all") {
            out.emplace_back("/d");
        } else if (a == "--detailed" || a == "--tvnmode") {
            out.emplace_back("/tvnmode");
        } else if (a == "--bit11") {
            out.emplace_back("/bit11");
        } else if (a == "--vpp") {
            out.emplace_back("/VPP");
        } else if (a == "-n" || a == "--devices") {
            if (i + 1 == args.size()) {
                bad = a;
                return CommandLine::missing_value;
            }
            out.push_back("/n" + args[++i]);
        } else if (a.rfind("--devices=", 0) == 0) {
            out.push_back("/n" + a.substr(10));
        } else if (a.rfind("-n", 0) == 0 && a.size() > 2 && a[2] != '-') {
            out.push_back("/n" + a.substr(2));
        } else {
            bad = a;
            return CommandLine::illegal_option;
        }
    }
    return CommandLine::run;
}

int PlessorMain(std::span<const std::string> given) {
    std::vector<std::string> normalized;
    std::string bad;
    const CommandLine spelling = NormalizeArguments(given, normalized, bad);
    std::printf(text::kBanner, text::kVersion);
    if (spelling != CommandLine::run) {
        std::printf("%s\n\n", text::kNotice);
        std::fputs(CommandLineText(CommandLine::illegal_option).c_str(), stdout);
        std::fflush(stdout);
        std::fprintf(stderr, spelling == CommandLine::missing_value ? text::kUsageMissingValue : text::kUsageBadOption,
                     bad.c_str());
        std::fputs(text::kUsageTry, stderr);
        return kUsageStatus;
    }
    const std::span<const std::string> args(normalized);
    std::printf("%s\n\n", text::kNotice);
    std::fflush(stdout);
    RunSettings settings;
    const CommandLine verdict = ParseCommandLine(args, settings);
    if (verdict != CommandLine::run) {
        std::fputs(CommandLineText(verdict).c_str(), stdout);
        std::fflush(stdout);
        std::fputs(UsageErrorText(verdict, args).c_str(), stderr);
        return kUsageStatus;
    }
    // A write past the file size limit fails as a write (reported, the file left out) rather
    // than ending the process with VPP applied.
    std::signal(SIGXFSZ, SIG_IGN);

    Session s(settings, !settings.vpp_mode);
    s.log.SetFatalHandler(&EmergencyEnd, &s);
    // The log replaces any file of its name: never the configuration file itself.
    if (!s.settings.vpp_mode && SameFile(s.settings.log_file, s.settings.configuration_file)) {
        std::printf(text::kError033, s.settings.log_file.c_str(), s.settings.configuration_file.c_str());
        std::fflush(stdout);
        return 1;
    }
    std::remove(s.settings.log_file.c_str());
    s.log.LogLine(text::Format(text::kLogVersion, text::kVersion));
    s.log.LogLine(text::kNotice);
    for (const char* line : text::kLogUsage) s.log.LogLine(line);
    s.log.LogAndConsole(kRule);
    s.log.LogAndConsole(text::kStartOperation);
    s.log.LogAndConsole(LocalTimeLine());
    if (args.size() == 1) s.log.LogLine(text::Format(text::kCommandLine1, args[0].c_str()));
    if (args.size() == 2) s.log.LogLine(text::Format(text::kCommandLine2, args[0].c_str(), args[1].c_str()));
    if (args.size() == 3)
        s.log.LogLine(text::Format(text::kCommandLine3, args[0].c_str(), args[1].c_str(), args[2].c_str()));

    try {
        if (!s.settings.vpp_mode && CheckConfiguration(s.settings.configuration_file, s.chain_ptr, s.log) != 0)
            return Abort(s, 3, text::kPhaseConfiguration);
    } catch (const std::bad_alloc&) {
        s.log.LogAndConsole(text::kOutOfMemory);
        return Abort(s, 3, text::kPhaseConfiguration);
    }
    if (!s.cable.Open()) return 1;
    if (s.settings.vpp_mode) return VppMeasurement(s);
    try {
        return Phases(s);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(s);
    }
}

}  // namespace plessor
