// SPDX-License-Identifier: Apache-2.0
// The ddf loader over arbitrary text, with and without a small JEDEC file (chosen by the first
// byte), followed by both array writers.
#include "orvanto/device/device.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// A scratch directory made once per process, used as the installation directory.
const std::string& ScratchDirectory() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv-fuzz-ddf-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        ::setenv("TVNZEL_DIR", pattern.c_str(), 1);
        // 64 fuses: QF, F, one L field and its checksum.
        std::ofstream jed(pattern + "/f.jed", std::ios::binary);
        jed << "\x02"
               "fuzz*\nN DEVICE FUZZ*\nQF64*\nF0*\n"
               "L0 1011001110001111000011111000001111110000001111111000000011111111*\nC0000*\n\x03";
        return pattern;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string& dir = ScratchDirectory();
    bool withJedec = (data[0] & 1) != 0;
    {
        std::ofstream ddf(dir + "/f.ddf", std::ios::binary | std::ios::trunc);
        ddf.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    CDevice device;
    bool ok = device.Initialize("FUZZ", withJedec ? dir + "/f.jed" : "", "f.ddf");
    if (!ok && device.GetError().empty()) std::abort();  // a failure always carries its message
    for (const auto& label : device.GetLabels()) (void)device.IsInBitArray(*label);
    // Large arrays are legal but slow to write out; the writers are exercised on the rest.
    if (device.HasBitArray() && static_cast<long long>(device.GetDataLength()) * device.GetAddrLength() <= 1'000'000) {
        std::ostringstream text;
        device.WriteDataArray(text);
        device.WriteDataArrayBinary("/dev/null");
    }
    return 0;
}
