// SPDX-License-Identifier: Apache-2.0
// The command line: `jam [-c] [-v] FILE...` plays, `jam --check FILE...` only parses, `jam --help`
// and `jam --version` only answer.
#include "jamplayer/jamplayer.h"
#include "program.h"
#include "jam_strings.h"
#include "tap.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

namespace jamplayer {
namespace {

enum class Request { run, help, version };

struct Options {
    Request request = Request::run;
    bool check = false;
    bool stopOnFailure = false;
    bool verbose = false;
    std::optional<std::string> svf;  // the SVF file to write
    std::vector<std::string> files;
};

// A command line that cannot run: the argument to name (empty when no file was given).
struct UsageError {
    std::string argument;
    std::string_view message;  // instead of naming an argument
};

// Reads the options; false with `error` set on a usage error.
bool parseOptions(std::span<const std::string> args, Options& options, UsageError& error) {
    bool filesOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!filesOnly && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--svf") {
                if (i + 1 == args.size() || args[i + 1].empty()) {
                    error.message = text(Text::svfMissingFile);
                    return false;
                }
                options.svf = args[++i];
            } else if (arg == "--check")
                options.check = true;
            else if (arg == "-c")
                options.stopOnFailure = true;
            else if (arg == "-v")
                options.verbose = true;
            else if (arg == "--")
                filesOnly = true;
            else if (arg == "-h" || arg == "--help" || arg == "--version") {
                // Answered at once, whatever else the command line holds.
                options.request = arg == "--version" ? Request::version : Request::help;
                return true;
            } else {
                error.argument = arg;
                return false;
            }
        } else if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') {
            // The composer's file list holds each name in double quotes, which a Windows
            // command line would have removed; a quoted name means the file inside the quotes.
            options.files.push_back(arg.substr(1, arg.size() - 2));
        } else {
            options.files.push_back(arg);
        }
    }
    if (options.svf && options.files.size() > 1) {
        error.message = text(Text::svfOneProgram);
        return false;
    }
    return !options.files.empty();
}

bool readFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = std::strerror(errno);
        return false;
    }
    text = std::move(buffer).str();
    return true;
}

// Program exit codes become process statuses; a code outside 0..255 would be truncated (256
// would read as success), so it becomes 255.
int processStatus(int code) {
    return code >= 0 && code <= 255 ? code : 255;
}

class Runner {
public:
    Runner(const Options& options, const JamEnvironment& env) : m_options(options), m_env(env) {}

    int check();
    int play();
    int writeSvf();

private:
    void report(const std::string& file, int line, const std::string& message, bool warning = false) {
        m_env.out->flush();
        *m_env.err << file << ':' << line << ": " << (warning ? std::string(text(Text::warningPrefix)) : "") << message
                   << '\n'
                   << std::flush;
    }
    std::shared_ptr<const Program> load(const std::string& file, bool showWarnings);
    int stopped(ScanEngine& engine);

    const Options& m_options;
    const JamEnvironment& m_env;
};

std::shared_ptr<const Program> Runner::load(const std::string& file, bool showWarnings) {
    std::string source;
    std::string error;
    if (!readFile(file, source, error)) {
        m_env.out->flush();
        *m_env.err << formatText(Text::cannotReadFile, {file, error}) << '\n' << std::flush;
        return nullptr;
    }
    ParseResult parsed = parseProgram(source);
    for (const ParseMessage& e : parsed.errors) report(file, e.line, e.text);
    if (showWarnings) {
        for (const ParseMessage& w : parsed.warnings) report(file, w.line, w.text, true);
    }
    return parsed.program;
}

int Runner::check() {
    int status = 0;
    for (const std::string& file : m_options.files) {
        if (m_env.stop && m_env.stop()) return kExitStopped;
        if (!load(file, true)) status = kExitError;
    }
    return status;
}

int Runner::writeSvf() {
    std::string error;
    if (jamplayer::writeSvfFile(m_options.files.front(), *m_options.svf, error, m_env.limits)) return 0;
    m_env.out->flush();
    *m_env.err << error << '\n' << std::flush;
    return kExitError;
}

int Runner::stopped(ScanEngine& engine) {
    const bool vppOff = engine.setVpp(false);
    const bool reset = engine.reset();
    const bool flushed = engine.flush();
    m_env.out->flush();
    if (vppOff && reset && flushed)
        *m_env.err << text(Text::stopped) << '\n' << std::flush;
    else
        *m_env.err << formatText(Text::stoppedVppUnknown, {engine.lastError()}) << '\n' << std::flush;
    return kExitStopped;
}

