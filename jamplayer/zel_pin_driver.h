// SPDX-License-Identifier: Apache-2.0
// The PinDriver of the Zel cable, over the port library: TCK, TDI, TMS and VPP (active low) on
// data bits 0-3, TDO on status bit 6.
#pragma once

#include "jamplayer/jamplayer.h"

#include <memory>
#include <string>

namespace jamplayer {

// Opens the first port with a driver; null with the port library's error text in `error`.
std::unique_ptr<PinDriver> openZelCable(bool verbose, std::string& error);

}  // namespace jamplayer
