#pragma once

#include <QLineEdit>

// The toolkit's one-line text field: no frame, a rounded fill of the
// palette's button colour, a highlight-coloured outline while it has focus.
class VLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit VLineEdit(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
