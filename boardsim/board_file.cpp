// SPDX-License-Identifier: Apache-2.0
// The board file: parsing, formatting and the state file names.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "boardsim/boardsim.h"
#include "boardsim_strings.h"
#include "file_io.h"

namespace boardsim {
namespace {

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Decimal or 0x-prefixed hexadecimal, no sign, no overflow past `max`.
bool parseNumber(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end && value <= max;
}

std::string hex(std::uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
    return buffer;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool isPartName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

struct OptionName {
    std::string_view name;
    unsigned bit;
    bool takesValue;
};
constexpr OptionName kOptions[] = {
    {"id", optionId, true},       {"state", optionState, true},
    {"stuck", optionStuck, true}, {"noready", optionNoReady, false},
    {"weak", optionWeak, true},
};

bool parseOption(std::string_view word, const DeviceModel& model, DeviceLine& device, std::string& error) {
    const std::size_t eq = word.find('=');
    const std::string_view key = word.substr(0, eq);
    const bool hasValue = eq != std::string_view::npos;
    const std::string_view value = hasValue ? word.substr(eq + 1) : std::string_view();
    const auto* option =
        std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionName& o) { return o.name == key; });
    if (option == std::end(kOptions) || option->takesValue != hasValue) {
        error = text::format(text::unknownOption, {word});
        return false;
    }
    if ((model.options & option->bit) == 0) {
        error = text::format(text::optionNotAccepted, {key, model.name});
        return false;
    }
    switch (option->bit) {
        case optionId: {
            std::uint64_t id = 0;
            if (device.id) {
                error = text::format(text::optionTwice, {key});
                return false;
            }
            if (!parseNumber(value, 0xFFFFFFFFU, id)) {
                error = text::format(text::badNumber, {value, key});
                return false;
            }
            device.id = static_cast<std::uint32_t>(id);
            return true;
        }
        case optionState:
            if (!device.stateFile.empty()) {
                error = text::format(text::optionTwice, {key});
                return false;
            }
            if (value.empty()) {
                error = std::string(text::badStateFile);
                return false;
            }
            device.stateFile = std::string(value);
            return true;
        case optionStuck:
        case optionWeak: {
            const std::size_t colon = value.find(':');
            std::uint64_t address = 0;
            std::uint64_t mask = 0;
            if (colon == std::string_view::npos || !parseNumber(value.substr(0, colon), 0xFFFFFFFFU, address) ||
                !parseNumber(value.substr(colon + 1), UINT64_MAX, mask)) {
                error = text::format(option->bit == optionWeak ? text::badWeak : text::badStuck, {value});
                return false;
            }
            (option->bit == optionWeak ? device.weak : device.stuck)
                .push_back({static_cast<std::uint32_t>(address), mask});
            return true;
        }
        default:
            if (device.noReady) {
                error = text::format(text::optionTwice, {key});
                return false;
            }
            device.noReady = true;
            return true;
    }
}

std::string partList(const DeviceModel& model) {
    std::string list;
    for (const auto part : model.parts) {
        if (!list.empty()) list += ", ";
        list += part;
    }
    return list;
}

bool parseDevice(const std::vector<std::string_view>& words, DeviceLine& device, std::string& error,
                 std::span<const DeviceModel> models) {
    if (words.empty()) {
        error = std::string(text::missingModel);
        return false;
    }
    const auto model =
        std::find_if(models.begin(), models.end(), [&](const DeviceModel& m) { return m.name == words[0]; });
    if (model == models.end()) {
        error = text::format(text::unknownModel, {words[0]});
        return false;
    }
    device.model = std::string(model->name);
    if (model->argument == DeviceArgument::irLength) {
        if (words.size() < 2) {
            error = text::format(text::missingIrLength, {model->name});
            return false;
        }
        std::uint64_t length = 0;
        if (!parseNumber(words[1], kMaxIrLength, length) || length == 0) {
            error = text::format(text::badIrLength, {words[1]});
            return false;
        }
        device.irLength = static_cast<unsigned>(length);
    } else {
        if (words.size() < 2) {
            error = text::format(text::missingPart, {model->name});
            return false;
        }
        if (model->parts.empty()) {
            if (!isPartName(words[1])) {
                error = text::format(text::badPartName, {words[1]});
                return false;
            }
            device.part = std::string(words[1]);
        } else {
            const auto part = std::find_if(model->parts.begin(), model->parts.end(),
                                           [&](std::string_view p) { return equalsIgnoringCase(p, words[1]); });
            if (part == model->parts.end()) {
                error = text::format(text::unknownPart, {words[1], model->name, partList(*model)});
                return false;
            }
            device.part = std::string(*part);
        }
    }
    for (std::size_t i = 2; i < words.size(); ++i) {
        if (!parseOption(words[i], *model, device, error)) return false;
    }
    return true;
}

}  // namespace

