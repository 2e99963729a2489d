// SPDX-License-Identifier: Apache-2.0
// The programs of the suite through a remote_bitbang bridge: `zel-board serve` on 127.0.0.1.
#include "bitbang_e2e_support.h"

#include "plessor_e2e.h"

#include <sys/socket.h>

namespace bitbange2e {
namespace {

// Counts the devices of a bypass chain and gathers the instruction capture bits into one number.
constexpr const char* kScanProgram = R"(
BOOLEAN ir[22];
BOOLEAN dr[11];
BOOLEAN seen = 0;
INTEGER i;
INTEGER devices = 0;
INTEGER capture = 0;
IRSCAN 22, $3FFFFF, CAPTURE ir[0..21];
DRSCAN 11, $7FF, CAPTURE dr[0..10];
FOR i = 0 TO 21;
LET capture = capture | (ir[i] << i);
NEXT i;
FOR i = 0 TO 10;
IF dr[i] THEN LET seen = 1;
IF !seen THEN LET devices = devices + 1;
NEXT i;
PRINT "devices: ", devices;
PRINT "ir capture: ", capture;
EXIT 0;
)";

TEST_F(ServedBoard, JamScansABypassChainThroughTheBridge) {
    serve("cable zel\ndevice bypass 4\ndevice bypass 8\ndevice bypass 10\n");
    const fs::path program = write("scan.jam", kScanProgram);
    auto jam = start("jam", {program.string()}, source());
    ASSERT_TRUE(jam->started());
    const std::string output = jam->readUntil("", 20s);
    EXPECT_EQ(jam->wait(20s), 0) << errors("jam");
    // Each bypass instruction register captures 1 then zeros; the device nearest TDO comes out first.
    EXPECT_EQ(output, "devices: 3\nir capture: " + std::to_string(1 | 1 << 10 | 1 << 18) + "\n");
    EXPECT_EQ(errors("jam"), "");
    // jam's close sends 'Q': the server ends by itself and saves the session.
    EXPECT_EQ(server->wait(10s), 0) << readFile(dir / "serve.err");
    EXPECT_NE(readFile(dir / "stats.jsonl").find("\"tck_cycles\":"), std::string::npos);
}

// The devices' pulse times must be met on the served board: its clock follows the real waits.
TEST_F(ServedBoard, PlessorProgramsAndVerifiesAVexarDeviceThroughTheBridge) {
    serve("cable zel\ndevice vexar VXR1400K\n");
    const std::string jedec = (dir / "a.jed").string();
    const auto fuses = plessor::test::WriteRandomJedec(jedec, "VXR1400K", 11, 0x5C);
    const fs::path config = write("chain_flash.cfg", "VXR1400K p " + jedec + " ;\n");
    auto plessor = start("plessor", {config.string()}, source());
    ASSERT_TRUE(plessor->started());
    const std::string out = plessor->readUntil("", 600s);
    EXPECT_EQ(plessor->wait(60s), 0) << out << errors("plessor");
    EXPECT_NE(out.find("        Programming SUCCESSFUL\n"), std::string::npos) << out;
    EXPECT_EQ(errors("plessor"), "");
    EXPECT_EQ(server->wait(20s), 0) << readFile(dir / "serve.err");
    EXPECT_EQ(plessor::test::ReadBytes((dir / "board.txt.1.state").string()),
              plessor::test::ExpectedImage("VXR1400K", fuses, 0x5C, 1, false))
        << "the served device holds the pattern, counter 1, no security bit";
}

TEST_F(ServedBoard, AServerThatDiesMidRunEndsTheProgramWithTheMessage) {
    serve("device bypass 6\ndevice bypass 6\n");
    const fs::path program = write("loop.jam", R"(
BOOLEAN dr[8];
INTEGER i;
PRINT "running";
FOR i = 1 TO 100000000;
DRSCAN 8, $FF, CAPTURE dr[0..7];
NEXT i;
EXIT 0;
)");
    auto jam = start("jam", {program.string()}, source());
    ASSERT_NE(jam->readUntil("running\n", 20s).find("running\n"), std::string::npos) << errors("jam");
    server->kill(SIGKILL);
    EXPECT_EQ(server->wait(10s), 128 + SIGKILL);
    EXPECT_EQ(jam->wait(20s), 1) << errors("jam");
    const std::string err = errors("jam");
    // One line naming the bridge, then the library's fatal line.
    const std::string head = "bitbang: " + address() + ": ";
    ASSERT_EQ(err.rfind(head, 0), 0U) << err;
    const std::size_t firstEnd = err.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string fatal = err.substr(firstEnd + 1);
    EXPECT_TRUE(fatal == "Device does not support the requested API (playbuffer).\n" ||
                fatal == "ZELLIB: ZELReadPortDirect failed - program aborting.\n")
        << err;
}

TEST_F(ServedBoard, AnUnreachableServerIsNamedAndTheProgramFails) {
    // A port that was free a moment ago: nobody listens there.
    port = orvtest::unusedLoopbackPort();
    ASSERT_NE(port, 0U);

    const fs::path program = write("p.jam", "EXIT 0;\n");
    auto jam = start("jam", {program.string()}, source());
    EXPECT_EQ(jam->wait(20s), 10);
    EXPECT_EQ(errors("jam"), "bitbang: " + this->address() +
                                 ": cannot connect: Connection refused\n"
                                 "jam: cannot open the cable: No Zel driver found\n"
                                 "jam: choose the port with ZEL_PORTS (ppdev:/dev/parportN, sim:BOARD or "
                                 "bitbang:HOST:PORT); /dev/parport* needs read and write access (join the lp group)\n");
}

// A client of the served board: sends `before`, waits for the answer it asks for (its last
// character is 'R'), pauses, sends `after` (ending with 'Q'), and the server ends its session.
class PausingClient : public ServedBoard {
protected:
    void pauseBetween(const std::string& before, std::chrono::milliseconds pause, const std::string& after) {
        serve("device bypass 4\n");
        const int fd = orvtest::connectLoopback(port);
        ASSERT_GE(fd, 0);
        for (std::size_t done = 0; done < before.size();) {
            const ssize_t n = ::send(fd, before.data() + done, before.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
        char answer = 0;
        ASSERT_EQ(::recv(fd, &answer, 1, 0), 1);
        std::this_thread::sleep_for(pause);
        ASSERT_EQ(::send(fd, after.data(), after.size(), MSG_NOSIGNAL), static_cast<ssize_t>(after.size()));
        EXPECT_EQ(server->wait(10s), 0) << readFile(dir / "serve.err");
        ::close(fd);
    }
    // A count of the session's statistics line ("name":N).
    unsigned long long statistic(const std::string& name) {
        const std::string stats = readFile(dir / "stats.jsonl");
        const std::string key = "\"" + name + "\":";
        const std::size_t at = stats.find(key);
        EXPECT_NE(at, std::string::npos) << stats;
        return at == std::string::npos ? 0 : std::stoull(stats.substr(at + key.size()));
    }
};

TEST_F(PausingClient, TheServedClockFollowsRealTimeBetweenCharacters) {
    // The answer shows the server has handled what came before the pause.
    pauseBetween("0BR", 200ms, "bQ");
    EXPECT_GE(statistic("modeled_us"), 200000U) << "the pause counts on the board";
}

// A client sends characters far faster than one a microsecond, so the accesses alone put the
// board's clock ahead of real time; a wait at the pins must still reach the board in full.
TEST_F(PausingClient, APauseCountsWhenTheAccessesRanAheadOfRealTime) {
    // 400,000 edges with TMS high (Test-Logic-Reset), then Run-Test/Idle; the answer to 'R'
    // shows all of it was handled before the pause.
    std::string burst;
    for (int i = 0; i < 200000; ++i) burst += "26";
    burst += "04R";
    pauseBetween(burst, 100ms, "0Q");
    EXPECT_GE(statistic("wait_us"), 100000U) << "the pause reaches the board";
}

}  // namespace
}  // namespace bitbange2e
