// SPDX-License-Identifier: Apache-2.0
#include "norrin_e2e_support.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "orvanto/device/device.h"

namespace norrin_e2e {

unsigned NorrinArray::programCounter(const boardsim::NorrinDie& die) const {
    unsigned value = 0;
    for (unsigned k = 0; k < 16; ++k) {
        if (cell(die.addrLength - 2, boardsim::NorrinDevice::kCounterFirst + k)) value |= 1U << k;
    }
    return value == 0xFFFF ? 0 : value;
}

bool NorrinArray::secured(const boardsim::NorrinDie& die) const {
    return !cell(die.addrLength - 2, boardsim::NorrinDevice::kSecurityBit);
}

ChainBench::ChainBench(const std::string& name) {
    std::random_device rd;
    m_dir = fs::temp_directory_path() /
            ("norrin-e2e-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(m_dir);
}

ChainBench::~ChainBench() {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::vector<std::string> ChainBench::compose(const std::vector<ChainRow>& rows, bool ate, bool compress) {
    m_composed = {};
    std::error_code ec;
    fs::remove(m_dir / "chain.zel", ec);
    const auto step = [&](const std::vector<std::string>& args) {
        const RunResult r = runProgram("orvanto-cli", args, m_dir);
        m_composed.output += r.output;
        m_composed.status = r.status;
        return r.status == 0;
    };
    if (!step({"new", "chain.zel", "--devices", std::to_string(rows.size())})) return {};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> args{"set",          "chain.zel",   std::to_string(i + 1), "--device",
                                      rows[i].device, "--operation", rows[i].operation};
        if (!rows[i].jedec.empty()) {
            args.push_back("--file");
            args.push_back((m_dir / rows[i].jedec).string());
        }
        if (!step(args)) return {};
    }
    if (ate && !step({"options", "chain.zel", "--ate", "1"})) return {};
    if (compress && !step({"options", "chain.zel", "--compress", "1"})) return {};
    if (!step({"compose", "chain.zel"})) return {};
    std::vector<std::string> files;
    const std::string marker = "Successfully composed file: \"";
    for (std::size_t pos = m_composed.output.find(marker); pos != std::string::npos;
         pos = m_composed.output.find(marker, pos + 1)) {
        const std::size_t start = pos + marker.size();
        files.push_back(m_composed.output.substr(start, m_composed.output.find('"', start) - start));
    }
    return files;
}

void ChainBench::board(const std::vector<std::string>& lines) {
    std::ofstream out(m_dir / "board.txt");
    out << "cable zel\npower on\n";
    for (const std::string& line : lines) out << "device " << line << "\n";
}

RunResult ChainBench::play(const std::vector<std::string>& files) {
    std::vector<std::string> args{"-c"};
    args.insert(args.end(), files.begin(), files.end());
    return runProgram("jam", args, m_dir, {{"ZEL_PORTS", "sim:" + (m_dir / "board.txt").string()}});
}

NorrinArray ChainBench::array(int number) const {
    NorrinArray result;
    std::ifstream in(m_dir / ("board.txt." + std::to_string(number) + ".state"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) result.rows.push_back(line);
    return result;
}

std::string ChainBench::randomJedec(const std::string& part, unsigned fuses, unsigned seed) {
    std::mt19937 random(seed);
    std::string text = "\x02" + part + "*\nN DEVICE " + part + "*\nQF" + std::to_string(fuses) + "*\nF1*\n";
    for (unsigned start = 0; start < fuses; start += 64) {
        text += "L" + std::to_string(start) + " ";
        for (unsigned i = start; i < fuses && i < start + 64; ++i) text += (random() & 1U) != 0 ? '1' : '0';
        text += "*\n";
    }
    text +=
        "\x03"
        "0000";
    const std::string name = part + "-" + std::to_string(seed) + ".jed";
    std::ofstream(m_dir / name, std::ios::binary) << text;
    return name;
}

std::string ChainBench::example(const std::string& name) {
    std::error_code ec;
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "examples" / name, m_dir / name, fs::copy_options::overwrite_existing, ec);
    return name;
}

std::vector<std::string> ChainBench::expectedPattern(const std::string& part, const std::string& ddf,
                                                     const std::string& jedec) const {
    return norrinPattern(part, ddf, m_dir / jedec);
}

std::vector<std::string> norrinPattern(const std::string& part, const std::string& ddf, const fs::path& jedec) {
    CDevice device;
    std::vector<std::string> rows;
    if (!device.Initialize(part, jedec.string(), ddf)) return rows;
    for (int a = 0; a <= device.GetJedLastAddr(); ++a) {
        std::string row;
        for (int d = 0; d < device.GetDataLength(); ++d) {
            int value = 1;
            device.GetBit(d, a, value);
            row += value != 0 ? '1' : '0';
        }
        rows.push_back(row);
    }
    return rows;
}

const std::vector<PartInfo>& norrinParts() {
    static const std::vector<PartInfo> parts = {
        {"NRN1010VP44", "nrn1010.ddf", 405},    {"NRN1020VP48", "nrn1020.ddf", 954},
        {"NRN1030VP160", "nrn1030.ddf", 2013},  {"NRN1050VP256", "nrn1050.ddf", 4235},
        {"NRN1070VP400", "nrn1070.ddf", 20601},
    };
    return parts;
}

}  // namespace norrin_e2e
