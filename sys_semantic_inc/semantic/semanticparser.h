#pragma once

#include <QObject>

#include "semantic.h"

class QJsonDocument;

// Parses the cloud's {"semantic":[...]} document into a CloudSemantic.
class SemanticParser : public QObject
{
    Q_OBJECT
public:
    explicit SemanticParser(QObject *parent = nullptr);
    ~SemanticParser() override;

    // Replaces the held document and the semantic built from it.
    bool parseSemanticJson(const QString &text);
    // The same for a whole cloud result: its "intent"."semantic" array.
    bool parseCloudResult(const QString &result);
    CloudSemantic &getSemantic();

private:
    QJsonDocument *m_document = nullptr;
    CloudSemantic m_semantic;
};
