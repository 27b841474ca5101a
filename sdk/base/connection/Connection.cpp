#include "Connection.h"

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::setListener(const android::sp<ConnectionListener>& l)
{
    std::lock_guard<std::mutex> guard(statusMutex);
    listener = l;
}

android::sp<ConnectionListener> Connection::getListener()
{
    std::lock_guard<std::mutex> guard(statusMutex);
    return listener;
}

const char* Connection::connectRefusal()
{
    switch (getStatus()) {
    case STATUS_CONNECTING:
        return "is connecting, invalid operation.";
    case STATUS_CONNECTED:
        return "already connected, no need to connect.";
    case STATUS_CLOSING:
    case STATUS_CLOSED:
        return "closing or closed, can't connect anymore.";
    default:
        return nullptr;
    }
}

int Connection::getStatus()
{
    std::lock_guard<std::mutex> guard(statusMutex);
    return status;
}

bool Connection::isStatus(int s)
{
    return getStatus() == s;
}

void Connection::setStatus(int s)
{
    std::lock_guard<std::mutex> guard(statusMutex);
    if (s != status) {
        previousStatus = status;
        status = s;
    }
}

void Connection::changeStatus(int s, int refuseIf)
{
    std::lock_guard<std::mutex> guard(statusMutex);
    if (status == s || (refuseIf != 0 && status == refuseIf)) {
        return;
    }
    previousStatus = status;
    status = s;
    if (listener != nullptr) {
        listener->onStatusChanged(previousStatus, s);
    }
}

bool Connection::changeStatusIfOpen(int s)
{
    std::lock_guard<std::mutex> guard(statusMutex);
    if (status == s || status == STATUS_CLOSING || status == STATUS_CLOSED) {
        return false;
    }
    previousStatus = status;
    status = s;
    if (listener != nullptr) {
        listener->onStatusChanged(previousStatus, s);
    }
    return true;
}

void Connection::setStatusIfOpen(int s)
{
    std::lock_guard<std::mutex> guard(statusMutex);
    if (s != status && status != STATUS_CLOSING && status != STATUS_CLOSED) {
        previousStatus = status;
        status = s;
    }
}

void Connection::notifyStatusChanged()
{
    std::lock_guard<std::mutex> guard(statusMutex);
    if (status != previousStatus && listener != nullptr) {
        listener->onStatusChanged(previousStatus, status);
    }
}

void Connection::notifyError(int code, const std::string& text)
{
    android::sp<ConnectionListener> l = getListener();
    if (l != nullptr) {
        Json::Value desc(Json::objectValue);
        desc["des"] = text;
        l->onError(code, desc);
    }
}
