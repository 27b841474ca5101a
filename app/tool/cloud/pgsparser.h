#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>
#include <utility>

// One stored partial dictation result.
struct PgsSegment
{
    int sn = 0;
    QString text;
    int replace = 0;
};

// Assembles the partial results of one dictated utterance ("apd" appends,
// "rpl" replaces a range of earlier results) into its current text.
class PgsParser
{
public:
    // Serial numbers above this are refused: entry i of the lists holds the
    // result numbered i + 1, so an unbounded "sn" would grow them without end.
    static constexpr int kMaxSerialNumber = 4096;

    PgsParser();

    void reset();
    void append(int sn, const QString &pgs, const QString &text, const std::pair<int, int> &rg, bool ls);
    const QString &appendResult(const QJsonObject &result);
    const QString &appendResult(const QString &json);

private:
    QVector<PgsSegment> m_segments;
    QVector<int> m_valid;
    QString m_text;
    bool m_finished = false;
};
