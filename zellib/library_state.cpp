// SPDX-License-Identifier: Apache-2.0
// Process-wide state, progress and fatal messages, platform detection.
#include "zel_private.h"

#include <sys/utsname.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel {

LibraryState& state() {
    static LibraryState library;
    return library;
}

void verboseLine(const char* format, ...) {
    if (!state().verbose) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

void verboseSystemError() {
    if (!state().verbose) return;
    std::fprintf(stderr, "%s\n", platform::systemErrorText(platform::GetLastError()).c_str());
}

void fatal(const char* message) {
    std::fflush(stdout);
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::exit(1);
}

void detectPlatform() {
    LibraryState& library = state();
    if (library.platformKnown) return;
    if (const char* flag = std::getenv("ZEL_VERBOSE"); flag && std::strcmp(flag, "1") == 0) library.verbose = true;
    utsname host{};
    if (::uname(&host) != 0) {
        if (library.verbose) std::fprintf(stderr, "%s\n", std::strerror(errno));
        fatal(kMsgInternalError001);
    }
    // Every host takes the path of the NT family: the port driver runs in the process.
    int major = 0;
    int minor = 0;
    std::sscanf(host.release, "%d.%d", &major, &minor);
    library.ntFamily = true;
    verboseLine(kMsgFoundHost, host.sysname, major, minor, host.release);
    library.platformKnown = true;
}

}  // namespace zel

int ZELGetLastError() {
    return zel::state().lastError;
}

const char* ZELGetErrorText(int code) {
    if (code < 0 || code >= static_cast<int>(std::size(zel::kErrorTexts))) return zel::kUnknownErrorText;
    return zel::kErrorTexts[code];
}

const char* ZELGetRemedyText(int code) {
    switch (code) {
        case ZEL_ERR_NO_DRIVER:
            return zel::kRemedyNoDriver;
        case ZEL_ERR_NO_CABLE:
            return zel::kRemedyNoCable;
        case ZEL_ERR_NO_BOARD:
            return zel::kRemedyNoBoard;
        default:
            return "";
    }
}

void ZELSetVerbose(bool on) {
    zel::state().verbose = on;
}
