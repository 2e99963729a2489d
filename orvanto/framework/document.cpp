// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework_strings.h"
#include "orvanto/framework/framework.h"

namespace orv {

namespace {
std::string Format(std::string_view pattern, std::string_view a1, std::string_view a2 = {}) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            out.append(pattern[i + 1] == '1' ? a1 : a2);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}
}  // namespace

std::string CDocumentBase::FormatOpenFailed(const std::string& strPath, const std::string& strReason) {
    if (strReason.empty()) return Format(fwstr::OpenFailed(), strPath);
    return Format(fwstr::CannotOpen(), strPath, strReason);
}

std::string CChainTable::FormatTooManyRows(std::size_t nRows) {
    return Format(fwstr::TooManyRows(), std::to_string(nRows), std::to_string(kMaxRows));
}

std::string CDocumentBase::FormatSaveFailed(const std::string& strPath, const std::string& strReason) {
    return Format(fwstr::SaveFailed(), strPath, strReason);
}

void CDocumentBase::SetPathName(const std::string& strPath, bool bAddToRecent) {
    m_strPathName = strPath;
    m_strTitle = std::filesystem::path(strPath).filename().string();
    if (m_strTitle.empty()) m_strTitle = std::string(fwstr::kUntitled);
    if (!bAddToRecent || strPath.empty()) return;
    auto it = std::find(m_recentFiles.begin(), m_recentFiles.end(), strPath);
    if (it != m_recentFiles.end()) m_recentFiles.erase(it);
    m_recentFiles.insert(m_recentFiles.begin(), strPath);
    if (m_recentFiles.size() > kRecentFiles) m_recentFiles.resize(kRecentFiles);
}

void CDocumentBase::AddView(IView* pView) {
    if (pView && std::find(m_views.begin(), m_views.end(), pView) == m_views.end()) m_views.push_back(pView);
}

void CDocumentBase::RemoveView(IView* pView) {
    std::erase(m_views, pView);
}

void CDocumentBase::UpdateAllViews(int nHint, int nHintData) {
    for (IView* pView : m_views) pView->OnUpdate(nHint, nHintData);
}

bool CDocumentBase::ReadDocumentFile(const std::string& strPath, std::string& strReason) {
    strReason.clear();
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        strReason = std::strerror(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        strReason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        strReason = std::strerror(EISDIR);
        return false;
    }
    // Documents are small; a file beyond the bound is not one of ours and is
    // refused before it is read into memory.
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > kMaxDocumentBytes) {
        strReason = std::string(fwstr::TooLarge());
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            strReason = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > kMaxDocumentBytes) {
            strReason = std::string(fwstr::TooLarge());
            return false;
        }
    }
    CArchive ar(std::move(bytes));
    if (Serialize(ar) && !ar.IsFailed()) return true;
    strReason = ar.GetFailureReason();
    return false;
}

bool CDocumentBase::OnOpenDocument(const std::string& strPath) {
    std::string strReason;
    if (!ReadDocumentFile(strPath, strReason)) {
        if (m_pPrompts)
            m_pPrompts->MessageBox(FormatOpenFailed(strPath, strReason), fwstr::kAppName, MessageButtons::ok,
                                   MessageIcon::error);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

bool CDocumentBase::OnSaveDocument(const std::string& strPath) {
    CArchive ar;
    std::string strError;
    bool bOk = Serialize(ar);
    if (bOk) {
        const auto& bytes = ar.GetBytes();
        bOk = WriteFileAtomically(strPath, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                  strError);
    }
    if (!bOk) {
        if (m_pPrompts)
            m_pPrompts->MessageBox(FormatSaveFailed(strPath, strError), fwstr::kAppName, MessageButtons::ok,
                                   MessageIcon::error);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

bool CDocumentBase::SaveModified() {
    if (!IsModified()) return true;
    if (!m_pPrompts) return true;
    MessageResult answer = m_pPrompts->MessageBox(Format(fwstr::SaveChanges(), m_strTitle), fwstr::kAppName,
                                                  MessageButtons::yesNoCancel, MessageIcon::warning);
    if (answer == MessageResult::cancel) return false;
    if (answer == MessageResult::no) return true;
    return DoFileSave();
}

bool CDocumentBase::DoFileSave() {
    if (m_strPathName.empty()) return DoSaveAs();
    return OnSaveDocument(m_strPathName);
}

bool CDocumentBase::DoSaveAs() {
    if (!m_pPrompts) return false;
    std::optional<std::string> path = m_pPrompts->AskSavePath(m_strPathName.empty() ? m_strTitle : m_strPathName);
    if (!path || path->empty()) return false;
    if (!OnSaveDocument(*path)) return false;
    SetPathName(*path);
    return true;
}

}  // namespace orv
