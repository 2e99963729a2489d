// jamconv: converts between a binary file of packed bits and the Jam array texts.
#include "orvanto/support/support.h"
#include "support_strings.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
        std::fputs(support_strings::kJamconvUsage, stderr);
        return 1;
    }
    ArrayDirection direction = std::strcmp(argv[1], "encode") == 0 ? ArrayDirection::Encode : ArrayDirection::Decode;
    return ConvertArrayFile(direction, argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
}
