// SPDX-License-Identifier: Apache-2.0
// The console and log-file routines of a run, and the stop request.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/ioctl.h>
#include <string>
#include <unistd.h>

#include "plessor_strings.h"
#include "session.h"

namespace plessor {

void RunLog::WriteLog(std::string_view text) {
    std::FILE* file = std::fopen(m_settings.log_file.c_str(), "a");
    if (file == nullptr) {
        ClearProgress();
        std::printf(text::kError032, m_settings.log_file.c_str());
        std::fflush(stdout);
        if (m_fatal != nullptr) m_fatal(m_fatalContext);
        std::exit(1);
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

void RunLog::WriteConsole(std::string_view text) {
    ClearProgress();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void RunLog::LogLine(std::string_view text) {
    WriteLog(text);
    if (m_settings.display_all) WriteConsole(std::string(text) + "\n");
}

void RunLog::LogAndConsole(std::string_view text) {
    WriteLog(text);
    WriteConsole(std::string(text) + "\n");
}

void RunLog::Console(std::string_view text) {
    WriteConsole(text);
}

void RunLog::Progress(std::string_view text) {
    if (m_settings.detailed)
        LogAndConsole(text);
    else if (m_settings.display_all)
        WriteConsole(std::string(text) + "\n");
}

void RunLog::Detail(std::string_view text) {
    if (m_settings.detailed) LogAndConsole(text);
}

namespace {

// Columns of the terminal on standard output; 80 when it does not say.
int TerminalWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

void RunLog::ShowProgress(std::string_view phase, int step, int steps, int group) {
    if (steps <= 0 || ::isatty(STDOUT_FILENO) == 0) return;
    const int percent = std::min(100, step * 100 / steps);
    if (percent == m_progressPercent && step != steps) return;
    m_progressPercent = percent;
    // The line stays within the terminal's width, one column spare so it never wraps: the bar
    // takes what room the text leaves, up to 30 columns.
    const std::string name(phase);
    const int shown = std::min(step, steps);
    const int room = TerminalWidth() - 1;
    const std::string plain = text::Format(text::kProgressText, name.c_str(), shown, steps, group);
    const int width = std::min(30, room - static_cast<int>(plain.size()) - 2);
    std::string line;
    if (width >= 1) {
        std::string bar(static_cast<std::size_t>(width), ' ');
        std::fill_n(bar.begin(), percent * width / 100, '#');
        line = text::Format(text::kProgressBar, name.c_str(), bar.c_str(), shown, steps, group);
    } else {
        line = plain.substr(0, static_cast<std::size_t>(std::max(0, room)));
        line.insert(0, 1, '\r');
    }
    m_progressWidth = static_cast<int>(line.size()) - 1;
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    m_progressShown = true;
}

void RunLog::ClearProgress() {
    if (!m_progressShown) return;
    // Blanks over the progress line, then back to its start.
    std::string blank(static_cast<std::size_t>(m_progressWidth) + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    std::fputs(blank.c_str(), stdout);
    std::fflush(stdout);
    m_progressShown = false;
    m_progressPercent = -1;
}

namespace {

// Set by the signal handler, read by the run; signals are process-wide by nature.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void OnStopSignal(int) {
    g_stop_signal = 1;
}

}  // namespace

StopRequest::StopRequest(bool watch_input) : m_open(watch_input) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A reader that went away must not end the run with VPP applied: writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopSignalReceived() {
    return g_stop_signal != 0;
}

bool StopRequest::Requested() {
    if (StopSignalReceived()) m_requested = true;
    while (m_open && !m_requested) {
        pollfd fd{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&fd, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if ((fd.revents & (POLLIN | POLLHUP)) == 0) {
            m_open = false;
            break;
        }
        unsigned char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_open = false;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (m_sawCtrlC && buffer[i] == 0x0A) m_requested = true;
            m_sawCtrlC = buffer[i] == 0x03;
        }
    }
    return m_requested;
}

}  // namespace plessor
