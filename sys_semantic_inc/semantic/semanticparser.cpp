/*
 * Turns JSON text from the cloud into a CloudSemantic held by the parser. A whole result is first
 * cut down to its semantic array, then takes the same path as a bare semantic document. A parse
 * replaces the held document and semantic even when it fails, so a reference from getSemantic
 * shows the new content afterwards.
 */
#include "semanticparser.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// {"semantic": [...]} cut out of the result's "intent" object, or an empty
// text when the result has no usable one.
QString cutSemantic(const QString &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8());
    // Malformed text or a top level that is no object yields an empty object here, so the next
    // check turns it away.
    const QJsonValue intent = document.object().value(QStringLiteral("intent"));
    if (!intent.isObject() || intent.toObject().isEmpty())
        return QString();
    const QJsonValue semantic = intent.toObject().value(QStringLiteral("semantic"));
    if (!semantic.isArray())
        return QString();
    QJsonObject cut;
    cut.insert(QStringLiteral("semantic"), semantic);
    return QString::fromUtf8(QJsonDocument(cut).toJson(QJsonDocument::Compact));
}

} // namespace

SemanticParser::SemanticParser(QObject *parent) : QObject(parent) {}

SemanticParser::~SemanticParser()
{
    delete m_document;
}

bool SemanticParser::parseSemanticJson(const QString &text)
{
    QJsonParseError error;
    auto *document = new QJsonDocument(QJsonDocument::fromJson(text.toUtf8(), &error));
    delete m_document;
    m_document = document;
    // Cleared before the error check, so a failed parse leaves no intents from the previous text.
    m_semantic = CloudSemantic();
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "Parse semantic json error, invalid syntax: " << text;
        return false;
    }
    return m_semantic.parse(m_document->object());
}

bool SemanticParser::parseCloudResult(const QString &result)
{
    // An empty cut is not valid JSON, so a result without a semantic array ends in the syntax
    // error branch.
    return parseSemanticJson(cutSemantic(result));
}

CloudSemantic &SemanticParser::getSemantic()
{
    return m_semantic;
}
