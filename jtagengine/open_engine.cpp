// SPDX-License-Identifier: Apache-2.0
// The engine ZEL_PORTS names.
#include "jtagengine/jtagengine.h"

#include <cstdlib>

namespace jtagengine {

bool portsNameOpenOcd() {
    return openOcdSource(std::getenv("ZEL_PORTS"), nullptr).has_value();
}

std::unique_ptr<ScanEngine> openEngine(bool verbose, std::string& error) {
    if (const auto source = openOcdSource(std::getenv("ZEL_PORTS"), std::getenv("ZEL_OPENOCD_VPP"))) {
        if (!source->error.empty()) {
            error = source->error;
            return nullptr;
        }
        return openOpenOcd(source->options, error);
    }
    std::unique_ptr<PinDriver> pins = openZelCable(verbose, error);
    if (!pins) return nullptr;
    return pinEngine(std::move(pins));
}

}  // namespace jtagengine
