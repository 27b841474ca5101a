#pragma once

#include <QObject>

class QJsonDocument;

// Reads a plugin's JSON configuration file and holds the parsed document.
class JsonConfigLoader : public QObject
{
    Q_OBJECT
public:
    explicit JsonConfigLoader(QObject *parent = nullptr);
    ~JsonConfigLoader() override;

    // The held document, or null when the file cannot be opened. A file
    // that is not JSON gives a null document.
    virtual QJsonDocument *load(const QString &path);
    virtual void unload();

private:
    QJsonDocument *m_document = nullptr;
};
