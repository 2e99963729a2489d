// SPDX-License-Identifier: Apache-2.0
// The simulated board as a port backend of the driver.
#include <cstdio>

#include "boardsim/boardsim.h"
#include "boardsim_strings.h"

namespace boardsim {
namespace {

constexpr std::uint32_t kBaseAddress = 0x378;  // where LPT1 sits on a PC

class BoardPort final : public platform::PortBackend {
public:
    BoardPort(std::unique_ptr<Board> board, std::string source)
        : m_board(std::move(board)), m_source(std::move(source)) {}

    ~BoardPort() override {
        if (m_board->attached()) release();
    }

    std::string sourceName() const override { return m_source; }
    std::uint32_t baseAddress() const override { return kBaseAddress; }

    bool claim() override {
        std::string reason;
        if (m_board->attach(reason)) {
            if (!m_board->lastSessionNotice().empty())
                std::fprintf(stderr, "%s: %s\n", m_source.c_str(), m_board->lastSessionNotice().c_str());
            return true;
        }
        m_error = m_source + ": " + reason;
        return false;
    }

    void release() override {
        std::string reason;
        m_releaseFailed = !m_board->detach(reason);
        if (m_releaseFailed) {
            // Nobody above can report a failed save: say it here, once.
            m_error = m_source + ": " + reason;
            std::fprintf(stderr, "%s\n", m_error.c_str());
        }
    }

    bool read(unsigned offset, std::uint8_t& value) override {
        switch (offset) {
            case 0:
                value = m_board->readData();
                return true;
            case 1:
                value = m_board->readStatus();
                return true;
            case 2:
                value = m_board->readControl();
                return true;
            default:
                break;
        }
        value = 0xFF;
        m_error = m_source + ": no register at offset " + std::to_string(offset);
        return false;
    }

    bool write(unsigned offset, std::uint8_t value) override {
        switch (offset) {
            case 0:
                m_board->writeData(value);
                return true;
            case 1:
                return true;  // the status register is read-only; a write changes nothing
            case 2:
                m_board->writeControl(value);
                return true;
            default:
                break;
        }
        m_error = m_source + ": no register at offset " + std::to_string(offset);
        return false;
    }

    void elapse(std::uint64_t microseconds) override { m_board->elapse(microseconds); }
    std::uint64_t clockMicroseconds() override { return m_board->clockMicroseconds(); }
    bool virtualClock() const override { return true; }
    void beginRequest(bool playsBuffer) override { m_board->countRequest(playsBuffer); }
    bool releaseFailed() const override { return m_releaseFailed; }
    const std::string& lastError() const override { return m_error; }

private:
    bool m_releaseFailed = false;
    std::unique_ptr<Board> m_board;
    std::string m_source;
    std::string m_error;
};

}  // namespace

std::unique_ptr<platform::PortBackend> openBoardPort(const std::string& boardFile, std::string& error) {
    // The board's errors already name the file and the line.
    std::unique_ptr<Board> board = Board::open(boardFile, error);
    if (!board) return nullptr;
    return std::make_unique<BoardPort>(std::move(board), "sim:" + boardFile);
}

}  // namespace boardsim
