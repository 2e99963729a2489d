// SPDX-License-Identifier: Apache-2.0
#include "shell_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "orvtest.h"
#include "platform/platform.h"

namespace shelltest {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void WriteScript(const fs::path& path, std::string_view body) {
    WriteAll(path, body);
    fs::permissions(path, fs::perms::owner_all);
}

// The fake player: echoes its arguments and directory, CR LF lines, then
// behaves as FAKE_JAM says: an exit code, "wait" (ends on the stop request),
// or "ignore" (ignores it and sleeps).
constexpr std::string_view kFakeJam = R"SH(#!/bin/sh
printf 'jam args:'
for a in "$@"; do printf ' [%s]' "$a"; done
printf '\n'
printf 'cwd %s\n' "$(pwd)"
printf 'line one\r\nline two\r\n'
case "${FAKE_JAM:-0}" in
wait) IFS= read -r line; printf 'stop request %s\n' "$(printf '%s' "$line" | od -An -tx1 | tr -d ' ')"; exit 3 ;;
ignore) trap '' INT; sleep 30; exit 0 ;;
*) exit "${FAKE_JAM:-0}" ;;
esac
)SH";

constexpr std::string_view kFakePlessor = R"SH(#!/bin/sh
printf 'plessor args:'
for a in "$@"; do printf ' [%s]' "$a"; done
printf '\n'
if [ -f "$2" ]; then printf 'configuration present\n'; fi
exit 0
)SH";

ShellTest::ShellTest() {
    oldCwd = fs::current_path();
    char pattern[] = "/tmp/orv-shell-XXXXXX";
    root = ::mkdtemp(pattern);
    install = root / "install";
    work = root / "work";
    fs::create_directories(install);
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(fs::path(ORV_SOURCE_DIR) / "install")) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".lst" || ext == ".ddf") fs::copy_file(entry.path(), install / entry.path().filename());
    }
    WriteScript(install / "jam", kFakeJam);
    WriteScript(install / "plessor", kFakePlessor);
    doc.SetInstallDir(install.string());
    // The composer finds the ddf files in the installation directory too.
    ::setenv("TVNZEL_DIR", install.c_str(), 1);
    doc.SetFatalExitHandler([](int) { FAIL() << "fatal exit"; });
    output.SetFirstOutputDelay(0);
    output.SetSoundHandler([this](orv::RunSound sound) { sounds.push_back(sound); });
    ::unsetenv("FAKE_JAM");
    UseBoard("cable zel\npower on\ndevice bypass 8\n");
}

ShellTest::~ShellTest() {
    output.StopChild();
    std::error_code ec;
    fs::current_path(oldCwd, ec);
    fs::remove_all(root, ec);
    ::unsetenv("ZEL_PORTS");
    ::unsetenv("TVNZEL_DIR");
    platform::unloadDrivers();
}

void ShellTest::OpenDemo() {
    orvtest::copyDemoChain(work);
    ASSERT_TRUE(doc.OnFileOpen((work / "demo.zel").string()));
}

void ShellTest::SetRows(const std::vector<Row>& rows) {
    orv::CChainTable& table = doc.EnsureParam();
    table.RemoveAllRows();
    table.InsertRows(1, static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int nRow = static_cast<int>(i) + 1;
        table.SetValue(nRow, orv::CChainTable::kColumnDevice, rows[i].device);
        table.SetValue(nRow, orv::CChainTable::kColumnOperation, rows[i].operation);
        table.SetValue(nRow, orv::CChainTable::kColumnFile, rows[i].file);
    }
}

void ShellTest::UseBoard(std::string_view boardText) {
    const fs::path board = root / "board.txt";
    WriteAll(board, boardText);
    ::setenv("ZEL_PORTS", ("sim:" + board.string()).c_str(), 1);
    platform::unloadDrivers();
}

}  // namespace shelltest
