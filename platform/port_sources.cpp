// SPDX-License-Identifier: Apache-2.0
// The port sources of ZEL_PORTS: "ppdev:/dev/parportN", "sim:BOARDFILE", "bitbang:HOST:PORT" and
// "bitbang:unix:PATH", comma-separated.
#include "platform/platform.h"

#include "bitbang_port.h"
#include "platform_strings.h"

#ifdef ORV_HAVE_BOARDSIM
#include "boardsim/boardsim.h"
#endif

namespace platform {

namespace {

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::unique_ptr<PortBackend> openSource(const std::string& source, std::string& error) {
    if (source.rfind("ppdev:", 0) == 0) return openPpdevPort(source.substr(6), realPpdevSystem(), error);
    if (source.rfind("sim:", 0) == 0) {
#ifdef ORV_HAVE_BOARDSIM
        return boardsim::openBoardPort(source.substr(4), error);
#else
        error = text::format(text::simulatorMissing, {source});
        return nullptr;
#endif
    }
    if (source.rfind("bitbang:", 0) == 0) return openBitbangPort(source.substr(8), error);
    error = text::format(text::unknownSource, {source});
    return nullptr;
}

}  // namespace

std::vector<std::unique_ptr<PortBackend>> openPortSources(const std::string& list, std::string& diagnostics) {
    std::vector<std::unique_ptr<PortBackend>> ports;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string source = trim(list.substr(start, end - start));
        start = end + 1;
        if (source.empty()) continue;
        std::string error;
        if (auto port = openSource(source, error)) {
            ports.push_back(std::move(port));
        } else {
            diagnostics += text::format(text::sourceSkipped, {error}) + "\n";
        }
    }
    return ports;
}

}  // namespace platform
