#pragma once

#include <QColor>
#include <QWidget>

// The rounded, filled background of the forecast rows: a rectangle with
// rounded corners in the background colour behind the children. This build
// has no corner switches: all four corners are round.
class CustomizeItem : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor backGroundColor READ backGroundColor)
public:
    explicit CustomizeItem(QWidget *parent = nullptr);

    void setRaidus(int radius);
    // The caller repaints (update()) an item that is already visible.
    void setBackGroundColor(QColor colour);
    QColor backGroundColor() const { return m_backgroundColor; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius = 8;
    QColor m_backgroundColor{247, 247, 247, 204};
};
