#pragma once

#include <QMutex>
#include <QObject>
#include <atomic>

// Cached connectivity of the machine, as the network manager on the system bus
// reports it: online only at its state 70 (global connectivity).
class NetworkMonitor : public QObject
{
    Q_OBJECT
public:
    static NetworkMonitor *getInstance();
    ~NetworkMonitor() override;

    bool isOnline() const { return m_online.load(); }
    // The network manager's state now, 0 when it cannot be asked.
    static quint32 checkNetworkState();

signals:
    void stateChanged(bool online);
    void sentStateSignal();

private slots:
    void onNMStateChanged(quint32 state);

private:
    NetworkMonitor();

    QMutex m_mutex;
    // Read from other threads without the mutex.
    std::atomic<bool> m_online{false};
};
