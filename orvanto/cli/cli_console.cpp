// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <iostream>

#include "cli.h"

namespace cli {

void CConsoleFrame::AppendLine(std::string_view text) {
    std::cout << text << '\n';
    std::cout.flush();
    // Errors also go to standard error, where scripts look for them.
    if (text.starts_with("Error")) std::cerr << text << '\n';
}

orv::MessageResult CConsolePrompts::MessageBox(std::string_view text, std::string_view caption,
                                               orv::MessageButtons buttons, orv::MessageIcon icon) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n') c = ' ';
    std::string title(caption);
    while (!title.empty() && title.back() == ' ') title.pop_back();
    std::cout.flush();
    std::cerr << title << ": " << line << '\n';
    return orv::CScriptedPrompts::MessageBox(text, caption, buttons, icon);
}

const std::string* Arguments::Find(const std::string& name) const {
    const std::string* found = nullptr;
    for (const auto& [key, value] : options)
        if (key == name) found = &value;
    return found;
}

int UsageError(const std::string& command, const std::string& text) {
    std::cerr << kProgram << ": " << text << " (try '" << kProgram << (command.empty() ? "" : " " + command)
              << " --help')\n";
    return kUsage;
}

void PrintHelp(const std::string& command) {
    std::cout << HelpText(command);
}

bool ParseArguments(const std::string& command, const std::vector<std::string>& args,
                    const std::vector<std::string>& known, Arguments& out, int& nStatus) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out.bHelp = true;
            continue;
        }
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            bool bKnown = false;
            for (const auto& name : known) bKnown = bKnown || name == arg;
            if (!bKnown) {
                nStatus = UsageError(command, "unknown option '" + arg + "'");
                return false;
            }
            if (i + 1 >= args.size()) {
                nStatus = UsageError(command, "option '" + arg + "' needs a value");
                return false;
            }
            out.options.emplace_back(arg, args[++i]);
            continue;
        }
        out.positional.push_back(arg);
    }
    return true;
}

}  // namespace cli
