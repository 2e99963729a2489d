// SPDX-License-Identifier: Apache-2.0
#include "orvanto/framework/framework.h"

namespace orv {

namespace {
template <typename T>
T TakeFront(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}
}  // namespace

MessageResult CScriptedPrompts::MessageBox(std::string_view text, std::string_view caption, MessageButtons buttons,
                                           MessageIcon icon) {
    shownMessages.push_back({std::string(text), std::string(caption), buttons, icon});
    MessageResult fallback = MessageResult::ok;
    if (buttons == MessageButtons::yesNo || buttons == MessageButtons::yesNoCancel) fallback = MessageResult::yes;
    return TakeFront(messageAnswers, fallback);
}

std::optional<NewChainValues> CScriptedPrompts::AskNewChain() {
    return TakeFront(newChainAnswers, std::optional<NewChainValues>{});
}

std::optional<std::vector<DeviceEditorItem>> CScriptedPrompts::EditDeviceList(
    const std::vector<DeviceEditorItem>& items) {
    lastDeviceList = items;
    std::optional<std::vector<DeviceEditorItem>> answer;
    if (!deviceListAnswers.empty()) {
        answer.swap(deviceListAnswers.front());
        deviceListAnswers.pop_front();
    }
    return answer;
}

std::optional<int> CScriptedPrompts::AskConcurrency(int /*nCurrent*/) {
    return TakeFront(concurrencyAnswers, std::optional<int>{});
}

std::optional<std::string> CScriptedPrompts::AskSavePath(const std::string& /*strProposed*/) {
    return TakeFront(pathAnswers, std::optional<std::string>{});
}

std::optional<std::string> CScriptedPrompts::AskOpenPath() {
    return TakeFront(pathAnswers, std::optional<std::string>{});
}

}  // namespace orv
