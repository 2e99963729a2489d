// SPDX-License-Identifier: Apache-2.0
#include "orvanto/framework/framework.h"

namespace orv {

void CRecordingFrame::SetCommandState(FrameCommand command, bool enabled) {
    m_flags[command] = enabled;
    m_notifications.push_back({static_cast<int>(command), enabled ? 1 : 0, {}});
}

void CRecordingFrame::AppendLine(std::string_view text) {
    m_strOutput.append(text);
    m_strOutput.push_back('\n');
    m_notifications.push_back({kFrameAppendLine, -1, std::string(text)});
}

void CRecordingFrame::ClearOutput() {
    m_strOutput.clear();
    m_notifications.push_back({kFrameClearOutput, -1, {}});
}

bool CRecordingFrame::IsEnabled(FrameCommand command) const {
    auto it = m_flags.find(command);
    return it != m_flags.end() && it->second;
}

std::vector<std::string> CRecordingFrame::GetOutputLines() const {
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    while (nStart < m_strOutput.size()) {
        std::size_t nEnd = m_strOutput.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = m_strOutput.size();
        lines.push_back(m_strOutput.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return lines;
}

}  // namespace orv
