// SPDX-License-Identifier: Apache-2.0
// The shell's chain document with the build's real `jam` and `plessor` installed beside it,
// and what a simulated board holds after Play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvtest.h"
#include "shell_fixture.h"

namespace playe2e {

namespace fs = std::filesystem;

class PlayTest : public shelltest::ShellTest {
protected:
    void SetUp() override;
    // Play as the menu runs it, then every child to its end (bounded).
    void Play();
    // The Orvanto log of the demo chain.
    std::string Log() const { return shelltest::ReadAll(work / "demo.log"); }
    // The state file of device `number` (1-based) of the fixture's board.
    fs::path StateFile(int number) const { return root / ("board.txt." + std::to_string(number) + ".state"); }
    // A Norrin device's rows from its state file, row 0 first.
    std::vector<std::string> NorrinRows(int number) const;
    // The rows 0 .. JEDLASTADDR the composed program must leave in a Norrin device for `jedec`.
    std::vector<std::string> NorrinPattern(const std::string& part, const std::string& ddf,
                                           const std::string& jedec) const;
};

inline bool Contains(const std::string& text, const std::string& piece) {
    return orvtest::contains(text, piece);
}
// Empty when the images are equal; otherwise how many bytes differ and the first of them.
std::string ImageDifference(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected);

}  // namespace playe2e
