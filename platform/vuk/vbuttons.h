#pragma once

#include "vstyle.h"

#include <QAbstractButton>
#include <QPushButton>

// The toolkit's round button filled with the palette's highlight colour; its
// icon is drawn in the middle at a little more than half its size.
class VFloatingButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit VFloatingButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The toolkit's flat button showing only its icon, with a light fill while
// the pointer is over it or it is pressed.
class VIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit VIconButton(QWidget *parent = nullptr);
    // A button showing one of the toolkit's standard pixmaps.
    explicit VIconButton(VStyle::StandardPixmap pixmap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A window's close button: an icon button whose icon is a cross in the
// palette's window text colour.
class VWindowCloseButton : public VIconButton
{
    Q_OBJECT
public:
    explicit VWindowCloseButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(50, 50); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The button of the suggested action: filled with the highlight colour, its
// text in the highlighted-text colour.
class VSuggestButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VSuggestButton(const QString &text = QString(), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A text that acts as a link: drawn in the palette's link colour, underlined
// while the pointer is over it, clickable.
class VCommandLinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit VCommandLinkButton(const QString &text = QString(), QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
