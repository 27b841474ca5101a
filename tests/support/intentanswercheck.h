#pragma once

// The body the intent code tables share: an intent built by a plugin's
// factory answers code, with an "operation" slot, as the current row's
// "replyCode", "text" (spoken the same) and "type" columns say.
#include "ibusinessintent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

// The table's columns after the caller's own: intent, code, replyCode,
// text and type.
inline void addIntentAnswerColumns()
{
    QTest::addColumn<QString>("intent");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("replyCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
}

// The generic failure text every intent of these plugins answers.
inline QString genericFailureText()
{
    return QStringLiteral("已尝试执行，但操作失败，请稍后重试。");
}

inline void checkIntentAnswer(IBusinessIntent *made, const QString &intent, int code)
{
    std::unique_ptr<IBusinessIntent> handler(made);
    QVERIFY(handler);
    CloudIntent cloud;
    QVERIFY(cloud.parse(QJsonDocument::fromJson(
                            QStringLiteral(R"({"intent":"%1","slots":[{"name":"operation","value":"打开"}]})")
                                .arg(intent)
                                .toUtf8())
                            .object()));
    QCOMPARE(handler->handleReply(code, cloud), code);
    const Reply &reply = handler->getReply();
    QTEST(reply.code.toInt(), "replyCode");
    QTEST(reply.text.toString(), "text");
    QTEST(reply.ttsText.toString(), "text");
    QTEST(reply.type, "type");
    QVERIFY(!reply.widget && reply.shouldEndSession);
}
