// SPDX-License-Identifier: Apache-2.0
// The shipped installation data: catalogues, device descriptions and example JEDEC files. A
// broken installation file fails here, not in a user's Compose.
#include "device_test_files.h"
#include "orvanto/device/device.h"
#include "orvanto/support/support.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string kInstall = std::string(ORV_SOURCE_DIR) + "/install";
const std::string kExamples = std::string(ORV_SOURCE_DIR) + "/examples";

struct CatalogueDevice {
    std::string name, id, ddf;
    int instructionLength = 0;
};
struct Catalogue {
    std::vector<CatalogueDevice> devices;
    std::vector<std::pair<std::string, int>> operations;
};

// A reader of the catalogue grammar, enough to check the shipped files (the program's own
// reader lives with the chain document).
bool ReadCatalogue(const std::string& file, Catalogue& catalogue, std::string& error) {
    CFileCharSource source;
    if (!source.Open(kInstall + "/" + file, 2048)) {
        error = source.GetError();
        return false;
    }
    CLexicalParser lexer;
    lexer.SetDelimiters();
    lexer.SetSource(&source);
    auto fail = [&](const char* what) {
        error = file + ":" + std::to_string(lexer.line) + ": " + what;
        return false;
    };
    auto expectChar = [&](char c) { return lexer.NextToken() == LEX_CHAR && lexer.ch == c; };
    for (;;) {
        LexTokenKind kind = lexer.NextToken();
        if (kind == LEX_EOF) return true;
        if (kind == LEX_CHAR && lexer.ch == ';') continue;
        if (kind != LEX_WORD || lexer.text != "BEGIN" || lexer.NextToken() != LEX_WORD) return fail("section expected");
        std::string section = lexer.text;
        if (section != "DEVICES" && section != "OPERATIONS") return fail("unknown section");
        if (!expectChar(';')) return fail("';' expected");
        for (;;) {
            kind = lexer.NextToken();
            if (kind == LEX_WORD) {
                if (lexer.text != "END" || lexer.NextToken() != LEX_WORD || lexer.text != section || !expectChar(';'))
                    return fail("section end expected");
                break;
            }
            if (kind != LEX_DQSTRING) return fail("quoted name expected");
            std::string name = lexer.text;
            if (section == "DEVICES") {
                CatalogueDevice device;
                device.name = name;
                if (lexer.NextToken() != LEX_DQSTRING) return fail("ID expected");
                device.id = lexer.text;
                if (lexer.NextToken() != LEX_DQSTRING) return fail("ddf expected");
                device.ddf = lexer.text;
                if (lexer.NextToken() != LEX_INTEGER) return fail("instruction length expected");
                device.instructionLength = lexer.value;
                catalogue.devices.push_back(device);
            } else {
                if (lexer.NextToken() != LEX_INTEGER) return fail("flag expected");
                catalogue.operations.emplace_back(name, lexer.value);
            }
            if (!expectChar(';')) return fail("';' expected");
        }
    }
}

Catalogue LoadCatalogue(const std::string& file) {
    Catalogue catalogue;
    std::string error;
    EXPECT_TRUE(ReadCatalogue(file, catalogue, error)) << error;
    return catalogue;
}

std::vector<std::string> FilesIn(const std::string& dir, const std::string& prefix, const std::string& ext) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ext) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::set<std::string> kOperationTexts = {
    "Bypass Device",   "Erase Device",         "Program & Verify", "Initiate Power-on-Reset", "Verify Pattern",
    "Read Silicon ID", "Program Security Bit", "Read Device",      "Read User Code",          "Test Silicon ID"};
const std::set<std::string> kFileOperations = {"Program & Verify", "Verify Pattern", "Read Device"};

void CheckOperations(const Catalogue& catalogue, const std::string& file) {
    ASSERT_FALSE(catalogue.operations.empty()) << file;
    EXPECT_EQ(catalogue.operations.front().first, "Bypass Device") << file;
    for (const auto& [name, flag] : catalogue.operations) {
        EXPECT_TRUE(kOperationTexts.count(name)) << file << ": " << name;
        EXPECT_EQ(flag, kFileOperations.count(name) ? 1 : 0) << file << ": " << name;
    }
}

