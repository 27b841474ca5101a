// The text insertion tool with accessibility off, so every request takes the
// fallback: the input method's commit on the session bus (its peer records
// the commits), and the clipboard with Shift+Insert sent through XTest to a
// Qt text field application on the session's X display, also when the input
// method is absent, lacks its object, fails or refuses the commit.

#include "controltesttools.h"
#include "desktoppeers.h"
#include "messagelog.h"
#include "peerprocess.h"
#include "texttoscreentool.h"

#include <QClipboard>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QtTest>

#include <X11/Xlib.h>

#include <memory>

namespace {
QStringList commits()
{
    QDBusInterface control("org.fcitx.Fcitx", "/control", "local.fcitx.Control");
    const QDBusReply<QStringList> reply = control.call("Calls");
    return reply.isValid() ? reply.value() : QStringList{"no reply: " + reply.error().message()};
}

QString commit(const QString &text)
{
    return QStringLiteral("CommitString(%1)").arg(QString::fromLatin1(text.toUtf8().toHex()));
}
} // namespace

class TestTextToScreenTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void commitsHeldBackTextOnce();
    void clearTextDropsHeldBackText();
    void statusZeroPastes();
    void failedCommitPastes_data();
    void failedCommitPastes();

private:
    bool emptyField();

    std::unique_ptr<GSettingsOnPath> m_gsettings;
    std::unique_ptr<TextToScreenTool> m_tool;
    std::unique_ptr<TextTarget> m_field;
};

void TestTextToScreenTool::initTestCase()
{
    m_gsettings.reset(new GSettingsOnPath(GSettingsOnPath::answering("false")));
    m_tool.reset(new TextToScreenTool);
    m_field.reset(new TextTarget(QStringLiteral("textfield-qt")));
    QVERIFY(m_field->start());
    QVERIFY(m_field->focus());
}

void TestTextToScreenTool::cleanupTestCase()
{
    // The tool hands its reader and proxy to deleteLater.
    m_tool.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TestTextToScreenTool::emptyField()
{
    m_field->send("set ");
    return m_field->waitForState([](const TextTarget::State &s) { return s.text.isEmpty(); });
}

void TestTextToScreenTool::commitsHeldBackTextOnce()
{
    PeerProcess fcitx(PeerProcess::peerPath("fcitx-peer"));
    QVERIFY(fcitx.start("org.fcitx.Fcitx"));
    MessageLog log;
    m_tool->insertText(1, "你好", 1, false);
    // A commit would be on the bus before this query, on the same connection.
    QCOMPARE(commits(), QStringList());
    m_tool->insertText(2, QString(), 2, true);
    QTRY_COMPARE(commits(), QStringList{commit("你好")});
    QCOMPARE(log.count(QtInfoMsg, "upScreen:fcitx mode"), 1);
    QCOMPARE(log.count(QtInfoMsg, "upScreen:AT-SPI"), 0);

    // What the finish held back is the empty text: nothing more goes out but that.
    m_tool->insertText(2, QString(), 2, true);
    QTRY_COMPARE(commits(), (QStringList{commit("你好"), commit(QString())}));
}

void TestTextToScreenTool::clearTextDropsHeldBackText()
{
    PeerProcess fcitx(PeerProcess::peerPath("fcitx-peer"));
    QVERIFY(fcitx.start("org.fcitx.Fcitx"));
    m_tool->insertText(1, "dropped", 1, false);
    m_tool->clearText();
    m_tool->insertText(2, QString(), 2, true);
    QTRY_COMPARE(commits(), QStringList{commit(QString())});
}

void TestTextToScreenTool::statusZeroPastes()
{
    PeerProcess fcitx(PeerProcess::peerPath("fcitx-peer"));
    QVERIFY(fcitx.start("org.fcitx.Fcitx"));
    QVERIFY(emptyField());
    QGuiApplication::clipboard()->setText("the user's clipboard");
    m_tool->insertText(0, "粘贴 this", 0, true);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("粘贴 this"));
    QVERIFY2(m_field->waitForState([](const TextTarget::State &s) { return s.text == "粘贴 this"; }),
             qPrintable(m_field->state().text));
    QCOMPARE(commits(), QStringList());
}

void TestTextToScreenTool::failedCommitPastes_data()
{
    QTest::addColumn<QStringList>("peer"); // empty: no input method at all
    QTest::addColumn<bool>("called");
    QTest::newRow("no input method") << QStringList() << false;
    QTest::newRow("no assistant object") << QStringList{"--no-object"} << false;
    QTest::newRow("error reply") << QStringList{"--error"} << true;
    QTest::newRow("commit refused") << QStringList{"--refuse"} << true;
}

void TestTextToScreenTool::failedCommitPastes()
{
    QFETCH(QStringList, peer);
    QFETCH(bool, called);
    std::unique_ptr<PeerProcess> fcitx;
    if (!peer.isEmpty()) {
        fcitx.reset(new PeerProcess(PeerProcess::peerPath("fcitx-peer"), peer));
        QVERIFY(fcitx->start("org.fcitx.Fcitx"));
    }
    QVERIFY(emptyField());
    MessageLog log;
    const QString text = QStringLiteral("kept 文字 %1").arg(QTest::currentDataTag());
    m_tool->insertText(1, text, 1, false);
    m_tool->insertText(2, QString(), 2, true);
    QVERIFY2(m_field->waitForState([&](const TextTarget::State &s) { return s.text == text; }),
             qPrintable(m_field->state().text));
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    QVERIFY(log.containsText("pasting instead"));
    if (fcitx)
        QCOMPARE(commits(), called ? QStringList{commit(text)} : QStringList());
}

QTEST_MAIN(TestTextToScreenTool)
#include "tst_texttoscreentool.moc"
