// SPDX-License-Identifier: Apache-2.0
// The remote_bitbang backend against a scripted bridge: the register mapping, buffering, waits,
// failures, and the library's fatal path when the bridge is lost.
#include "bitbang_fake_bridge.h"

#include "platform/platform.h"
#include "zellib/zellib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace platform;
using bitbangtest::FakeBridge;

namespace {

std::unique_ptr<PortBackend> openOne(const std::string& source) {
    std::string diagnostics;
    auto ports = openPortSources(source, diagnostics);
    EXPECT_EQ(diagnostics, "");
    return ports.size() == 1 ? std::move(ports.front()) : nullptr;
}

TEST(BitbangSource, AddressesAreCheckedWithoutContactingAnything) {
    // 127.0.0.1:1 has no listener: opening the source must not try it.
    for (const char* good : {"bitbang:127.0.0.1:1", "bitbang:[::1]:3335", "bitbang:localhost:65535",
                             "bitbang:unix:/nonexistent/bridge.sock"}) {
        auto port = openOne(good);
        ASSERT_NE(port, nullptr) << good;
        EXPECT_EQ(port->sourceName(), good);
        EXPECT_TRUE(port->virtualClock()) << "waits must reach the backend";
        EXPECT_FALSE(port->lost());
    }
    const std::string longPath = "bitbang:unix:/" + std::string(120, 'p');
    const struct {
        std::string source;
        std::string reason;
    } bad[] = {
        {"bitbang:localhost", "expected bitbang:HOST:PORT or bitbang:unix:PATH"},
        {"bitbang::3335", "expected bitbang:HOST:PORT or bitbang:unix:PATH"},
        {"bitbang:", "expected bitbang:HOST:PORT or bitbang:unix:PATH"},
        {"bitbang:host:0", "'0' is not a port number (1 to 65535)"},
        {"bitbang:host:65536", "'65536' is not a port number (1 to 65535)"},
        {"bitbang:host:33x", "'33x' is not a port number (1 to 65535)"},
        {"bitbang:host:", "'' is not a port number (1 to 65535)"},
        {"bitbang:::1:3335", "an IPv6 address needs brackets: bitbang:[ADDRESS]:PORT"},
        {"bitbang:unix:", "no socket path after unix:"},
        {longPath, "the socket path is longer than 107 bytes"},
    };
    for (const auto& c : bad) {
        std::string diagnostics;
        EXPECT_TRUE(openPortSources(c.source, diagnostics).empty()) << c.source;
        EXPECT_EQ(diagnostics, "ZEL_PORTS: " + c.source + ": " + c.reason + " (skipped)\n");
    }
}

TEST(BitbangPort, RegistersMapOntoTheProtocolAndWritesWaitForTheEndOfTheRequest) {
    FakeBridge bridge("10");
    auto port = openOne(bridge.source());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->claim()) << port->lastError();

    port->beginRequest(true);
    const struct {
        std::uint8_t data;
        const char* sent;
    } writes[] = {
        {0x08, "0b"},  // the bridge's pins are unknown at first: both are sent
        {0x08, ""},    // unchanged
        {0x09, "4"},   // TCK
        {0x0B, "5"},   // TCK, TDI
        {0x0E, "3"},   // TMS, TDI
        {0x06, "B"},   // VPP applied (data bit 3 low), pins unchanged
        {0x86, ""},    // data bit 7 is the cable loop-back only
    };
    std::string expected;
    for (const auto& w : writes) {
        EXPECT_TRUE(port->write(0, w.data));
        expected += w.sent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(bridge.received(), "") << "nothing leaves before the request ends or a status read";

    std::uint8_t value = 0;
    ASSERT_TRUE(port->read(1, value));
    EXPECT_EQ(value, 0x7F) << "TDO 1, power, the loop-back of data bit 7, undriven lines";
    expected += "R";
    EXPECT_EQ(bridge.received(), expected) << "one write ahead of the sample";
    EXPECT_TRUE(port->write(0, 0x0F));
    ASSERT_TRUE(port->read(1, value));
    EXPECT_EQ(value, 0x37) << "TDO 0, data bit 7 low";
    expected += "7bR";
    port->endRequest();
    EXPECT_EQ(bridge.received(), expected);

    EXPECT_TRUE(port->read(0, value));
    EXPECT_EQ(value, 0x0F);
    EXPECT_TRUE(port->write(2, 0x04));
    EXPECT_TRUE(port->write(1, 0x00));
    EXPECT_TRUE(port->read(2, value));
    EXPECT_EQ(value, 0x04) << "control has no line on the bridge and sends nothing";
    EXPECT_FALSE(port->read(3, value));
    EXPECT_EQ(value, 0xFF);
    EXPECT_FALSE(port->write(3, 0));

    // Outside a request a write goes out at once.
    EXPECT_TRUE(port->write(0, 0x01));
    expected += "4B";
    EXPECT_EQ(bridge.waitForTail("4B"), expected);
    // Release leaves the bridge without VPP and says goodbye.
    port->release();
    EXPECT_EQ(bridge.waitForTail("bQ"), expected + "bQ");
    EXPECT_TRUE(bridge.waitForClose());
}

TEST(BitbangPort, AWaitSendsWhatCameBeforeItAndTakesRealTime) {
    FakeBridge bridge;
    auto port = openOne(bridge.source());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->claim());
    port->beginRequest(true);
    port->write(0, 0x00);  // VPP applied
    const std::uint64_t before = port->clockMicroseconds();
    port->elapse(1);
    EXPECT_EQ(bridge.received(), "0BR") << "the pulse starts once the bridge has confirmed what came before";
    const auto start = std::chrono::steady_clock::now();
    port->elapse(20000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(20000));
    port->elapse(5);
    EXPECT_EQ(bridge.received(), "0BR") << "nothing new to confirm";
    EXPECT_EQ(port->clockMicroseconds(), before + 20006) << "the driver's clock counts exactly the waits";
    port->write(0, 0x08);
    port->endRequest();
    EXPECT_EQ(bridge.waitForTail("b"), "0BRb");
}

