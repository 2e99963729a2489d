// SPDX-License-Identifier: Apache-2.0
// orvanto-screenshot CHAIN.zel OUTPUT.png: opens and composes a chain in the
// main window and saves a picture of the window (for the documentation).
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <exception>
#include <iostream>

#include "orvanto/shell/qt/shell_qt.h"

int main(int argc, char** argv) {
    try {
        QApplication app(argc, argv);
        const QStringList args = QApplication::arguments();
        if (args.size() != 3) {
            std::cerr << "usage: orvanto-screenshot CHAIN.zel OUTPUT.png\n";
            return 2;
        }
        orv::qt::CMainFrame frame;
        if (!frame.OpenStartupDocument(args[1].toStdString())) return 1;
        frame.show();
        QApplication::processEvents();
        frame.RunCommand(orv::cmd::kCompose);
        frame.GridView().ClickCell(2, 2);  // a Vexar row's operation list, as a user would look at it
        frame.GridView().setCurrentIndex(frame.GridView().Model().index(1, 1));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        frame.OutputView().Flush();
        QApplication::processEvents();
        if (!frame.grab().save(args[2])) {
            std::cerr << "orvanto-screenshot: cannot write " << args[2].toStdString() << '\n';
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "orvanto-screenshot: " << e.what() << '\n';
        return 1;
    }
}
