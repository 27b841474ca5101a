// The contact plugin as the host loads it: the real dispatcher runs each
// request on its worker thread against the contacts-peer, with the fixture's
// short waits ("/Contact/TimeOut" 501, "/Contact/MaxTimeOut" 700).
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "contactpluginhost.h"

namespace {

// Expected with code -102, when ADD_BUDDY has no usable account slot and the peer is never called.
const QString kFailed = QStringLiteral("已尝试执行，但操作失败，请稍后重试。");
const QString kUnsupported = QStringLiteral("对不起，暂不支持该功能。");

} // namespace

// The tests share one host, peer and plugin. Most script the peer's answer, dispatch one intent
// and then compare both the reply and the calls the peer recorded, so a row also fails when the
// right text comes from the wrong call.
class TestContactPlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void plugin();
    void closeConference_data();
    void closeConference();
    void addBuddy_data();
    void addBuddy();
    void dialogueGoesOn();
    void stringFlagRunsTheIntent();
    void unknownIntent_data();
    void unknownIntent();

private:
    Reply dispatch(const QString &result) { return m_host.dispatch(result); }

    // Must stay declared before m_peer and m_root: members are initialised in declaration order,
    // and both references are taken from this object.
    ContactPluginHost m_host;
    ContactsPeer &m_peer = m_host.peer();
    HostTest::TestRoot &m_root = m_host.root();
    // Null until initTestCase() has started the host. If the check there fails, Qt Test runs none
    // of the tests, so they use the pointer without testing it.
    QObject *m_plugin = nullptr;
};

void TestContactPlugin::initTestCase()
{
    m_host.start();
    m_plugin = m_host.plugin();
    QVERIFY(m_plugin);
}

// Qt Test runs this before every test and every data row, so the exact comparisons with calls()
// see only the current row's calls.
void TestContactPlugin::init()
{
    QVERIFY(m_peer.clearCalls());
}

// What the host sees of the plugin object.
void TestContactPlugin::plugin()
{
    QCOMPARE(m_plugin->metaObject()->className(), "ContactPlugin");
    auto *plugin = qobject_cast<IServicePlugin *>(m_plugin);
    QVERIFY(plugin);
    QCOMPARE(plugin->getSupportService(), QStringList{"contact"});
    QVERIFY(plugin->needRunInDifferentThread());
    QVERIFY(plugin->isAutoDetectSession());
    // The service name is matched with its letter case: "Contact" yields null, "contact" an
    // object.
    QVERIFY(!plugin->createService("Contact"));
    // Both services are held at once, so differing pointers prove that each call creates its own
    // object and not that an address was reused.
    IService *first = plugin->createService("contact");
    IService *second = plugin->createService("contact");
    QVERIFY(first && second && first != second);
    QCOMPARE(first->servicePriority(), 10);
    QCOMPARE(first->serviceName(), QString("contact"));
    plugin->releaseService(second);
    plugin->releaseService(first);
    plugin->releaseService(first); // not deleted twice
    plugin->releaseService(nullptr);

    // Without its configuration file the plugin still serves, on the built-in waits.
    HostTest::TestRoot bare;
    bare.activate();
    QCOMPARE(plugin->init(), -3);
    // The rest of this test and the later ones need the fixture's root again, and bare itself
    // lives on until the function returns.
    m_root.activate();

    // A card's later reply reaches the handle; without one it is dropped.
    QList<Reply> later;
    // The lambda holds references to this function's locals, so the handle must be replaced before
    // they go out of scope.
    plugin->setMessageHandle([&](IServicePlugin *from, Reply reply) {
        QCOMPARE(from, plugin);
        later << reply;
    });
    // The slot is looked up by name at run time, and invokeMethod() returns false if the name or
    // argument type no longer fits. The size check that follows relies on a direct call, which the
    // default connection makes when the plugin lives in the calling thread.
    QVERIFY(QMetaObject::invokeMethod(m_plugin, "slotMessageHandle", Q_ARG(Reply, Reply(0, "已为您创建会议。", 11))));
    QCOMPARE(later.size(), 1);
    QCOMPARE(later.first().text.toString(), QString("已为您创建会议。"));
    // An empty handle ends the capture of the locals; the next reply must then leave the count at
    // 1.
    plugin->setMessageHandle(MessageHandle());
    QVERIFY(QMetaObject::invokeMethod(m_plugin, "slotMessageHandle", Q_ARG(Reply, Reply(0, "x", 3))));
    QCOMPARE(later.size(), 1);
}

