// SPDX-License-Identifier: Apache-2.0
// The JEDEC reader over arbitrary bytes: it must fail with a message, never crash or grow
// without bound.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "orvanto/device/device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CJedecFile jedec;
    jedec.SetWarningStream(nullptr);
    const int ok = jedec.ReadText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (ok == 0 && jedec.GetError().empty()) std::abort();  // a failure always carries its message
    if (jedec.GetFuseCount() > CJedecFile::kMaxFuses) std::abort();
    for (int i = 0; i < jedec.GetFuseCount(); ++i)
        if (jedec.GetFuse(i) > 1) std::abort();
    (void)jedec.ComputeChecksum(jedec.GetFuseCount());
    return 0;
}
