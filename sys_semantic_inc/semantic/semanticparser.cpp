#include "semanticparser.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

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
    m_semantic = CloudSemantic();
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "Parse semantic json error, invalid syntax: " << text;
        return false;
    }
    return m_semantic.parse(m_document->object());
}

CloudSemantic &SemanticParser::getSemantic()
{
    return m_semantic;
}
