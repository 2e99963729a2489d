// SPDX-License-Identifier: Apache-2.0
// The TAP controller of the scan engines, under the player's names.
#pragma once

#include "jtagengine/jtagengine.h"

namespace jamplayer {

using jtagengine::isStable;
using jtagengine::kTapStateCount;
using jtagengine::nextState;
using jtagengine::stateFromName;
using jtagengine::stateName;
using jtagengine::TapController;
using jtagengine::TapState;
using jtagengine::tmsPath;

}  // namespace jamplayer
