// SPDX-License-Identifier: Apache-2.0
// orvanto-cli detect: the devices of the chain behind the configured port, read from their
// IDCODEs, instruction-register captures and (Vexar parts) silicon IDs, matched to the catalogues.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "cli.h"
#include "jtagengine/jtagengine.h"
#include "orvanto/support/support.h"

namespace cli {
namespace {

constexpr std::size_t kMaxDevices = 128;
constexpr std::size_t kMaxIrBits = 4096;

struct Found {
    bool hasId = false;
    std::uint32_t id = 0;
    int siliconId = -1;  // a Vexar part's 8-bit ID, when one was read and matched
    int irLength = 0;
    std::string name;  // empty: nothing of that ID or length in the catalogues
    bool maker = false;
};

std::string IdBits(std::uint32_t id) {
    std::string bits;
    for (int i = 31; i >= 0; --i) bits += ((id >> i) & 1U) != 0 ? '1' : '0';
    return bits;
}

// The maker catalogue (IDCODE, name, instruction length), the Vexar one (silicon ID, name,
// instruction length) and the non-maker list.
bool LoadCatalogues(CDeviceArray& maker, CDeviceArray& vexar, CDeviceArray& others) {
    const std::string dir = GetInstallDirectory();
    COperationArray operations;
    const auto a = ParseCatalogueFile(dir + "/" + kMakerCatalogue, maker, operations);
    const auto v = ParseCatalogueFile(dir + "/" + kVexarCatalogue, vexar, operations);
    const auto b = ParseCatalogueFile(dir + "/" + kOtherCatalogue, others, operations);
    if (a.status != CatalogueParse::Status::ok || v.status != CatalogueParse::Status::ok ||
        b.status != CatalogueParse::Status::ok) {
        std::cerr << kProgram << ": detect: cannot read the device catalogues in " << dir
                  << " (set TVNZEL_DIR to the installation directory)\n";
        return false;
    }
    return true;
}

// Shifts ones through the data registers after a reset: an IDCODE starts with 1, a device
// without one gives its BYPASS bit 0, and 32 ones in a row are the end of the chain.
bool ReadIds(jtagengine::ScanEngine& engine, std::vector<Found>& found, std::string& error) {
    const std::vector<std::uint8_t> ones(kMaxDevices * 32 + 32, 1);
    std::vector<std::uint8_t> out;
    if (!engine.reset() || !engine.moveTo(jtagengine::TapState::idle) ||
        !engine.scan(false, ones, &out, jtagengine::TapState::idle)) {
        error = engine.lastError();
        return false;
    }
    std::size_t pos = 0;
    while (found.size() < kMaxDevices && pos + 32 <= out.size()) {
        Found device;
        if (out[pos] == 0) {
            ++pos;
        } else {
            for (std::size_t i = 0; i < 32; ++i) device.id |= std::uint32_t{out[pos + i]} << i;
            if (device.id == 0xFFFFFFFFu) break;
            device.hasId = true;
            pos += 32;
        }
        found.push_back(device);
    }
    return true;
}

// The instruction registers capture ...01 each. The chain's length comes from ones shifted in
// and then zeros; each device's length is its catalogue's where its IDCODE is known, else the
// distance to the next 1 of the capture (at least 2), the last one taking what is left.
bool ReadIrLengths(jtagengine::ScanEngine& engine, std::vector<Found>& found, const CDeviceArray& maker,
                   std::string& error) {
    std::vector<std::uint8_t> capture;
    std::vector<std::uint8_t> after;
    if (!engine.scan(true, std::vector<std::uint8_t>(kMaxIrBits, 1), &capture, jtagengine::TapState::irPause) ||
        !engine.scan(true, std::vector<std::uint8_t>(kMaxIrBits, 0), &after, jtagengine::TapState::irPause) ||
        !engine.reset()) {
        error = engine.lastError();
        return false;
    }
    std::size_t total = 0;
    while (total < after.size() && after[total] == 1) ++total;
    std::size_t at = 0;
    for (std::size_t k = 0; k < found.size(); ++k) {
        Found& d = found[k];
        if (d.hasId) {
            const std::string bits = IdBits(d.id);
            for (const auto& entry : maker) {
                if (entry->m_strId == bits) {
                    d.name = entry->m_strName;
                    d.maker = true;
                    d.irLength = entry->m_nInstructionLength;
                    break;
                }
            }
        }
        if (d.irLength == 0) {
            if (k + 1 == found.size()) {
                d.irLength = total > at ? static_cast<int>(total - at) : 0;
            } else {
                std::size_t n = 2;
                while (at + n < total && capture[at + n] == 0) ++n;
                d.irLength = static_cast<int>(n);
            }
        }
        at += static_cast<std::size_t>(d.irLength);
    }
    return true;
}

// Devices without an IDCODE whose instruction register is 4 bits may be Vexar parts: their 8-bit
// silicon ID comes out under an instruction of its own, with every other device in BYPASS.
constexpr int kVexarIrLength = 4;
constexpr unsigned kSiliconIdInstruction = 9;
constexpr std::size_t kSiliconIdBits = 8;

bool MayBeVexar(const Found& d) {
    return !d.hasId && d.irLength == kVexarIrLength;
}

// Earlier silicon of two parts reads an ID of its own; the catalogue lists the current one.
// Plessor's board scan accepts both.
constexpr std::pair<std::uint32_t, std::uint32_t> kEarlierSilicon[] = {{0x42, 0x43}, {0x52, 0x53}};

// Names a device from its silicon ID when the Vexar catalogue has a 4-bit part of that ID.
void NameBySiliconId(Found& d, std::uint32_t siliconId, const CDeviceArray& vexar) {
    std::uint32_t listed = siliconId;
    for (const auto& [earlier, current] : kEarlierSilicon)
        if (siliconId == earlier) listed = current;
    std::string bits;
    for (int i = static_cast<int>(kSiliconIdBits) - 1; i >= 0; --i) bits += ((listed >> i) & 1U) != 0 ? '1' : '0';
    for (const auto& entry : vexar) {
        if (entry->m_nInstructionLength == kVexarIrLength && entry->m_strId == bits) {
            d.name = entry->m_strName;
            d.maker = true;
            d.siliconId = static_cast<int>(siliconId);
            return;
        }
    }
}

// One pass per candidate: the silicon-ID instruction into it, BYPASS (all ones) elsewhere, then
// its 8 bits read behind the bypass bits of the devices nearer TDO. The chain is reset after.
bool ReadSiliconIds(jtagengine::ScanEngine& engine, std::vector<Found>& found, const CDeviceArray& vexar,
                    std::string& error) {
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (!MayBeVexar(found[k])) continue;
        std::vector<std::uint8_t> instructions;
        for (std::size_t j = 0; j < found.size(); ++j) {
            for (int b = 0; b < found[j].irLength; ++b)
                instructions.push_back(j == k ? static_cast<std::uint8_t>((kSiliconIdInstruction >> b) & 1U) : 1);
        }
        const std::size_t drBits = found.size() - 1 + kSiliconIdBits;
        std::vector<std::uint8_t> out;
        if (!engine.scan(true, instructions, nullptr, jtagengine::TapState::idle) ||
            !engine.scan(false, std::vector<std::uint8_t>(drBits, 1), &out, jtagengine::TapState::idle) ||
            out.size() < drBits) {
            error = engine.lastError();
            return false;
        }
        std::uint32_t id = 0;
        for (std::size_t i = 0; i < kSiliconIdBits; ++i) id |= std::uint32_t{out[k + i]} << i;
        NameBySiliconId(found[k], id, vexar);
    }
    if (!engine.reset()) {
        error = engine.lastError();
        return false;
    }
    return true;
}

// Through OpenOCD, the chain as OpenOCD examined it (its scan_chain): it scans one TAP at a time,
// so the IDCODE scan of the whole chain is its own.
bool ReadThroughOpenOcd(const jtagengine::OpenOcdOptions& options, const CDeviceArray& maker, const CDeviceArray& vexar,
                        std::vector<Found>& found, std::string& error) {
    auto client = jtagengine::OpenOcdClient::connect(options.host, options.port, error);
    if (!client) return false;
    bool ok = false;
    std::string table;
    std::vector<jtagengine::OpenOcdTap> taps;
    if (!client->run("scan_chain", ok, table) || !ok || !jtagengine::parseScanChain(table, taps)) {
        error = "OpenOCD's scan_chain: " + table;
        return false;
    }
    for (const jtagengine::OpenOcdTap& tap : taps) {
        Found d;
        d.hasId = tap.idcode != 0;
        d.id = tap.idcode;
        d.irLength = static_cast<int>(tap.irLength);
        for (const auto& entry : maker) {
            if (d.hasId && entry->m_strId == IdBits(d.id)) {
                d.name = entry->m_strName;
                d.maker = true;
                break;
            }
        }
        found.push_back(d);
    }
    // OpenOCD's irscan puts the other TAPs in BYPASS itself.
    bool scanned = false;
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (!MayBeVexar(found[k])) continue;
        const std::string& tap = taps[k].name;
        std::string answer;
        std::vector<std::uint8_t> bits;
        if (!client->run("irscan " + tap + " " + std::to_string(kSiliconIdInstruction), ok, answer) || !ok ||
            !client->run("drscan " + tap + " " + std::to_string(kSiliconIdBits) + " 0", ok, answer) || !ok ||
            !jtagengine::parseScanAnswer(answer, {kSiliconIdBits}, bits)) {
            error = "OpenOCD's silicon ID scan of " + tap + ": " + answer;
            return false;
        }
        std::uint32_t id = 0;
        for (std::size_t i = 0; i < kSiliconIdBits; ++i) id |= std::uint32_t{bits[i]} << i;
        NameBySiliconId(found[k], id, vexar);
        scanned = true;
    }
    std::string answer;
    if (scanned && (!client->run("jtag_reset 1 0; jtag_reset 0 0", ok, answer) || !ok)) {
        error = "OpenOCD's reset: " + answer;
        return false;
    }
    return true;
}

}  // namespace

