/*
 * Offers each piece of text to the accessibility bus first and, when that refuses, to a fallback
 * made of the input method and the clipboard. On the fallback, status 1 only stores the text in
 * m_lastText and status 2 sends the stored text off, so m_lastText carries state from call to
 * call. The commit is asynchronous: its reply decides later, on the event loop, whether the
 * clipboard has to step in. clearText ends a dictation by emptying that state.
 */
#include "texttoscreentool.h"

#include "assistantfcitxinterface.h"
#include "atspidesktop.h"
#include "waylandcopyselection.h"
#include "x11input.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QGuiApplication>

TextToScreenTool::TextToScreenTool()
    : m_atspiDesktop(AtspiDesktop::getInstance())
{
    m_atspiDesktop->start(QThread::InheritPriority);
    m_fcitxInterface = new AssistantFcitxInterface(QStringLiteral("org.fcitx.Fcitx"), QStringLiteral("/zirarududoz"),
                                                   QDBusConnection::sessionBus());
    m_waylandSelection = new WaylandCopySelection(nullptr);
}

TextToScreenTool::~TextToScreenTool()
{
    if (m_fcitxInterface) {
        m_fcitxInterface->deleteLater();
        m_fcitxInterface = nullptr;
    }
    if (m_waylandSelection) {
        m_waylandSelection->deleteLater();
        m_waylandSelection = nullptr;
    }
}

void TextToScreenTool::insertText(int type, const QString &text, const int &status, const bool &isLast)
{
    // Text the fallback holds back (the accessibility insert was refused) is
    // put out by the fallback's finish, not dropped by a served one.
    const bool fallbackHolds = status == 2 && !m_lastText.isEmpty();
    // After a refused status 1 with "good day", for example, the finish does not call
    // atspiInsertText at all and commits "good day" through the fallback.
    if (!fallbackHolds && m_atspiDesktop->atspiInsertText(text, status, isLast)) {
        if (isLast)
            qInfo().noquote() << QStringLiteral("upScreen:AT-SPI ") + m_atspiDesktop->appInfo();
        return;
    }
    fcitxInsertText(type, text, status, isLast);
    if (isLast)
        qInfo().noquote() << QStringLiteral("upScreen:fcitx mode") + m_atspiDesktop->appInfo();
}

void TextToScreenTool::clearText()
{
    // fcitxInsertText leaves the finish's own text in m_lastText; without this reset, a non-empty
    // one would send the next finish to the fallback too.
    m_lastText = QString();
    m_atspiDesktop->endInsertion();
}

bool TextToScreenTool::pasteThroughClipboard(const QString &text)
{
    // Without an X display (a Wayland session) no key reaches anyone: the
    // user's clipboard is left as it is rather than overwritten for nothing.
    _XDisplay *display = OpenXDisplay();
    if (!display) {
        qWarning() << "paste failed: no X display for Shift+Insert, the dictated text is not inserted";
        return false;
    }
    CloseXDisplay(display);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
    // By this point the clipboard has been replaced, so a failed key press returns false with the
    // dictated text still in it.
    if (SendShiftInsert() != 0) {
        qWarning() << "paste failed: Shift+Insert could not be sent";
        return false;
    }
    return true;
}

void TextToScreenTool::fcitxInsertText(int type, const QString &text, const int &status, const bool &isLast)
{
    Q_UNUSED(type);
    Q_UNUSED(isLast);
    switch (status) {
    case 0:
        pasteThroughClipboard(text);
        break;
    case 1:
        m_lastText = text;
        break;
    case 2:
        if (m_fcitxInterface) {
            // Without the input method, its object, or a commit it confirms,
            // the text would be lost: it goes through the clipboard instead.
            const QString held = m_lastText;
            // The reply is not waited for. The lambda holds a copy of the text because m_lastText
            // is overwritten below before the reply is handled; pasteThroughClipboard is static,
            // so the lambda needs no pointer to this object.
            auto *watcher = new QDBusPendingCallWatcher(m_fcitxInterface->CommitString(held), m_fcitxInterface);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [held](QDBusPendingCallWatcher *call) {
                const QDBusPendingReply<bool> reply = *call;
                call->deleteLater();
                if (reply.isError()) {
                    qWarning() << "fcitx CommitString failed:" << reply.error().name() << ", pasting instead";
                    pasteThroughClipboard(held);
                } else if (!reply.value()) {
                    qWarning() << "fcitx CommitString not committed, pasting instead";
                    pasteThroughClipboard(held);
                }
            });
        } else {
            pasteThroughClipboard(m_lastText);
        }
        m_lastText = text;
        break;
    default:
        break;
    }
}
