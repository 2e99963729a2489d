// SPDX-License-Identifier: Apache-2.0
// jamconv: converts between a binary file of packed bits and the Jam array texts.
#include "orvanto/support/support.h"
#include "support_strings.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(support_strings::kJamconvUsage, stdout);
        std::fputs(
            "       jamconv --help | --version\n\n"
            "encode reads INPUT as packed bits and writes the Jam array text in the format;\n"
            "decode reads such a text and writes the packed bytes. Without OUTPUT the result\n"
            "goes to standard output. Exit status 0 when converted, 1 otherwise.\n",
            stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("jamconv (orvanto) " ORV_VERSION);
        return 0;
    }
    if (argc < 4 || argc > 5 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
        std::fputs(support_strings::kJamconvUsage, stderr);
        return 1;
    }
    ArrayDirection direction = std::strcmp(argv[1], "encode") == 0 ? ArrayDirection::Encode : ArrayDirection::Decode;
    return ConvertArrayFile(direction, argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
}
