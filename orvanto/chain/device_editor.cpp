// SPDX-License-Identifier: Apache-2.0
// The Device Editor's list rules and the New Device Chain dialog's OK checks,
// kept out of the widgets so the window program and the tests share them.
#include <algorithm>
#include <filesystem>

#include "chain_strings.h"
#include "orvanto/chain/chain.h"
#include "orvanto/support/support.h"
#include "text_util.h"

namespace {
constexpr std::size_t kMaxDeviceName = 255;
constexpr int kMinInstructionLength = 1;
constexpr int kMaxInstructionLength = 512;
constexpr int kMaxChainDevices = 128;
constexpr std::size_t kMaxNewChainField = 128;

bool LessNoCase(const orv::DeviceEditorItem& a, const orv::DeviceEditorItem& b) {
    return chainutil::ToUpper(a.strName) < chainutil::ToUpper(b.strName);
}
}  // namespace

CDeviceEditorModel::CDeviceEditorModel(const CDeviceArray& devices) {
    for (const auto& entry : devices)
        m_items.push_back({entry->m_strName, std::to_string(entry->m_nInstructionLength)});
    Sort();
}

CDeviceEditorModel::CDeviceEditorModel(std::vector<orv::DeviceEditorItem> items) : m_items(std::move(items)) {
    Sort();
}

void CDeviceEditorModel::Sort() {
    std::stable_sort(m_items.begin(), m_items.end(), LessNoCase);
}

CDeviceEditorModel::SetResult CDeviceEditorModel::Set(std::string_view name, std::string_view lengthText) {
    m_strMessage.clear();
    std::string_view trimmed = chainutil::Trim(name);
    std::string_view length = chainutil::Trim(lengthText);
    if (trimmed.empty() || length.empty()) return SetResult::incomplete;
    if (trimmed.size() > kMaxDeviceName) return SetResult::nameTooLong;
    int nLength = 0;
    if (!chainutil::ParseInt(length, nLength) || nLength < kMinInstructionLength || nLength > kMaxInstructionLength)
        return SetResult::badLength;
    m_strMessage = CheckOtherDeviceName(trimmed);
    if (!m_strMessage.empty()) return SetResult::badName;
    std::string key = chainutil::ToUpper(trimmed);
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (chainutil::ToUpper(chainutil::Trim(it->strName)) == key) {
            it->strInstructionLength = std::to_string(nLength);
            return SetResult::changed;
        }
    }
    m_items.push_back({std::string(trimmed), std::to_string(nLength)});
    Sort();
    return SetResult::added;
}

bool CDeviceEditorModel::Delete(int nIndex) {
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_items.size()) return false;
    m_items.erase(m_items.begin() + nIndex);
    return true;
}

bool CheckNewChainValues(orv::NewChainValues& values, orv::IPrompts& prompts) {
    using orv::MessageButtons;
    using orv::MessageIcon;
    if (values.nDevices < 1 || values.nDevices > kMaxChainDevices) {
        prompts.MessageBox(chainstr::DevicesOutOfRange(), "Orvanto", MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    if (values.strFileName.size() > kMaxNewChainField || values.strWorkDir.size() > kMaxNewChainField) {
        prompts.MessageBox(chainstr::FieldTooLong(), "Orvanto", MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    if (values.strFileName.empty()) {
        prompts.Beep();
        prompts.MessageBox(chainstr::EnterFileName(), "Orvanto", MessageButtons::ok, MessageIcon::none);
        return false;
    }
    if (values.strWorkDir.empty()) {
        prompts.Beep();
        prompts.MessageBox(chainstr::EnterWorkDir(), "Orvanto", MessageButtons::ok, MessageIcon::none);
        return false;
    }
    std::string strDir(chainutil::Trim(values.strWorkDir));
    std::string strName = GetFileNameOfPath(chainutil::Trim(values.strFileName));
    // Blanks only, or a name that is all directory and extension: refused with the reason.
    std::string_view reason;
    if (chainutil::Trim(values.strFileName).empty())
        reason = chainstr::BlankFileName();
    else if (strDir.empty())
        reason = chainstr::BlankWorkDir();
    else if (strName.empty())
        reason = chainstr::NoBaseName();
    if (!reason.empty()) {
        prompts.Beep();
        prompts.MessageBox(reason, "Orvanto", MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    if (!PathExists(strDir) && prompts.MessageBox(chainstr::CreateDirectoryQuestion(), "Orvanto", MessageButtons::yesNo,
                                                  MessageIcon::question) != orv::MessageResult::yes)
        return false;
    while (strDir.size() > 1 && (strDir.back() == '/' || strDir.back() == '\\')) strDir.pop_back();
    std::string strPath = strDir + "/" + strName + ".zel";
    if (PathExists(strPath)) {
        prompts.MessageBox(FormatString(chainstr::FileExists(), {strPath}), "Orvanto", MessageButtons::ok,
                           MessageIcon::warning);
        return false;
    }
    if (!CreateDirectoryTree(strDir)) {
        prompts.MessageBox(FormatString(chainstr::CannotCreateDirectory(), {strDir}), "Orvanto", MessageButtons::ok,
                           MessageIcon::error);
        return false;
    }
    values.strWorkDir = strDir;
    values.strFileName = strName;
    return true;
}
