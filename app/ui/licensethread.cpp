/*
 * Asks for consent by running an external dialog program and waiting for its exit code. run first
 * reads the stored flag and, where it is set, starts no dialog. Otherwise it blocks this thread
 * until the dialog closes, stores the flag on consent and then emits the wake-up kept by
 * setWakeupInfo. The static functions work without a thread, and MainWidget uses the two for the
 * flag directly.
 */
#include "licensethread.h"

#include "threadhandoff.h"
#include "tzpaths.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

namespace {

// Only this exit code counts as consent; a plain 0 does not.
constexpr int kConsentExitCode = 96;
const char kProgram[] = "ovd-license-dialog";
const char kEnglishTitle[] = "Privacy Policy";
const char kEnglishButton[] = "Agree and Turn On Desktop AI Assistant";

QString document(const char *newer, const char *older)
{
    // The newer path is used only if it is an existing file. The older one is returned unchecked,
    // so the result may name a missing file.
    const QString path = TzPaths::systemPath(QString::fromUtf8(newer));
    return QFileInfo(path).isFile() ? path : TzPaths::systemPath(QString::fromUtf8(older));
}

// The command line as the dialog sees it: the English texts quoted.
QString commandLine(const QStringList &arguments)
{
    // This text is for the log only; run hands the argument list itself to the process.
    QStringList shown;
    for (const QString &argument : arguments)
        shown << (argument == QLatin1String(kEnglishTitle) || argument == QLatin1String(kEnglishButton)
                      ? QLatin1Char('"') + argument + QLatin1Char('"')
                      : argument);
    return QLatin1String(kProgram) + QLatin1Char(' ') + shown.join(QLatin1Char(' '));
}

} // namespace

LicenseThread::LicenseThread()
{
    // signalWakeup is emitted from the worker thread, and a queued delivery to the window's thread
    // needs the type registered.
    qRegisterMetaType<WakeupType>("WakeupType");
}

void LicenseThread::setWakeupInfo(WakeupType type, const QString &text)
{
    // run reads both fields without a lock, so they must be set before the thread starts.
    m_type = type;
    m_text = text;
}

bool LicenseThread::hasConsent()
{
    QSettings settings(QStringLiteral("TesselZIRarududoz"), QStringLiteral("license"));
    // A missing entry yields an invalid QVariant, which converts to false: no consent yet.
    return settings.value(QStringLiteral("globalFirstLoading"), QVariant()).toBool();
}

void LicenseThread::storeConsent()
{
    QSettings settings(QStringLiteral("TesselZIRarududoz"), QStringLiteral("license"));
    settings.setValue(QStringLiteral("globalFirstLoading"), true);
    settings.sync();
}

QStringList LicenseThread::dialogArguments()
{
    const QString english = document("/usr/share/tessel-tesselid-client/privacy/Privacy-Policy/Privacy-Policy-CN-en_US.md",
                                     "/usr/share/tessel-tesselid-client/privacy/tesselid-CN-en_US.md");
    const QString chinese = document("/usr/share/tessel-tesselid-client/privacy/Privacy-Policy/Privacy-Policy-CN-zh_CN.md",
                                     "/usr/share/tessel-tesselid-client/privacy/tesselid-CN-zh_CN.md");
    return {QStringLiteral("-u"), QLatin1String(kEnglishTitle), QStringLiteral("-t"), QStringLiteral("隐私政策"),
            QStringLiteral("-e"), english, QStringLiteral("-c"), chinese,
            QStringLiteral("-b"), QLatin1String(kEnglishButton), QStringLiteral("-a"),
            QStringLiteral("同意并开启桌面智能助手")};
}

void LicenseThread::run()
{
    const bool consent = hasConsent();
    qDebug() << "globalFirstLoading:" << (consent ? "true" : "false");
    if (!consent) {
        working = true;
        const QStringList arguments = dialogArguments();
        qDebug() << "---------" << qPrintable(commandLine(arguments));
        // The arguments go to the program as they are; no shell splits them.
        QProcess dialog;
        dialog.setProcessChannelMode(QProcess::ForwardedChannels);
        dialog.start(QLatin1String(kProgram), arguments);
        // Without time limits, since the user may read for as long as they like. If the program
        // cannot start, the second wait is skipped and the outcome equals a refusal.
        const bool ran = dialog.waitForStarted(-1) && dialog.waitForFinished(-1);
        if (ran && dialog.exitStatus() == QProcess::NormalExit && dialog.exitCode() == kConsentExitCode) {
            // Stored before the signal, because MainWidget::onWakeup checks the flag again and
            // would otherwise ask once more.
            storeConsent();
            emit signalWakeup(m_type, m_text);
        }
        working = false;
    }
    ThreadHandOff::finished();
}
