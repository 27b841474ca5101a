#pragma once

#include "settingsitem.h"

#include <QAbstractButton>

class QLabel;

namespace vcc {
namespace widgets {

// The sliding on/off knob of a switch row.
class SwitchButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(50, 24); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A row with a title on the left and a switch on the right. checkedChanged
// follows every change of the state, whether the user or setChecked made it.
class SwitchWidget : public SettingsItem
{
    Q_OBJECT
public:
    explicit SwitchWidget(const QString &title = QString(), QWidget *parent = nullptr);

    void setChecked(bool checked);
    bool checked() const;
    void setTitle(const QString &title);
    QString title() const;
    SwitchButton *switchButton() const { return m_switch; }
    QLabel *titleLabel() const { return m_title; }

signals:
    void checkedChanged(bool checked);

private:
    QLabel *m_title;
    SwitchButton *m_switch;
};

} // namespace widgets
} // namespace vcc
