#ifndef NAXO_CONNECTION_CONNECTION_H
#define NAXO_CONNECTION_CONNECTION_H

#include "ConnectionListener.h"

#include <mutex>

// The status machine shared by the SDK's connections.
class Connection : public android::RefBase {
public:
    enum Status {
        STATUS_CREATED = 1,
        STATUS_CONNECTING = 2,
        STATUS_CONNECT_TIMEOUT = 3,
        STATUS_CONNECT_FAILED = 4,
        STATUS_CONNECTED = 5,
        STATUS_TRANS_ERROR = 6,
        STATUS_DISCONNECTED = 7,
        STATUS_CLOSING = 8,
        STATUS_CLOSED = 9,
    };

    Connection();

    virtual void connect(const android::sp<ConnectionListener>& listener) = 0;
    virtual void reconnect() = 0;
    virtual void close() = 0;
    virtual int send(const char* data, int len) = 0;

    void setListener(const android::sp<ConnectionListener>& l);
    int getStatus();
    bool isStatus(int s);
    // Silent.
    void setStatus(int s);
    // Told under the status lock; refused when the status is refuseIf (0: never) or s.
    void changeStatus(int s, int refuseIf);
    // Told like changeStatus, refused while closing or closed; true when told.
    bool changeStatusIfOpen(int s);
    // Silent, refused while closing or closed.
    void setStatusIfOpen(int s);
    // Reports previousStatus -> status when they differ.
    void notifyStatusChanged();
    void notifyError(int code, const std::string& text);

protected:
    ~Connection() override;

    android::sp<ConnectionListener> getListener();
    // Why connect must not run in the present status, or null when it may.
    const char* connectRefusal();

private:
    std::mutex statusMutex;
    int status = STATUS_CREATED;
    int previousStatus = STATUS_CREATED;
    android::sp<ConnectionListener> listener;
};

#endif
