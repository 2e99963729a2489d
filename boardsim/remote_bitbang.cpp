// SPDX-License-Identifier: Apache-2.0
// OpenOCD's remote_bitbang protocol on top of the board's data and status registers.
#include "boardsim/boardsim.h"

namespace boardsim {

namespace {
using cable::kVppOff;
constexpr std::uint8_t kTdo = cable::kStatusTdo;
}  // namespace

// The session starts with VPP off and TCK low; 'B'/'b' apply and remove VPP.
RemoteBitbang::RemoteBitbang(Board& board) : m_board(board), m_data(kVppOff) {
    m_board.writeData(m_data);
}

bool RemoteBitbang::feed(std::string_view input, std::string& output) {
    for (const char c : input) {
        if (c >= '0' && c <= '7') {
            const unsigned v = static_cast<unsigned>(c - '0');
            // Protocol bits: 4 = TCK, 2 = TMS, 1 = TDI; data register: 1 = TCK, 2 = TDI, 4 = TMS.
            const std::uint8_t pins =
                static_cast<std::uint8_t>(((v >> 2) & 1U) | ((v & 1U) << 1) | (((v >> 1) & 1U) << 2));
            m_data = static_cast<std::uint8_t>((m_data & ~0x07U) | pins);
            m_board.writeData(m_data);
        } else if (c == 'R') {
            output += (m_board.readStatus() & kTdo) != 0 ? '1' : '0';
        } else if (c == 'B' || c == 'b') {
            // VPP is data bit 3, applied when low.
            m_data = static_cast<std::uint8_t>(c == 'B' ? (m_data & ~kVppOff) : (m_data | kVppOff));
            m_board.writeData(m_data);
        } else if (c == 't' || c == 'u') {
            m_board.resetTaps();  // TRST asserted
        } else if (c == 'Q') {
            return false;
        }
        // 'r'/'s' (TRST released; SRST has no line on this cable) and anything else change
        // nothing.
    }
    return true;
}

}  // namespace boardsim
