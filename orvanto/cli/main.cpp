// SPDX-License-Identifier: Apache-2.0
// orvanto-cli: New, row edits, options, Compose and the device readers of
// Orvanto, driven from the command line.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const cli::Arguments&);
    std::vector<std::string> options;
};

const Command kCommands[] = {
    {"new", cli::RunNew, {"--devices"}},
    {"set", cli::RunSet, {"--device", "--operation", "--file"}},
    {"options", cli::RunOptions, {"--compress", "--ate", "--concurrent"}},
    {"show", cli::RunShow, {}},
    {"compose", cli::RunCompose, {"--svf"}},
    {"play", cli::RunPlay, {}},
    {"devices", cli::RunDevices, {}},
    {"operations", cli::RunOperations, {}},
    {"jedec", cli::RunJedec, {}},
    {"device", cli::RunDevice, {"--jedec", "--bits"}},
    {"detect", cli::RunDetect, {}},
};

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return cli::UsageError("", "no command given");
    const std::string command = args.front();
    if (command == "--help" || command == "-h" || command == "help") {
        cli::PrintHelp("");
        return cli::kOk;
    }
    if (command == "--version") {
        std::cout << cli::kProgram << " (orvanto) " ORV_VERSION "\n";
        return cli::kOk;
    }
    for (const Command& entry : kCommands) {
        if (command != entry.name) continue;
        cli::Arguments parsed;
        int nStatus = cli::kOk;
        if (!cli::ParseArguments(command, {args.begin() + 1, args.end()}, entry.options, parsed, nStatus))
            return nStatus;
        if (parsed.bHelp) {
            cli::PrintHelp(command);
            return cli::kOk;
        }
        return entry.run(parsed);
    }
    return cli::UsageError("", "unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    cli::interrupts::Install();
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << cli::kProgram << ": " << e.what() << '\n';
        return cli::kFailed;
    }
}
