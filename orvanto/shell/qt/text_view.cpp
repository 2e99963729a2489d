// SPDX-License-Identifier: Apache-2.0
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
constexpr int kFlushIntervalMs = 15;
// At most this much text is inserted at a time; the rest follows on the next
// turn of the event loop, so a flood of output never stalls the window.
constexpr std::size_t kFlushStep = 128 * 1024;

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
    connect(&m_flushTimer, &QTimer::timeout, this, &CTextView::OnFlushTimer);
}

CTextView::~CTextView() = default;

void CTextView::AppendText(std::string_view text) {
    m_strPending.append(text);
    if (!m_flushTimer.isActive()) m_flushTimer.start(kFlushIntervalMs);
}

void CTextView::InsertPending(std::size_t nMax) {
    if (m_strPending.empty()) return;
    std::size_t nCount = m_strPending.size();
    if (nCount > nMax) {
        // Cut after a line feed when there is one, else before a UTF-8 continuation byte.
        const std::size_t nLineEnd = m_strPending.rfind('\n', nMax - 1);
        nCount = nLineEnd != std::string::npos ? nLineEnd + 1 : nMax;
        while (nCount > 0 && (static_cast<unsigned char>(m_strPending[nCount]) & 0xC0) == 0x80) --nCount;
        if (nCount == 0) nCount = nMax;
    }
    // The end of the text, wherever the user has scrolled or selected.
    QScrollBar* pBar = verticalScrollBar();
    const bool bAtEnd = pBar->value() == pBar->maximum();
    const int nScroll = pBar->value();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromUtf8(m_strPending.data(), static_cast<qsizetype>(nCount)));
    m_strPending.erase(0, nCount);
    pBar->setValue(bAtEnd ? pBar->maximum() : nScroll);
}

void CTextView::OnFlushTimer() {
    InsertPending(kFlushStep);
    if (!m_strPending.empty()) m_flushTimer.start(0);
}

void CTextView::Flush() {
    m_flushTimer.stop();
    InsertPending(m_strPending.size());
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
    if (m_observer) m_observer(message, false);
    if (m_pModel != nullptr) m_pModel->OnMessage(message);
    if (m_observer) m_observer(message, true);
}

bool CTextView::CanPrint() {
    return ORV_HAVE_PRINT_SUPPORT != 0;
}

void CTextView::Print() {
#if ORV_HAVE_PRINT_SUPPORT
    Flush();
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) document()->print(&printer);
#endif
}

}  // namespace orv::qt
