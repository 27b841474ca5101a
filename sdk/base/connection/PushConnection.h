#ifndef NAXO_CONNECTION_PUSHCONNECTION_H
#define NAXO_CONNECTION_PUSHCONNECTION_H

#include "Connection.h"
#include "ResolvedAddress.h"
#include "SessionStatsSink.h"

#include <Poco/URI.h>
#include <utils/Thread.h>

#include <cstdint>
#include <mutex>

// The push channel: "connecting" is one HTTPS registration that obtains the
// session's channel id; it then reports connected, falls back silently to
// disconnected and raises the channel-id event (onEvent 1).
class PushConnection : public Connection {
public:
    explicit PushConnection(int sessionNo);

    void connect(const android::sp<ConnectionListener>& listener) override;
    void reconnect() override;
    void close() override;
    int send(const char* data, int len) override;

    // One registration request; true when a channel id was obtained.
    bool getChidHttps();
    bool isConnectThreadRunning();
    // Waits up to ms for every connection's connect thread in the process to
    // end; false when one still runs. A registration left running would touch
    // the library's statics after the program's end has destroyed them.
    static bool waitForConnectThreads(int64_t ms);
    // Told of the connect start and of each channel id (not owned; may be null).
    void setStatsSink(SessionStatsSink* sink) { statsSink = sink; }

protected:
    ~PushConnection() override;

private:
    class ConnectThread : public android::Thread {
    public:
        explicit ConnectThread(const android::sp<PushConnection>& connection);

    private:
        bool threadLoop() override;

        android::sp<PushConnection> connection;
    };

    class GetChidThread : public android::Thread {
    public:
        explicit GetChidThread(const android::sp<PushConnection>& connection);

    private:
        bool threadLoop() override;

        android::sp<PushConnection> connection;
    };

    void startConnectThread(const android::sp<ConnectionListener>* listener);
    void runConnect();
    void recordError(int line, int type, int code, const std::string& text);
    void removeErrors(int line);

    int sessionNo;
    std::mutex threadMutex;
    std::mutex addressMutex;
    bool connectThreadRunning = false;
    Poco::URI url;
    bool chidObtained = false;
    ResolvedAddress address;
    android::sp<ConnectThread> connectThread;
    SessionStatsSink* statsSink = nullptr;
};

#endif
