// SPDX-License-Identifier: Apache-2.0
// The simulated silicon against what the installation data says about it: each shipped ddf,
// the catalogue's ID codes and the factory rows printed in the datasheet. A mismatch means the
// composed programs and the simulated devices disagree, so one of them is wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "norrin_device.h"
#include "orvanto/device/device.h"

namespace boardsim {
namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kInstall = std::string(ORV_SOURCE_DIR) + "/install";

// ID string and ddf of a catalogue name, from tvdev.lst.
bool catalogueEntry(const std::string& part, std::string& id, std::string& ddf) {
    std::istringstream lines(readText(kInstall + "/tvdev.lst"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("\"" + part + "\" ", 0) != 0) continue;
        std::istringstream words(line);
        std::string name;
        words >> name >> id >> ddf;
        id = id.substr(1, id.size() - 2);
        ddf = ddf.substr(1, ddf.size() - 2);
        return true;
    }
    return false;
}

// The datasheet's "Factory row N as shipped" string of a die.
std::string datasheetFactoryRow(const NorrinDie& die) {
    const std::string text = readText(kInstall + "/README.md");
    const std::size_t section = text.find("### " + std::string(die.name));
    const std::size_t row = text.find("as shipped", section);
    const std::size_t open = text.find('`', row);
    const std::size_t close = text.find('`', open + 1);
    if (section == std::string::npos || row == std::string::npos || close == std::string::npos) return {};
    return text.substr(open + 1, close - open - 1);
}

unsigned codeOf(const CDevice& device, const char* name) {
    std::string bits;
    if (!device.GetInstruction(name, bits)) return ~0U;
    return static_cast<unsigned>(std::stoul(bits, nullptr, 2));
}

TEST(NorrinSilicon, AgreesWithEveryShippedDescription) {
    for (const std::string_view partName : kNorrinParts) {
        const std::string part(partName);
        SCOPED_TRACE(part);
        const NorrinDie* die = findNorrinDie(part);
        ASSERT_NE(die, nullptr);
        std::string id;
        std::string ddf;
        ASSERT_TRUE(catalogueEntry(part, id, ddf));
        EXPECT_EQ(std::stoul(id, nullptr, 2), die->idCode);

        CDevice device;
        ASSERT_TRUE(device.Initialize(part, "", ddf)) << device.GetError();
        EXPECT_EQ(device.GetInstructionLength(), static_cast<int>(NorrinDevice::kIrLength));
        EXPECT_EQ(device.GetAddrLength(), static_cast<int>(die->addrLength));
        EXPECT_EQ(device.GetDataLength(), static_cast<int>(die->dataLength));
        EXPECT_EQ(device.GetJedLastAddr(), static_cast<int>(die->jedLastAddr));
        EXPECT_EQ(device.GetPalAddrLocs(), static_cast<int>(die->palAddrLocs));
        EXPECT_EQ(device.GetDataXoverPoint(), static_cast<int>(die->dataXoverPoint));
        EXPECT_EQ(device.GetRegisterLength("VERIFYVOLTAGE"), static_cast<int>(NorrinDevice::kVoltageLength));
        EXPECT_EQ(device.GetRegisterLength("TRIM"), static_cast<int>(NorrinDevice::kTrimLength));
        EXPECT_EQ(device.GetRegisterLength("DEVICEID"), 32);
        EXPECT_EQ(device.GetRegisterLength("ZELENABLE"), 1);

        const struct {
            const char* name;
            unsigned code;
        } codes[] = {
            {"DEVICEID", NorrinDevice::kDeviceId},
            {"ZELENABLE", NorrinDevice::kZelEnable},
            {"PGMSHFTAR", NorrinDevice::kPgmShftAr},
            {"VRFYSHFTDR", NorrinDevice::kVrfyShftDr},
            {"VERIFYLOAD", NorrinDevice::kVerifyLoad},
            {"VERIFYVOLTAGE", NorrinDevice::kVerifyVoltage},
            {"TRIM", NorrinDevice::kTrim},
            {"BULKPROGRAM", NorrinDevice::kBulkProgram},
            {"BULKERASE", NorrinDevice::kBulkErase},
        };
        for (const auto& c : codes) EXPECT_EQ(codeOf(device, c.name), c.code) << c.name;

        // Labels: first data bit and row of each, as the model places them.
        const unsigned status = die->addrLength - 2;
        const unsigned factory = die->addrLength - 1;
        const struct {
            const char* name;
            unsigned firstBit, lastBit, row;
        } labels[] = {
            {"PROGRAMCOUNTER", NorrinDevice::kCounterFirst, NorrinDevice::kCounterLast, status},
            {"SECURITYBIT", NorrinDevice::kSecurityBit, NorrinDevice::kSecurityBit, status},
            {"PROGRAMPULSEWIDTHBITS", NorrinDevice::kProgramPulseBit, NorrinDevice::kProgramPulseBit + 8, factory},
            {"ERASEPULSEWIDTHBITS", NorrinDevice::kErasePulseBit, NorrinDevice::kErasePulseBit + 8, factory},
            {"TRIMBITS", NorrinDevice::kTrimBit, NorrinDevice::kTrimBit + 7, factory},
            {"LOWMARGINBITS", NorrinDevice::kLowMarginBit, NorrinDevice::kLowMarginBit + 3, factory},
            {"HIGHMARGINBITS", NorrinDevice::kHighMarginBit, NorrinDevice::kHighMarginBit + 3, factory},
        };
        for (const auto& l : labels) {
            const CLabelBits* label = device.FindLabel(l.name);
            ASSERT_NE(label, nullptr) << l.name;
            const auto& ranges = label->GetRanges();
            ASSERT_FALSE(ranges.empty());
            EXPECT_EQ(ranges.front().GetLowD(), static_cast<int>(l.firstBit)) << l.name;
            EXPECT_EQ(ranges.back().GetHighD(), static_cast<int>(l.lastBit)) << l.name;
            EXPECT_EQ(label->GetBitCount(), static_cast<int>(l.lastBit - l.firstBit + 1)) << l.name;
            for (const CBitRange& range : ranges) EXPECT_EQ(range.m_nA, l.row) << l.name;
        }

        DeviceLine deviceLine;
        deviceLine.model = "norrin";
        deviceLine.part = part;
        std::string error;
        const auto model = createNorrinDevice(deviceLine, error);
        ASSERT_TRUE(model) << error;
        EXPECT_EQ(dynamic_cast<NorrinDevice&>(*model).factoryRowText(), datasheetFactoryRow(*die));
    }
}

}  // namespace
}  // namespace boardsim
