/*
 * Splits at separator runs, then joins neighbouring parts again for as long as they fit.
 */
#include "textsplit.h"

#include <QRegularExpression>

QStringList splitSynthesisText(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,，.。;；?!！]+"));
    const QStringList parts = text.split(separators);
    QStringList pieces;
    QString chunk;
    for (const QString &part : parts) {
        // The 1 counts the joining blank: 600 and 399 units make exactly 1000 and join.
        if (!chunk.isEmpty() && chunk.size() + part.size() + 1 <= kSynthesisPieceLength) {
            chunk += QLatin1Char(' ') + part;
        } else {
            if (!chunk.isEmpty())
                pieces.append(chunk);
            chunk = part;
        }
    }
    if (!chunk.isEmpty())
        pieces.append(chunk);
    return pieces;
}
