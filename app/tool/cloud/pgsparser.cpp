/*
 * Keeps the partial results of an utterance by serial number and rebuilds the visible text from
 * the entries still valid. appendResult checks the JSON and hands a well-formed result to append,
 * which stores it, invalidates a replaced range and joins the rest in serial order, whatever the
 * order of arrival. After a result flagged as last, appendResult returns the same text until reset
 * is called.
 */
#include "pgsparser.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {

const QString kAppend = QStringLiteral("apd");
const QString kReplace = QStringLiteral("rpl");

// The words of a result, every candidate in order; false when a word or a
// candidate is malformed (the whole result is then ignored).
bool readWords(const QJsonObject &result, QString *text)
{
    const QJsonValue ws = result.value(QLatin1String("ws"));
    // A missing ws array is no error here: the text stays empty, and appendResult drops results
    // with empty text.
    if (!ws.isArray())
        return true;
    for (const QJsonValue &word : ws.toArray()) {
        const QJsonValue cw = word.toObject().value(QLatin1String("cw"));
        if (!cw.isArray())
            return false;
        for (const QJsonValue &candidate : cw.toArray()) {
            const QJsonValue w = candidate.toObject().value(QLatin1String("w"));
            if (!w.isString())
                return false;
            text->append(w.toString());
        }
    }
    return true;
}

} // namespace

PgsParser::PgsParser()
{
    m_segments.reserve(200);
    m_valid.reserve(200);
}

void PgsParser::reset()
{
    // Shrinking to 0 keeps the reserved capacity for the next utterance.
    m_segments.resize(0);
    m_valid.resize(0);
    m_text.clear();
    m_finished = false;
}

void PgsParser::append(int sn, const QString &pgs, const QString &text, const std::pair<int, int> &rg, bool ls)
{
    if (sn < 1 || sn > kMaxSerialNumber) {
        qWarning() << "pgs result ignored, serial number out of range:" << sn;
        return;
    }
    const int i = sn - 1;
    // A serial number that skips ahead creates the entries between as well; they start at 0 in
    // m_valid and add no text until their own result arrives.
    if (i >= m_segments.size()) {
        m_segments.resize(sn);
        m_valid.resize(sn);
    }
    m_valid[i] = 1;
    m_segments[i] = PgsSegment{sn, text, pgs != kAppend ? 1 : 0};

    // Example: with 1 = "a" and 2 = "b" stored, result 3 = "c" replacing 1 to 2 leaves m_valid at
    // 0, 0, 1 and the text "c". The new entry is marked valid before this step, so a range that
    // includes its own number would blank it too.
    if (pgs == kReplace && rg.first <= rg.second) {
        // Only entries that exist can be invalidated.
        const int first = std::max(rg.first, 1);
        const int last = std::min(rg.second, int(m_valid.size()));
        for (int k = first; k <= last; ++k)
            m_valid[k - 1] = 0;
    }

    m_text.clear();
    for (int k = 0; k < m_segments.size(); ++k) {
        if (m_valid[k] == 1)
            m_text.append(m_segments[k].text);
    }

    if (ls) {
        qDebug() << "pgs final result:" << m_text;
        m_finished = true;
    }
}

const QString &PgsParser::appendResult(const QJsonObject &result)
{
    if (m_finished)
        return m_text;
    if (!result.contains(QLatin1String("sn")))
        return m_text;
    // A non-numeric sn becomes 0, which append refuses.
    const int sn = result.value(QLatin1String("sn")).toInt(0);

    const QJsonValue pgsValue = result.value(QLatin1String("pgs"));
    const QString pgs = pgsValue.toString();
    if (!pgsValue.isString() || (pgs != kAppend && pgs != kReplace))
        return m_text;

    const QJsonValue lsValue = result.value(QLatin1String("ls"));
    if (!lsValue.isBool())
        return m_text;
    const bool ls = lsValue.toBool();

    std::pair<int, int> range(0, 0);
    if (pgs == kReplace) {
        const QJsonValue rg = result.value(QLatin1String("rg"));
        if (!rg.isArray() || rg.toArray().size() != 2)
            return m_text;
        range = {rg.toArray().at(0).toInt(), rg.toArray().at(1).toInt()};
    }

    QString text;
    if (!readWords(result, &text) || text.isEmpty())
        return m_text;
    append(sn, pgs, text, range, ls);
    return m_text;
}

const QString &PgsParser::appendResult(const QString &json)
{
    if (m_finished)
        return m_text;
    const QJsonValue result = QJsonDocument::fromJson(json.toUtf8()).object().value(QLatin1String("text"));
    if (!result.isObject())
        return m_text;
    return appendResult(result.toObject());
}
