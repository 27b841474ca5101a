#pragma once

#include <QMap>
#include <QThread>

#include <mutex>

struct _XDisplay;

// Watches the X server's key and button events of all clients through the X
// Record extension and turns them into two signals (emitted on the monitor
// thread); keeps the position of the last button release.
class EventMonitor : public QThread
{
    Q_OBJECT
public:
    static EventMonitor *getInstance();
    ~EventMonitor() override;

    // The last release position divided by the primary screen's device pixel
    // ratio, each rounded up.
    void getMouseReleasePos(int &x, int &y);

    // Ends the record context from the control connection and waits for the
    // thread, so that the thread is not running when the process exits.
    void stop();

signals:
    void sendMouseClickedEventsignal(int type, int x, int y);
    void sendKeyPressEventsignal(int type);

protected:
    void run() override;

private:
    EventMonitor();
    void handleRecordEvent(void *data);

    // Guards the control connection, the context and the position; a standard
    // lock, which the thread sanitizer sees (Qt's are not built with it).
    std::mutex m_mutex;
    _XDisplay *m_control = nullptr;
    unsigned long m_context = 0;
    int m_releaseX = 0;
    int m_releaseY = 0;
    QMap<int, bool> m_keys; // only the monitor thread uses it
};
