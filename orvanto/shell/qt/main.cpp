// SPDX-License-Identifier: Apache-2.0
// orvanto: the windowed program. Opens the chain file named on the command
// line, or starts with an empty document.
#include <exception>
#include <iostream>

#include "orvanto/shell/qt/shell_qt.h"

int main(int argc, char** argv) {
    try {
        orv::qt::COrvantoApp::AnswerHelpAndVersion(argc, argv);
        orv::qt::COrvantoApp app(argc, argv);
        if (!app.InitInstance()) return 1;
        return app.exec();
    } catch (const std::exception& e) {
        std::cerr << "orvanto: " << e.what() << '\n';
        return 1;
    }
}
