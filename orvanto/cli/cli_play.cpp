// SPDX-License-Identifier: Apache-2.0
// orvanto-cli play: Compose, then the window's Play (cable check, the player,
// then Plessor) with the output view on standard output and the same log.
#include <csignal>
#include <iostream>

#include "cli.h"
#include "orvanto/shell/shell.h"

namespace cli {

namespace {

// The output view's text pane is standard output.
class CConsoleDisplay : public orv::IOutputDisplay {
public:
    void AppendText(std::string_view text) override {
        std::cout << text;
        std::cout.flush();
    }
    void ClearOutput() override {}
};

}  // namespace

int RunPlay(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("play", args, {"CHAIN.zel"}, nStatus)) return nStatus;
    CConsoleFrame frame;
    CConsolePrompts prompts;
    COrvantoDoc doc(frame, prompts);
    CChainTableView view(doc);
    if (!OpenChain(doc, args.positional[0])) return kFailed;
    interrupts::WatchComposeOf(doc.GetWorkDir(), doc.GetChainName());
    // Play plays what the last Compose wrote: here, the Compose of this run.
    if (!doc.OnCompose()) return kFailed;

    CConsoleDisplay display;
    orv::CMessageQueue queue;
    orv::COutputModel output(doc, frame, prompts, display, queue);
    interrupts::SetStopMode(true);
    orv::OnPlayJamFiles(doc, frame, output);
    if (!output.IsPlayerRunning()) return kFailed;  // the cable check or the start failed, and said so
    bool bStopped = false;
    while (!queue.RunUntilIdle(output, 100)) {
        if (!bStopped && interrupts::StopRequested()) {
            // As closing the window with "Yes": the stop request, then the end of the run.
            bStopped = true;
            output.StopChild();
        }
    }
    if (bStopped || interrupts::StopRequested()) {
        std::cerr << kProgram << ": " << text::kInterrupted << '\n';
        return 128 + SIGINT;
    }
    const orv::COutputModel::RunOutcome& outcome = output.GetRunOutcome();
    if (outcome.bStartFailed || outcome.player.value_or(1) != 0) return kFailed;
    if (doc.IsVexarConfigWritten() && outcome.programmer.value_or(1) != 0) return kFailed;
    return kOk;
}

}  // namespace cli
