/*
 * Answers services from a command table, which the dispatcher consults when it finds no plugin.
 * The constructor loads command.json into a list of services answered with the cloud's own text
 * and a map of services with fixed answers. processCommand looks the service up and leaves the
 * shown and spoken texts in members; getReply packs them, so it must follow the processCommand
 * call it belongs to.
 */
#include "qacmdprocessor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tzpaths.h"

QACmdProcessor::QACmdProcessor()
{
    readCommandSetting();
}

QString QACmdProcessor::commandFilePath()
{
    // A file beside the program wins over the installed one; an empty return means that neither
    // exists.
    const QString nextToProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/command.json");
    if (QFileInfo::exists(nextToProgram))
        return nextToProgram;
    const QString installed = TzPaths::systemPath(QStringLiteral("/etc/xdg/TesselZIRarududoz/command.json"));
    if (QFileInfo::exists(installed))
        return installed;
    return QString();
}

void QACmdProcessor::readCommandSetting()
{
    const QString path = commandFilePath();
    if (path.isEmpty()) {
        qCritical() << "cannot find command.json, dispather will be invalid";
        // With the tables left empty, processCommand returns false for every service and the
        // dispatcher falls back to its default answer.
        return;
    }
    qDebug() << "command config path:" << path;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "open command.json failed";
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        qCritical() << "command.json is empty";
        return;
    }

    // Text that does not parse gives an empty object. The lookups below then find nothing and only
    // log warnings.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();

    if (!root.contains(QLatin1String("QACommand")))
        qWarning() << "missing QACommands key in command.json";
    for (const QJsonValue &entry : root.value(QLatin1String("QACommand")).toArray())
        m_cloudAnswerServices.append(entry.toObject().value(QLatin1String("service")).toString());

    if (!root.contains(QLatin1String("UnsuppCommand")))
        qWarning() << "missing UnsuppCommands key in command.json";
    const QJsonObject unsupp = root.value(QLatin1String("UnsuppCommand")).toObject();
    // Read before the loop, which uses it for entries without an answer of their own.
    m_unsuppDefaultAnswer = unsupp.value(QLatin1String("default_answer")).toString();
    for (const QJsonValue &value : unsupp.value(QLatin1String("service")).toArray()) {
        const QJsonObject entry = value.toObject();
        // With default_answer "Sorry", an entry holding only a service is stored with "Sorry". An
        // answer that is an empty string still counts as a string and stays empty.
        const QJsonValue answer = entry.value(QLatin1String("answer"));
        m_fixedAnswers.insert(entry.value(QLatin1String("service")).toString(),
                              answer.isString() ? answer.toString() : m_unsuppDefaultAnswer);
    }

    if (!root.contains(QLatin1String("SystemCommand")))
        qWarning() << "missing SystemCommand key in command.json";
    m_systemDefaultAnswer
        = root.value(QLatin1String("SystemCommand")).toObject().value(QLatin1String("default_answer")).toString();
}

bool QACmdProcessor::processCommand(const QString &service, const QString &data)
{
    // A result without its own texts must not repeat the previous answer.
    m_answerText.clear();
    m_ttsText.clear();

    // The cloud list is checked first, so a service in both tables gets the cloud's text. True is
    // returned even if the result held no usable text; the reply is then empty.
    if (m_cloudAnswerServices.contains(service)) {
        readCloudAnswer(data);
        return true;
    }
    const auto fixed = m_fixedAnswers.constFind(service);
    if (fixed != m_fixedAnswers.constEnd()) {
        m_answerText = fixed.value();
        m_ttsText = fixed.value();
        return true;
    }
    return false;
}

void QACmdProcessor::readCloudAnswer(const QString &data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    if (doc.isNull())
        return;
    const QJsonValue intentValue = doc.object().value(QLatin1String("intent"));
    const QJsonObject intent = intentValue.toObject();
    if (!intentValue.isObject() || intent.isEmpty())
        return;
    const QJsonValue answer = intent.value(QLatin1String("answer"));
    const QJsonValue text = answer.toObject().value(QLatin1String("text"));
    if (!answer.isObject() || !text.isString())
        return;
    // Set before the spoken text is looked for, so an answer without a usable voice_answer is
    // still shown, with an empty ttsText.
    m_answerText = text.toString();

    const QJsonValue voiceAnswer = intent.value(QLatin1String("voice_answer"));
    if (!voiceAnswer.isArray())
        return;
    for (const QJsonValue &element : voiceAnswer.toArray()) {
        const QJsonObject voice = element.toObject();
        const QJsonValue type = voice.value(QLatin1String("type"));
        const QJsonValue content = voice.value(QLatin1String("content"));
        // The first matching element wins: for types "audio", "TTS", "TTS" with contents "a", "b",
        // "c", the spoken text is "b".
        if (type.isString() && type.toString() == QLatin1String("TTS") && content.isString()) {
            m_ttsText = content.toString();
            return;
        }
    }
}

Reply QACmdProcessor::getReply()
{
    Reply reply;
    // Code 0 marks an answered command, in contrast to the dispatcher's default answer with its
    // -20.
    reply.code = 0;
    reply.text = m_answerText;
    reply.ttsText = m_ttsText;
    reply.type = REPLY_TEXT;
    reply.shouldEndSession = true;
    return reply;
}
