#pragma once

#include "cloudwebapi.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;
class QWebSocket;

// What the cloud dictation and synthesis sockets share: the deployment's
// credentials, one websocket opened on a freshly signed URL, the filter that
// drops the remote-close error of our own close, and the reading of the
// cloud's answer frames. A base of QObject classes, not a QObject itself.
class CloudSocket
{
public:
    CloudSocket(const CloudSocket &) = delete;
    CloudSocket &operator=(const CloudSocket &) = delete;

protected:
    using ErrorReport = std::function<void(int code, const QString &text)>;

    // name begins the socket's warnings ("<name>::request error ", "<name> code = ");
    // endpoint picks the web API of the settings; report gets every error the
    // socket reports, as (code, text).
    CloudSocket(QObject *owner, const char *name, QUrl (CloudWebApiSettings::*endpoint)() const,
                ErrorReport report);
    // The websocket still emits while it is destroyed: the owner hears no more of it.
    ~CloudSocket();

    void openSigned();
    // Closes normally; the remote-close error this may cause is not reported.
    void closeWebSocket();
    // The "data" object and its "status" (default 0) of one answer frame; a frame
    // whose "code" is not 0 is reported as error 201 with its "message", and false returned.
    bool readAnswer(const QString &message, QJsonObject &data, int &status);

    const CloudWebApiSettings m_settings;
    const QString m_endpoint;
    QSharedPointer<QWebSocket> m_webSocket;
    bool m_closing = false;

private:
    void onSocketError(QAbstractSocket::SocketError error);

    QObject *m_owner;
    const QByteArray m_name;
    ErrorReport m_report;
};
