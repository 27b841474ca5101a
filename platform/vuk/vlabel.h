#pragma once

#include <QLabel>

// The toolkit's label: a plain-text label (markup in its text is shown as it
// is) that can elide a single line that does not fit.
class VLabel : public QLabel
{
    Q_OBJECT
public:
    explicit VLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elideMode; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
};
