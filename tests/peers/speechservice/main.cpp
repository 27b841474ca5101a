// Local speech-service daemon for the tests: owns "com.sarnova.ruvovozir" on
// the session bus, opens and frees sessions, runs scripted dictations and logs
// what its interfaces received. Steered through "/control"
// (local.speechservice.Control): configure(script JSON), calls(), clearCalls().
//
// Script keys: createCode, createError, createDelayMs; startStatus,
// startReply (raw reply text), startError, startDelayMs; events, played after
// the first audio of a started session: {"signal": "result"|"error"|"end",
// "text", "finish", "errCode", "errInfo", "sessionId" (default the session's
// own), "raw" (the signal's whole text), "delayMs"}. Sessions are opened for
// "TesselZIRarududoz" and the settings module's "ovd-control-center";
// "createCodes" ({ability: code}) overrides createCode per ability,
// "createMalformed" answers a bare string. "aqc" sessions: aqcVerdict (the
// text onNotify carries after stopAqc), aqcNotifyAfterBytes (notify as soon
// as that many bytes came), aqcDelayMs; their calls are "startAqc",
// "aqc.putAudio" (bytes, running total), "stopAqc" (total).
#include "speechservice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    SpeechService service;
    const QStringList args = app.arguments();
    const int listen = args.indexOf(QStringLiteral("--listen"));
    if (listen > 0 && listen + 1 < args.size())
        service.setScript({{"listen", QJsonObject {{"heardFile", args.at(listen + 1)}}}});
    PeerControl control(&service);
    if (!bus.registerObject(QStringLiteral("/"), &service, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.sarnova.ruvovozir"))) {
        std::fprintf(stderr, "speechservice peer: cannot own com.sarnova.ruvovozir\n");
        return 1;
    }
    return app.exec();
}
