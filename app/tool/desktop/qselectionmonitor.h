#pragma once

#include <QMap>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <mutex>

// Remembers the X primary selection per application: each new selection is
// filed, trimmed, under the process id the accessibility-bus listener reports
// as focused (-1 while none is known); entries of ended processes are purged
// every 5 seconds.
class QSelectionMonitor : public QThread
{
    Q_OBJECT
public:
    static QSelectionMonitor *getInstance();

    // Public for tests; the program uses getInstance(). Lives on the GUI thread.
    explicit QSelectionMonitor(int purgeIntervalMs = 5000);
    ~QSelectionMonitor() override;

    // The selection filed for the focused process; empty when there is none.
    QString getSelectedText();
    // The whole memory, for tests.
    QMap<QString, QString> entries();

public slots:
    void selectionChanged();

protected:
    void run() override;

private:
    QMap<QString, QString> m_selectionMap;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    const int m_purgeIntervalMs;
};
