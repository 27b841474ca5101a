#pragma once

// The contact plugin as the host loads it: the real dispatcher runs each
// request on its worker thread against the contacts-peer, with short waits
// ("/Contact/TimeOut" 501, "/Contact/MaxTimeOut" 700).
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "contactspeer.h"
#include "hosttestsupport.h"
#include "messagelog.h"
#include "plugindispatcher.h"

// The cloud's result for one intent of "contact"; its slots as [name, value,
// normValue], a null string leaving the member out.
inline QString contactResult(const QString &intent, const QList<QStringList> &slotList = {},
                             const QJsonObject &more = {})
{
    QJsonArray slotArray;
    for (const QStringList &slot : slotList) {
        QJsonObject object {{"name", slot.at(0)}};
        if (!slot.value(1).isNull())
            object.insert("value", slot.at(1));
        if (!slot.value(2).isNull())
            object.insert("normValue", slot.at(2));
        slotArray.append(object);
    }
    QJsonObject body = more;
    body.insert("service", "contact");
    body.insert("semantic", QJsonArray {QJsonObject {{"intent", intent}, {"slots", slotArray}}});
    return QString::fromUtf8(QJsonDocument(QJsonObject {{"intent", body}}).toJson(QJsonDocument::Compact));
}

class ContactPluginHost
{
public:
    // Stages the plugin and its configuration, loads it and starts the peer.
    void start()
    {
        QVERIFY(QFile::link(CONTACT_PLUGIN, m_root.pluginDir() + "/libcontact-plugin.so"));
        const QString configDir = m_root.path() + "/etc/xdg/tessel-zirarududoz-plugins";
        QVERIFY(QDir().mkpath(configDir));
        QFile config(configDir + "/contact-plugin.json");
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(R"({"Contact":{"TimeOut":"501","MaxTimeOut":"700"}})");
        config.close();
        m_root.activate();

        MessageLog log;
        m_dispatcher = std::make_unique<PluginDispatcher>();
        m_dispatcher->loadPlugins();
        QCOMPARE(log.find(QtInfoMsg, {"Successful to load plugin: ", "libcontact-plugin.so", "(\"contact\")"}).size(),
                 1);
        QVERIFY(log.containsText("Load config successfully: "));
        m_plugin = QPluginLoader(m_root.pluginDir() + "/libcontact-plugin.so").instance();
        QVERIFY(m_plugin);
        QVERIFY(m_peer.start());
    }

    // One request through the dispatcher, answered on the GUI thread.
    Reply dispatch(const QString &result)
    {
        QSignalSpy spy(m_dispatcher.get(), &PluginDispatcher::pluginFinishedReplySig);
        m_dispatcher->dispatchNlpResult(result);
        if (!spy.wait(10000) && spy.isEmpty())
            return Reply(-999, "no answer", 0);
        return spy.takeFirst().at(0).value<Reply>();
    }

    HostTest::TestRoot &root() { return m_root; }
    ContactsPeer &peer() { return m_peer; }
    QObject *plugin() const { return m_plugin; }

private:
    HostTest::TestRoot m_root;
    std::unique_ptr<PluginDispatcher> m_dispatcher;
    ContactsPeer m_peer;
    QObject *m_plugin = nullptr;
};
