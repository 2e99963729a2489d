// COrvantoApp: application start.
#include "orvanto/shell/qt/shell_qt.h"

namespace orv::qt {

COrvantoApp::COrvantoApp(int& argc, char** argv) : QApplication(argc, argv) {
  // The application title is the settings key.
  setApplicationName("Orvanto");
  setOrganizationName("Orvanto");
}

COrvantoApp::~COrvantoApp() = default;

bool COrvantoApp::InitInstance() {
  m_pFrame = std::make_unique<CMainFrame>();
  m_pFrame->UseSettings();
  const QStringList args = arguments();
  const std::string strPath = args.size() > 1 ? args[1].toStdString() : std::string();
  if (!m_pFrame->OpenStartupDocument(strPath)) return false;
  m_pFrame->show();
  return true;
}

}  // namespace orv::qt
