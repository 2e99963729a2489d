// OpenOCD's remote_bitbang protocol on top of the board's data and status registers.
#include "boardsim/boardsim.h"

namespace boardsim {

namespace {
constexpr std::uint8_t kVppOff = 0x08;
constexpr std::uint8_t kTdo = 0x40;
}  // namespace

// The session starts with VPP off and TCK low; 'B'/'b' apply and remove VPP.
RemoteBitbang::RemoteBitbang(Board& board) : board_(board), data_(kVppOff) { board_.writeData(data_); }

bool RemoteBitbang::feed(std::string_view input, std::string& output) {
    for (const char c : input) {
        if (c >= '0' && c <= '7') {
            const unsigned v = static_cast<unsigned>(c - '0');
            // Protocol bits: 4 = TCK, 2 = TMS, 1 = TDI; data register: 1 = TCK, 2 = TDI, 4 = TMS.
            const std::uint8_t pins = static_cast<std::uint8_t>(((v >> 2) & 1U) | ((v & 1U) << 1) | (((v >> 1) & 1U) << 2));
            data_ = static_cast<std::uint8_t>((data_ & ~0x07U) | pins);
            board_.writeData(data_);
        } else if (c == 'R') {
            output += (board_.readStatus() & kTdo) != 0 ? '1' : '0';
        } else if (c == 'B' || c == 'b') {
            // VPP is data bit 3, applied when low.
            data_ = static_cast<std::uint8_t>(c == 'B' ? (data_ & ~kVppOff) : (data_ | kVppOff));
            board_.writeData(data_);
        } else if (c == 't' || c == 'u') {
            board_.resetTaps();  // TRST asserted
        } else if (c == 'Q') {
            return false;
        }
        // 'r'/'s' (TRST released; SRST has no line on this cable) and anything else change
        // nothing.
    }
    return true;
}

}  // namespace boardsim
