// SPDX-License-Identifier: Apache-2.0
// orvanto-screenshot CHAIN.zel OUTPUT.png: opens and composes a chain in the
// main window, plays it when a port is configured (ZEL_PORTS), and saves a
// picture of the window with the rows' results (for the documentation).
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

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
        if (frame.IsCommandAvailable(orv::cmd::kPlay) && std::getenv("ZEL_PORTS") != nullptr) {
            frame.RunCommand(orv::cmd::kPlay);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while ((frame.IsRunning() || frame.GridView().Results().IsActive()) &&
                   std::chrono::steady_clock::now() < deadline) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        frame.GridView().clearSelection();
        frame.GridView().setCurrentIndex(QModelIndex());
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
