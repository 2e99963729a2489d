// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the player's tests.
#pragma once

#include "jamplayer/jamplayer.h"
#include "soft_tap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace jamtest {

struct Run {
    jamplayer::PlayResult result;
    std::string output;
};

inline Run play(const std::string& text, jamplayer::PinDriver& cable, const jamplayer::PlayLimits& limits = {},
                const jamplayer::StopCheck& stop = {}) {
    Run run;
    const jamplayer::ParseResult parsed = jamplayer::parseProgram(text);
    if (!parsed.program) {
        ADD_FAILURE() << "parse error at line " << parsed.errors.at(0).line << ": " << parsed.errors.at(0).text;
        return run;
    }
    std::ostringstream out;
    run.result = jamplayer::playProgram(*parsed.program, cable, out, limits, stop);
    run.output = out.str();
    return run;
}

inline Run play(const std::string& text) {
    SoftTapCable cable;
    return play(text, cable);
}

// The daisy-chain validation program as the composer writes it, for a chain of `rows` devices
// whose instruction lengths add up to `irTotal`.
std::string validationProgram(int rows, int irTotal);

}  // namespace jamtest
