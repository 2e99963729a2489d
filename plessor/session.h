// SPDX-License-Identifier: Apache-2.0
// The state of one run: settings, log, chain records, the cable, the stop request and the
// work arrays of the current step.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jtag.h"
#include "plessor/plessor.h"

namespace plessor {

// The console and the log file, by the run settings. The log is opened in append mode for
// every line; when it cannot be opened the run ends (Error032).
class RunLog final : public LogSink {
public:
    explicit RunLog(const RunSettings& settings) : m_settings(settings) {}

    void LogLine(std::string_view text) override;
    void LogAndConsole(std::string_view text) override;
    void Console(std::string_view text) override;
    void Progress(std::string_view text) override;
    void Detail(std::string_view text) override;

    // Called once when the log cannot be written; the program then ends with status 1.
    void SetFatalHandler(void (*handler)(void*), void* context) {
        m_fatal = handler;
        m_fatalContext = context;
    }
    // The terminal progress line of a walking phase: shown only when standard output is a
    // terminal, cleared before any other console text.
    void ShowProgress(std::string_view phase, int step, int steps, int group);
    void ClearProgress();

private:
    void WriteLog(std::string_view text);
    void WriteConsole(std::string_view text);

    const RunSettings& m_settings;
    void (*m_fatal)(void*) = nullptr;
    void* m_fatalContext = nullptr;
    bool m_progressShown = false;
    int m_progressPercent = -1;
    int m_progressWidth = 0;
};

// The stop request: the bytes 0x03 0x0A on standard input, SIGINT or SIGTERM.
class StopRequest {
public:
    // Installs the signal handlers; `watch_input` also watches standard input.
    explicit StopRequest(bool watch_input);
    bool Requested();

private:
    bool m_open;
    bool m_sawCtrlC = false;
    bool m_requested = false;
};
bool StopSignalReceived();

struct Session {
    explicit Session(RunSettings run_settings, bool watch_input)
        : settings(std::move(run_settings)), log(settings), jtag(cable), stop(watch_input) {}

    RunSettings settings;
    RunLog log;
    std::vector<ChainEntry> chain_ptr;
    JedecRunValues jedec;
    Cable cable;
    Jtag jtag;
    StopRequest stop;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int current_group = 1;
    int group_count = 0;
    bool stopped = false;
    // Work arrays: the address and data byte of each device in the current step.
    std::vector<std::uint16_t> address;
    std::vector<std::uint8_t> data;

    int Count() const { return static_cast<int>(chain_ptr.size()); }
    bool Active(int i) const { return chain_ptr[static_cast<std::size_t>(i)].state != 15; }
    // Checks the stop request; once seen it stays set.
    bool CheckStop() {
        if (!stopped && stop.Requested()) stopped = true;
        return stopped;
    }
};

}  // namespace plessor
