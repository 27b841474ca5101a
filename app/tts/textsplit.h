#pragma once

#include <QString>
#include <QStringList>

// Longest piece of text the cloud synthesis takes in one frame, in UTF-16 code units.
constexpr int kSynthesisPieceLength = 1000;

// Pieces of at most kSynthesisPieceLength code units: the text is cut at runs
// of separators, which become one blank between the parts of a piece.
QStringList splitSynthesisText(const QString &text);
