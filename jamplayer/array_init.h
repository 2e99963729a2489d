// SPDX-License-Identifier: Apache-2.0
// BOOLEAN array initializers (BIN, HEX, RLC, ACA) decoded through the array converter.
#pragma once

#include "program.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jamplayer {

// Fills bits[0..count) from the initializer text: element k is bit k mod 8 of byte k div 8 of
// the decoded bytes; data shorter than the array leaves the rest 0, longer data is ignored past
// its end. Data that would decode to more than maxBits is refused before it is expanded.
// False with the converter's message in `error` when the text does not decode.
bool decodeArrayData(ArrayFormat format, const std::string& text, std::size_t count, std::size_t maxBits,
                     std::vector<std::uint8_t>& bits, std::string& error);

}  // namespace jamplayer
