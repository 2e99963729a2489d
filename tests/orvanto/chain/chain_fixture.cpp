// SPDX-License-Identifier: Apache-2.0
#include "chain_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "orvanto/framework/framework.h"

namespace chaintest {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ChainFileBytes(std::uint32_t nSchema, const std::vector<std::vector<std::string>>& rows,
                           std::vector<std::int32_t> options) {
    orv::CArchive ar;
    ar.WriteU32(nSchema);
    ar.WriteU32(static_cast<std::uint32_t>(rows.size()));
    for (const auto& row : rows)
        for (const auto& cell : row) ar.WriteString(cell);
    for (std::int32_t value : options) ar.WriteI32(value);
    return {ar.GetBytes().begin(), ar.GetBytes().end()};
}

ChainTest::ChainTest(fs::path installFrom) {
    std::string tmpl = (fs::temp_directory_path() / "orvchain-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    install = root / "install";
    work = root / "work";
    fs::create_directories(install);
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(installFrom))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), install / entry.path().filename());
    m_previousDir = fs::current_path();
    if (const char* old = ::getenv("TVNZEL_DIR")) {
        m_bHadTvnzel = true;
        m_previousTvnzel = old;
    }
    ::setenv("TVNZEL_DIR", install.c_str(), 1);
    doc = std::make_unique<COrvantoDoc>(frame, prompts);
    doc->SetFatalExitHandler([this](int nCode) { fatalExits.push_back(nCode); });
}

ChainTest::~ChainTest() {
    doc.reset();
    fs::current_path(m_previousDir);
    if (m_bHadTvnzel)
        ::setenv("TVNZEL_DIR", m_previousTvnzel.c_str(), 1);
    else
        ::unsetenv("TVNZEL_DIR");
    std::error_code ec;
    fs::remove_all(root, ec);
}

void ChainTest::SetRows(const std::vector<Row>& rows) {
    orv::CChainTable& table = doc->EnsureParam();
    table.RemoveAllRows();
    table.InsertRows(1, static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        int nRow = static_cast<int>(i) + 1;
        table.SetValue(nRow, orv::CChainTable::kColumnDevice, rows[i].device);
        table.SetValue(nRow, orv::CChainTable::kColumnOperation, rows[i].operation);
        table.SetValue(nRow, orv::CChainTable::kColumnFile, rows[i].file);
    }
}

}  // namespace chaintest
