// SPDX-License-Identifier: Apache-2.0
// jam: plays Jam programs on the Zel cable or through OpenOCD.
#include "jamplayer/jamplayer.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    // A reader that goes away must not end the player with VPP applied.
    std::signal(SIGPIPE, SIG_IGN);
    jamplayer::installStopSignalHandlers();
    try {
        jamplayer::StopRequestReader stdinStop(STDIN_FILENO);
        jamplayer::JamEnvironment env;
        env.out = &std::cout;
        env.err = &std::cerr;
        env.openEngine = jtagengine::openEngine;
        env.version = ORV_VERSION;
        env.stop = [&stdinStop] { return jamplayer::stopSignalReceived() || stdinStop.requested(); };
        const std::vector<std::string> args(argv + 1, argv + argc);
        return jamplayer::runJam(args, env);
    } catch (const std::exception& e) {
        std::cerr << "jam: " << e.what() << '\n';
        return jamplayer::kExitError;
    }
}
