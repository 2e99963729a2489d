// SPDX-License-Identifier: Apache-2.0
// The JEDEC reader over arbitrary bytes: it must fail with a message, never crash or grow
// without bound.
#include "orvanto/device/device.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* stream = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (size == 0 || stream == nullptr) {
        if (stream != nullptr) std::fclose(stream);
        return 0;
    }
    CJedecFile jedec;
    jedec.SetWarningStream(nullptr);
    int ok = jedec.ReadStream(stream);
    std::fclose(stream);
    if (ok == 0 && jedec.GetError().empty()) std::abort();  // a failure always carries its message
    if (jedec.GetFuseCount() > CJedecFile::kMaxFuses) std::abort();
    (void)jedec.ComputeChecksum(jedec.GetFuseCount());
    return 0;
}