void TestContactPlugin::closeConference_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // empty: the reply as constructed

    // Wraps a value as the peer's JSON text: ret("OK") scripts the answer {"ret":"OK"}.
    const auto ret = [](const char *value) { return QJsonObject{{"answer", QString(R"({"ret":"%1"})").arg(value)}}; };
    QTest::newRow("OK") << ret("OK") << 0 << "好的。";
    QTest::newRow("Success") << ret("Success") << 0 << "好的。";
    QTest::newRow("No Conference") << ret("No Conference") << -16005 << "您没有正在开始的视频会议。";
    QTest::newRow("User Not Login") << ret("User Not Login") << -16017 << "已为您打开联系人。";
    // Running out of time has its own code, -16020, unlike the error row below, which ends in the
    // general -1.
    QTest::newRow("silence") << QJsonObject{{"mode", "silent"}} << -16020 << "抱歉，请求响应超时。";
    // Known results depend on the intent: this one gives -16009 for ADD_BUDDY, but here it falls
    // through to -1 with an empty text.
    QTest::newRow("Is Your Friend") << ret("Is Your Friend") << -1 << "";
    QTest::newRow("Not Found") << ret("Not Found") << -1 << "";
    QTest::newRow("True") << ret("True") << -1 << "";
    // Differs from the accepted "Success" only in its first letter, so the comparison is
    // case-sensitive.
    QTest::newRow("success") << ret("success") << -1 << "";
    // The bare word is not a JSON object, so it does not count as success even though it reads OK.
    QTest::newRow("not JSON") << QJsonObject{{"answer", "OK"}} << -1 << "";
    QTest::newRow("error") << QJsonObject{{"mode", "error"}} << -1 << "";
}

void TestContactPlugin::closeConference()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, code);
    QFETCH(QString, text);

    QVERIFY(m_peer.script("Exit Conference", script));
    const Reply reply = dispatch(contactResult("CLOSE_CONFERENCE"));
    QCOMPARE(reply.code.toInt(), code);
    QCOMPARE(reply.text.toString(), text);
    QCOMPARE(reply.ttsText.toString(), text);
    QCOMPARE(reply.type, 3);
    QVERIFY(!reply.widget);
    // A recorded call is the method, a bar and the argument, which is empty here. Exactly one
    // entry is expected in the failing rows too, so a retry would break them.
    QCOMPARE(m_peer.calls(), QStringList{"Exit Conference|"});
}

void TestContactPlugin::addBuddy_data()
{
    QTest::addColumn<QList<QStringList>>("slotList");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    // A slot is listed as name, value and normValue. With all three present the last is sent, so
    // userId becomes 13800000000 and not the spoken form.
    const QList<QStringList> account{{"account", "一三八", "13800000000"}};
    const QStringList sent{R"(Add Friends|{"userId":"13800000000"})"};
    QTest::newRow("OK, normValue sent") << account << R"({"ret":"OK"})" << sent << 0 << "已成功发送好友申请。";
    QTest::newRow("Success") << account << R"({"ret":"Success"})" << sent << 0 << "已成功发送好友申请。";
    QTest::newRow("value alone") << QList<QStringList>{{"account", "张三"}} << R"({"ret":"OK"})"
                                 << QStringList{R"(Add Friends|{"userId":"张三"})"} << 0 << "已成功发送好友申请。";
    // An empty value still counts as given and reaches the peer, whereas a slot with no value at
    // all, in the last row, is refused before any call.
    QTest::newRow("empty account is sent") << QList<QStringList>{{"account", ""}} << R"({"ret":"Not Found"})"
                                           << QStringList{R"(Add Friends|{"userId":""})"} << -16011
                                           << "抱歉，没有找到该联系人。";
    QTest::newRow("Is Your Friend") << account << R"({"ret":"Is Your Friend"})" << sent << -16009 << "您已经添加过该好友。";
    QTest::newRow("Exceed Friend Limit") << account << R"({"ret":"Exceed Friend Limit"})" << sent << -16010
                                         << "抱歉，您的好友已超过最大限制。";
    QTest::newRow("Is Yourself") << account << R"({"ret":"Is Yourself"})" << sent << -16018
                                 << "抱歉，无法添加自己为好友。";
    QTest::newRow("User Not Login") << account << R"({"ret":"User Not Login"})" << sent << -16017
                                    << "已为您打开联系人。";
    QTest::newRow("No Conference") << account << R"({"ret":"No Conference"})" << sent << -1 << "";
    QTest::newRow("False") << account << R"({"ret":"False"})" << sent << -1 << "";
    // The peer is scripted to answer OK, so -102 with no calls shows that the slot is checked
    // before anything is sent.
    QTest::newRow("no account slot") << QList<QStringList>{{"name", "张三"}} << R"({"ret":"OK"})" << QStringList()
                                     << -102 << kFailed;
    QTest::newRow("account slot without value") << QList<QStringList>{{"account"}} << R"({"ret":"OK"})"
                                                << QStringList() << -102 << kFailed;
}

