#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class KeyLabel;
class QHBoxLayout;

// A shortcut as a row of key caps, one per key name.
class ShortcutKey : public QWidget
{
    Q_OBJECT
public:
    explicit ShortcutKey(QWidget *parent = nullptr);

    void setTextList(const QStringList &list);
    const QList<KeyLabel *> &keyLabels() const { return m_list; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QHBoxLayout *m_mainLayout;
    QList<KeyLabel *> m_list;
};