TEST(InstallationTest, MakerCatalogueListsTheNorrinDevicesWithTheirDdfFiles) {
    Catalogue catalogue = LoadCatalogue("tvdev.lst");
    std::set<std::string> names;
    for (const CatalogueDevice& device : catalogue.devices) {
        names.insert(device.name);
        EXPECT_EQ(device.instructionLength, 10) << device.name;
        EXPECT_EQ(device.id.size(), 32u) << device.name;
        EXPECT_EQ(device.id.find_first_not_of("01"), std::string::npos) << device.name;
        EXPECT_EQ(device.id.back(), '1') << device.name << ": an ID code ends in 1";
        EXPECT_TRUE(std::filesystem::exists(kInstall + "/" + device.ddf)) << device.ddf;
    }
    for (const char* name : {"NRN1010VP44", "NRN1020VP48-FBGA", "NRN1030VP100-FBGA", "NRN1050VP256-FBGA",
                             "NRN1070VP400-FBGA", "NRN1020VP48", "NRN1030VP160", "NRN1050VP256", "NRN1070VP400"})
        EXPECT_TRUE(names.count(name)) << name;
    CheckOperations(catalogue, "tvdev.lst");
}

TEST(InstallationTest, FlashCatalogueListsTheFiveVexarDevices) {
    Catalogue catalogue = LoadCatalogue("flashdev.lst");
    const std::map<std::string, std::set<int>> accepted = {{"VXR1100K", {0x15}},
                                                           {"VXR1200K", {0x22}},
                                                           {"VXR1300K", {0x32}},
                                                           {"VXR1400K", {0x42, 0x43}},
                                                           {"VXR1500K", {0x52, 0x53}}};
    ASSERT_EQ(catalogue.devices.size(), accepted.size());
    for (const CatalogueDevice& device : catalogue.devices) {
        ASSERT_TRUE(accepted.count(device.name)) << device.name;
        EXPECT_EQ(device.instructionLength, 4) << device.name;
        ASSERT_EQ(device.id.size(), 8u) << device.name;
        EXPECT_TRUE(accepted.at(device.name).count(std::stoi(device.id, nullptr, 2))) << device.name;
    }
    CheckOperations(catalogue, "flashdev.lst");
}

TEST(InstallationTest, OtherCatalogueOnlyBypasses) {
    Catalogue catalogue = LoadCatalogue("nontvdev.lst");
    EXPECT_FALSE(catalogue.devices.empty());
    for (const CatalogueDevice& device : catalogue.devices) {
        EXPECT_EQ(device.id, "NULL");
        EXPECT_EQ(device.ddf, "NULL");
        EXPECT_GE(device.instructionLength, 1);
        EXPECT_LE(device.instructionLength, 512);
    }
    EXPECT_EQ(catalogue.operations, (std::vector<std::pair<std::string, int>>{{"Bypass Device", 0}}));
}

class InstalledDeviceTest : public DeviceFilesTest {
protected:
    void SetUp() override {
        DeviceFilesTest::SetUp();
        ::setenv("TVNZEL_DIR", kInstall.c_str(), 1);
    }
};

TEST_F(InstalledDeviceTest, EveryMakerDeviceLoadsWithExactlyOneExampleJedecFile) {
    std::vector<std::string> examples = FilesIn(kExamples, "nrn", ".jed");
    ASSERT_FALSE(examples.empty());
    for (const CatalogueDevice& entry : LoadCatalogue("tvdev.lst").devices) {
        std::vector<std::string> loaded;
        for (const std::string& example : examples) {
            CDevice device;
            if (device.Initialize(entry.name, kExamples + "/" + example, entry.ddf)) {
                loaded.push_back(example);
                EXPECT_TRUE(device.HasBitArray());
                std::ostringstream text;
                EXPECT_TRUE(device.WriteDataArray(text));
                EXPECT_NE(text.str().find(";\n"), std::string::npos);
            } else {
                EXPECT_NE(device.GetError().find("Error 1046"), std::string::npos) << device.GetError();
            }
        }
        EXPECT_EQ(loaded.size(), 1u) << entry.name;
    }
}

TEST_F(InstalledDeviceTest, ExamplePatternsSurviveJamDataCompression) {
    // The composer's compression refuses data that does not shrink; the shipped examples must
    // compose with compression on.
    for (const std::string& example : FilesIn(kExamples, "nrn", ".jed")) {
        CJedecFile jedec;
        ASSERT_NE(jedec.ReadFile(kExamples + "/" + example), 0) << jedec.GetError();
        std::string name;
        jedec.GetProperty("DEVICE", name);
        CDevice device;
        ASSERT_TRUE(device.Initialize(name, kExamples + "/" + example, "nrn" + name.substr(3, 4) + ".ddf"))
            << device.GetError();
        ASSERT_TRUE(device.WriteDataArrayBinary(PathOf("jamarray.bin")));
        std::string bytes = ReadBytes(PathOf("jamarray.bin"));
        std::vector<std::uint8_t> out(bytes.size());
        EXPECT_GT(
            AcaCompress(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out.data(), out.size()), 0)
            << example;
    }
}

