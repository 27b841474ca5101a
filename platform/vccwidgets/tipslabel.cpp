/*
 * A label whose text starts out left-aligned and vertically centred.
 */
#include "tipslabel.h"

namespace vcc {
namespace widgets {

TipsLabel::TipsLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace widgets
} // namespace vcc
