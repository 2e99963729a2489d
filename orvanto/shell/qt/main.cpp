// orvanto: the windowed program. Opens the chain file named on the command
// line, or starts with an empty document.
#include <QApplication>
#include <exception>
#include <iostream>

#include "orvanto/shell/qt/shell_qt.h"

int main(int argc, char** argv) {
  try {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvanto");
    QApplication::setOrganizationName("Orvanto");
    orv::qt::CMainFrame frame;
    frame.UseSettings();
    const QStringList args = QApplication::arguments();
    const std::string strPath = args.size() > 1 ? args[1].toStdString() : std::string();
    if (!frame.OpenStartupDocument(strPath)) return 1;
    frame.show();
    return app.exec();
  } catch (const std::exception& e) {
    std::cerr << "orvanto: " << e.what() << '\n';
    return 1;
  }
}
