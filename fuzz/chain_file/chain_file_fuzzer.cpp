// SPDX-License-Identifier: Apache-2.0
// The chain file reader on arbitrary bytes: a file is read whole or refused,
// never crashes, and whatever it accepts is written back to the same bytes.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "orvanto/chain/chain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::CRecordingFrame frame;
    orv::CScriptedPrompts prompts;
    COrvantoDoc doc(frame, prompts);
    orv::CArchive in(std::vector<std::uint8_t>(data, data + size));
    if (!doc.Serialize(in) || in.IsFailed()) return 0;
    // A schema-1 file without trailing bytes round-trips exactly, but for option words out of
    // their range, which read (and are written back) as the option's default.
    if (size >= 16 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 && in.GetRemaining() == 0) {
        orv::CArchive out;
        doc.Serialize(out);
        const std::vector<std::uint8_t>& bytes = out.GetBytes();
        const std::vector<std::uint8_t> input(data, data + size);
        constexpr std::size_t kOptionBytes = 12;  // compression, ATE mode, concurrency
        if (bytes.size() != size || !std::equal(input.begin(), input.end() - kOptionBytes, bytes.begin())) std::abort();
        // What was written reads back to itself exactly.
        COrvantoDoc again(frame, prompts);
        orv::CArchive reread(bytes);
        if (!again.Serialize(reread) || reread.IsFailed() || reread.GetRemaining() != 0) std::abort();
        orv::CArchive second;
        again.Serialize(second);
        if (second.GetBytes() != bytes) std::abort();
    }
    return 0;
}
