// SPDX-License-Identifier: Apache-2.0
// plessor: the console programmer of the Vexar flash devices.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "plessor/plessor.h"
#include "plessor_strings.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        // Help and version are answered before the banner and before any log file is touched.
        for (const std::string& a : args) {
            if (a == "--") break;
            if (a == "-h" || a == "--help") {
                std::fputs(plessor::text::kHelp, stdout);
                return 0;
            }
            if (a == "--version") {
                std::printf(plessor::text::kVersionLine, ORV_VERSION);
                return 0;
            }
        }
        return plessor::PlessorMain(args);
    } catch (const std::bad_alloc&) {
        // Before the port is open (the run catches its own): nothing to switch off.
        std::fprintf(stderr, "%s\n", plessor::text::kOutOfMemory);
        return 1;
    }
}
