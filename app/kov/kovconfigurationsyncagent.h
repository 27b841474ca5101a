#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Fetches the base and the custom scheduling configuration from the
// scheduling server once, each up to three attempts, and stores each valid
// JSON answer encrypted in its cache file (the files of RuvoSettings). The
// reader starts it and waits for it a bounded time.
class KovConfigurationSyncAgent : public QThread
{
    Q_OBJECT
public:
    KovConfigurationSyncAgent(const QString &product, const QString &version);
    // Stops after the attempt under way and waits for the thread.
    ~KovConfigurationSyncAgent() override;

    // Starts the thread; returns once it has finished, or after the wait
    // limit (3000 ms) while it goes on by itself.
    void syncAndWait();
    bool isSyncFinished() const { return m_finished.load(); }

    // One request and, for a JSON answer, one cache file written (through a
    // temporary file renamed over the old one); true only then.
    bool syncConfiguration(const QString &url, const QString &filePath);
    bool syncBaseConfiguration();
    bool syncCustomConfiguration();

    // The request's form text, each value percent-encoded where it could
    // change the form ("%", "&", "=", "+").
    QString requestForm(const QString &sessionId, qint64 timestamp) const;

    // Test seams: the wait for one answer (3000 ms) and syncAndWait's limit (3000 ms).
    static void setRequestTimeout(int ms);
    static void setWaitLimit(int ms);

    // Stops and waits for every agent still running; the application
    // object's clean-up calls it, while what the threads use is still there.
    static void stopAll();

protected:
    void run() override;

private:
    QString m_product;
    QString m_version;
    QString m_userId;
    QString m_deviceId;
    QString m_serverUrl;

    std::atomic<bool> m_finished{false};
    std::mutex m_finishLock;
    std::condition_variable m_finishedChanged;
    bool m_started = false;
};
