#pragma once

#include <QColor>
#include <QWidget>

// The toolkit's frosted background. Without a compositor that blurs, it is
// drawn as a translucent fill of the mask colour (the palette's window colour
// unless set) at the mask alpha, with rounded corners of the blur radius.
class VBlurEffectWidget : public QWidget
{
    Q_OBJECT
public:
    enum BlendMode { InWindowBlend, BehindWindowBlend, InWidgetBlend };
    Q_ENUM(BlendMode)

    explicit VBlurEffectWidget(QWidget *parent = nullptr);

    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const { return m_blendMode; }
    void setMaskAlpha(quint8 alpha);
    quint8 maskAlpha() const { return m_maskAlpha; }
    void setMaskColor(const QColor &color);
    // The palette's window colour when none is set.
    QColor maskColor() const;
    void setBlurRectXRadius(int radius);
    int blurRectXRadius() const { return m_xRadius; }
    void setBlurRectYRadius(int radius);
    int blurRectYRadius() const { return m_yRadius; }
    void setRadius(int radius);
    int radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BlendMode m_blendMode = BehindWindowBlend;
    quint8 m_maskAlpha = 204;
    QColor m_maskColor;
    int m_xRadius = 0;
    int m_yRadius = 0;
    int m_radius = 20;
};