TEST_F(InstalledDeviceTest, ExampleJedecFilesCarryACheckedChecksumAndATransmissionChecksum) {
    const std::map<std::string, int> vexarFuses = {
        {"VXR1100K", 13274}, {"VXR1200K", 28578}, {"VXR1300K", 28724}, {"VXR1400K", 57604}, {"VXR1500K", 57732}};
    std::vector<std::string> examples = FilesIn(kExamples, "", ".jed");
    for (const std::string& example : examples) {
        std::string path = kExamples + "/" + example;
        CJedecFile jedec;
        std::ostringstream warnings;
        jedec.SetWarningStream(&warnings);
        ASSERT_NE(jedec.ReadFile(path), 0) << example << ": " << jedec.GetError();
        EXPECT_EQ(warnings.str(), "") << example;
        std::string device, checksum, fuses;
        EXPECT_TRUE(jedec.GetProperty("DEVICE", device)) << example;
        EXPECT_EQ(example, [&] {
            std::string lower = device;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return lower + ".jed";
        }());
        ASSERT_TRUE(jedec.GetProperty("FCHECKSUM", checksum)) << example;
        EXPECT_NE(checksum, "0") << example << ": the checksum must be checked";
        EXPECT_TRUE(jedec.GetProperty("FUSES", fuses));
        EXPECT_EQ(std::stoi(fuses), jedec.GetFuseCount());
        if (vexarFuses.count(device)) {
            EXPECT_EQ(jedec.GetFuseCount(), vexarFuses.at(device)) << example;
        }

        // After ETX: the 16-bit sum of every character from STX through ETX, 4 hex digits.
        std::string bytes = ReadBytes(path);
        std::size_t stx = bytes.find('\x02');
        std::size_t etx = bytes.find('\x03');
        ASSERT_NE(etx, std::string::npos);
        unsigned sum = 0;
        for (std::size_t i = stx; i <= etx; ++i) sum += static_cast<unsigned char>(bytes[i]);
        char expected[8];
        std::snprintf(expected, sizeof expected, "%04x", sum & 0xFFFF);
        EXPECT_EQ(bytes.substr(etx + 1), expected) << example;
        // Plessor reads only '0' and '1' in fuse lists.
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] == 'L') {
                EXPECT_EQ(line.substr(line.find(' ') + 1).find_first_not_of("01*"), std::string::npos) << line;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// The constraints the composed programs put on a device description (install/README.md).

// Which JEDEC fuse each cell holds, found by loading the ddf with fuse patterns that spell out
// the fuse numbers bit by bit: -1 for a cell no fuse reaches, -2 for a cell two fuses reach.
class FuseMap {
public:
    bool Build(DeviceFilesTest& files, const std::string& ddf, const CDevice& plain, std::string& error);
    int At(int d, int a) const { return m_cells[static_cast<std::size_t>(d) * m_al + static_cast<std::size_t>(a)]; }
    std::vector<int> m_cells;
    int m_al = 0;
};

// Writes the JEDEC file of a pattern and loads the device with it.
bool LoadWithPattern(const std::string& jedecPath, const std::string& ddf, const std::vector<int>& fuses,
                     std::unique_ptr<CDevice>& device, std::string& error) {
    {
        std::ofstream out(jedecPath, std::ios::binary | std::ios::trunc);
        out << MakeJedec(fuses, "X");
    }
    device = std::make_unique<CDevice>();
    if (!device->Initialize("X", jedecPath, ddf)) {
        error = device->GetError();
        return false;
    }
    return true;
}

bool FuseMap::Build(DeviceFilesTest&, const std::string& ddf, const CDevice& plain, std::string& error) {
    const int count = plain.GetJedFuses();
    const int dl = plain.GetDataLength();
    m_al = plain.GetAddrLength();
    const std::string jedecPath = (std::filesystem::temp_directory_path() / ("orv-map-" + ddf + ".jed")).string();
    std::unique_ptr<CDevice> device;
    // All fuses 0 against BLANKBIT 1 shows the mapped cells.
    if (!LoadWithPattern(jedecPath, ddf, std::vector<int>(static_cast<std::size_t>(count), 0), device, error))
        return false;
    m_cells.assign(static_cast<std::size_t>(dl) * m_al, -1);
    std::vector<std::pair<int, int>> mapped;
    for (int d = 0; d < dl; ++d)
        for (int a = 0; a < m_al; ++a) {
            int value = 1;
            device->GetBit(d, a, value);
            if (value == 0) mapped.emplace_back(d, a);
        }
    std::vector<int> index(mapped.size(), 0);
    for (int bit = 0; (1 << bit) < count; ++bit) {
        std::vector<int> fuses(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) fuses[static_cast<std::size_t>(i)] = (i >> bit) & 1;
        if (!LoadWithPattern(jedecPath, ddf, fuses, device, error)) return false;
        for (std::size_t k = 0; k < mapped.size(); ++k) {
            int value = 0;
            device->GetBit(mapped[k].first, mapped[k].second, value);
            index[k] |= value << bit;
        }
    }
    std::filesystem::remove(jedecPath);
    for (std::size_t k = 0; k < mapped.size(); ++k)
        m_cells[static_cast<std::size_t>(mapped[k].first) * m_al + static_cast<std::size_t>(mapped[k].second)] =
            index[k];
    return true;
}

// Every violated constraint of one ddf, one text each.
std::vector<std::string> CheckDdf(DeviceFilesTest& files, const std::string& ddf) {
    std::vector<std::string> faults;
    auto require = [&](bool ok, const std::string& what) {
        if (!ok) faults.push_back(what);
    };
    CDevice device;
    if (!device.Initialize("X", "", ddf)) return {"does not load: " + device.GetError()};
    const int il = device.GetInstructionLength(), al = device.GetAddrLength(), dl = device.GetDataLength();
    const int jl = device.GetJedLastAddr(), pl = device.GetPalAddrLocs(), dx = device.GetDataXoverPoint();
    require(il > 0 && al > 0 && dl > 0 && device.GetBlankBit() > 0 && device.GetJedFuses() > 0 && dx > 0,
            "INSTRUCTIONLENGTH, ADDRLENGTH, DATALENGTH, BLANKBIT, JEDFUSES, DATAXOVERPOINT > 0");
    require(pl >= 1, "PALADDRLOCS >= 1");
    require(jl == al - 3, "JEDLASTADDR = ADDRLENGTH - 3");
    require(dx < dl && 2 * pl <= jl, "DATAXOVERPOINT < DATALENGTH and 2 x PALADDRLOCS <= JEDLASTADDR");
    require(dl >= 48, "DATALENGTH >= 48");

    const std::map<std::string, int> registers = {
        {"DEVICEID", 32}, {"ZELENABLE", 1}, {"VERIFYVOLTAGE", 0}, {"TRIM", 15}};
    for (const auto& [name, length] : registers) {
        int actual = device.GetRegisterLength(name);
        require(actual > 0 && (length == 0 || actual == length), "register " + name + " of its length");
        require(actual <= dl, "register " + name + " not longer than DATALENGTH");
    }
    std::set<std::string> codes;
    for (const char* name : {"VERIFYLOAD", "VRFYSHFTDR", "PGMSHFTAR", "VERIFYVOLTAGE", "BULKPROGRAM", "BULKERASE",
                             "DEVICEID", "ZELENABLE", "TRIM"}) {
        std::string bits;
        require(device.GetInstruction(name, bits), std::string("instruction ") + name);
        require(bits.find_first_not_of("01") == std::string::npos, std::string("binary code of ") + name);
        require(codes.insert(bits).second, std::string("distinct code of ") + name);
    }

    // Labels: the status row (erased) and the factory row (kept), the two rows above JEDLASTADDR.
    auto label = [&](const char* name) -> const CLabelBits* {
        const CLabelBits* found = device.FindLabel(name);
        require(found != nullptr && !found->GetRanges().empty(), std::string("label ") + name);
        return found != nullptr && !found->GetRanges().empty() ? found : nullptr;
    };
    const CLabelBits* counter = label("PROGRAMCOUNTER");
    const CLabelBits* security = label("SECURITYBIT");
    const CLabelBits* programWidth = label("PROGRAMPULSEWIDTHBITS");
    const CLabelBits* eraseWidth = label("ERASEPULSEWIDTHBITS");
    const CLabelBits* low = label("LOWMARGINBITS");
    const CLabelBits* high = label("HIGHMARGINBITS");
    const CLabelBits* trim = label("TRIMBITS");
    if (!faults.empty()) return faults;
    for (const auto& each : device.GetLabels()) {
        require(device.IsInBitArray(*each), each->GetName() + " inside the array");
        for (const CBitRange& range : each->GetRanges())
            require(range.m_nA == al - 1 || range.m_nA == al - 2, each->GetName() + " in a label row");
    }
    const int statusRow = counter->GetRanges()[0].m_nA;
    const int factoryRow = statusRow == al - 1 ? al - 2 : al - 1;
    require(counter->GetBitCount() == 16 && counter->GetRanges().size() == 8, "PROGRAMCOUNTER: 8 ranges, 16 bits");
    for (const CBitRange& range : counter->GetRanges())
        require(range.m_nA == statusRow && range.m_nD2 == range.m_nD1 + 1 && range.m_nD1 >= 1 && range.m_nD2 <= dl - 2,
                "PROGRAMCOUNTER ranges: two bits each, in the status row, inside data bits 1 .. DATALENGTH-2");
    const CBitRange& secure = security->GetRanges()[0];
    require(security->GetBitCount() == 1 && secure.m_nA == statusRow && secure.m_nD1 >= 1 && secure.m_nD1 <= dl - 2,
            "SECURITYBIT: one bit in the status row inside data bits 1 .. DATALENGTH-2");
    for (const CLabelBits* factory : {programWidth, eraseWidth, low, high, trim})
        for (const CBitRange& range : factory->GetRanges())
            require(range.m_nA == factoryRow, factory->GetName() + " in the factory row");
    require(programWidth->GetBitCount() >= 9 && eraseWidth->GetBitCount() >= 9,
            "pulse widths: 8 value bits (up to 200) and a parity bit");
    const int m = low->GetBitCount();
    require(m <= 8 && low->GetRanges()[0].GetLowD() == 32, "LOWMARGINBITS: at most 8 bits from data bit 32");
    require(high->GetBitCount() == m && high->GetRanges()[0].GetLowD() == 32 + m,
            "HIGHMARGINBITS: as many bits, right after LOWMARGINBITS");
    require(device.GetRegisterLength("VERIFYVOLTAGE") == m, "VERIFYVOLTAGE as long as the margin bits");
    const int trimColumn = trim->GetRanges()[0].m_nD1;
    require(trimColumn >= 2, "TRIMBITS first range at a data bit >= 2");
    if (!faults.empty()) return faults;

    // The fuses: each once, only in cells the programs program.
    FuseMap map;
    std::string error;
    if (!map.Build(files, ddf, device, error)) return {"does not load with a JEDEC file: " + error};
    std::vector<int> seen(static_cast<std::size_t>(device.GetJedFuses()), 0);
    for (int d = 0; d < dl; ++d)
        for (int a = 0; a < al; ++a) {
            int fuse = map.At(d, a);
            if (fuse < 0) continue;
            if (fuse >= device.GetJedFuses() || seen[static_cast<std::size_t>(fuse)]++ != 0) {
                faults.push_back("fuse " + std::to_string(fuse) + " mapped twice or out of range");
                continue;
            }
            bool programmed = (a >= pl + 1 && a <= jl - pl) ||       // plain rows
                              (a > jl - pl && a <= jl && d > dx) ||  // crossed rows: their own bits
                              (a < pl && d <= dx);                   // folded rows: the low bits
            bool masked = d >= trimColumn - 2 && d <= trimColumn;
            if (!programmed || masked)
                faults.push_back("fuse " + std::to_string(fuse) + " at bit[" + std::to_string(d) + "][" +
                                 std::to_string(a) + "], a cell the programs do not program or verify");
        }
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i] != 1) {
            faults.push_back("fuse " + std::to_string(i) + " is mapped " + std::to_string(seen[i]) + " times");
            break;
        }
    return faults;
}

