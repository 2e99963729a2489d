// SPDX-License-Identifier: Apache-2.0
// Pc_spawnvp: starting a child process with redirected standard handles, on posix_spawn.
// The argument vector goes to the child as it is: no shell, no quoting, no search of PATH.
#include "orvanto/support/support.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path out.
class SpawnSetup {
public:
    SpawnSetup() {
        m_attrOk = ::posix_spawnattr_init(&m_attr) == 0;
        m_actionsOk = ::posix_spawn_file_actions_init(&m_actions) == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (m_actionsOk) ::posix_spawn_file_actions_destroy(&m_actions);
        if (m_attrOk) ::posix_spawnattr_destroy(&m_attr);
    }
    bool Ok() const { return m_attrOk && m_actionsOk; }
    posix_spawnattr_t* Attr() { return &m_attr; }
    posix_spawn_file_actions_t* Actions() { return &m_actions; }

private:
    posix_spawnattr_t m_attr{};
    posix_spawn_file_actions_t m_actions{};
    bool m_attrOk = false;
    bool m_actionsOk = false;
};

// The exit status as the callers read it: the child's exit status, 128 + the signal number when
// it was killed.
int StatusOf(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

}  // namespace

std::string Pc_CommandLine(const char* const argv[]) {
    std::string line;
    for (std::size_t i = 0; argv != nullptr && argv[i] != nullptr; ++i) {
        if (i != 0) line += ' ';
        line += argv[i];
    }
    return line;
}

int Pc_spawnvp(const char* program, const char* const argv[], PcHandle& out, bool wait, int inputFd, int outputFd) {
    if (program == nullptr || argv == nullptr || argv[0] == nullptr) return -1;
    SpawnSetup setup;
    if (!setup.Ok()) return -1;
    if (inputFd != kPcNoHandle || outputFd != kPcNoHandle) {
        // Redirected children run in a process group of their own, so a stop request or a
        // terminal signal aimed at the parent's group does not reach them directly.
        if (::posix_spawnattr_setflags(setup.Attr(), POSIX_SPAWN_SETPGROUP) != 0 ||
            ::posix_spawnattr_setpgroup(setup.Attr(), 0) != 0)
            return -1;
        if (inputFd != kPcNoHandle && ::posix_spawn_file_actions_adddup2(setup.Actions(), inputFd, 0) != 0) return -1;
        if (outputFd != kPcNoHandle && (::posix_spawn_file_actions_adddup2(setup.Actions(), outputFd, 1) != 0 ||
                                        ::posix_spawn_file_actions_adddup2(setup.Actions(), outputFd, 2) != 0))
            return -1;
    }
    pid_t pid = 0;
    // posix_spawn takes char* const[]; the child gets its own copy, nothing is written through it.
    if (::posix_spawn(&pid, program, setup.Actions(), setup.Attr(), const_cast<char* const*>(argv), environ) != 0)
        return -1;
    if (!wait) {
        out = static_cast<PcHandle>(pid);
        return 0;
    }
    out = Pc_WaitChild(static_cast<PcHandle>(pid));
    return 0;
}

int Pc_WaitChild(PcHandle pid) {
    int wstatus = 0;
    pid_t got;
    do {
        got = ::waitpid(static_cast<pid_t>(pid), &wstatus, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    return StatusOf(wstatus);
}
