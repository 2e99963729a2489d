// SPDX-License-Identifier: Apache-2.0
// The Vexar programmer's configuration file, written by Compose.
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "chain_strings.h"
#include "orvanto/chain/chain.h"
#include "orvanto/support/support.h"
#include "plessor/plessor.h"
#include "text_util.h"

namespace {

namespace fs = std::filesystem;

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
// working directory and holds a file name of limited length, so a file inside
// the working directory is named relative to it; others keep their path.
std::string ConfigFileName(const std::string& strFile, const std::string& strWorkDir) {
    if (strWorkDir.empty() || strFile.empty()) return strFile;
    const fs::path file = fs::path(strFile).lexically_normal();
    const fs::path dir = fs::path(strWorkDir).lexically_normal();
    if (file.is_relative() != dir.is_relative()) return strFile;
    const fs::path rel = file.lexically_relative(dir);
    if (rel.empty() || rel == "." || *rel.begin() == "..") return strFile;
    return rel.generic_string();
}

bool FitsAWord(std::string_view word, std::size_t limit) {
    return !word.empty() && word.size() <= limit && word.find_first_of(plessor::kWordBreaks) == std::string_view::npos;
}

// The name two rows share a file by.
fs::path SameFile(const std::string& strName, const std::string& strWorkDir) {
    std::error_code ec;
    fs::path path = fs::path(strName);
    if (path.is_relative() && !strWorkDir.empty()) path = fs::path(strWorkDir) / path;
    fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

std::string Number(std::size_t n) {
    return std::to_string(n);
}

}  // namespace

bool COrvantoDoc::WriteVexarConfig() {
    m_strVexarConfig = m_strChainName + std::string(chainstr::VexarConfigSuffix());
    std::string text(chainstr::VexarConfigHeader());
    text += chainstr::VexarConfigDate();
    text += LocalTimeText();
    // Every row is written as the programmer will read it back, or refused here: a row the
    // programmer would reject or read differently never reaches the file.
    bool bRefused = false;
    const auto refuse = [&](std::string_view message, std::initializer_list<std::string_view> args) {
        m_frame.AppendLine(FormatString(message, args));
        ++m_nErrors;
        bRefused = true;
    };
    struct NamedFile {
        fs::path key;
        std::size_t row;
        bool bRead;
    };
    std::vector<NamedFile> files;
    for (std::size_t i = 0; i < m_chainDevices.size(); ++i) {
        const CChainDevice& job = *m_chainDevices[i];
        const std::string& name = job.GetDeviceName();
        const std::string row = Number(i + 1);
        if (IsVexarDevice(name)) {
            for (const VexarLine& line : kVexarLines) {
                if (!chainutil::EqualsNoCase(job.GetOperation(), line.operation)) continue;
                text += name + " " + std::string(line.letter);
                if (line.bFile) {
                    const std::string strFile = ConfigFileName(job.GetJedecFile(), m_strWorkDir);
                    const bool bRead = line.operation == chainstr::kReadDevice;
                    if (strFile.find_first_of(plessor::kWordBreaks) != std::string::npos) {
                        refuse(chainstr::VexarFileNameBreaks(), {row, strFile});
                    } else if (strFile.size() > plessor::kJedecField) {
                        refuse(chainstr::VexarFileNameTooLong(), {row, strFile, Number(plessor::kJedecField)});
                    } else if (!bRead && !strFile.ends_with(".jed")) {
                        refuse(chainstr::VexarFileNotJed(), {row, strFile});
                    } else {
                        const fs::path key = SameFile(strFile, m_strWorkDir);
                        for (const NamedFile& other : files) {
                            if (other.key != key || (!bRead && !other.bRead)) continue;
                            refuse(chainstr::VexarFileShared(), {row, strFile, Number(other.row)});
                            break;
                        }
                        files.push_back({key, i + 1, bRead});
                    }
                    text += " " + strFile;
                }
                text += " ;\n";
                if (line.operation != chainstr::kBypassDevice) m_bVexarConfigWritten = true;
                break;
            }
            continue;
        }
        const std::string word = IsMakerDevice(name) ? name : "NONTALVERN";
        const int nLength = job.GetInstructionLength();
        if (!FitsAWord(word, plessor::kNameField))
            refuse(chainstr::VexarDeviceName(), {row, word, Number(plessor::kNameField)});
        else if (nLength < 0 || nLength > plessor::kMaxInstructionLength)
            refuse(chainstr::VexarInstructionLength(),
                   {row, std::to_string(nLength), std::to_string(plessor::kMaxInstructionLength)});
        text += word + " " + std::to_string(nLength) + " ;\n";
    }
    if (bRefused) {
        // No file: the programmer must not run a chain that lost a row.
        m_bVexarConfigWritten = false;
        m_strVexarConfig.clear();
        return false;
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