TEST_F(InstalledDeviceTest, EveryShippedDdfMeetsTheConstraintsOfTheComposedPrograms) {
    std::vector<std::string> ddfs = FilesIn(kInstall, "", ".ddf");
    ASSERT_GE(ddfs.size(), 5u);
    // Sizes from a small device to the largest real-sized one.
    struct Size {
        int addrLength, dataLength, fuses;
    };
    std::vector<Size> sizes;
    for (const std::string& ddf : ddfs) {
        std::vector<std::string> faults = CheckDdf(*this, ddf);
        std::string list;
        for (const std::string& fault : faults) list += "\n  " + fault;
        EXPECT_TRUE(faults.empty()) << ddf << ":" << list;
        CDevice device;
        ASSERT_TRUE(device.Initialize("X", "", ddf));
        sizes.push_back({device.GetAddrLength(), device.GetDataLength(), device.GetJedFuses()});
    }
    std::sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) { return a.addrLength < b.addrLength; });
    const int smallest = sizes.front().addrLength, largest = sizes.back().addrLength;
    EXPECT_EQ(sizes.front().dataLength, 48);
    EXPECT_GE(sizes.back().dataLength, 100);
    EXPECT_GE(sizes.back().fuses, 10000);
    EXPECT_LE(smallest, 16);
    EXPECT_GE(largest, 100);
}

