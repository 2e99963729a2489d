// SPDX-License-Identifier: Apache-2.0
// Bitstreams: the ordered addresses a device is programmed, verified or read
// at, and the translation between them and the JEDEC fuse array.
#include <new>

#include "plessor_strings.h"
#include "vexar_maps.h"

namespace plessor {
namespace {

using detail::VexarKind;

bool TakesCounterEntries(char operation) {
    return operation == 'p' || operation == 'e';
}
bool TakesBitstream(char operation) {
    return operation == 'e' || operation == 'p' || operation == 'r' || operation == 'v';
}
char OperationLetter(const ChainEntry& entry) {
    return entry.operation.size() == 1 ? entry.operation[0] : '\0';
}

std::uint8_t MaskOf(const VexarDeviceTable& table, std::uint32_t entry) {
    std::uint8_t mask = 0;
    for (int n = 0; n < 8; ++n)
        if (VexarFuseNumber(table, EntryRow(entry), EntryColumn(entry), n) >= 0)
            mask |= static_cast<std::uint8_t>(1u << n);
    return mask;
}

// Index of the first user ID entry: right after the mapped regions.
std::size_t UserIdIndex(const VexarDeviceTable& table) {
    return detail::MappedAddresses(table).size();
}

}  // namespace

int BitstreamEntryCount(const VexarDeviceTable& table, char operation) {
    if (!TakesBitstream(operation)) return 0;
    VexarKind kind = detail::KindOf(table);
    if (kind == VexarKind::Unknown) return 0;
    int count = static_cast<int>(detail::MappedAddresses(table).size());
    if (kind == VexarKind::Vxr1100k) return count + 1 + 1;
    count += 8;
    if (TakesCounterEntries(operation)) count += 16 + 1;
    return count + 1;
}

int InitBitstream(ChainEntry& entry, LogSink& log) {
    entry.bitstream.clear();
    entry.mask.clear();
    if (!entry.table) return 1;
    const int count = BitstreamEntryCount(*entry.table, OperationLetter(entry));
    if (count == 0) return TakesBitstream(OperationLetter(entry)) ? 1 : 0;
    try {
        entry.bitstream.assign(static_cast<std::size_t>(count), kBitstreamEnd);
        entry.mask.assign(static_cast<std::size_t>(count), 0xFF);
    } catch (const std::bad_alloc&) {
        std::vector<std::uint32_t>().swap(entry.bitstream);
        std::vector<std::uint8_t>().swap(entry.mask);
        log.LogAndConsole(text::kError011);
        return 1;
    }
    return 0;
}

int GetBitstreamAddress(ChainEntry& entry) {
    if (!entry.table) return 1;
    const VexarDeviceTable& table = *entry.table;
    const VexarKind kind = detail::KindOf(table);
    if (kind == VexarKind::Unknown) return 1;

    std::vector<std::uint32_t> list = detail::MappedAddresses(table);
    std::vector<std::uint8_t> masks;
    masks.reserve(list.size() + 32);
    for (std::uint32_t e : list) masks.push_back(MaskOf(table, e));

    // User ID, counter and security cells lie outside the product-term arrays,
    // so they carry the configuration bit and are programmed bit-wise.
    if (kind == VexarKind::Vxr1100k) {
        list.push_back(BitstreamEntry(detail::kUserIdRow1100k, 0, true));
        masks.push_back(0xFF);
    } else {
        for (int j = 0; j <= 7; ++j) {
            list.push_back(BitstreamEntry(detail::kUserIdRow, j, true));
            masks.push_back(1);
        }
        if (TakesCounterEntries(OperationLetter(entry))) {
            for (int j = 8; j <= 11; ++j) {
                list.push_back(BitstreamEntry(detail::kUserIdRow, j, true));
                masks.push_back(1);
            }
            for (int j = 0; j <= 11; ++j) {
                list.push_back(BitstreamEntry(detail::kCounterRow2, j, true));
                masks.push_back(1);
            }
            list.push_back(BitstreamEntry(detail::kSecurityRow, 0, true));
            masks.push_back(1);
        }
    }
    list.push_back(kBitstreamEnd);
    masks.push_back(0xFF);

    if (list.size() != entry.bitstream.size()) return 1;  // not initialised for this operation
    entry.bitstream = std::move(list);
    entry.mask = std::move(masks);
    return 0;
}

int FusesToBitstream(ChainEntry& entry, std::uint8_t user_byte) {
    if (!entry.table) return 1;
    const VexarDeviceTable& table = *entry.table;
    const VexarKind kind = detail::KindOf(table);
    const std::size_t user_index = UserIdIndex(table);
    const std::size_t user_entries = kind == VexarKind::Vxr1100k ? 1 : 8;
    if (kind == VexarKind::Unknown || entry.bitstream.size() < user_index + user_entries + 1 ||
        entry.mask.size() != entry.bitstream.size() || entry.fuses.size() != table.fuse_count)
        return 1;

    for (std::size_t i = 0; i < user_index; ++i) {
        std::uint32_t e = entry.bitstream[i];
        std::uint8_t data = 0;
        for (int n = 7; n >= 0; --n) {
            data = static_cast<std::uint8_t>(data << 1);
            int fuse = VexarFuseNumber(table, EntryRow(e), EntryColumn(e), n);
            if (fuse >= 0) data |= entry.fuses[static_cast<std::size_t>(fuse)] & 1;
        }
        data &= entry.mask[i];
        entry.bitstream[i] = (e & ~0xFFu) | data;
    }
    for (std::size_t j = 0; j < user_entries; ++j) {
        std::uint32_t& e = entry.bitstream[user_index + j];
        std::uint8_t data = kind == VexarKind::Vxr1100k ? user_byte : static_cast<std::uint8_t>((user_byte >> j) & 1);
        e = (e & ~0xFFu) | data;
    }
    // A translated pattern ends after the user ID: counter and security cells are not part of it.
    const std::size_t end = user_index + user_entries;
    entry.bitstream.resize(end + 1);
    entry.mask.resize(end + 1);
    entry.bitstream[end] = kBitstreamEnd;
    entry.mask[end] = 0xFF;
    return 0;
}

int JedecToBitstream(ChainEntry& entry, int device_number, JedecRunValues& run, LogSink& log) {
    if (!entry.table) return 1;
    log.Progress(text::Format(text::kTranslating, entry.jedec_file.c_str(), device_number));
    if (entry.jedec_loaded) {
        // The text read and checked with the configuration.
        const int result = ReadJedecText(entry, device_number, entry.jedec_text, run, log);
        std::string().swap(entry.jedec_text);
        entry.jedec_loaded = false;
        if (result != 0) return 1;
    } else if (ReadJedecFile(entry, device_number, run, log) != 0) {
        return 1;
    }
    return FusesToBitstream(entry, run.user_byte);
}

int BitstreamToJedec(ChainEntry& entry, JedecRunValues& run, LogSink& log) {
    if (!entry.table) return 1;
    const VexarDeviceTable& table = *entry.table;
    const VexarKind kind = detail::KindOf(table);
    const std::size_t user_index = UserIdIndex(table);
    const std::size_t user_entries = kind == VexarKind::Vxr1100k ? 1 : 8;
    if (kind == VexarKind::Unknown || entry.bitstream.size() < user_index + user_entries) return 1;

    try {
        entry.fuses.assign(table.fuse_count, 0);
    } catch (const std::bad_alloc&) {
        log.LogAndConsole(text::kError040);
        return 1;
    }
    for (std::size_t i = 0; i < user_index; ++i) {
        std::uint32_t e = entry.bitstream[i];
        for (int n = 0; n < 8; ++n) {
            int fuse = VexarFuseNumber(table, EntryRow(e), EntryColumn(e), n);
            if (fuse >= 0 && static_cast<std::uint32_t>(fuse) < table.fuse_count)
                entry.fuses[static_cast<std::size_t>(fuse)] = static_cast<std::uint8_t>((e >> n) & 1);
        }
    }
    // The user byte comes from this device's own user ID entries.
    std::uint8_t user = 0;
    if (kind == VexarKind::Vxr1100k) {
        user = EntryData(entry.bitstream[user_index]);
    } else {
        for (std::size_t j = 0; j < 8; ++j)
            user |= static_cast<std::uint8_t>((entry.bitstream[user_index + j] & 1u) << j);
    }
    run.user_byte = user;
    return 0;
}

}  // namespace plessor
