// The helper process of tst_infogather: the identity a process reads once.
// Prints {"hardwareId":..,"userId":..,"deviceId":..} on stdout, then, when a
// server address is given, makes one synchronisation against it.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cstdio>

#include "infogather.h"
#include "kovconfigurationsyncagent.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    InfoGather *info = InfoGather::getInstance();
    const QByteArray line = QJsonDocument(QJsonObject { { "hardwareId", info->hardwareId() },
                                                        { "userId", info->userId() },
                                                        { "deviceId", info->deviceId() } })
                                .toJson(QJsonDocument::Compact);
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
    if (argc > 1) {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "sarnova", "zirarududoz-ruvo")
            .setValue("ruvo/url", QString::fromLocal8Bit(argv[1]));
        KovConfigurationSyncAgent agent("tessel-zirarududoz", "1.9.17.8");
        agent.syncAndWait();
        return agent.isSyncFinished() ? 0 : 1;
    }
    return 0;
}
