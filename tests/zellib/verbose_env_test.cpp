// SPDX-License-Identifier: Apache-2.0
// ZEL_VERBOSE=1 in the environment switches the progress lines on at the first open;
// the host line comes from uname.
#include "fake_port.h"
#include "platform/platform.h"
#include "zellib/zellib.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

TEST(ZellibVerbose, EnvironmentSwitchesVerboseOnAndTheHostIsReported) {
    // Read at the library's first open, which this program has not made yet.
    setenv("ZEL_VERBOSE", "1", 1);
    setenv("ZEL_EVENT_LOG", "/dev/null", 1);
    std::vector<std::unique_ptr<platform::PortBackend>> ports;
    ports.push_back(std::make_unique<fake::Port>(std::make_shared<fake::Board>()));
    platform::setPortSources(std::move(ports));

    testing::internal::CaptureStdout();
    ZELHandle* handle = ZELOpenPort(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(handle, nullptr);
    utsname host{};
    ASSERT_EQ(uname(&host), 0);
    EXPECT_EQ(out.rfind(std::string("ZELLIB: Found ") + host.sysname + " ", 0), 0u) << out;
    EXPECT_NE(out.find(std::string(" - ") + host.release + "\n"), std::string::npos);
    EXPECT_NE(out.find("ZELLIB: twelve volt cable at address 378.\n"), std::string::npos);
    ZELClosePort(handle);
    platform::unloadDrivers();
}
