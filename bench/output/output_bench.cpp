// SPDX-License-Identifier: Apache-2.0
// Streams 10 MB of child output (100,000 lines) through the runner into the
// output view offscreen. Reports the total time and the longest gap between
// two ticks of a 1 ms timer on the event loop (targets: 2 s, 100 ms).
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvanto/shell/qt/shell_qt.h"

namespace {

constexpr int kLines = 100000;
constexpr int kLineLength = 100;  // with its line feed

// The child: 100,000 numbered lines of 100 bytes on standard output.
int Generate() {
    std::string line(kLineLength - 1, 'x');
    line += '\n';
    std::string block;
    for (int i = 0; i < kLines; ++i) {
        std::snprintf(line.data(), 12, "%010d ", i);
        line[11] = 'x';
        block += line;
        if (block.size() >= 64 * 1024 || i == kLines - 1) {
            if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) return 1;
            block.clear();
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--generate") return Generate();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TVNZEL_DIR", ORV_BIN_DIR, 1);
    const std::string strSelf = std::filesystem::read_symlink("/proc/self/exe").string();
    char pattern[] = "/tmp/orv-output-bench-XXXXXX";
    const std::filesystem::path work = ::mkdtemp(pattern);
    std::filesystem::current_path(work);  // the run's log lands here

    QApplication app(argc, argv);
    orv::qt::CMainFrame frame;
    frame.OpenStartupDocument("");
    frame.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    qint64 nLastTick = 0;
    qint64 nLongestGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 nNow = clock.nsecsElapsed();
        nLongestGap = std::max(nLongestGap, nNow - nLastTick);
        nLastTick = nNow;
    });

    orv::COutputModel& output = frame.Output();
    clock.start();
    ticker.start();
    output.RunPlayer({strSelf, "--generate"}, false);
    while (output.IsPlayerRunning() || frame.OutputView().HasPendingText())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 nTotal = clock.nsecsElapsed();
    ticker.stop();

    const std::string text = frame.OutputView().GetText();
    const std::size_t nExpected = static_cast<std::size_t>(kLines) * kLineLength;
    const bool bComplete = text.size() >= nExpected && text.compare(text.size() - nExpected, 11, "0000000000 ") == 0;
    std::printf("output bench: %d lines, %zu bytes into the view\n", kLines, nExpected);
    std::printf("  total time        %8.1f ms (target <= 2000 ms; includes the reader's 350 ms first-chunk pause)\n",
                static_cast<double>(nTotal) / 1e6);
    std::printf("  longest loop gap  %8.1f ms (target <= 100 ms)\n", static_cast<double>(nLongestGap) / 1e6);
    std::printf("  text complete     %s\n", bComplete ? "yes" : "NO");
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(work, ec);
    return bComplete ? 0 : 1;
}
