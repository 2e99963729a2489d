// SPDX-License-Identifier: Apache-2.0
// The chain file reader on arbitrary bytes: a file is read whole or refused,
// never crashes, and whatever it accepts is written back to the same bytes.
#include <cstdlib>
#include <vector>

#include "orvanto/chain/chain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::CRecordingFrame frame;
    orv::CScriptedPrompts prompts;
    COrvantoDoc doc(frame, prompts);
    orv::CArchive in(std::vector<std::uint8_t>(data, data + size));
    if (!doc.Serialize(in) || in.IsFailed()) return 0;
    // A schema-1 file without trailing bytes round-trips exactly.
    if (size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 && in.GetRemaining() == 0) {
        orv::CArchive out;
        doc.Serialize(out);
        if (out.GetBytes() != std::vector<std::uint8_t>(data, data + size)) std::abort();
    }
    return 0;
}
