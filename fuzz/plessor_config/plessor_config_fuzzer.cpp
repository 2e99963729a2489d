// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary text to the configuration reader's device-line checks.
// The file checks are left out: they open and rename the files a line names.
#include "plessor/plessor.h"

#include <cstddef>
#include <cstdint>

namespace {

struct NullSink : plessor::LogSink {
    void LogLine(std::string_view) override {}
    void LogAndConsole(std::string_view) override {}
    void Console(std::string_view) override {}
    void Progress(std::string_view) override {}
    void Detail(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<plessor::ChainEntry> chain;
    NullSink log;
    if (plessor::ParseConfiguration(text, chain, log) == 0) {
        if (chain.empty()) __builtin_trap();
        for (const plessor::ChainEntry& e : chain) {
            if (e.name.size() > plessor::kNameField || e.operation.size() > plessor::kOperationField ||
                e.jedec_file.size() > plessor::kJedecField)
                __builtin_trap();
            if (!e.bypass && !plessor::FindVexarDeviceTable(e.name)) __builtin_trap();
        }
    }
    return 0;
}
