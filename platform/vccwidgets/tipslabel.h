#pragma once

#include <QLabel>

namespace vcc {
namespace widgets {

// A line of explanation under or above settings rows.
class TipsLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TipsLabel(const QString &text = QString(), QWidget *parent = nullptr);
};

} // namespace widgets
} // namespace vcc
