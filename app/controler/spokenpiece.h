#pragma once

#include <QString>
#include <QVector>

// The pieces an answer is spoken in: fewer than 224 UTF-16 code units each,
// or cut after the first sentence mark at positions 160 to 223, else at 224.
QVector<QString> splitSpokenPieces(QString text);
