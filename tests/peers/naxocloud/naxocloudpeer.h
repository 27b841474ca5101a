#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStringList>
#include <QElapsedTimer>
#include <QMap>
#include <QVector>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "NAXODataMsg.pb.h"

// The SDK's cloud on loopback: the up channel's websocket over plain TCP
// and over TLS, written apart from the library (frames by hand, packets by
// the wire codec). Every request, frame and packet is reported as a JSON
// line; faults come from the options and from commands on standard input.
class NaxoCloudPeer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString certFile;
        QString keyFile;
        QString path = QStringLiteral("/up");
        QString host = QStringLiteral("cloud.test");
        QString origin;      // the Origin expected (empty: not checked)
        QString upgrade = QStringLiteral("ok"); // ok, silent, 403, close
        QString ack = QStringLiteral("auto");   // auto, none, late:MS, code:N
        // none, or auto: every end or once upload of kind 0 gets one result
        // (kind 2, "nlp", last), every upload of kind 4 a sync result (kind 5);
        // dialog: every end or once upload of kind 0 gets a dictation result
        // ("iat"), an understanding result with a valid intent ("nlp") and
        // speech in two chunks of speex-wb frames ("tts"); dialog:MS sends
        // them MS after the upload.
        QString results = QStringLiteral("none");
        // Faults at counted uploads (first arrivals over all connections), "N:ACTION" comma
        // separated: close, reset, shutdown, stall:MS (stops reading for MS).
        QString faults;
        QString chidPath = QStringLiteral("/chid");
        // The answers to the registrations, one each, the last repeated: ok,
        // ret:N, empty, 500, nonjson, stall, close, closebody.
        QStringList chid = {QStringLiteral("ok")};
        // The answers to the data synchronisation requests (the four sync paths), one each,
        // the last repeated: ok (200, JSON without "error"), 500 (with a text body),
        // error:N (200, {"error":N}), nonjson (200), stall.
        QStringList sync = {QStringLiteral("ok")};
        // The log service at logPath: one answer per upload, the last repeated:
        // ok ({"rsp":{"code":0}}), code1, empty ({"rsp":{}}), flat ({"code":0}),
        // nonjson, 500, stall, reset. The connection stays open.
        QString logPath = QStringLiteral("/log");
        QStringList log = {QStringLiteral("ok")};
    };

    explicit NaxoCloudPeer(const Options &options);
    bool listen();

private:
    struct Conn
    {
        QTcpSocket *socket = nullptr;
        int id = 0;
        bool tls = false;
        bool upgraded = false;
        bool reading = true;
        QByteArray in;
        qint64 readNs = 0; // monotonic clock at the last read
        QByteArray postHead; // a registration waiting for its body
        int postLength = -1;
        std::function<void()> answer; // the upgrade answer, when it is held
    };

    void accept(QTcpSocket *socket, bool tls);
    void onReadable(Conn *conn);
    void handleRequest(Conn *conn, const QByteArray &head);
    void handleFrames(Conn *conn);
    void handleRegistration(Conn *conn, const QByteArray &head, const QByteArray &body);
    void handleSync(Conn *conn, const QByteArray &head, const QByteArray &body);
    static bool isSyncPath(const QString &target);
    void handleLog(Conn *conn, const QByteArray &head, const QByteArray &body);
    void handleCommand(const QByteArray &line);
    void sendAck(Conn *conn, int streamNo, int frameId, const std::string &streamId);
    void sendResult(Conn *conn, const NAXODataMsg::NAXOCSMsg &cs, const std::string &streamId);
    void sendDialog(Conn *conn, const std::string &streamId, const std::string &sid);
    bool runFault(Conn *conn, const QString &action);
    void stopReading(Conn *conn);
    void resumeReading(Conn *conn);
    static QByteArray serverFrame(int firstByte, const QByteArray &payload, bool masked);
    Conn *latest();
    void report(QJsonObject event);

    Options m_options;
    QTcpServer m_plain;
    QTcpServer *m_tls = nullptr;
    QSocketNotifier *m_stdin = nullptr;
    QByteArray m_stdinPartial;
    QVector<Conn *> m_conns;
    int m_nextId = 1;
    int m_registrations = 0;
    int m_syncs = 0;
    int m_logs = 0;
    int m_logBase = 0; // the upload the current answers start at
    int m_uploads = 0;                     // first arrivals of a stream's frame
    std::set<std::string> m_seen;
    QList<int> m_ackCodes;                 // codes of the next acknowledgements
    std::map<std::string, int> m_streamNos; // stream id -> stream number, for the results' keys
    struct UploadAudio
    {
        std::string dte;
        std::string data;
        int packets = 0;
    };
    std::map<std::string, UploadAudio> m_audio; // audio streams being uploaded, by stream id
    void collectAudio(const std::string &streamId, const std::string &dte, const std::string &data, int status);
    QMap<int, QString> m_faults;
    QElapsedTimer m_clock; // every event carries its time "t" (ms since the start)
};
