/*
 * Parses a JSON file and owns the result until the next load that opens its file, or until its own
 * destruction.
 */
#include "jsonconfigloader.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>

JsonConfigLoader::JsonConfigLoader(QObject *parent) : QObject(parent) {}

JsonConfigLoader::~JsonConfigLoader()
{
    delete m_document;
}

QJsonDocument *JsonConfigLoader::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "Load config failed, can not open file: " + path;
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    auto *document = new QJsonDocument(QJsonDocument::fromJson(bytes));
    // A pointer returned by an earlier load dangles from here on; a failed open returns sooner and
    // keeps it valid.
    delete m_document;
    m_document = document;
    return m_document;
}

void JsonConfigLoader::unload()
{
    qDebug() << "Unload json config, do nothing";
}
