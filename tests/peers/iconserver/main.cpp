// A loopback HTTP server of weather icons. The last path segment decides the
// answer: "missing.png" 404, "text.png" a text that is no image, "hang.png"
// no answer at all, "big.png" an image body larger than an icon may be,
// anything else a 64 x 64 PNG. Every request is reported as
// {"event": "request", "method", "path"}.
#include "httpmessage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

namespace {

QByteArray png()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(0xe0, 0x30, 0x30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void answer(QTcpSocket *socket, const HttpRequest &request)
{
    reportEvent({{"event", "request"}, {"method", QString::fromLatin1(request.method)},
                 {"path", QString::fromUtf8(request.path)}});
    const QByteArray name = request.path.mid(request.path.lastIndexOf('/') + 1);
    if (name == "hang.png")
        return;
    if (name == "missing.png")
        socket->write(httpAnswer(404, "text/plain", "no such icon"));
    else if (name == "text.png")
        socket->write(httpAnswer(200, "image/png", "this is no picture"));
    else if (name == "big.png")
        socket->write(httpAnswer(200, "image/png", png() + QByteArray(3 * 1024 * 1024, '\0')));
    else
        socket->write(httpAnswer(200, "image/png", png()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "iconserver-peer: cannot listen\n");
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
                HttpRequest request;
                while (HttpRequest::take(&buffer, &request))
                    answer(socket, request);
                socket->setProperty("pending", buffer);
            });
        }
    });
    reportEvent({{"event", "listening"}, {"port", server.serverPort()}});
    return app.exec();
}
