// SPDX-License-Identifier: Apache-2.0
// orvanto: the windowed program. Opens the chain file named on the command
// line, or starts with an empty document.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "orvanto/shell/qt/shell_qt.h"
#include "window_strings.h"

namespace {

// The options Qt's application classes take for themselves: with a value
// (as the next argument or after '='), and without one.
constexpr std::string_view kQtValueOptions[] = {"platform",
                                                "platformpluginpath",
                                                "platformtheme",
                                                "plugin",
                                                "qwindowgeometry",
                                                "qwindowicon",
                                                "qwindowtitle",
                                                "session",
                                                "display",
                                                "geometry",
                                                "style",
                                                "stylesheet",
                                                "title",
                                                "icon",
                                                "name",
                                                "qmljsdebugger",
                                                "dialogs",
                                                "fontengine"};
constexpr std::string_view kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
constexpr std::string_view kOwnOptions[] = {"-h", "--help", "--help-all", "-v", "--version"};

template <std::size_t N>
bool Contains(const std::string_view (&names)[N], std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// Checks the command line before any window system is needed: an unknown
// option or a second chain file is named on standard error. Returns false then.
// `own` receives the arguments without Qt's options (the program name first).
bool CheckCommandLine(int argc, char** argv, std::vector<char*>& own) {
    own.assign(argv, argv + 1);
    const char* program = "orvanto";
    int chains = 0;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
            own.push_back(argv[i]);
            continue;
        }
        if (options && arg.size() > 1 && arg[0] == '-') {
            if (Contains(kOwnOptions, arg)) {
                own.push_back(argv[i]);
                continue;
            }
            // Qt reads its options with one dash or two.
            std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
            const std::size_t eq = name.find('=');
            if (eq != std::string_view::npos) {
                if (Contains(kQtValueOptions, name.substr(0, eq))) continue;
            } else if (Contains(kQtFlagOptions, name)) {
                continue;
            } else if (Contains(kQtValueOptions, name)) {
                ++i;
                continue;
            }
            std::fprintf(stderr, orv::qt::winstr::kUnknownOption.data(), program, argv[i], program);
            return false;
        }
        if (++chains > 1) {
            std::fprintf(stderr, orv::qt::winstr::kExtraArgument.data(), program, argv[i], program);
            return false;
        }
        own.push_back(argv[i]);
    }
    own.push_back(nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> own;
    if (!CheckCommandLine(argc, argv, own)) return 2;
    try {
        // Help and version are answered from the arguments without Qt's options, which only
        // the window system's application object takes.
        int ownCount = static_cast<int>(own.size()) - 1;
        orv::qt::COrvantoApp::AnswerHelpAndVersion(ownCount, own.data());
        orv::qt::COrvantoApp app(argc, argv);
        if (!app.InitInstance()) return 1;
        return app.exec();
    } catch (const std::exception& e) {
        std::cerr << "orvanto: " << e.what() << '\n';
        return 1;
    }
}
