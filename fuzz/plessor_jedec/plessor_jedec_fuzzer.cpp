// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary JEDEC text to the console's reader. The first byte picks
// the device; a file that reads is written again and must read back the same.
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

constexpr int kSiliconIds[] = {0x15, 0x22, 0x32, 0x42, 0x53};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto tables = plessor::VexarDeviceTables();
    const std::size_t device = data[0] % tables.size();
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    plessor::ChainEntry entry;
    entry.name = tables[device].name;
    entry.operation = "p";
    entry.jedec_file = "fuzz.jed";
    entry.table = &tables[device];
    entry.silicon_id = kSiliconIds[device];
    plessor::JedecRunValues run;
    NullSink log;
    if (plessor::ReadJedecText(entry, 1, text, run, log) != 0) return 0;
    if (entry.fuses.size() != entry.table->fuse_count) __builtin_trap();

    const std::string again = plessor::JedecFileText(entry, run, "Mon Dec 21 09:30:37 2026\n");
    plessor::ChainEntry copy = entry;
    plessor::JedecRunValues run2;
    if (plessor::ReadJedecText(copy, 1, again, run2, log) != 0) __builtin_trap();
    if (copy.fuses != entry.fuses || run2.user_byte != run.user_byte || copy.security != entry.security ||
        run2.default_fuse != run.default_fuse || run2.x_value != run.x_value)
        __builtin_trap();
    return 0;
}
