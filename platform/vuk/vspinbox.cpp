#include "vspinbox.h"

VSpinBox::VSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
}

void VSpinBox::setEnabledEmbedStyle(bool enabled)
{
    m_embedded = enabled;
    setFrame(!enabled);
    setButtonSymbols(enabled ? QAbstractSpinBox::PlusMinus : QAbstractSpinBox::UpDownArrows);
}
