// SPDX-License-Identifier: Apache-2.0
// COrvantoApp: application start.
#include <QCommandLineParser>

#include "orvanto/shell/qt/shell_qt.h"
#include "window_strings.h"

namespace orv::qt {

namespace {

void NameApplication() {
    // The application title is the settings key.
    QCoreApplication::setApplicationName("Orvanto");
    QCoreApplication::setOrganizationName("Orvanto");
    QCoreApplication::setApplicationVersion(ORV_VERSION);
}

// The command line: --help and --version answer and end the program; one
// chain file may follow. Returns the chain file, or "".
std::string ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QString::fromUtf8(winstr::kDescription.data(), static_cast<qsizetype>(winstr::kDescription.size())));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        "chain",
        QString::fromUtf8(winstr::kChainArgument.data(), static_cast<qsizetype>(winstr::kChainArgument.size())),
        "[chain]");
    parser.process(arguments);
    const QStringList chain = parser.positionalArguments();
    return chain.isEmpty() ? std::string() : chain.first().toStdString();
}

}  // namespace

void COrvantoApp::AnswerHelpAndVersion(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" || arg == "--version") {
            // Answered without a window system, so it works on any console.
            QCoreApplication core(argc, argv);
            NameApplication();
            ParseCommandLine(QCoreApplication::arguments());
            return;
        }
    }
}

COrvantoApp::COrvantoApp(int& argc, char** argv) : QApplication(argc, argv) {
    NameApplication();
}

COrvantoApp::~COrvantoApp() = default;

bool COrvantoApp::InitInstance() {
    const std::string strPath = ParseCommandLine(arguments());
    m_pFrame = std::make_unique<CMainFrame>();
    m_pFrame->UseSettings();
    if (!m_pFrame->OpenStartupDocument(strPath)) return false;
    m_pFrame->show();
    return true;
}

}  // namespace orv::qt