int RunDetect(const Arguments& args) {
    if (args.positional.size() > 1)
        return UsageError("detect", FormatString(text::kUnexpectedArgument, {args.positional[1]}));
    CDeviceArray maker;
    CDeviceArray vexar;
    CDeviceArray others;
    if (!LoadCatalogues(maker, vexar, others)) return kFailed;

    std::string error;
    std::vector<Found> found;
    if (const auto source = jtagengine::openOcdSource(std::getenv("ZEL_PORTS"), nullptr)) {
        if (!source->error.empty() || !ReadThroughOpenOcd(source->options, maker, vexar, found, error)) {
            std::cerr << kProgram << ": detect: " << (source->error.empty() ? error : source->error) << '\n';
            return kFailed;
        }
    } else {
        std::unique_ptr<jtagengine::ScanEngine> engine = jtagengine::openEngine(false, error);
        if (!engine) {
            std::cerr << kProgram << ": detect: cannot open the cable: " << error << '\n';
            return kFailed;
        }
        if (!ReadIds(*engine, found, error) || !ReadIrLengths(*engine, found, maker, error) ||
            !ReadSiliconIds(*engine, found, vexar, error)) {
            engine->setVpp(false);
            std::cerr << kProgram << ": detect: " << error << '\n';
            return kFailed;
        }
        engine->setVpp(false);
        engine->flush();
    }
    if (found.empty()) {
        std::cerr << kProgram << ": detect: no device answers on the chain\n";
        return kFailed;
    }
    // TDO first as read; Device[1] is the one at TDI.
    std::vector<Found> chain(found.rbegin(), found.rend());
    for (Found& d : chain) {
        if (d.maker) continue;
        for (const auto& entry : others) {
            if (entry->m_nInstructionLength == d.irLength) {
                d.name = entry->m_strName;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Found& d = chain[i];
        char id[32];
        if (d.hasId)
            std::snprintf(id, sizeof id, "0x%08X", d.id);
        else if (d.siliconId >= 0)
            std::snprintf(id, sizeof id, "silicon ID 0x%02X", static_cast<unsigned>(d.siliconId));
        else
            std::snprintf(id, sizeof id, "no IDCODE");
        std::cout << "Device[" << i + 1 << "]: " << id << ' ' << (d.name.empty() ? "unknown" : d.name) << " (IR "
                  << d.irLength << ")\n";
    }
    if (args.positional.empty()) return kOk;

    // A new chain: the devices found, each a "Bypass Device" row for the user to fill in.
    const std::string& file = args.positional[0];
    Arguments create;
    create.positional = {file};
    create.options = {{"--devices", std::to_string(chain.size())}};
    if (int status = RunNew(create); status != kOk) return status;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (chain[i].name.empty()) continue;  // a row left empty: no catalogue device of that kind
        Arguments row;
        row.positional = {file, std::to_string(i + 1)};
        row.options = {{"--device", chain[i].name}, {"--operation", "Bypass Device"}};
        if (int status = RunSet(row); status != kOk) return status;
    }
    return kOk;
}

}  // namespace cli