std::string_view cableName(Cable cable) {
    switch (cable) {
        case Cable::zel:
            return "zel";
        case Cable::zelnova:
            return "zelnova";
        case Cable::none:
            break;
    }
    return "none";
}

bool DeviceLine::operator==(const DeviceLine& other) const {
    return model == other.model && part == other.part && irLength == other.irLength && id == other.id &&
           stateFile == other.stateFile && stuck == other.stuck && noReady == other.noReady && weak == other.weak;
}

bool parseDeviceWords(std::string_view words, DeviceLine& device, std::string& error,
                      std::span<const DeviceModel> models) {
    device = DeviceLine();
    return parseDevice(splitWords(words), device, error, models);
}

bool parseBoardText(std::string_view text, BoardLayout& layout, std::string& error,
                    std::span<const DeviceModel> models) {
    BoardLayout result;
    bool cableSeen = false;
    bool powerSeen = false;
    bool vppSeen = false;
    int lineNumber = 0;
    const auto lineFail = [&](const std::string& message) {
        error = text::format(text::lineError, {std::to_string(lineNumber), message});
        return false;
    };
    if (text.find('\0') != std::string_view::npos) {
        error = std::string(text::notText);
        return false;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const auto words = splitWords(line);
        if (words.empty()) continue;
        const std::string_view directive = words[0];
        if (directive == "cable" || directive == "power" || directive == "vpp") {
            bool& seen = directive == "cable" ? cableSeen : directive == "power" ? powerSeen : vppSeen;
            if (seen) return lineFail(text::format(text::directiveTwice, {directive}));
            seen = true;
            const std::string_view value = words.size() > 1 ? words[1] : std::string_view();
            if (words.size() > 2) return lineFail(text::format(text::extraWords, {words[2], value}));
            if (directive == "cable") {
                if (value == "zel")
                    result.cable = Cable::zel;
                else if (value == "zelnova")
                    result.cable = Cable::zelnova;
                else if (value == "none")
                    result.cable = Cable::none;
                else
                    return lineFail(text::format(text::badCable, {value}));
            } else if (directive == "vpp") {
                if (value == "external")
                    result.vppExternal = true;
                else if (value == "cable")
                    result.vppExternal = false;
                else
                    return lineFail(text::format(text::badVpp, {value}));
            } else {
                if (value == "on")
                    result.powered = true;
                else if (value == "off")
                    result.powered = false;
                else
                    return lineFail(text::format(text::badPower, {value}));
            }
        } else if (directive == "device") {
            if (result.devices.size() == kMaxDevices) return lineFail(std::string(text::tooManyDevices));
            DeviceLine device;
            std::string message;
            if (!parseDevice({words.begin() + 1, words.end()}, device, message, models)) return lineFail(message);
            device.line = lineNumber;
            result.devices.push_back(std::move(device));
        } else {
            return lineFail(text::format(text::unknownDirective, {directive}));
        }
    }
    layout = std::move(result);
    return true;
}

bool readBoardFile(const std::filesystem::path& file, BoardLayout& layout, std::string& error,
                   std::span<const DeviceModel> models) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!readWholeFile(file, bytes, reason)) {
        error = text::format(text::fileError, {file.string(), text::format(text::cannotRead, {reason})});
        return false;
    }
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string message;
    if (!parseBoardText(content, layout, message, models)) {
        // "line N: text" becomes "FILE:N: text", as compilers name places.
        if (message.rfind("line ", 0) == 0)
            message = message.substr(5);
        else
            message = " " + message;
        error = file.string() + ":" + message;
        return false;
    }
    return true;
}

std::string formatDeviceWords(const DeviceLine& device) {
    std::string out = device.model;
    out += ' ';
    out += device.part.empty() ? std::to_string(device.irLength) : device.part;
    if (device.id) out += " id=" + hex(*device.id);
    if (!device.stateFile.empty()) out += " state=" + device.stateFile;
    for (const auto& cell : device.stuck) out += " stuck=" + hex(cell.address) + ":" + hex(cell.mask);
    if (device.noReady) out += " noready";
    for (const auto& cell : device.weak) out += " weak=" + hex(cell.address) + ":" + hex(cell.mask);
    return out;
}

std::string formatBoardText(const BoardLayout& layout) {
    std::string out = "# Simulated board: devices from TDI (Device[1]) to TDO\n";
    out += "cable ";
    out += cableName(layout.cable);
    out += layout.powered ? "\npower on\n" : "\npower off\n";
    if (layout.vppExternal) out += "vpp external\n";
    for (const auto& device : layout.devices) out += "device " + formatDeviceWords(device) + "\n";
    return out;
}

std::filesystem::path stateFilePath(const std::filesystem::path& boardFile, const DeviceLine& device,
                                    std::size_t index) {
    if (device.stateFile.empty()) return boardFile.string() + "." + std::to_string(index + 1) + ".state";
    const std::filesystem::path state(device.stateFile);
    if (state.is_absolute()) return state;
    return boardFile.parent_path() / state;
}

}  // namespace boardsim