TEST_F(InstalledDeviceTest, TheChecksCatchABrokenDescription) {
    // The same checks on a copy of a shipped ddf with one fault each.
    std::ifstream in(kInstall + "/nrn1010.ddf");
    std::stringstream text;
    text << in.rdbuf();
    const std::string good = text.str();
    UseAsInstallDirectory();
    struct Fault {
        std::string from, to, expected;
    };
    const Fault faults[] = {
        {"SET JEDFUSES = 405;", "SET JEDFUSES = 406; MAPJED 405:405 30 12;", "do not program or verify"},
        {"MAPJED 389:404 0:7 0:1;", "MAPJED 389:404 0:7 0:1; MAPJED 5:5 19 5;", "mapped twice"},
        {"MAPJED 0:125 0:17 3:9;", "MAPJED 0:125 0:17 3:9; MAPJED 126:145 18:19 3:12;", "mapped"},
        {"[[32:35, 13]]", "[[33:36, 13]]", "LOWMARGINBITS"},
        {"SET JEDLASTADDR = 11;", "SET JEDLASTADDR = 10;", "JEDLASTADDR"},
        {"[[24, 12]]", "[[24, 11]]", "label row"},
    };
    for (const Fault& fault : faults) {
        std::string broken = good;
        std::size_t at = broken.find(fault.from);
        ASSERT_NE(at, std::string::npos) << fault.from;
        broken.replace(at, fault.from.size(), fault.to);
        Write("broken.ddf", broken);
        std::vector<std::string> found = CheckDdf(*this, "broken.ddf");
        bool named = std::any_of(found.begin(), found.end(),
                                 [&](const std::string& f) { return f.find(fault.expected) != std::string::npos; });
        EXPECT_TRUE(named) << fault.to << " gave " << (found.empty() ? "nothing" : found.front());
    }
}

