// CTextView: the read-only output pane; child output arrives by queued events.
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <memory>

#include "orvanto/shell/qt/shell_qt.h"

#if ORV_HAVE_PRINT_SUPPORT
#include <QPrintDialog>
#include <QPrinter>
#endif

namespace orv::qt {
namespace {

// Collected text is inserted at the latest after this interval, so a chatty
// child costs one insertion per interval instead of one per chunk.
constexpr int kFlushIntervalMs = 40;
// Text beyond this size is inserted at once.
constexpr std::size_t kFlushSize = 1 << 20;

const QEvent::Type kViewMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CViewMessageEvent : public QEvent {
 public:
  explicit CViewMessageEvent(ViewMessage message) : QEvent(kViewMessageEvent), m_message(std::move(message)) {}
  const ViewMessage& Message() const { return m_message; }

 private:
  ViewMessage m_message;
};

}  // namespace

CTextView::CTextView(QWidget* pParent) : QPlainTextEdit(pParent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, QColor(192, 192, 192));
  setPalette(palette);
  QFont font = this->font();
  font.setPointSize(12);
  setFont(font);
  m_flushTimer.setSingleShot(true);
  m_flushTimer.setInterval(kFlushIntervalMs);
  connect(&m_flushTimer, &QTimer::timeout, this, &CTextView::Flush);
}

CTextView::~CTextView() = default;

void CTextView::AppendText(std::string_view text) {
  m_strPending.append(text);
  if (m_strPending.size() >= kFlushSize)
    Flush();
  else if (!m_flushTimer.isActive())
    m_flushTimer.start();
}

void CTextView::Flush() {
  m_flushTimer.stop();
  if (m_strPending.empty()) return;
  // The end of the text, wherever the user has scrolled or selected.
  QScrollBar* pBar = verticalScrollBar();
  const bool bAtEnd = pBar->value() == pBar->maximum();
  const int nScroll = pBar->value();
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QString::fromUtf8(m_strPending.data(), static_cast<qsizetype>(m_strPending.size())));
  m_strPending.clear();
  pBar->setValue(bAtEnd ? pBar->maximum() : nScroll);
}

void CTextView::ClearOutput() {
  m_flushTimer.stop();
  m_strPending.clear();
  setFocus();
  clear();
  repaint();
}

std::string CTextView::GetText() {
  Flush();
  return toPlainText().toStdString();
}

void CTextView::Post(ViewMessage message) {
  QCoreApplication::postEvent(this, new CViewMessageEvent(std::move(message)));
}

void CTextView::customEvent(QEvent* pEvent) {
  if (pEvent->type() != kViewMessageEvent) {
    QPlainTextEdit::customEvent(pEvent);
    return;
  }
  const ViewMessage& message = static_cast<CViewMessageEvent*>(pEvent)->Message();
  // The end of a run shows everything that came before it.
  if (message.nMessage == kViewChildEnded) Flush();
  if (m_pModel != nullptr) m_pModel->OnMessage(message);
}

bool CTextView::CanPrint() { return ORV_HAVE_PRINT_SUPPORT != 0; }

void CTextView::Print() {
#if ORV_HAVE_PRINT_SUPPORT
  Flush();
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) document()->print(&printer);
#endif
}

}  // namespace orv::qt
