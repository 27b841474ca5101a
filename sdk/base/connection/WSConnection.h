#ifndef NAXO_CONNECTION_WSCONNECTION_H
#define NAXO_CONNECTION_WSCONNECTION_H

#include "Connection.h"
#include "ResolvedAddress.h"
#include "SessionStatsSink.h"

#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>
#include <utils/Thread.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class WSFrameHelper;

// The up channel: one websocket (ws or wss) whose own thread connects and
// then reads frames; each complete message goes to the listener.
class WSConnection : public Connection {
public:
    static const int kReceiveBufferSize = 512000;
    static const int kRetryMax = 120;
    static const int kRetryDelayMs = 50;

    WSConnection(int sessionNo, const std::string& name, const std::string& url);

    void setHostName(const std::string& host);
    // The sender passes NetConfig::getUpFreeTimeout ("up_free_timeout").
    void setFreeTimeout(int64_t ms);
    // Told the connect-start and connected times (not owned; null: nobody).
    void setStatsSink(SessionStatsSink* sink) { statsSink = sink; }

    void connect(const android::sp<ConnectionListener>& listener) override;
    void reconnect() override;
    void close() override;
    int send(const char* data, int len) override;
    // A connect thread has been started and its receive loop has not ended.
    bool isConnectThreadRunning();

    // The Origin header of a URL ("https://host" for 443, "http://host" for
    // 80, else "http://host:port").
    static std::string makeOrigin(const Poco::URI& uri);
    // A masked client frame around the payload with the given first byte.
    static void composeFrame(unsigned char firstByte, const char* data, int len, std::vector<char>& frame);
    // Checks an upgrade answer (the bytes up to the blank line) against the
    // key sent; throws Poco::Net::WebSocketException when it is refused.
    static void checkUpgradeAnswer(const std::string& answer, const std::string& key);

protected:
    ~WSConnection() override;

private:
    class ConnectThread : public android::Thread {
    public:
        explicit ConnectThread(const android::sp<WSConnection>& connection);

    private:
        bool threadLoop() override;

        android::sp<WSConnection> connection;
    };

    void startThread(const char* threadName, bool resetRetries);
    void connectAndReceive();
    void receiveLoop();
    void createWebSocket();
    void destroyWebSocket();
    void dispatchData(const char* data, int len);
    enum WriteResult { WRITE_DONE, WRITE_STALLED, WRITE_FAILED };
    // Under writeMutex. With retries, waits for room up to kRetryMax rounds
    // (counted there); without, stops at the first "try again".
    WriteResult writeBytes(Poco::Net::StreamSocket& socket, const char* bytes, int total, int& written, int* retries);
    WriteResult flushOutbox(Poco::Net::StreamSocket& socket, int* retries);
    // From the receive loop: writes queued pongs unless a send is under way;
    // true while some are still queued.
    bool tryFlushOutbox(Poco::Net::StreamSocket& socket);
    std::shared_ptr<Poco::Net::StreamSocket> currentSocket();
    void recordError(int line, const char* func, int code, const std::string& text,
                     const std::string& extra = std::string());
    void removeErrors(int line, const char* func);

    std::string name;
    std::vector<char> receiveBuffer;
    Poco::URI url;
    std::string hostName;
    std::mutex socketMutex;
    // One frame writer at a time; held while a write waits for room, taken
    // before socketMutex.
    std::mutex writeMutex;
    std::mutex outboxMutex;
    // Control frames waiting for the socket; outboxSent bytes of the first
    // are already written.
    std::deque<std::vector<char>> outbox;
    int outboxSent = 0;
    std::mutex threadMutex;
    std::shared_ptr<Poco::Net::StreamSocket> webSocket;
    ResolvedAddress address;
    int sessionNo;
    std::atomic<int64_t> lastSendTime{0};
    bool connectThreadRunning = false;
    std::atomic<int> retryCount{0};
    std::atomic<int64_t> freeTimeout{2147483647};
    android::sp<ConnectThread> connectThread;
    std::atomic<SessionStatsSink*> statsSink{nullptr};
};

#endif
