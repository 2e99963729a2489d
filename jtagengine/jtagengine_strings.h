// SPDX-License-Identifier: Apache-2.0
// The engines' user-visible texts, kept together in jtagengine_strings.cpp. %1, %2 ... are
// replaced by format().
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace jtagengine {

enum class Text {
    badSource,
    cannotConnect,
    connectionLost,
    answerTooLong,
    noTaps,
    tapNotFound,
    commandFailed,
    badAnswer,
    irLength,
    irTooWide,
    drThroughTaps,
    irThroughTaps,
    drTooShort,
    unstableEnd,
    noVppSwitch,
    noIrCapture,
    description,
    refusedIrLength,
    traceLine,
    traceError,
    noAnswer,
    closedByPeer,
};

std::string format(Text id, std::initializer_list<std::string_view> args = {});

}  // namespace jtagengine
