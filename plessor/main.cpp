// plessor: the console programmer of the Vexar flash devices.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "plessor/plessor.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return plessor::PlessorMain(args);
    } catch (const std::bad_alloc&) {
        std::fputs("plessor: out of memory\n", stderr);
        return 1;
    }
}