int Runner::play() {
    // Every program is read and checked before the cable opens: a bad file must not touch the
    // devices, not even by the port's open.
    std::vector<std::shared_ptr<const Program>> programs;
    bool loaded = true;
    for (const std::string& file : m_options.files) {
        programs.push_back(load(file, false));
        loaded = loaded && programs.back() != nullptr;
    }
    if (!loaded) return kExitError;

    std::string error;
    std::unique_ptr<ScanEngine> driver;
    if (m_env.openEngine) {
        driver = m_env.openEngine(m_options.verbose, error);
    } else if (m_env.openCable) {
        if (std::unique_ptr<PinDriver> pins = m_env.openCable(m_options.verbose, error)) {
            driver = jtagengine::pinEngine(std::move(pins));
        }
    }
    if (!driver) {
        *m_env.err << formatText(Text::cannotOpenCable, {error}) << '\n'
                   << text(Text::cableRemedy) << '\n'
                   << std::flush;
        return kExitError;
    }
    const auto stopRequested = [this] { return m_env.stop && m_env.stop(); };
    int status = 0;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::string& file = m_options.files[i];
        if (stopRequested()) return stopped(*driver);
        if (m_options.verbose) *m_env.out << formatText(Text::verbosePlaying, {file}) << '\n' << std::flush;
        const PlayResult result = playProgram(*programs[i], *driver, *m_env.out, m_env.limits, m_env.stop);
        if (result.status == PlayStatus::stopped) return stopped(*driver);
        if (result.status == PlayStatus::error) report(file, result.errorLine, result.error);
        status = processStatus(result.exitCode);
        if (m_options.verbose) {
            *m_env.out << formatText(Text::verboseEnded,
                                     {file, std::to_string(result.exitCode), std::to_string(result.tckCycles)})
                       << '\n'
                       << std::flush;
        }
        if (m_options.stopOnFailure && status != 0) break;
    }
    // A stop that came with the last statement still ends the run as stopped.
    if (stopRequested()) return stopped(*driver);
    // The port's close saves what the devices hold on a simulated board: a failure there fails
    // the run.
    if (!driver->close()) {
        m_env.out->flush();
        *m_env.err << formatText(Text::cannotCloseCable, {driver->lastError()}) << '\n' << std::flush;
        if (status == 0) status = kExitError;
    }
    return status;
}

}  // namespace

// The file appears whole or not at all: the text goes to a temporary file beside it, renamed
// over it once the program has been written completely.
bool writeSvfFile(const std::string& jamFile, const std::string& svfFile, std::string& error,
                  const PlayLimits& limits) {
    std::string source;
    if (!readFile(jamFile, source, error)) {
        error = formatText(Text::cannotReadFile, {jamFile, error});
        return false;
    }
    const ParseResult parsed = parseProgram(source);
    if (!parsed.program) {
        const ParseMessage& e = parsed.errors.front();
        error = jamFile + ':' + std::to_string(e.line) + ": " + e.text;
        return false;
    }
    std::ostringstream svf;
    const PlayResult result = writeSvf(*parsed.program, svf, limits);
    if (result.status != PlayStatus::exited) {
        error = jamFile + ':' + std::to_string(result.errorLine) + ": " + result.error;
        return false;
    }
    const std::string temporary = svfFile + ".part";
    std::error_code ignored;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << svf.str();
        out.close();
        if (!out) {
            const std::string reason = std::strerror(errno);
            std::filesystem::remove(temporary, ignored);
            error = formatText(Text::cannotWriteFile, {svfFile, reason});
            return false;
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, svfFile, renamed);
    if (renamed) {
        std::filesystem::remove(temporary, ignored);
        error = formatText(Text::cannotWriteFile, {svfFile, renamed.message()});
        return false;
    }
    return true;
}

int runJam(std::span<const std::string> args, const JamEnvironment& env) {
    Options options;
    UsageError usage;
    if (!parseOptions(args, options, usage)) {
        if (!usage.message.empty())
            *env.err << usage.message << '\n';
        else if (usage.argument.empty())
            *env.err << text(Text::noFile) << '\n';
        else
            *env.err << formatText(Text::unknownOption, {usage.argument}) << '\n';
        *env.err << text(Text::usage) << '\n' << text(Text::usageHint) << '\n' << std::flush;
        return kExitUsage;
    }
    if (options.request == Request::help) {
        *env.out << text(Text::usage) << "\n\n" << text(Text::help) << '\n' << std::flush;
        return 0;
    }
    if (options.request == Request::version) {
        *env.out << formatText(Text::version, {env.version}) << '\n' << std::flush;
        return 0;
    }
    Runner runner(options, env);
    if (options.check) return runner.check();
    return options.svf ? runner.writeSvf() : runner.play();
}

}  // namespace jamplayer
