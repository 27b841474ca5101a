#pragma once

// The start manager of the session manager, behind the adaptor generated from
// platform/dbus/__StartManager.xml: Launch(path) records the path and answers
// true, false or an error, as the test set it.
#include <QDBusContext>
#include <QObject>
#include <QStringList>

class StartManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit StartManager(const QString &answer) : m_answer(answer) {}
    void setAnswer(const QString &answer) { m_answer = answer; }
    QStringList calls() const { return m_calls; }

public slots:
    bool Launch(const QString &desktopFile)
    {
        m_calls << desktopFile;
        if (m_answer == QLatin1String("error")) {
            sendErrorReply(QStringLiteral("com.tessel.test.Error.Failed"), QStringLiteral("cannot start ") + desktopFile);
            return false;
        }
        return m_answer == QLatin1String("true");
    }

private:
    QString m_answer;
    QStringList m_calls;
};
