/*
 * Takes the key and button events of all X clients from the server and passes them on as signals.
 * The thread uses two display connections: the control one creates and disables the record
 * context, while the data one blocks inside XRecordEnableContext() and hands each datum to
 * handleRecordEvent(). That method filters key presses and stores where a button was last
 * released. m_mutex covers what other threads reach through stop() and getMouseReleasePos().
 */
#include "eventmonitor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QtDebug>

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// The X protocol's event codes; being consecutive, they fit the single range 2 to 5 that run()
// asks for.
constexpr int kKeyPress = 2;
constexpr int kKeyRelease = 3;
constexpr int kButtonPress = 4;
constexpr int kButtonRelease = 5;
// Left Shift and Insert: the keys the assistant's own paste presses.
constexpr int kIgnoredKeys[] = {50, 118};

// Copies instead of casting, since the address need not be aligned; signed, so the bytes FF FF
// give -1.
qint16 readInt16(const unsigned char *bytes)
{
    qint16 value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
} // namespace

EventMonitor *EventMonitor::getInstance()
{
    static EventMonitor instance;
    return &instance;
}

EventMonitor::EventMonitor()
    : QThread(nullptr)
{
    // Until a first release is recorded, getMouseReleasePos() works from the cursor's place at
    // construction.
    const QPoint cursor = QCursor::pos();
    m_releaseX = cursor.x();
    m_releaseY = cursor.y();
    // The thread never leaves the record context on its own: end it before
    // the application goes, while the display connections are still usable.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &EventMonitor::stop, Qt::DirectConnection);
}

EventMonitor::~EventMonitor()
{
    stop();
}

void EventMonitor::stop()
{
    // A disable that reaches the server before the data connection enabled
    // the context has no effect, so it is repeated until the thread ends.
    while (isRunning()) {
        {
            // Held for one attempt only: run() needs this lock to clean up, so keeping it during
            // the wait below would stop the thread from ending.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_control && m_context) {
                XRecordDisableContext(m_control, m_context);
                // Without the flush the disable request could stay in Xlib's output buffer.
                XFlush(m_control);
            }
        }
        wait(100);
    }
}

void EventMonitor::getMouseReleasePos(int &x, int &y)
{
    qreal ratio = 1.0;
    if (QGuiApplication::primaryScreen())
        ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A release at 101 with a ratio of 2 gives 50.5 and so 51.
    x = int(std::ceil(m_releaseX / ratio));
    y = int(std::ceil(m_releaseY / ratio));
}

void EventMonitor::run()
{
    Display *data = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_control = XOpenDisplay(nullptr);
        if (!m_control) {
            qCritical() << "unable to open display";
            return;
        }
        XRecordRange *range = XRecordAllocRange();
        if (!range) {
            qCritical() << "unable to alloc xrecordrange";
            XCloseDisplay(m_control);
            m_control = nullptr;
            return;
        }
        std::memset(range, 0, sizeof(XRecordRange));
        range->device_events.first = kKeyPress;
        range->device_events.last = kButtonRelease;
        XRecordClientSpec clients = XRecordAllClients;
        m_context = XRecordCreateContext(m_control, 0, &clients, 1, &range, 1);
        XFree(range);
        if (!m_context) {
            qCritical() << "unable create xrecordcontext";
            XCloseDisplay(m_control);
            m_control = nullptr;
            return;
        }
        // The data connection will name this context, and requests on two connections have no
        // order between them, so the server must have created it first.
        XSync(m_control, True);
        data = XOpenDisplay(nullptr);
        if (!data) {
            qCritical() << "unable to open display";
            XRecordFreeContext(m_control, m_context);
            XCloseDisplay(m_control);
            m_control = nullptr;
            m_context = 0;
            return;
        }
    }

    // Returns only when the context is disabled (stop()).
    const XRecordInterceptProc handler = [](XPointer closure, XRecordInterceptData *datum) {
        reinterpret_cast<EventMonitor *>(closure)->handleRecordEvent(datum);
    };
    if (!XRecordEnableContext(data, m_context, handler, reinterpret_cast<XPointer>(this)))
        qCritical() << "enable context failed!";

    // stop() may be using the control connection at this moment; closing and clearing under the
    // lock keeps it from touching a closed one.
    std::lock_guard<std::mutex> lock(m_mutex);
    XRecordFreeContext(m_control, m_context);
    XCloseDisplay(m_control);
    XCloseDisplay(data);
    m_control = nullptr;
    m_context = 0;
}

void EventMonitor::handleRecordEvent(void *raw)
{
    XRecordInterceptData *data = static_cast<XRecordInterceptData *>(raw);
    // data_len counts units of four bytes, so an event of 32 bytes needs 8; the notices that
    // recording starts or ends have another category and are only freed.
    if (data->category == XRecordFromServer && data->data && data->data_len * 4 >= 32) {
        const unsigned char *event = data->data;
        const int type = event[0];
        const int detail = event[1];
        const int rootX = readInt16(event + 20);
        const int rootY = readInt16(event + 22);
        switch (type) {
        case kKeyPress:
            // A press counts only while its key is not marked down: press, press, release, press
            // of one key emits two signals.
            if (std::find(std::begin(kIgnoredKeys), std::end(kIgnoredKeys), detail) == std::end(kIgnoredKeys)
                && !m_keys.value(detail, false)) {
                m_keys[detail] = true;
                emit sendKeyPressEventsignal(kKeyPress);
            }
            break;
        case kKeyRelease:
            if (m_keys.contains(detail))
                m_keys[detail] = false;
            break;
        case kButtonPress:
            emit sendMouseClickedEventsignal(0, rootX, rootY);
            break;
        case kButtonRelease:
            emit sendMouseClickedEventsignal(1, rootX, rootY);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_releaseX = rootX;
                m_releaseY = rootY;
            }
            break;
        default:
            break;
        }
    }
    std::fflush(stdout);
    // Reached for every category, because the callback has to free each datum it is given.
    XRecordFreeData(data);
}
