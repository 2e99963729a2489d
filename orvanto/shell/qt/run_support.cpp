// SPDX-License-Identifier: Apache-2.0
// What the window shows of a run without widgets: the row results read from
// the programs' output, the composed files Play may run after Open, and the
// port a run will use.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "orvanto/shell/qt/shell_qt.h"
#include "orvanto/support/support.h"

namespace orv::qt {
namespace {

namespace fs = std::filesystem;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The number n of a "Device[n]" in the text, or 0.
int DeviceNumberIn(std::string_view text) {
    const std::size_t nAt = text.find("Device[");
    if (nAt == std::string_view::npos) return 0;
    int n = 0;
    std::size_t i = nAt + 7;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < 100000; ++i)
        n = n * 10 + (text[i] - '0');
    return i < text.size() && text[i] == ']' ? n : 0;
}

}  // namespace

// --- Row results

void CRunResults::Begin(std::vector<RowWork> rows) {
    *this = CRunResults();
    for (const RowWork& work : rows) m_rows.push_back(Row{work, RowResult::notRun, false});
    m_bActive = true;
}

void CRunResults::BeginProgram(Program program) {
    if (!m_strPartial.empty()) Line(m_strPartial);
    m_strPartial.clear();
    m_program = program;
    if (program == Program::programmer) m_bProgrammerRan = true;
    m_nCurrent = 0;
    m_bSummary = false;
    m_strDevice.clear();
    m_strStep.clear();
}

void CRunResults::Feed(std::string_view text) {
    if (!m_bActive) return;
    m_strPartial.append(text);
    std::size_t nStart = 0;
    // A lone carriage return (a progress line drawn again) ends a line too.
    for (std::size_t nEnd; (nEnd = m_strPartial.find_first_of("\r\n", nStart)) != std::string::npos; nStart = nEnd + 1)
        Line(std::string_view(m_strPartial).substr(nStart, nEnd - nStart));
    m_strPartial.erase(0, nStart);
}

void CRunResults::Set(int nRow, RowResult result) {
    if (nRow < 1 || nRow > GetRowCount()) return;
    RowResult& current = m_rows[static_cast<std::size_t>(nRow - 1)].result;
    if (current != RowResult::failed) current = result;
}

void CRunResults::Line(std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty()) return;
    if (EndsWith(line, "...")) m_strStep = std::string(line);
    const int nDevice = DeviceNumberIn(line);
    if (m_program == Program::player) {
        if (line.rfind("Device[", 0) == 0 && nDevice >= 1 && nDevice <= GetRowCount()) {
            m_nCurrent = nDevice;
            m_rows[static_cast<std::size_t>(nDevice - 1)].bStarted = true;
            m_strDevice = std::string(line);
            m_strStep.clear();
        } else if (line == "Daisy chain validation successful.") {
            m_bChainChecked = true;
        } else if (m_nCurrent > 0 && EndsWith(line, " operation successful.")) {
            Set(m_nCurrent, RowResult::passed);
        } else if (m_nCurrent > 0 && (EndsWith(line, " operation failed.") || line.rfind("Error", 0) == 0)) {
            Set(m_nCurrent, RowResult::failed);
        }
        return;
    }
    // Plessor: numbered errors name their device; the summary gives each result.
    if (line == "Plessor Operation Summary:") {
        m_bSummary = true;
        m_nCurrent = 0;
        return;
    }
    if (line.rfind("Error", 0) == 0 && nDevice > 0) {
        Set(nDevice, RowResult::failed);
        return;
    }
    // Plessor works on groups of devices: its step is shown without one.
    if (line.rfind("Device[", 0) == 0 && nDevice > 0) {
        m_nCurrent = nDevice;
        return;
    }
    if (!m_bSummary || m_nCurrent == 0) return;
    if (line.rfind("FAIL", 0) == 0 || line.find("is programmed,") != std::string_view::npos)
        Set(m_nCurrent, RowResult::failed);
    else if (EndsWith(line, "SUCCESSFUL"))
        Set(m_nCurrent, RowResult::passed);
}

void CRunResults::Finish() {
    if (!m_bActive) return;
    if (!m_strPartial.empty()) Line(m_strPartial);
    m_strPartial.clear();
    for (Row& row : m_rows) {
        if (row.result != RowResult::notRun) continue;
        if (row.bStarted || (m_bProgrammerRan && row.work.bProgrammer)) row.result = RowResult::failed;
    }
    m_bActive = false;
}

