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
        : board_(std::move(board)), source_(std::move(source)) {}

    ~BoardPort() override {
        if (board_->attached()) release();
    }

    std::string sourceName() const override { return source_; }
    std::uint32_t baseAddress() const override { return kBaseAddress; }

    bool claim() override {
        std::string reason;
        if (board_->attach(reason)) return true;
        error_ = source_ + ": " + reason;
        return false;
    }

    void release() override {
        std::string reason;
        if (!board_->detach(reason)) {
            // Nobody above can report a failed save: say it here, once.
            error_ = source_ + ": " + reason;
            std::fprintf(stderr, "%s\n", error_.c_str());
        }
    }

    bool read(unsigned offset, std::uint8_t& value) override {
        switch (offset) {
        case 0: value = board_->readData(); return true;
        case 1: value = board_->readStatus(); return true;
        case 2: value = board_->readControl(); return true;
        default: break;
        }
        value = 0xFF;
        error_ = source_ + ": no register at offset " + std::to_string(offset);
        return false;
    }

    bool write(unsigned offset, std::uint8_t value) override {
        switch (offset) {
        case 0: board_->writeData(value); return true;
        case 1: return true;  // the status register is read-only; a write changes nothing
        case 2: board_->writeControl(value); return true;
        default: break;
        }
        error_ = source_ + ": no register at offset " + std::to_string(offset);
        return false;
    }

    void elapse(std::uint64_t microseconds) override { board_->elapse(microseconds); }
    std::uint64_t clockMicroseconds() override { return board_->clockMicroseconds(); }
    bool virtualClock() const override { return true; }
    void beginRequest(bool playsBuffer) override { board_->countRequest(playsBuffer); }
    const std::string& lastError() const override { return error_; }

private:
    std::unique_ptr<Board> board_;
    std::string source_;
    std::string error_;
};

}  // namespace

std::unique_ptr<platform::PortBackend> openBoardPort(const std::string& boardFile, std::string& error) {
    // The board's errors already name the file and the line.
    std::unique_ptr<Board> board = Board::open(boardFile, error);
    if (!board) return nullptr;
    return std::make_unique<BoardPort>(std::move(board), "sim:" + boardFile);
}

}  // namespace boardsim
