// SPDX-License-Identifier: Apache-2.0
// A chain composed with orvanto-cli and played with jam on a simulated board, what the board's
// Norrin devices hold afterwards, and the pattern a JEDEC file must leave there.
#pragma once

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "norrin_device.h"
#include "orvtest.h"

namespace norrin_e2e {

namespace fs = std::filesystem;

using orvtest::contains;
using orvtest::runProgram;
using orvtest::RunResult;

// The rows 0 .. JEDLASTADDR the composer lays out for `part` (description `ddf`) from the
// JEDEC file `jedec`: rows[r][d] is '0' or '1'. Empty when the device does not load.
std::vector<std::string> norrinPattern(const std::string& part, const std::string& ddf, const fs::path& jedec);

struct ChainRow {
    std::string device;  // catalogue name
    std::string operation;
    std::string jedec;  // file name inside the chain directory; empty: none
};

// One device's array from its state file: rows[r][d] is '0' or '1'.
struct NorrinArray {
    std::vector<std::string> rows;
    bool cell(unsigned row, unsigned bit) const { return rows.at(row).at(bit) == '1'; }
    unsigned programCounter(const boardsim::NorrinDie& die) const;
    bool secured(const boardsim::NorrinDie& die) const;
};

class ChainBench {
public:
    explicit ChainBench(const std::string& name);
    ~ChainBench();
    ChainBench(const ChainBench&) = delete;
    ChainBench& operator=(const ChainBench&) = delete;

    const fs::path& dir() const { return m_dir; }
    // Composes the chain; returns the composed file names in play order (empty on failure).
    std::vector<std::string> compose(const std::vector<ChainRow>& rows, bool ate = false, bool compress = false);
    RunResult composeOutput() const { return m_composed; }
    // Writes board.txt from device lines ("norrin NRN1010VP44", "bypass 8").
    void board(const std::vector<std::string>& lines);
    // jam -c files... on the board.
    RunResult play(const std::vector<std::string>& files);
    // Device `number` (1-based) of the board: its state file read back.
    NorrinArray array(int number) const;
    // A JEDEC file of `part` with random fuses (seeded), written into the chain directory.
    std::string randomJedec(const std::string& part, unsigned fuses, unsigned seed);
    // Copies a file of the source tree's examples/ into the chain directory; returns its name.
    std::string example(const std::string& name);
    // The pattern the composer lays out for `part` and `jedec`: expected[r][d] for rows
    // 0 .. JEDLASTADDR.
    std::vector<std::string> expectedPattern(const std::string& part, const std::string& ddf,
                                             const std::string& jedec) const;

private:
    fs::path m_dir;
    RunResult m_composed;
};

// What the catalogue says about a part.
struct PartInfo {
    std::string part;
    std::string ddf;
    unsigned fuses;
};
const std::vector<PartInfo>& norrinParts();  // one part per die, smallest first

}  // namespace norrin_e2e
