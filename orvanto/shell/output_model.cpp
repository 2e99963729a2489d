// SPDX-License-Identifier: Apache-2.0
// The output view's run logic: player, programmer, log file, end of run.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "orvanto/shell/shell.h"
#include "orvanto/support/support.h"
#include "shell_strings.h"

namespace orv {
namespace {

// The echo shows file arguments in double quotes, as a command line would;
// the program and option arguments ("-c", "/n3") as they stand.
std::string EchoOf(const std::vector<std::string>& args) {
    std::string echo;
    bool bFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" every argument is a file, whatever it starts with.
        const bool bQuote = i != 0 && (bFiles || (!arg.empty() && arg[0] != '-' && arg[0] != '/'));
        if (arg == "--") bFiles = true;
        echo += bQuote ? "\"" + arg + "\"" : arg;
        echo += ' ';
    }
    echo += '\n';
    return echo;
}

// Lowers the reader thread's priority so the window stays responsive while
// a chatty child runs.
void LowerThreadPriority() {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, tid, 19);
}

}  // namespace

COutputModel::COutputModel(COrvantoDoc& doc, IFrame& frame, IPrompts& prompts, IOutputDisplay& display,
                           IMessagePoster& poster)
    : m_doc(doc), m_frame(frame), m_prompts(prompts), m_display(display), m_poster(poster) {
    m_sound = [this](RunSound) { m_prompts.Beep(); };
}

COutputModel::~COutputModel() {
    m_pRunner.reset();
    EndWaitCursor();
}

void COutputModel::EndWaitCursor() {
    if (!m_bWaitCursor) return;
    m_bWaitCursor = false;
    m_frame.SetWaitCursor(false);
}

bool COutputModel::StartChild(const std::vector<std::string>& args) {
    m_pRunner.reset();
    m_pRunner = std::make_unique<CChildRunner>();
    m_pRunner->SetStopTimeouts(m_nStopWaitMs, m_nKillGraceMs);
    // The first chunk of a run pauses the reader once, at low priority.
    auto pFirst = std::make_shared<std::atomic<bool>>(true);
    const int nDelayMs = m_nFirstOutputDelayMs;
    IMessagePoster& poster = m_poster;
    m_pRunner->Create([pFirst, nDelayMs, &poster](const char* pszText, bool bFinished, int nExitCode) {
        if (pFirst->exchange(false)) {
            LowerThreadPriority();
            if (nDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
        }
        ViewMessage message;
        if (bFinished) {
            message.nMessage = kViewChildEnded;
            message.wParam = 1;
            message.nExitCode = nExitCode;
        } else {
            message.nMessage = kViewChildText;
            if (pszText != nullptr) message.text = std::string(pszText);
        }
        poster.Post(std::move(message));
    });
    m_display.AppendText(EchoOf(args));
    if (!m_pRunner->Start(args[0], args)) return false;
    if (!m_bWaitCursor) {
        m_bWaitCursor = true;
        m_frame.SetWaitCursor(true);
    }
    m_frame.SetCommandState(FrameCommand::compose, false);
    m_frame.SetCommandState(FrameCommand::play, false);
    return true;
}

void COutputModel::RunPlayer(const std::vector<std::string>& args, bool bProgrammerFollows) {
    if (args.empty()) return;
    m_display.ClearOutput();
    m_pLog.reset();
    // A log that cannot be opened leaves a failed stream: output still shows.
    // Beside the chain file; a chain without a directory logs in the current one.
    const std::string strName = m_doc.GetChainName().empty() ? std::string("orvanto") : m_doc.GetChainName();
    const std::string strLog =
        (m_doc.GetWorkDir().empty() ? std::string() : m_doc.GetWorkDir() + "/") + strName + ".log";
    m_pLog = std::make_unique<std::ofstream>(strLog, std::ios::out | std::ios::trunc);
    m_bProgrammerFollows = bProgrammerFollows;
    m_bPlayerRunning = true;
    m_outcome = {};
    if (!StartChild(args)) {
        m_bPlayerRunning = false;
        m_outcome.bStartFailed = true;
        m_prompts.MessageBox(FormatString(shellstr::kCannotRun, {args[0]}), shellstr::kAppName, MessageButtons::ok,
                             MessageIcon::none);
    }
}

void COutputModel::RunProgrammer() {
    const std::vector<std::string> args = {
        m_doc.GetInstallDir() + "/" + std::string(shellstr::kProgrammerName),
        "/n" + std::to_string(m_doc.GetConcurrent()),
        m_doc.GetVexarConfig(),
    };
    m_bProgrammerRunning = true;
    if (!StartChild(args)) {
        m_bProgrammerRunning = false;
        m_outcome.bStartFailed = true;
        m_prompts.MessageBox(FormatString(shellstr::kCannotRun, {args[0]}), shellstr::kAppName, MessageButtons::ok,
                             MessageIcon::none);
    }
}

void COutputModel::OnMessage(const ViewMessage& message) {
    if (message.nMessage == kViewChildText) {
        if (!message.text) return;
        m_display.AppendText(*message.text);
        if (m_pLog && *m_pLog) {
            *m_pLog << *message.text;
            m_pLog->flush();
        }
        return;
    }
    if (message.nMessage != kViewChildEnded || message.wParam == 0) return;
    EndWaitCursor();
    m_frame.SetCommandState(FrameCommand::compose, true);
    m_frame.SetCommandState(FrameCommand::play, true);
    if (m_bProgrammerRunning) {
        m_bProgrammerRunning = false;
        m_outcome.programmer = message.nExitCode;
        m_sound(RunSound::beep);
        return;
    }
    if (m_bPlayerRunning) m_outcome.player = message.nExitCode;
    m_bPlayerRunning = false;
    if (message.nExitCode == 0) {
        m_sound(RunSound::beep);
    } else {
        m_sound(RunSound::error);
        // 7: the player says no programmer; 2 and 10: the player could not run the
        // programs at all (a usage or file error), so the chain was not checked.
        if (message.nExitCode == 7 || message.nExitCode == 2 || message.nExitCode == 10) return;
    }
    if (m_bProgrammerFollows) RunProgrammer();
}

void COutputModel::StopChild() {
    if (HasChild()) {
        const CChildRunner::StopResult result = m_pRunner->Stop();
        if (result == CChildRunner::StopResult::terminated) {
            m_display.AppendText(std::string(shellstr::kChildTerminated) + "\n");
        } else if (result == CChildRunner::StopResult::killed) {
            m_display.AppendText(std::string(shellstr::kChildKilled) + "\n");
        }
        m_bProgrammerFollows = false;
        m_outcome.bStopped = true;
    }
    m_bPlayerRunning = false;
    m_bProgrammerRunning = false;
}

void CMessageQueue::Post(ViewMessage message) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(message));
    }
    m_cv.notify_one();
}

bool CMessageQueue::DispatchPending(COutputModel& model, int nTimeoutMs) {
    std::deque<ViewMessage> batch;
    {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [this] { return !m_queue.empty(); }))
            return false;
        batch.swap(m_queue);
    }
    for (const ViewMessage& message : batch) model.OnMessage(message);
    return true;
}

bool CMessageQueue::RunUntilIdle(COutputModel& model, int nTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        DispatchPending(model, 20);
        bool bEmpty;
        {
            std::lock_guard lock(m_mutex);
            bEmpty = m_queue.empty();
        }
        if (bEmpty && !model.HasChild() && !model.IsPlayerRunning() && !model.IsProgrammerRunning()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

}  // namespace orv
