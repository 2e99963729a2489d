// SPDX-License-Identifier: Apache-2.0
// The console's JEDEC writer: a read-back device's fuse array as a JESD3 file.
#include "plessor/plessor.h"
#include "plessor_strings.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace plessor {
namespace {

// One piece of the file and the message a failed write of it gives.
struct Piece {
    std::string text;
    const char* error;
};

// Zero padding of a line's first fuse number to six digits: one "0" per limit it is below.
std::string FusePadding(std::uint32_t number) {
    std::string pad;
    for (std::uint32_t limit : {10u, 100u, 1000u, 10000u, 100000u})
        if (number < limit) pad += '0';
    return pad;
}

std::string Hex4(std::uint16_t value, const char* format) {
    std::string hex = text::Format("%x", static_cast<unsigned>(value));
    return text::Format(format, std::string(4 - hex.size(), '0').c_str(), hex.c_str());
}

std::string Field20(const char (&field)[20]) {
    return std::string(field, strnlen(field, sizeof field));
}

std::vector<Piece> JedecPieces(const ChainEntry& entry, const JedecRunValues& run, const std::string& date_line) {
    const VexarDeviceTable& table = *entry.table;
    std::vector<Piece> out;
    const std::string header =
        text::Format(text::kHeaderLine, Field20(table.vendor).c_str(), entry.name.c_str(), date_line.c_str());
    out.push_back({"\x02", text::kError076});
    out.push_back({header, text::kError077});
    out.push_back({header, text::kError078});
    out.push_back({text::kFusesNote, text::kError079});
    out.push_back({text::Format(text::kQfField, std::to_string(table.fuse_count).c_str()), text::kError080});
    out.push_back({text::kDefaultNote, text::kError079});
    out.push_back({text::Format(text::kDefaultFields, run.default_fuse ? '1' : '0', run.x_value), text::kError079});
    out.push_back({text::kSecurityNote, text::kError079});
    out.push_back({text::Format(text::kSecurityField, entry.security ? '1' : '0'), text::kError084});

    std::uint32_t fuse = 0;
    for (int s = 0; s < SectionCount(table); ++s) {
        const unsigned per_line = table.fuses_per_line[s];
        const unsigned lines = table.lines[s];
        out.push_back({text::Format(text::kSectionNote, table.labels[s], per_line, lines), text::kError085});
        for (unsigned l = 0; l < lines; ++l) {
            out.push_back({text::Format(text::kFuseLineStart, FusePadding(fuse).c_str(), std::to_string(fuse).c_str()),
                           text::kError085});
            std::string bits(per_line, '0');
            for (unsigned i = 0; i < per_line; ++i, ++fuse)
                if (fuse < entry.fuses.size() && (entry.fuses[fuse] & 1)) bits[i] = '1';
            out.push_back({bits, text::kError087});
            out.push_back({text::kFuseLineEnd, text::kError088});
        }
    }
    out.push_back({Hex4(FuseChecksum(entry.fuses), text::kChecksumField), text::kError092});
    if (run.user_byte != 0) {
        // Written in the order the reader takes it back: from bit 7 down for the
        // device that numbers its U characters that way.
        const bool reversed = entry.silicon_id == kVxr1100kSiliconId;
        std::string u = "U";
        for (int i = 0; i < 8; ++i) u += ((run.user_byte >> (reversed ? 7 - i : i)) & 1) ? '1' : '0';
        u += "*\n";
        out.push_back({u, text::kError093});
    }
    out.push_back({"\x03", text::kError094});
    std::string all;
    for (const Piece& p : out) all += p.text;
    out.push_back({Hex4(TransmissionChecksum(all), text::kTransmissionChecksum), text::kError095});
    return out;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A new file beside `target`, created exclusively so no other file is touched.
FilePtr CreateTemporary(const std::string& target, std::string& temp_name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_name = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        int fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FilePtr f(::fdopen(fd, "w"));
            if (!f) {
                ::close(fd);
                ::unlink(temp_name.c_str());
            }
            return f;
        }
        if (errno != EEXIST) break;
    }
    temp_name.clear();
    return nullptr;
}

}  // namespace

std::string LocalTimeLine() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y\n", &local);
    return std::string(buffer, n);
}

std::string JedecFileText(const ChainEntry& entry, const JedecRunValues& run, const std::string& date_line) {
    if (!entry.table) return {};
    std::string all;
    for (const Piece& p : JedecPieces(entry, run, date_line)) all += p.text;
    return all;
}

int WriteJedecFile(ChainEntry& entry, int device_number, const JedecRunValues& run, LogSink& log) {
    return WriteJedecFile(entry, device_number, run, log, LocalTimeLine());
}

int WriteJedecFile(ChainEntry& entry, int device_number, const JedecRunValues& run, LogSink& log,
                   const std::string& date_line) {
    if (!entry.table) return 1;
    const std::string& name = entry.jedec_file;
    auto fail = [&](const char* format) {
        log.LogAndConsole(text::Format(format, device_number, name.c_str()));
        entry.fuses.clear();
        return 1;
    };
    if (entry.fuses.size() != entry.table->fuse_count) return fail(text::kError076);
    const std::uint16_t checksum = FuseChecksum(entry.fuses);
    entry.data_checksum = checksum;
    entry.jedec_checksum = checksum;

    const std::vector<Piece> pieces = JedecPieces(entry, run, date_line);
    // The file is written under a temporary name and renamed over the target
    // only when complete, so a failure never leaves a partial file behind.
    std::string temp;
    FilePtr file = name.empty() ? nullptr : CreateTemporary(name, temp);
    if (!file) return fail(text::kError076);
    for (const Piece& p : pieces) {
        if (std::fwrite(p.text.data(), 1, p.text.size(), file.get()) != p.text.size()) {
            file.reset();
            ::unlink(temp.c_str());
            return fail(p.error);
        }
    }
    const bool flushed = std::fflush(file.get()) == 0 && ::fsync(fileno(file.get())) == 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (!flushed || !closed || std::rename(temp.c_str(), name.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail(text::kError096);
    }
    entry.fuses.clear();
    entry.fuses.shrink_to_fit();
    return 0;
}

}  // namespace plessor