void TestContactPlugin::addBuddy()
{
    QFETCH(QList<QStringList>, slotList);
    QFETCH(QString, answer);
    QFETCH(QStringList, calls);
    QFETCH(int, code);
    QFETCH(QString, text);

    QVERIFY(m_peer.script("Add Friends", QJsonObject{{"answer", answer}}));
    // Created ahead of dispatch() so that messages logged while the request runs can be found
    // afterwards.
    MessageLog log;
    const Reply reply = dispatch(contactResult("ADD_BUDDY", slotList));
    QCOMPARE(reply.code.toInt(), code);
    QCOMPARE(reply.text.toString(), text);
    QCOMPARE(reply.ttsText.toString(), text);
    QCOMPARE(reply.type, 3);
    QCOMPARE(m_peer.calls(), calls);
    if (code == -102)
        QCOMPARE(log.find(QtCriticalMsg, {"Add Buddy must contain slot: ", "account"}).size(), 1);
}

// The cloud asks back: its own answer, no action sent.
void TestContactPlugin::dialogueGoesOn()
{
    // The flag is a JSON boolean here. The shown text comes from answer.text, the spoken one from
    // the TTS entry of voice_answer, with the TEXT entry passed over.
    const QJsonObject more{{"shouldEndSession", false},
                           {"answer", QJsonObject{{"text", "请问您要添加谁？"}}},
                           {"voice_answer", QJsonArray{QJsonObject{{"type", "TEXT"}, {"content", "x"}},
                                                       QJsonObject{{"type", "TTS"}, {"content", "请问要添加谁"}}}}};
    // The account slot is filled, so without the flag this request would go to the peer; the empty
    // call list proves that the flag is looked at first.
    const Reply reply = dispatch(contactResult("ADD_BUDDY", {{"account", "张三"}}, more));
    QCOMPARE(reply.code.toInt(), 0);
    QCOMPARE(reply.text.toString(), QString("请问您要添加谁？"));
    QCOMPARE(reply.ttsText.toString(), QString("请问要添加谁"));
    QCOMPARE(reply.type, 3);
    QVERIFY(!reply.shouldEndSession);
    QCOMPARE(m_peer.calls(), QStringList());
}

void TestContactPlugin::stringFlagRunsTheIntent()
{
    QVERIFY(m_peer.script("Exit Conference", QJsonObject{{"answer", R"({"ret":"OK"})"}}));
    // "false" as a string is not the boolean false, so the dialogue does not stay open and the
    // conference is closed as usual.
    const Reply reply = dispatch(contactResult("CLOSE_CONFERENCE", {}, {{"shouldEndSession", "false"}}));
    QCOMPARE(reply.text.toString(), QString("好的。"));
    QCOMPARE(m_peer.calls(), QStringList{"Exit Conference|"});
}

void TestContactPlugin::unknownIntent_data()
{
    QTest::addColumn<QString>("intent");
    QTest::newRow("ENTER_ID_CONFERENCE") << "ENTER_ID_CONFERENCE";
    // The same letters as the supported CLOSE_CONFERENCE, refused because intent names are
    // case-sensitive.
    QTest::newRow("letter case") << "close_conference";
}

void TestContactPlugin::unknownIntent()
{
    QFETCH(QString, intent);
    const Reply reply = dispatch(contactResult(intent));
    QCOMPARE(reply.code.toInt(), -21);
    QCOMPARE(reply.text.toString(), kUnsupported);
    QCOMPARE(reply.ttsText.toString(), kUnsupported);
    QCOMPARE(reply.type, 3);
    // An unsupported intent ends the session, unlike the open dialogue above, and never reaches
    // the peer.
    QVERIFY(reply.shouldEndSession);
    QCOMPARE(m_peer.calls(), QStringList());
}

// Creates the application object before running the slots. The class is declared in this source
// file, so its moc output has to be included after it.
QTEST_MAIN(TestContactPlugin)
#include "tst_contactplugin.moc"
