// SPDX-License-Identifier: Apache-2.0
// A stop request in the middle of a run: the bytes 0x03 0x0A on standard input, SIGINT and
// SIGTERM all end the run through the end routine, and the programming voltage is off after it.
// The run happens in a forked child (a death test) so the port it drives can be watched.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "boardsim/boardsim.h"
#include "platform/platform.h"
#include "plessor_e2e.h"

namespace plessor::test {
namespace {

struct PortRecord {
    std::atomic<std::uint8_t> data{0};
    std::atomic<std::uint64_t> writes{0};
    std::atomic<bool> released{false};
};

// Forwards every access to the simulated board and keeps the last data-register value.
class RecordingPort final : public platform::PortBackend {
public:
    RecordingPort(std::unique_ptr<platform::PortBackend> inner, PortRecord& record)
        : m_inner(std::move(inner)), m_record(record) {}
    std::string sourceName() const override { return m_inner->sourceName(); }
    std::uint32_t baseAddress() const override { return m_inner->baseAddress(); }
    bool claim() override { return m_inner->claim(); }
    void release() override {
        m_inner->release();
        m_record.released = true;
    }
    bool read(unsigned offset, std::uint8_t& value) override { return m_inner->read(offset, value); }
    bool write(unsigned offset, std::uint8_t value) override {
        if (offset == 0) {
            m_record.data = value;
            ++m_record.writes;
        }
        return m_inner->write(offset, value);
    }
    void elapse(std::uint64_t microseconds) override { m_inner->elapse(microseconds); }
    std::uint64_t clockMicroseconds() override { return m_inner->clockMicroseconds(); }
    bool virtualClock() const override { return m_inner->virtualClock(); }
    void beginRequest(bool plays) override { m_inner->beginRequest(plays); }
    void endRequest() override { m_inner->endRequest(); }
    bool lost() const override { return m_inner->lost(); }
    const std::string& lastError() const override { return m_inner->lastError(); }

private:
    std::unique_ptr<platform::PortBackend> m_inner;
    PortRecord& m_record;
};

enum class StopBy { input, interrupt, terminate };

// Runs plessor on the board, asks it to stop once programming is under way; the exit code
// says what was seen: 0 all as expected, 2 wrong status, 3 VPP left on, 4 port not released.
int StopMidRun(const std::string& board, const std::vector<std::string>& args, StopBy how,
               std::uint64_t after_writes = 300000) {
    int input[2];
    if (::pipe(input) != 0 || ::dup2(input[0], 0) < 0) return 10;
    std::string error;
    auto port = boardsim::openBoardPort(board, error);
    if (!port) return 11;
    PortRecord record;
    std::vector<std::unique_ptr<platform::PortBackend>> ports;
    ports.push_back(std::make_unique<RecordingPort>(std::move(port), record));
    platform::setPortSources(std::move(ports));
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done && record.writes < after_writes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (how == StopBy::input) (void)!::write(input[1], "\x03\n", 2);
        if (how == StopBy::interrupt) ::kill(::getpid(), SIGINT);
        if (how == StopBy::terminate) ::kill(::getpid(), SIGTERM);
    });
    const int status = PlessorMain(args);
    done = true;
    stopper.join();
    if (status != 1) return 2;
    if ((record.data & 0x08) == 0) return 3;
    if (!record.released) return 4;
    return 0;
}

TEST(PlessorStop, EveryStopRequestEndsWithVppOff) {
    // The default "fast" style forks without exec, so the child works in this test's directory.
    for (const StopBy how : {StopBy::input, StopBy::interrupt, StopBy::terminate}) {
        ScratchDir dir;
        dir.Write("board.txt", "device vexar VXR1400K\n");
        WriteRandomJedec(dir.File("a.jed"), "VXR1400K", 3, 0);
        dir.Write("chain_flash.cfg", "VXR1400K p " + dir.File("a.jed") + " ;\n");
        EXPECT_EXIT(std::exit(StopMidRun(dir.File("board.txt"), {dir.File("chain_flash.cfg")}, how)),
                    ::testing::ExitedWithCode(0), "");
        const std::string log = dir.Read("chain_flash.log");
        EXPECT_NE(log.find("\n[Program Aborted]  Stop Requested !\n"), std::string::npos) << log;
        EXPECT_NE(log.find("        FAIL programming\n"), std::string::npos) << log;
        EXPECT_TRUE(std::filesystem::exists(dir.File("board.txt.1.state"))) << "the board state was saved";
    }
}

TEST(PlessorStop, ASignalDuringTheVppMeasurementTakesVppOff) {
    ScratchDir dir;
    dir.Write("board.txt", "device vexar VXR1100K\n");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());  // zelvpp.log is written here
    EXPECT_EXIT(std::exit(StopMidRun(dir.File("board.txt"), {"/VPP"}, StopBy::terminate, 1)),
                ::testing::ExitedWithCode(0), "");
    std::filesystem::current_path(cwd);
    EXPECT_NE(dir.Read("zelvpp.log").find("Your command line is:    zel /VPP\n"), std::string::npos);
}

}  // namespace
}  // namespace plessor::test
