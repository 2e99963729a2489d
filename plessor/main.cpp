// SPDX-License-Identifier: Apache-2.0
// plessor: the console programmer of the Vexar flash devices.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "plessor/plessor.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        // "--help" and "--version" count only as the sole argument, and are answered before the
        // banner and before any log file is touched; any other command line is Plessor's own.
        if (args.size() == 1 && args[0] == "--help") {
            std::fputs(plessor::CommandLineText(plessor::CommandLine::usage).c_str(), stdout);
            return 0;
        }
        if (args.size() == 1 && args[0] == "--version") {
            std::puts("plessor (orvanto) " ORV_VERSION);
            return 0;
        }
        return plessor::PlessorMain(args);
    } catch (const std::bad_alloc&) {
        std::fputs("plessor: out of memory\n", stderr);
        return 1;
    }
}
