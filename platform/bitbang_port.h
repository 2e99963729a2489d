// SPDX-License-Identifier: Apache-2.0
// The remote_bitbang backend: a JTAG bridge speaking OpenOCD's remote_bitbang protocol,
// reached over TCP ("HOST:PORT") or a UNIX socket ("unix:PATH").
#pragma once

#include "platform/port_backend.h"

#include <memory>
#include <string>

namespace platform {

// Parses `address` (the part after "bitbang:") and builds the backend; nothing is contacted
// before claim(). Null with `error` set (one line) when the address is malformed.
std::unique_ptr<PortBackend> openBitbangPort(const std::string& address, std::string& error);

}  // namespace platform
