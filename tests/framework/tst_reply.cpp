/*
 * Pins down Reply as a plain value record: what its constructors set, what copying and update()
 * change, and how detectSession() works out the session flag. The record holds its widget pointer
 * without owning it, so the tests create and free the labels themselves. The last test sends a
 * record through a queued signal, which needs the type registered with Qt's meta-type system
 * first.
 */
#include <QLabel>
#include <QPointer>
#include <QtTest>

#include "reply.h"

class TestReply : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void constructorFillsBothTexts();
    void copySharesWidgetPointerOnly();
    void updateKeepsWidgetAndSession();
    void sessionDetection_data();
    void sessionDetection();
    void travelsThroughQueuedSignal();
};

// The default code -1 counts as an error, so a record that was never filled in cannot pass for a
// successful answer.
void TestReply::defaults()
{
    const Reply r;
    QCOMPARE(r.code.toInt(), -1);
    QVERIFY(!r.text.isValid());
    QVERIFY(!r.ttsText.isValid());
    QVERIFY(!r.widget);
    QCOMPARE(r.type, 0);
    QVERIFY(r.shouldEndSession);
    QVERIFY(r.hasError()); // nobody filled it
}

void TestReply::constructorFillsBothTexts()
{
    const Reply r(0, QStringLiteral("好的[k1]"), REPLY_TEXT);
    QCOMPARE(r.code.toInt(), 0);
    QCOMPARE(r.text.toString(), QStringLiteral("好的[k1]"));
    QCOMPARE(r.ttsText.toString(), QStringLiteral("好的[k1]"));
    QCOMPARE(r.type, 3);
    QVERIFY(!r.widget);
    QVERIFY(r.shouldEndSession);
    // The enum values are pinned as plain numbers, so reordering the enumerators fails here.
    QCOMPARE(int(REPLY_CARD), 11);
    QCOMPARE(int(REPLY_WEATHER), 10);
    QCOMPARE(int(REPLY_TRANSLATION), 4);
}

void TestReply::copySharesWidgetPointerOnly()
{
    // QPointer turns null when its object is deleted. That is how the check after the inner block
    // would notice a record deleting the widget.
    QPointer<QLabel> label = new QLabel;
    {
        Reply a(0, QStringLiteral("card"), REPLY_CARD);
        a.widget = label;
        Reply b(a);
        Reply c;
        c = b;
        QCOMPARE(b.widget, static_cast<QWidget *>(label.data()));
        QCOMPARE(c.widget, static_cast<QWidget *>(label.data()));
    }
    QVERIFY(label); // destroying the records never touches the widget
    delete label;
}

// update() sets the code, both texts and the type only. The session flag starts as false because
// true is the default and would not reveal a reset.
void TestReply::updateKeepsWidgetAndSession()
{
    QLabel label;
    Reply r(0, QStringLiteral("card"), REPLY_CARD);
    r.widget = &label;
    r.shouldEndSession = false;
    r.update(-7, QStringLiteral("new"), REPLY_TEXT);
    QCOMPARE(r.code.toInt(), -7);
    QCOMPARE(r.text.toString(), QStringLiteral("new"));
    QCOMPARE(r.ttsText.toString(), QStringLiteral("new"));
    QCOMPARE(r.type, 3);
    QCOMPARE(r.widget, static_cast<QWidget *>(&label));
    QVERIFY(!r.shouldEndSession);
}

// The session ends when the cloud says so or when the code converts to a nonzero integer. An
// invalid variant and "ok" both convert to 0 and leave it open, while the text "5" converts to 5
// and ends it.
void TestReply::sessionDetection_data()
{
    QTest::addColumn<QVariant>("code");
    QTest::addColumn<bool>("cloudEnd");
    QTest::addColumn<bool>("ends");

    QTest::newRow("0, cloud open") << QVariant(0) << false << false;
    QTest::newRow("0, cloud ends") << QVariant(0) << true << true;
    QTest::newRow("-21 ends") << QVariant(-21) << false << true;
    QTest::newRow("default -1 ends") << QVariant(-1) << false << true;
    QTest::newRow("invalid code is no error") << QVariant() << false << false;
    QTest::newRow("text code is no error") << QVariant(QStringLiteral("ok")) << false << false;
    QTest::newRow("text number is an error") << QVariant(QStringLiteral("5")) << false << true;
}

void TestReply::sessionDetection()
{
    QFETCH(QVariant, code);
    QFETCH(bool, cloudEnd);
    QFETCH(bool, ends);
    Reply r(0, QStringLiteral("x"), REPLY_TEXT);
    r.code = code;
    // Starting from the opposite value makes the test fail if detectSession() leaves the flag
    // alone.
    r.shouldEndSession = !ends; // must be overwritten
    r.detectSession(cloudEnd);
    QCOMPARE(r.shouldEndSession, ends);
}

class ReplySender : public QObject
{
    Q_OBJECT
signals:
    void send(Reply reply);
};

void TestReply::travelsThroughQueuedSignal()
{
    // A queued connection stores a copy of the argument in an event and needs the type registered
    // by name for that, so this comes before connect().
    qRegisterMetaType<Reply>("Reply");
    ReplySender sender;
    Reply received;
    connect(&sender, &ReplySender::send, this, [&](Reply r) { received = r; }, Qt::QueuedConnection);
    Reply sent(0, QStringLiteral("queued"), REPLY_TEXT);
    sent.shouldEndSession = false;
    emit sender.send(sent);
    // The lambda runs only once the event loop does. QTRY_COMPARE spins the loop until the text
    // arrives, which also keeps the captured local alive for the delivery.
    QTRY_COMPARE(received.text.toString(), QStringLiteral("queued"));
    QVERIFY(!received.shouldEndSession);
    QCOMPARE(QMetaType::type("Reply"), qMetaTypeId<Reply>());
}

QTEST_MAIN(TestReply)
#include "tst_reply.moc"
