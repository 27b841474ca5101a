#pragma once

#include <QFrame>

class QVBoxLayout;

namespace vcc {
namespace widgets {

class SettingsItem;

// A column of settings rows in their order.
class SettingsGroup : public QFrame
{
    Q_OBJECT
public:
    enum BackgroundStyle { ItemBackground = 0, GroupBackground, NoneBackground };

    explicit SettingsGroup(QFrame *parent = nullptr, BackgroundStyle bgStyle = ItemBackground);

    SettingsItem *getItem(int index) const;
    void insertItem(int index, SettingsItem *item);
    void appendItem(SettingsItem *item);
    // The row leaves the group; it is not deleted.
    void removeItem(SettingsItem *item);
    int itemCount() const;
    void setSpacing(int spacing);
    QVBoxLayout *getLayout() const { return m_layout; }
    BackgroundStyle backgroundStyle() const { return m_style; }

private:
    QVBoxLayout *m_layout;
    BackgroundStyle m_style;
};

} // namespace widgets
} // namespace vcc
