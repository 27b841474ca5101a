#pragma once

#include <QColor>
#include <QWidget>

// The rounded, filled background of the plugins' list rows and containers
// (the contact cards, the weather forecast): a rectangle with rounded
// corners in the background colour behind the children; the bottom corners
// can be squared. It takes focus by Tab; rows that must not set their own
// policy.
class CustomizeItem : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor backGroundColor READ backGroundColor)
public:
    explicit CustomizeItem(QWidget *parent = nullptr);

    // None of the setters repaints: callers update() a visible item.
    void setRaidus(int radius);
    void setBackGroundColor(QColor colour);
    void setBottomRadius(bool rounded);
    // Kept only: painting reads the bottom flag alone.
    void setTopRadius(bool rounded);
    // How far the fill stays off the right and bottom edges (0: none).
    void setEdgeInset(int pixels);

    int radius() const { return m_radius; }
    QColor backGroundColor() const { return m_backgroundColor; }
    bool bottomRadius() const { return m_bottomRounded; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius = 8;
    QColor m_backgroundColor{247, 247, 247, 204};
    bool m_bottomRounded = true;
    bool m_topRounded = true;
    int m_inset = 0;
};
