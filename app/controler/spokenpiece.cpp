/*
 * Cuts an answer into consecutive pieces for speech; joined in order they give back the whole
 * text, and an empty text gives no pieces.
 */
#include "spokenpiece.h"

#include <QRegularExpression>

namespace {
constexpr int kTtsPieceLength = 224;
constexpr int kTtsMarkWindowStart = 160;
} // namespace

QVector<QString> splitSpokenPieces(QString text)
{
    static const QRegularExpression marks(QStringLiteral("[.!?。？！]"));
    QVector<QString> pieces;
    while (!text.isEmpty()) {
        int length = text.length();
        if (length >= kTtsPieceLength) {
            // Searching from 160 keeps a mark near the start from making a tiny piece: 300 units
            // with marks at 50 and 200 give pieces of 201 and 99.
            const int mark = text.indexOf(marks, kTtsMarkWindowStart);
            length = (mark >= 0 && mark < kTtsPieceLength) ? mark + 1 : kTtsPieceLength;
        }
        pieces.append(text.left(length));
        text.remove(0, length);
    }
    return pieces;
}
