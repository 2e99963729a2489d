// SPDX-License-Identifier: Apache-2.0
// The driver's message table (facility 5; %1 is the device name).
#include "portova/portova.h"

namespace portova {

namespace {
constexpr platform::MessageTableEntry kMessages[] = {
    {PORTOVA_MSG_LOADED, "Successful load for Portova.\r\n"},
    {PORTOVA_MSG_NO_SYMBOLIC_LINK, "Unable to create the symbolic link for %1.\r\n"},
    {PORTOVA_MSG_NO_INTERRUPT, "Unable to initialize interrupt object for %1.\r\n"},
    {PORTOVA_MSG_INTERRUPT_CONFLICT, "Interrupt conflict detected for %1.\r\n"},
    {PORTOVA_MSG_NO_MEMORY,
     "Not enough memory was available to allocate internal storage needed for the device %1.\r\n"},
    {PORTOVA_MSG_NO_PORT_OBJECT, "Unable to get device object pointer for port object.\r\n"},
};
}  // namespace

std::span<const platform::MessageTableEntry> messageTable() {
    return kMessages;
}

}  // namespace portova
