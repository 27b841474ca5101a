/*
 * Decides from the SDK's JSON text whether a wake-up counts, logging the text and the reason for a
 * refusal.
 */
#include "wakeupresult.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

bool wakeupScoreAccepted(const char *info, int threshold)
{
    const QByteArray text(info ? info : "");
    qInfo().nospace().noquote() << "\n\nQVP_WKX_MSG_WAKEUP result = =" << text << "\n\n";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        qCritical() << "cb_wkx_msg_proc" << "json error!";
        return false;
    }
    // A missing score, or one that is no whole number, counts as 0. The limit is inclusive: with
    // threshold 2000, 2000 passes and 1999 does not.
    if (document.object().value(QStringLiteral("score")).toInt(0) < threshold) {
        qWarning() << "!!! wkx failed !!! score is lower than threshold:" << threshold;
        return false;
    }
    return true;
}
