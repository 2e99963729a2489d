// SPDX-License-Identifier: Apache-2.0
// orvanto-cli: the chain document's commands without a window.
#pragma once

#include <string>
#include <vector>

#include "orvanto/chain/chain.h"
#include "orvanto/framework/framework.h"

namespace cli {

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// The output view is standard output: each appended text and a line break.
// Message boxes go to standard error as one line "caption: text".
class CConsoleFrame : public orv::IFrame {
public:
    void SetCommandState(orv::FrameCommand, bool) override {}
    void AppendLine(std::string_view text) override;
    void ClearOutput() override {}
};

class CConsolePrompts : public orv::CScriptedPrompts {
public:
    orv::MessageResult MessageBox(std::string_view text, std::string_view caption, orv::MessageButtons buttons,
                                  orv::MessageIcon icon) override;
};

// A parsed command line: the command, its positional arguments and options.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // "--name" -> value
    bool bHelp = false;
    const std::string* Find(const std::string& name) const;
};

// Prints a usage error and returns kUsage.
int UsageError(const std::string& command, const std::string& text);
void PrintHelp(const std::string& command);
// Splits argv after the command; options take one value. False (usage error
// printed) on an unknown option or a missing value.
bool ParseArguments(const std::string& command, const std::vector<std::string>& args,
                    const std::vector<std::string>& known, Arguments& out, int& nStatus);

int RunNew(const Arguments& args);
int RunSet(const Arguments& args);
int RunOptions(const Arguments& args);
int RunShow(const Arguments& args);
int RunCompose(const Arguments& args);
int RunJedec(const Arguments& args);
int RunDevice(const Arguments& args);
int RunDetect(const Arguments& args);

// Help texts and the command table.
const char* HelpText(const std::string& command);
extern const char* const kProgram;

}  // namespace cli
