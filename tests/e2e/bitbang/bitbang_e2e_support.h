// SPDX-License-Identifier: Apache-2.0
// A served board for the remote_bitbang end-to-end tests: `zel-board serve` in a test directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "orvtest.h"

namespace bitbange2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using orvtest::Process;
using orvtest::readFile;

// A test directory with a board served by `zel-board serve` on 127.0.0.1.
class ServedBoard : public ::testing::Test {
protected:
    void SetUp() override {
        // Short: Plessor's configuration lines limit the length of a file name.
        static int serial = 0;
        dir = fs::temp_directory_path() / ("bb" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(dir);
    }

    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }

    // Serves `boardText`; `port` holds the port the server printed.
    void serve(const std::string& boardText) {
        const fs::path board = write("board.txt", boardText);
        server = std::make_unique<Process>(
            std::vector<std::string>{std::string(ORV_BIN_DIR) + "/zel-board", "serve", board.string()},
            dir / "serve.err", std::vector<std::string>{"ZEL_SIM_STATS=" + (dir / "stats.jsonl").string()});
        ASSERT_TRUE(server->started());
        const std::string line = server->readUntil("\n", 10s);
        ASSERT_NE(line.find('\n'), std::string::npos) << readFile(dir / "serve.err");
        port = static_cast<unsigned>(std::stoul(line));
        ASSERT_GT(port, 0U);
    }
    std::string source() const { return "bitbang:127.0.0.1:" + std::to_string(port); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    // A program of the build tree on the served board.
    std::unique_ptr<Process> start(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& ports) {
        std::vector<std::string> argv{std::string(ORV_BIN_DIR) + "/" + program};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, dir / (program + ".err"),
                                         std::vector<std::string>{"ZEL_PORTS=" + ports, "ZEL_EVENT_LOG=/dev/null",
                                                                  "ZEL_VERBOSE=", "ZEL_SIM_STATS="});
    }
    std::string errors(const std::string& program) const { return readFile(dir / (program + ".err")); }

    fs::path dir;
    std::unique_ptr<Process> server;
    unsigned port = 0;
};

}  // namespace bitbange2e
