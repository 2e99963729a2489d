// SPDX-License-Identifier: Apache-2.0
// jamconv: converts between a binary file of packed bits and the Jam array texts.
#include "orvanto/support/support.h"
#include "support_strings.h"

#include <cstdio>
#include <string_view>

namespace {

// A usage error: the message naming the argument, then the usage line; exit status 2.
int UsageError(const char* message, const char* argument) {
    std::fprintf(stderr, message, argument);
    std::fputs(support_strings::kJamconvUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Options are recognised anywhere; a file whose name starts with '-' is given as ./-name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') continue;
        const bool help = arg == "-h" || arg == "--help";
        if (!help && arg != "--version") return UsageError(support_strings::kJamconvUnknownOption, argv[i]);
        if (argc != 2) return UsageError(support_strings::kJamconvExtraArgument, argv[i == 1 ? 2 : 1]);
        if (help) {
            std::fputs(support_strings::kJamconvUsage, stdout);
            std::fputs(support_strings::kJamconvHelp, stdout);
        } else {
            std::printf(support_strings::kJamconvVersion, ORV_VERSION);
        }
        return 0;
    }
    if (argc < 2) {
        std::fputs(support_strings::kJamconvUsage, stderr);
        return 2;
    }
    const std::string_view command = argv[1];
    if (command != "encode" && command != "decode") return UsageError(support_strings::kJamconvUnknownCommand, argv[1]);
    if (argc < 4) return UsageError(support_strings::kJamconvMissingArgument, argv[1]);
    if (argc > 5) return UsageError(support_strings::kJamconvExtraArgument, argv[5]);
    ArrayFormat format;
    if (!ParseArrayFormat(argv[2], format)) {
        std::fprintf(stderr, support_strings::kUnknownFormatOption, argv[2]);
        std::fputs(support_strings::kJamconvUsage, stderr);
        return 2;
    }
    const ArrayDirection direction = command == "encode" ? ArrayDirection::Encode : ArrayDirection::Decode;
    return ConvertArrayFile(direction, argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
}
