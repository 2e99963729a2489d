// SPDX-License-Identifier: Apache-2.0
#include "play_e2e_support.h"

#include <sstream>

#include "norrin_e2e_support.h"

namespace playe2e {

std::string ImageDifference(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected) {
    if (actual.size() != expected.size())
        return std::to_string(actual.size()) + " bytes, expected " + std::to_string(expected.size());
    std::size_t first = actual.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        if (count++ == 0) first = i;
    }
    if (count == 0) return {};
    return std::to_string(count) + " byte(s) differ, the first at " + std::to_string(first) + ": " +
           std::to_string(actual[first]) + ", expected " + std::to_string(expected[first]);
}

void PlayTest::SetUp() {
    const fs::path bin = ORV_BIN_DIR;
    for (const char* program : {"jam", "plessor"})
        fs::copy_file(bin / program, install / program, fs::copy_options::overwrite_existing);
    output.SetFirstOutputDelay(350);  // as the window runs it
}

void PlayTest::Play() {
    orv::OnPlayJamFiles(doc, frame, output);
    ASSERT_TRUE(queue.RunUntilIdle(output, 300000)) << display.GetText();
}

std::vector<std::string> PlayTest::NorrinRows(int number) const {
    std::istringstream in(shelltest::ReadAll(StateFile(number)));
    std::vector<std::string> rows;
    std::string line;
    std::getline(in, line);  // "norrin PART ROWS BITS"
    while (std::getline(in, line)) rows.push_back(line);
    return rows;
}

std::vector<std::string> PlayTest::NorrinPattern(const std::string& part, const std::string& ddf,
                                                 const std::string& jedec) const {
    return norrin_e2e::norrinPattern(part, ddf, work / jedec);
}

}  // namespace playe2e