TEST(InstallationTest, DatasheetFactoryValuesHaveOddParityAndFitTheAteWaits) {
    std::ifstream in(kInstall + "/README.md");
    ASSERT_TRUE(in) << "install/README.md";
    // Factory table rows: | NRN1010 | program | erase | low margin | high margin | trim |
    std::regex row(R"(^\| (NRN\d{4}) \| (\d+) \| (\d+) \| ([01]+) \| ([01]+) \| 0x([0-9A-F]{2}) \|)");
    std::set<std::string> dies;
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, row)) continue;
        dies.insert(match[1]);
        for (int field : {2, 3}) {
            int units = std::stoi(match[field]);
            EXPECT_GE(units, 1) << line;
            EXPECT_LE(units, 200) << line << ": the ATE programs wait 20 ms";
        }
        for (int field : {4, 5}) {
            std::string bits = match[field];
            EXPECT_LE(bits.size(), 8u) << line;
            EXPECT_EQ(std::count(bits.begin(), bits.end(), '1') % 2, 1) << line << ": odd parity";
        }
    }
    for (const std::string& ddf : FilesIn(kInstall, "nrn", ".ddf")) {
        std::string die = ddf.substr(0, 7);
        for (char& c : die) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(dies.count(die)) << die << " has no factory row in the datasheet";
    }
}

TEST(InstallationTest, BuildTreeCarriesACopyOfEveryDataFile) {
    for (const std::string& name : FilesIn(kInstall, "", ".ddf")) {
        std::ifstream source(kInstall + "/" + name, std::ios::binary),
            copy(std::string(ORV_BIN_DIR) + "/" + name, std::ios::binary);
        ASSERT_TRUE(copy) << name << " is not in the build tree's bin/";
        std::stringstream a, b;
        a << source.rdbuf();
        b << copy.rdbuf();
        EXPECT_EQ(a.str(), b.str()) << name;
    }
    for (const char* name : {"tvdev.lst", "flashdev.lst", "nontvdev.lst"})
        EXPECT_TRUE(std::filesystem::exists(std::string(ORV_BIN_DIR) + "/" + name)) << name;
}

}  // namespace
