#pragma once

#include <QComboBox>

// The toolkit's combo box: a rounded button in the palette's button colour
// showing the current entry and a down arrow; its list is Qt's own.
class VComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit VComboBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
