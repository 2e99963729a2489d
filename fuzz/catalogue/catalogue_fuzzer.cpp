// SPDX-License-Identifier: Apache-2.0
// The catalogue reader on arbitrary file contents: it must accept or refuse
// with its syntax message, never crash; a refused file leaves no entries.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "orvanto/chain/chain.h"

namespace {
// One scratch file per fuzzing process; the reader works on files.
const std::string& ScratchPath() {
    static const std::string path = "/tmp/orvanto-catalogue-fuzz-" + std::to_string(::getpid()) + ".lst";
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    CDeviceArray devices;
    COperationArray operations;
    CatalogueParse result = ParseCatalogueFile(ScratchPath(), devices, operations);
    if (result.status != CatalogueParse::Status::ok && (!devices.empty() || !operations.empty())) std::abort();
    if (result.status == CatalogueParse::Status::syntaxError &&
        result.strMessage.find("Syntax error") == std::string::npos)
        std::abort();
    return 0;
}
