// SPDX-License-Identifier: Apache-2.0
#include "test_support.h"

#include <gtest/gtest.h>

namespace plessor {
namespace {

using test::RecordingSink;
using test::ScratchDir;

TEST(ConfigFile, DeviceLinesInChainOrder) {
    const std::string text =
        "; Plessor configuration\n"
        "; created today\n"
        "\n"
        "   \t \n"
        "vxr1400k P a.jed;\n"
        "NRN1070VP400-FBGA 8 ;\n"
        "VXR1100K r out.jed ; read it back\n"
        "NONTALVERN 100 ;\n"
        "Vxr1200K d ;\r\n"
        "  ; only a remark\n";
    std::vector<ChainEntry> chain;
    RecordingSink log;
    ASSERT_EQ(ParseConfiguration(text, chain, log), 0) << log.All();
    EXPECT_TRUE(log.lines.empty());
    ASSERT_EQ(chain.size(), 5u);
    EXPECT_EQ(chain[0].name, "VXR1400K");
    EXPECT_EQ(chain[0].operation, "p");
    EXPECT_EQ(chain[0].jedec_file, "a.jed");
    EXPECT_EQ(chain[0].bypass, 0);
    EXPECT_EQ(chain[1].name, "NRN1070VP400-FBGA");
    EXPECT_EQ(chain[1].operation, "8");
    EXPECT_EQ(chain[1].bypass, 1);
    EXPECT_EQ(chain[2].jedec_file, "out.jed");
    EXPECT_EQ(chain[3].operation, "100");
    EXPECT_EQ(chain[3].bypass, 1);
    EXPECT_EQ(chain[4].name, "VXR1200K");
    EXPECT_EQ(chain[4].jedec_file, "");
}

TEST(ConfigFile, ErrorsAndTheirMessages) {
    struct Case {
        const char* text;
        const char* message;
    };
    const std::string long_name(20, 'N');
    const std::string long_jedec = std::string(49, 'j') + ".jed";  // 53 characters
    const std::string fits_jedec = std::string(48, 'j') + ".jed";  // 52 characters
    const Case cases[] = {
        {"VXR1400K p a.jed;\nVXR1400K v b.jed\n", "Error024: in configuration file line 2, expected ; not found"},
        {"VXR1400K ;\n", "Error025: Syntax error found in configuration file line 1"},
        {"; x\nVXR1400K p a.jed extra ;\n", "Error025: Syntax error found in configuration file line 2"},
        {"VXR1400K pvvv ;\n", "Error028: device[1] in configuration file, 'pvvv' is not a valid operation\n"},
        {"VXR1400K erase ;\n", "Error028: device[1] in configuration file, 'erase' is not a valid operation\n"},
        {"NONTALVERN 0100 ;\n", "Error028: device[1] in configuration file, '0100' is not a valid operation\n"},
        {"; only\n;comments\n\n", "Error026: syntax error in your configuration file, no valid device field found"},
        {"", "Error026: syntax error in your configuration file, no valid device field found"},
        {"VXR1400K p a.jed;\nVXR1600K p b.jed;\n", "Error007: Device[2] is not supported by current version\n"},
        {"VXR1400K pv ;\n", "Error028: device[1] in configuration file, 'pv' is not a valid operation\n"},
        {"VXR1400K x ;\n", "Error028: device[1] in configuration file, 'x' is not a valid operation\n"},
        {"VXR1400K 4 ;\n", "Error028: device[1] in configuration file, '4' is not a valid operation\n"},
        {"VXR1400K d ;\nNONTALVERN x ;\n", "Error028: device[2] in configuration file, 'x' is not a valid operation\n"},
        {"NONTALVERN 101 ;\n", "Error028: device[1] in configuration file, '101' is not a valid operation\n"},
        {"NONTALVERN -1 ;\n", "Error028: device[1] in configuration file, '-1' is not a valid operation\n"},
        {"NONTALVERN 8x ;\n", "Error028: device[1] in configuration file, '8x' is not a valid operation\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ChainEntry> chain;
        RecordingSink log;
        EXPECT_EQ(ParseConfiguration(c.text, chain, log), 1);
        ASSERT_EQ(log.lines.size(), 1u) << log.All();
        EXPECT_EQ(log.lines[0].kind, "both");
        EXPECT_EQ(log.lines[0].text, c.message);
    }

    // Words longer than their fields are refused, never cut.
    for (const std::string& text : {long_name + " p a.jed ;\n", "VXR1400K p " + long_jedec + " ;\n"}) {
        std::vector<ChainEntry> chain;
        RecordingSink log;
        EXPECT_EQ(ParseConfiguration(text, chain, log), 1);
        EXPECT_EQ(log.All(), "Error025: Syntax error found in configuration file line 1\n");
    }
    std::vector<ChainEntry> chain;
    RecordingSink log;
    EXPECT_EQ(ParseConfiguration(std::string(19, 'N') + " 3 ;\n", chain, log), 1);  // fits, but unknown
    EXPECT_EQ(log.lines.back().text, "Error007: Device[1] is not supported by current version\n");
    EXPECT_EQ(ParseConfiguration("VXR1400K p " + fits_jedec + " ;\n", chain, log), 0);
    EXPECT_EQ(chain[0].jedec_file, fits_jedec);
}

// A line is one line however long; one longer than the reader takes is refused by its number.
TEST(ConfigFile, ALineIsOneLineHoweverLong) {
    const std::string limit = std::to_string(kLineLimit);
    const struct {
        std::string text;
        std::string message;  // empty: accepted, one device
    } cases[] = {
        // A comment whose tail once came back as a device line.
        {"; off:" + std::string(93, ' ') + "VXR1400K e ;\nVXR1400K d ;\n", ""},
        {"VXR1400K d ;\n" + std::string(98, ' ') + "VXR1400K d ;\n", "two"},
        {"; " + std::string(kLineLimit - 2, 'x') + "\r\nVXR1400K d ;\n", ""},
        {"VXR1400K d ;\n; " + std::string(kLineLimit - 1, 'x') + "\nVXR1400K e ;\n",
         "Error027: in configuration file line 2, the line is longer than " + limit + " characters\n"},
        {std::string(kLineLimit + 1, ' ') + "VXR1400K e\n",
         "Error027: in configuration file line 1, the line is longer than " + limit + " characters\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        std::vector<ChainEntry> chain;
        RecordingSink log;
        const bool refused = !c.message.empty() && c.message != "two";
        EXPECT_EQ(ParseConfiguration(c.text, chain, log), refused ? 1 : 0);
        EXPECT_EQ(log.All(), refused ? c.message : "");
        if (!refused) {
            ASSERT_EQ(chain.size(), c.message == "two" ? 2u : 1u);
            EXPECT_EQ(chain.back().operation, "d");
        }
    }
}

TEST(ConfigFile, JedecFileChecks) {
    ScratchDir dir;
    dir.Write("a.jed", test::BlankJedec("VXR1400K"));
    dir.Write("A.JED", "x");
    struct Case {
        std::string line;
        std::string message;  // empty: accepted
    };
    const std::string a = dir.File("a.jed");
    const std::string upper = dir.File("A.JED");
    const std::string missing = dir.File("none.jed");
    const Case cases[] = {
        {"VXR1400K p " + a + " ;", ""},
        {"VXR1400K v " + a + " ;", ""},
        {"VXR1400K e " + upper + " ;", ""},
        {"VXR1400K p " + upper + " ;",
         "Error029: device[1] in configuration file, '" + upper + "' is not a valid JEDEC file name\n"},
        {"VXR1400K v " + missing + " ;",
         "Error030: device[1] in configuration file, jedec file '" + missing + "' does not exist\n"},
        {"VXR1400K p ;", "Error030: device[1] in configuration file, jedec file '' does not exist\n"},
        {"VXR1400K p " + dir.Path().string() + "/.jed ;",
         "Error030: device[1] in configuration file, jedec file '" + dir.Path().string() + "/.jed' does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_LE(c.line.size(), 90u);
        std::vector<ChainEntry> chain;
        RecordingSink log;
        ASSERT_EQ(ParseConfiguration("NONTALVERN 2 ;\n" + c.line + "\n", chain, log), 0) << log.All();
        // The bypass device comes first: the numbers in messages count it.
        std::string expected = c.message;
        if (!expected.empty()) expected.replace(expected.find("device[1]"), 9, "device[2]");
        EXPECT_EQ(CheckJedecFiles(chain, log), c.message.empty() ? 0 : 1);
        EXPECT_EQ(log.All(), expected.empty() ? "" : expected + "\n");
    }
}

TEST(ConfigFile, ExistingReadTargetIsMovedToItsBackup) {
    ScratchDir dir;
    dir.Write("out.jed", "old pattern");
    dir.Write("out.bak", "older backup");
    const std::string cfg = dir.File("chain_flash.cfg");
    const std::string out = dir.File("out.jed");
    dir.Write("chain_flash.cfg", "VXR1400K r " + out + " ;\n");

    std::vector<ChainEntry> chain;
    RecordingSink log;
    ASSERT_EQ(CheckConfiguration(cfg, chain, log), 0) << log.All();
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].kind, "log");
    EXPECT_EQ(log.lines[0].text,
              "File '" + out + "' is already exist, rename it to a backup file '" + dir.File("out.bak") + "'");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(dir.Read("out.bak"), "old pattern");

    // A second check finds nothing to move.
    log.lines.clear();
    ASSERT_EQ(CheckConfiguration(cfg, chain, log), 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST(ConfigFile, BackupNamesAndRefusedMoves) {
    EXPECT_EQ(BackupName("out.jed"), "out.bak");
    EXPECT_EQ(BackupName("out.v2.jed"), "out.bak");
    EXPECT_EQ(BackupName("noext"), "noext.bak");
    // A dot in a directory does not cut the name there.
    EXPECT_EQ(BackupName("./out.jed"), "./out.bak");
    EXPECT_EQ(BackupName("../my.dir/b.jed"), "../my.dir/b.bak");

    // A file that is its own backup name is not destroyed.
    ScratchDir dir;
    dir.Write("keep.bak", "precious");
    const std::string keep = dir.File("keep.bak");
    std::vector<ChainEntry> chain;
    RecordingSink log;
    ASSERT_EQ(ParseConfiguration("VXR1100K r " + keep + " ;\n", chain, log), 0);
    EXPECT_EQ(CheckJedecFiles(chain, log), 1);
    EXPECT_EQ(log.lines.back().text, "Error031: access to file '" + keep + "' is denied");
    EXPECT_EQ(dir.Read("keep.bak"), "precious");
}

TEST(ConfigFile, MissingFile) {
    std::vector<ChainEntry> chain;
    RecordingSink log;
    EXPECT_EQ(CheckConfiguration("/nonexistent/x_flash.cfg", chain, log), 1);
    EXPECT_EQ(log.All(), "Error023: Cannot open configuration file: /nonexistent/x_flash.cfg\n");
}

}  // namespace
}  // namespace plessor
