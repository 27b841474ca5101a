#pragma once

#include <QFrame>

namespace vcc {
namespace widgets {

// One row of a settings group; with its background it is drawn as a rounded
// panel a little apart from the window colour.
class SettingsItem : public QFrame
{
    Q_OBJECT
public:
    explicit SettingsItem(QWidget *parent = nullptr);

    void addBackground();
    void removeBackground();
    bool hasBackground() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_background = false;
};

} // namespace widgets
} // namespace vcc
