#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "reply.h"

// The local command table "command.json": answers requests that no plugin
// serves, either with the cloud's own answer (chit-chat and question-answer
// services) or with a fixed answer (services this desktop does not support).
class QACmdProcessor
{
public:
    QACmdProcessor();

    void readCommandSetting();

    // True when the table answers the service; the answer is then in getReply.
    bool processCommand(const QString &service, const QString &data);
    Reply getReply();

    // "command.json" next to the program, else the installed one; empty when
    // neither exists.
    static QString commandFilePath();

private:
    void readCloudAnswer(const QString &data);

    QMap<QString, QString> m_fixedAnswers;
    QStringList m_cloudAnswerServices;
    QString m_unsuppDefaultAnswer;
    QString m_systemDefaultAnswer;
    QString m_answerText;
    QString m_ttsText;
};
