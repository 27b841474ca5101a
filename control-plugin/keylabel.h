#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

// Keysym names and the characters printed on their keys.
const QMap<QString, QString> &keyDisplayMap();

// One key cap of a shortcut, drawn as a push button in the highlight colour.
class KeyLabel : public QWidget
{
    Q_OBJECT
public:
    explicit KeyLabel(const QString &text, QWidget *parent = nullptr);

    // The pointer is over the key row; the painting does not use it.
    void setEnter(bool enter);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isEnter = false;
    QString m_text;
};