TEST(BitbangPort, CapturedSamplesGoOutInOneWriteAndComeBackTogether) {
    FakeBridge bridge("0111");
    auto port = openOne(bridge.source());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->claim());
    port->beginRequest(true);
    std::vector<std::uint8_t> samples;
    port->write(0, 0x08);
    ASSERT_TRUE(port->sampleStatus(samples));
    port->write(0, 0x09);
    ASSERT_TRUE(port->sampleStatus(samples));
    port->write(0, 0x89);  // the loop-back bit counts as it stood at the sample
    ASSERT_TRUE(port->sampleStatus(samples));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(bridge.received(), "") << "the reads wait for the end of the request";
    ASSERT_TRUE(port->collectSamples(samples));
    EXPECT_EQ(samples, (std::vector<std::uint8_t>{0x37, 0x77, 0x7F}));
    EXPECT_EQ(bridge.received(), "0bR4RR");
    EXPECT_EQ(bridge.reads(), 1) << "one write for the whole request";

    // A wait confirms by the answers of the samples before it, with no 'R' of its own.
    samples.clear();
    ASSERT_TRUE(port->sampleStatus(samples));
    port->elapse(10);
    EXPECT_EQ(bridge.received(), "0bR4RRR");
    port->write(0, 0x08);
    port->elapse(10);
    EXPECT_EQ(bridge.received(), "0bR4RRR0R") << "a write after the last sample is confirmed";
    ASSERT_TRUE(port->collectSamples(samples));
    EXPECT_EQ(samples, (std::vector<std::uint8_t>{0x7F}));
    port->endRequest();
    port->release();
}

TEST(BitbangPort, AFailureLosesThePortWithOneLineNamingTheAddress) {
    const struct {
        std::string script;
        std::string reason;
    } cases[] = {
        {"x", "bad answer 'x' to 'R' (expected '0' or '1')"},
        {std::string(1, '\x05'), "bad answer 0x05 to 'R' (expected '0' or '1')"},
        {"X", "the server closed the connection"},
    };
    for (const auto& c : cases) {
        FakeBridge bridge(c.script);
        auto port = openOne(bridge.source());
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->claim());
        port->beginRequest(true);
        port->write(0, 0x00);  // VPP applied
        std::uint8_t value = 0;
        EXPECT_FALSE(port->read(1, value));
        EXPECT_EQ(value, 0xFF);
        EXPECT_TRUE(port->lost());
        const std::string message = "bitbang: unix:" + bridge.path() + ": " + c.reason;
        EXPECT_EQ(port->lastError(), message);
        if (c.script != "X") {
            EXPECT_EQ(bridge.waitForTail("Rb"), "0BRb") << "one last try to remove VPP";
        }
        // Everything after the loss fails at once and keeps the first message.
        EXPECT_FALSE(port->write(0, 0x08));
        EXPECT_FALSE(port->read(1, value));
        port->endRequest();
        EXPECT_EQ(port->lastError(), message);
        port->release();
    }

    auto gone = openOne("bitbang:unix:/nonexistent/bridge.sock");
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->claim());
    EXPECT_EQ(gone->lastError(), "bitbang: unix:/nonexistent/bridge.sock: cannot connect: No such file or directory");
}

TEST(BitbangPort, ALostBridgeEndsTheProgramThroughTheLibrary) {
    // Three answers for the cable check and the board check, then nonsense for the first sample.
    FakeBridge bridge("111x");
    ::setenv("ZEL_PORTS", bridge.source().c_str(), 1);
    ::setenv("ZEL_EVENT_LOG", "/dev/null", 1);
    unloadDrivers();
    EXPECT_EXIT(
        {
            ZELHandle* handle = ZELOpenPort(nullptr);
            if (!handle) std::exit(3);
            ZELSetVpp(handle, true);
            ZELPlayAndSample(handle);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^bitbang: unix:.*: bad answer 'x' to 'R' \\(expected '0' or '1'\\)\n"
        "Device does not support the requested API \\(playbuffer\\)\\.\n");
    const std::string received = bridge.waitForTail("Rb");
    // The open keeps VPP off; the program applies it, and the lost bridge gets one last 'b'.
    EXPECT_EQ(received, "0bRRRBRb");
    ::unsetenv("ZEL_PORTS");
}

}  // namespace
