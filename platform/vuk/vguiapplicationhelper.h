#pragma once

#include <QObject>
#include <QPalette>

// The toolkit's appearance: process-wide switches set before the application
// object exists, and the light or dark palette of the running application.
// The toolkit's palettes give bright text the colour that contrasts with the
// window: black ("#000000") on the light one, white on the dark one.
class VGuiApplicationHelper : public QObject
{
    Q_OBJECT
public:
    enum ColorType { UnknownType = 0, LightType = 1, DarkType = 2 };
    Q_ENUM(ColorType)

    // Built on the first call, which installs the light palette on the
    // application when one runs. One helper serves the whole process, the
    // plugins' copies of this layer included.
    static VGuiApplicationHelper *instance();
    ~VGuiApplicationHelper() override;

    static void setColorCompositingEnabled(bool enabled);
    static bool isColorCompositingEnabled();
    static void setUseInactiveColorGroup(bool use);
    static bool useInactiveColorGroup();

    static QPalette standardPalette(ColorType type);

    ColorType themeType() const { return m_themeType; }
    // Installs the palette of that type on the application and, when the
    // type changes, emits themeTypeChanged once the palette is in place.
    void setPaletteType(ColorType type);

signals:
    void themeTypeChanged(VGuiApplicationHelper::ColorType themeType);

private:
    VGuiApplicationHelper();
    ColorType m_themeType = LightType;
};
