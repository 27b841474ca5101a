// Whole turns on the real engine selector: the controller, the web-API
// dialogue client against the loopback TLS dialogue peer, the plugin
// dispatcher with the echo test plugin, the recorder reading the session's
// pipe source and the player writing to its null sink.
#include "audiorecorder.h"
#include "cloudfixture.h"
#include "controllerhost.h"
#include "naxowapperagent.h"
#include "nlpwrapper.h"
#include "naxowapperwebapi.h"
#include "soundserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

QByteArray tone(int samples)
{
    QVector<qint16> pcm(samples);
    for (int i = 0; i < samples; ++i)
        pcm[i] = (i % 32 < 16) ? 12000 : -12000;
    return pcm16(pcm);
}

QJsonObject result(const QJsonObject &data)
{
    return {{"action", "result"}, {"code", "0"}, {"desc", "success"}, {"sid", "sid-e2e"}, {"data", data}};
}

// The final semantic result for the echo plugin, which answers with text.
QJsonObject echoAnswer(const QString &text)
{
    return result({{"sub", "nlp"},
                   {"intent",
                    QJsonObject{{"service", "Echo"}, {"semantic", QJsonArray{QJsonObject{{"intent", "SAY"}}}}}},
                   {"echo", QJsonObject{{"text", text}}},
                   {"is_finish", true}});
}

QJsonObject recognised(const QString &word)
{
    return result({{"sub", "iat"},
                   {"text", QJsonObject{{"sn", 1},
                                        {"pgs", "apd"},
                                        {"ls", true},
                                        {"ws", QJsonArray{QJsonObject{{"cw", QJsonArray{QJsonObject{{"w", word}}}}}}}}}});
}

QJsonObject speech(const QByteArray &pcm, bool last)
{
    return result({{"sub", "tts"},
                   {"content", QString::fromLatin1(pcm.toBase64())},
                   {"is_last", last},
                   {"is_finish", last}});
}

} // namespace

class TestDialogueTurn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString testRoot = qEnvironmentVariable("TESSEL_ZIR_ROOT");
        QVERIFY(m_fixture.init());
        // The fixture's root holds the deployment files; the staged test
        // plugins come from the tests' own root.
        const QString root = m_fixture.path() + QStringLiteral("/root");
        for (const QString &folder : {QStringLiteral("/usr/lib/tessel-zirarududoz/serivce-plugins"),
                                      QStringLiteral("/etc/xdg/tessel-zirarududoz-plugins")}) {
            QVERIFY(QDir().mkpath(QFileInfo(root + folder).path()));
            QVERIFY(QFile::link(testRoot + folder, root + folder));
        }
        NaxoWapperAgent::setClosePollInterval(5);
        const QJsonArray steps{
            QJsonObject{{"kind", "text"}, {"after", 1}, {"send", QJsonArray{echoAnswer("已打开")}}},
            QJsonObject{{"kind", "audio"}, {"after", 5}, {"send", QJsonArray{recognised("打开"), echoAnswer("听到了")}}},
            QJsonObject{{"kind", "tts"},
                        {"after", 1},
                        {"send", QJsonArray{speech(tone(8000), false), speech(tone(8000), true)}}},
        };
        m_peer = m_fixture.startNaxoPeer(QJsonDocument(steps).toJson(QJsonDocument::Compact));
        QVERIFY(m_peer);
        m_host.reset(new ControllerHost(ControllerHost::Selector));
        QVERIFY(m_host->isReady());
    }

    void init() { m_host->reset(); }

    void cleanupTestCase()
    {
        m_host.reset();
        m_peer.reset();
    }

    void typedTurnIsAnsweredAndSpoken()
    {
        NaxoControler *c = m_host->controller();
        SinkMonitor sink;
        QVERIFY(sink.start());
        QVERIFY(c->start("打开浏览器"));
        QTRY_COMPARE_WITH_TIMEOUT(m_host->replies().size(), 1, 10000);
        const Reply reply = m_host->replies().at(0);
        QCOMPARE(reply.text.toString(), QStringLiteral("已打开"));
        // The text went out as the typed request.
        QVERIFY(m_peer->waitFor([](const QList<QJsonObject> &events) {
            for (const QJsonObject &e : events) {
                if (e.value("event") == "frame" && e.value("text").toString().contains("打开浏览器"))
                    return true;
            }
            return false;
        }));
        // Spoken as the window asks for it: synthesis through the same peer.
        c->processTTS(reply.ttsText.toString());
        QTRY_VERIFY_WITH_TIMEOUT(!isSilent(sink.data()), 10000);
        QVERIFY(c->stop());
        QVERIFY(m_host->allOnGuiThread());
    }

    void spokenTurnIsRecognisedAndAnswered()
    {
        NaxoControler *c = m_host->controller();
        QVERIFY(c->start(""));
        QVERIFY(AudioRecorder::getInstance()->isRecording());
        // What the microphone hears goes out as audio frames.
        QVERIFY(writeToSource(tone(32000)));
        QTRY_COMPARE_WITH_TIMEOUT(m_host->eosCount(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->replies().size(), 1, 10000);
        QCOMPARE(m_host->replies().at(0).text.toString(), QStringLiteral("听到了"));
        QCOMPARE(m_host->questions(), QStringList{"打开"});
        QVERIFY(!AudioRecorder::getInstance()->isRecording());
        int audioFrames = 0;
        for (const QJsonObject &frame : m_peer->events("frame"))
            audioFrames += frame.value("type").toString() == QLatin1String("binary") ? 1 : 0;
        QVERIFY(audioFrames >= 5);
        QVERIFY(c->stop());
        QVERIFY(m_host->allOnGuiThread());
    }

private:
    CloudFixture m_fixture;
    std::unique_ptr<TcpPeer> m_peer;
    std::unique_ptr<ControllerHost> m_host;
};

QTEST_MAIN(TestDialogueTurn)
#include "tst_dialogueturn.moc"
