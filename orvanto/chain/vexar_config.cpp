// SPDX-License-Identifier: Apache-2.0
// The Vexar programmer's configuration file, written by Compose.
#include <array>
#include <cstdio>
#include <ctime>

#include "chain_strings.h"
#include "orvanto/chain/chain.h"
#include "orvanto/support/support.h"
#include "text_util.h"

namespace {

struct VexarLine {
    std::string_view operation;
    std::string_view letter;
    bool bFile;  // the line names the job's JEDEC file
};

// In the order the operations are compared.
constexpr std::array<VexarLine, 9> kVexarLines = {{
    {chainstr::kBypassDevice, "n", false},
    {chainstr::kEraseDevice, "e", false},
    {chainstr::kProgramVerify, "p", true},
    {chainstr::kPowerOnReset, "i", false},
    {chainstr::kVerifyPattern, "v", true},
    {chainstr::kReadSiliconId, "d", false},
    {chainstr::kSecurityBit, "s", false},
    {chainstr::kReadUserCode, "u", false},
    {chainstr::kReadDevice, "r", true},
}};

std::string LocalTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char buffer[64] = {};
    if (!localtime_r(&now, &local) || std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y\n", &local) == 0)
        return "\n";
    return buffer;
}

// The JEDEC file as the programmer is to read it. The programmer runs in the
// working directory and holds at most 52 characters of a file name, so a file
// inside the working directory is named relative to it; others keep their path.
std::string ConfigFileName(const std::string& strFile, const std::string& strWorkDir) {
    if (strWorkDir.empty() || strFile.size() <= strWorkDir.size() + 1) return strFile;
    std::string strPrefix = strWorkDir;
    if (strPrefix.back() != '/') strPrefix.push_back('/');
    if (strFile.compare(0, strPrefix.size(), strPrefix) != 0) return strFile;
    return strFile.substr(strPrefix.size());
}

}  // namespace

bool COrvantoDoc::WriteVexarConfig() {
    m_strVexarConfig = m_strChainName + std::string(chainstr::VexarConfigSuffix());
    std::string text(chainstr::VexarConfigHeader());
    text += chainstr::VexarConfigDate();
    text += LocalTimeText();
    for (const auto& pJob : m_chainDevices) {
        const CChainDevice& job = *pJob;
        const std::string& name = job.GetDeviceName();
        if (IsVexarDevice(name)) {
            for (const VexarLine& line : kVexarLines) {
                if (!chainutil::EqualsNoCase(job.GetOperation(), line.operation)) continue;
                text += name + " " + std::string(line.letter);
                if (line.bFile) text += " " + ConfigFileName(job.GetJedecFile(), m_strWorkDir);
                text += " ;\n";
                if (line.operation != chainstr::kBypassDevice) m_bVexarConfigWritten = true;
                break;
            }
        } else if (IsMakerDevice(name)) {
            text += name + " " + std::to_string(job.GetInstructionLength()) + " ;\n";
        } else {
            text += "NONTALVERN " + std::to_string(job.GetInstructionLength()) + " ;\n";
        }
    }
    if (!m_bVexarConfigWritten) {
        // Nothing for the programmer to do: no file, and no stale one left behind.
        std::remove(m_strVexarConfig.c_str());
        m_strVexarConfig.clear();
        return true;
    }
    std::string strError;
    if (!orv::WriteFileAtomically(m_strVexarConfig, text, strError)) {
        m_frame.AppendLine(FormatString(chainstr::CannotCreateFile(), {m_strVexarConfig}));
        m_bVexarConfigWritten = false;
        return false;
    }
    return true;
}
