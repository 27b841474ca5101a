#pragma once

#include "imainwidget.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// Consent through the desktop's own privacy-consent dialog program, run on a
// thread of its own: on consent (the program's exit code 96) it stores the
// consent flag and asks for the interrupted wake-up again.
class LicenseThread : public QThread
{
    Q_OBJECT
public:
    LicenseThread();

    void setWakeupInfo(WakeupType type, const QString &text);
    bool isWorking() const { return working; }

    // The consent flag "globalFirstLoading" of the store "license".
    static bool hasConsent();
    static void storeConsent();
    // The dialog's arguments: titles, the two documents (the older ones
    // where the newer are missing) and the button texts.
    static QStringList dialogArguments();

signals:
    void signalWakeup(WakeupType type, QString text = QString());

protected:
    void run() override;

private:
    WakeupType m_type = WAKEUP_DOCK;
    QString m_text;
    std::atomic<bool> working{false};
};
