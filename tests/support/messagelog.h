#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every message logged, from any thread, while it lives (and still
// passes each on to the handler it replaced, so the test's output shows it).
// One at a time: a second one takes over until it goes.
class MessageLog
{
public:
    using Entry = QPair<QtMsgType, QString>;
    using Entries = QList<Entry>;

    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    Entries entries() const;
    QStringList all() const;
    QStringList messages(QtMsgType type) const;
    // Exactly this message, at this level.
    bool contains(QtMsgType type, const QString &message) const;
    // A message of any level holding the text.
    bool containsText(const QString &part) const;
    // Messages of this level holding every fragment.
    QStringList find(QtMsgType type, const QStringList &fragments) const;
    int count(QtMsgType type, const QString &fragment) const { return find(type, {fragment}).size(); }
    void clear();

    static QStringList find(const Entries &entries, QtMsgType type, const QStringList &fragments);

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    MessageLog *m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
    Entries m_entries;
};