void CRunResults::Clear() {
    *this = CRunResults();
}

RowResult CRunResults::Get(int nRow) const {
    if (nRow < 1 || nRow > GetRowCount()) return RowResult::none;
    return m_rows[static_cast<std::size_t>(nRow - 1)].result;
}

int CRunResults::GetTotal() const {
    return 1 + static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.work.bWork; }));
}

int CRunResults::GetDone() const {
    int nDone = m_bChainChecked ? 1 : 0;
    for (const Row& row : m_rows)
        if (row.work.bWork && (row.result == RowResult::passed || row.result == RowResult::failed)) ++nDone;
    return std::min(nDone, GetTotal());
}

std::string CRunResults::GetPhase() const {
    if (m_strDevice.empty()) return m_strStep;
    if (m_strStep.empty()) return m_strDevice;
    return m_strDevice + " - " + m_strStep;
}

// --- Composed files of an earlier Compose

std::optional<ComposedFiles> FindFreshComposedFiles(const COrvantoDoc& doc) {
    const CChainTable* pTable = doc.GetParam();
    if (pTable == nullptr || pTable->GetRowCount() == 0 || doc.GetPathName().empty()) return std::nullopt;
    std::error_code ec;
    // The newest input of Compose: the chain file, the catalogues, the JEDEC files read.
    fs::file_time_type newestInput = fs::last_write_time(doc.GetPathName(), ec);
    if (ec) return std::nullopt;
    auto consider = [&](const fs::path& path) {
        std::error_code ecInput;
        const fs::file_time_type time = fs::last_write_time(path, ecInput);
        if (!ecInput && time > newestInput) newestInput = time;
    };
    for (const char* pszCatalogue : {kMakerCatalogue, kVexarCatalogue, kOtherCatalogue})
        consider(fs::path(doc.GetInstallDir()) / pszCatalogue);

    const fs::path dir = doc.GetWorkDir();
    const std::string& strName = doc.GetChainName();
    ComposedFiles found;
    std::vector<fs::path> outputs = {dir / (strName + "_Vrfy.jam")};
    found.jamFiles.push_back("\"" + strName + "_Vrfy.jam\"");
    bool bVexar = false;
    for (int nRow = 1; nRow <= pTable->GetRowCount(); ++nRow) {
        const std::string strDevice = pTable->GetValue(nRow, CChainTable::kColumnDevice);
        const std::string strOperation = pTable->GetValue(nRow, CChainTable::kColumnOperation);
        const std::string strFile = pTable->GetValue(nRow, CChainTable::kColumnFile);
        if (EqualsNoCase(strOperation, COrvantoDoc::kBypassDevice)) continue;
        const bool bMaker = doc.IsMakerDevice(strDevice);
        const bool bVexarRow = doc.IsVexarDevice(strDevice);
        if (!strFile.empty() && !EqualsNoCase(strOperation, COrvantoDoc::kReadDevice)) consider(dir / strFile);
        if (bMaker || (bVexarRow && doc.GetAteMode())) {
            const std::string strJam = strName + "_Dev" + std::to_string(nRow) + ".jam";
            outputs.push_back(dir / strJam);
            found.jamFiles.push_back("\"" + strJam + "\"");
        } else if (bVexarRow) {
            bVexar = true;
        }
    }
    if (bVexar) {
        found.strVexarConfig = strName + "_flash.cfg";
        outputs.push_back(dir / found.strVexarConfig);
    }
    for (const fs::path& output : outputs) {
        std::error_code ecOutput;
        const fs::file_time_type time = fs::last_write_time(output, ecOutput);
        if (ecOutput || !fs::is_regular_file(output, ecOutput) || !(time > newestInput)) return std::nullopt;
    }
    return found;
}

// --- The port of a run

std::optional<std::pair<std::string, std::string>> FirstPortSource() {
    if (const char* pszPorts = std::getenv("ZEL_PORTS"); pszPorts != nullptr) {
        std::string_view list = pszPorts;
        const std::string_view first = Trim(list.substr(0, list.find(',')));
        if (first.empty()) return std::nullopt;
        return std::make_pair(std::string("LPT1"), std::string(first));
    }
    std::vector<std::string> devices;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind("parport", 0) == 0) devices.push_back(entry.path().string());
    }
    if (devices.empty()) return std::nullopt;
    std::sort(devices.begin(), devices.end());
    return std::make_pair(std::string("LPT1"), "ppdev:" + devices.front());
}

}  // namespace orv::qt
