// SPDX-License-Identifier: Apache-2.0
// Every program answers -h, --help and --version on standard output with status 0, and names a
// bad option on standard error with status 2. No window system is offered, so the window
// program must answer (or refuse) before it needs one.
#include <gtest/gtest.h>

#include "orvtest.h"

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using orvtest::contains;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome runBare(const std::string& program, const std::vector<std::string>& args, const orvtest::fs::path& dir) {
    const orvtest::fs::path errFile = dir / (program + ".err");
    std::vector<std::string> argv{std::string(ORV_BIN_DIR) + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    orvtest::Process child(argv, errFile,
                           {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR=" + dir.string()});
    Outcome run;
    run.out = child.readAll(60s);
    run.status = child.wait(60s).value_or(-1);
    run.err = orvtest::readFile(errFile);
    return run;
}

TEST(CliConventions, HelpVersionAndUsageErrors) {
    const orvtest::fs::path dir = orvtest::fs::temp_directory_path() / ("orv_cli_" + std::to_string(::getpid()));
    orvtest::fs::create_directories(dir);
    std::vector<std::string> programs{"orvanto-cli", "jam", "plessor", "zel-board", "jamconv"};
#ifdef ORV_HAVE_WINDOW
    programs.insert(programs.begin(), "orvanto");
#endif
    const struct {
        std::string arg;
        int status;
    } cases[] = {{"-h", 0}, {"--help", 0}, {"--version", 0}, {"--no-such-option", 2}};
    for (const std::string& program : programs) {
        for (const auto& c : cases) {
            const Outcome run = runBare(program, {c.arg}, dir);
            const std::string shown = program + " " + c.arg + "\nout: " + run.out + "\nerr: " + run.err;
            EXPECT_EQ(run.status, c.status) << shown;
            if (c.status == 0) {
                EXPECT_NE(run.out, "") << shown;
                if (c.arg == "--version") {
                    EXPECT_TRUE(contains(run.out, ORV_VERSION)) << shown;
                }
            } else {
                EXPECT_TRUE(contains(run.err, c.arg)) << shown;
            }
        }
    }
#ifdef ORV_HAVE_WINDOW
    // Qt's own options stay accepted beside ours; an unknown one is still named.
    for (const auto& [args, status] :
         {std::pair<std::vector<std::string>, int>{{"-platform", "offscreen", "--version"}, 0},
          {{"-style=fusion", "-reverse", "--help"}, 0},
          {{"-platform", "offscreen", "-nosuch"}, 2}}) {
        const Outcome run = runBare("orvanto", args, dir);
        EXPECT_EQ(run.status, status) << args.back() << "\nerr: " << run.err;
        if (status == 2) {
            EXPECT_TRUE(contains(run.err, "'-nosuch'")) << run.err;
        }
    }
#endif
    orvtest::fs::remove_all(dir);
}

}  // namespace
