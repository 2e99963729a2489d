// SPDX-License-Identifier: Apache-2.0
// The two ways a run is asked to stop: the bytes 0x03 0x0A on standard input, SIGINT/SIGTERM.
#include "jamplayer/jamplayer.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace jamplayer {
namespace {

// Set by the signal handler, read by the run; signals are process-wide by nature.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void onStopSignal(int) {
    g_stopSignal = 1;
}

}  // namespace

bool StopRequestReader::requested() {
    while (m_open && !m_requested) {
        pollfd fd{.fd = m_fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&fd, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if ((fd.revents & (POLLIN | POLLHUP)) == 0) {
            m_open = false;  // POLLERR / POLLNVAL: nothing to watch
            break;
        }
        unsigned char buffer[256];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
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

void installStopSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool stopSignalReceived() {
    return g_stopSignal != 0;
}

}  // namespace jamplayer
