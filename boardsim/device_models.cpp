// SPDX-License-Identifier: Apache-2.0
// The table of device models a board line may name.
#include "boardsim/boardsim.h"
#include "bypass_device.h"
#include "norrin_device.h"
#include "vexar_device.h"

namespace boardsim {

std::unique_ptr<TapDevice> createBypassDevice(const DeviceLine& deviceLine, std::string&) {
    return std::make_unique<BypassDevice>(deviceLine.irLength);
}

namespace {

constexpr std::string_view kVexarParts[] = {"VXR1100K", "VXR1200K", "VXR1300K", "VXR1400K", "VXR1500K"};

// Each model plugs in through `create`; a model without a parts list checks the name itself.
constexpr DeviceModel kModels[] = {
    {.name = "bypass", .argument = DeviceArgument::irLength, .parts = {}, .options = 0, .create = &createBypassDevice},
    {.name = "vexar",
     .argument = DeviceArgument::part,
     .parts = kVexarParts,
     .options = optionId | optionState | optionStuck | optionNoReady,
     .create = &createVexarDevice},
    {.name = "norrin",
     .argument = DeviceArgument::part,
     .parts = {},
     .options = optionId | optionState | optionStuck | optionWeak,
     .create = &createNorrinDevice},
};

}  // namespace

std::span<const DeviceModel> builtinModels() {
    return kModels;
}

}  // namespace boardsim
