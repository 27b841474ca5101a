#pragma once

#include <QSpinBox>

// The toolkit's spin box. In the embedded style (for forms inside a card) it
// has no frame of its own and its step buttons are plus and minus.
class VSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit VSpinBox(QWidget *parent = nullptr);

    void setEnabledEmbedStyle(bool enabled);
    bool enabledEmbedStyle() const { return m_embedded; }

private:
    bool m_embedded = false;
};
