// SPDX-License-Identifier: Apache-2.0
// Board-file parser: any text either fails with a message or parses to a board whose
// formatted text parses back to the same board.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boardsim/boardsim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    boardsim::BoardLayout layout;
    std::string error;
    if (!boardsim::parseBoardText(text, layout, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string formatted = boardsim::formatBoardText(layout);
    boardsim::BoardLayout again;
    if (!boardsim::parseBoardText(formatted, again, error) || !(again == layout)) {
        std::fprintf(stderr, "round trip failed: %s\n%s", error.c_str(), formatted.c_str());
        std::abort();
    }
    // Boards of the available models build; the others fail with a message.
    auto board = boardsim::Board::create(layout, "/nonexistent/board.txt", error);
    if (!board && error.empty()) std::abort();
    return 0;
}
