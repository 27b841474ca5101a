#include "vguiapplicationhelper.h"

#include <QApplication>

#include <atomic>

namespace {
std::atomic<bool> s_colorCompositing{false};
std::atomic<bool> s_inactiveColorGroup{true};
// Property of the application object holding the process's helper.
const char kSharedHelper[] = "_tz_vuk_gui_helper";
} // namespace

VGuiApplicationHelper::VGuiApplicationHelper()
{
    qRegisterMetaType<ColorType>("VGuiApplicationHelper::ColorType");
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // A plugin carries its own copy of the toolkit: the copy made later
        // takes the palette the application already has and follows its changes.
        if (QApplication::palette().color(QPalette::Window) == standardPalette(DarkType).color(QPalette::Window))
            m_themeType = DarkType;
        else
            QApplication::setPalette(standardPalette(m_themeType));
        // Told once the widgets have the new palette too; a change made
        // through this copy's setPaletteType has been told by then.
        connect(qGuiApp, &QGuiApplication::paletteChanged, this, [this] {
            const ColorType type = QApplication::palette().color(QPalette::Window).lightness() < 128 ? DarkType : LightType;
            if (type != m_themeType) {
                m_themeType = type;
                emit themeTypeChanged(type);
            }
        }, Qt::QueuedConnection);
    }
}

// The program and every plugin module that links this archive hold a copy of
// instance(). The first helper made while an application object exists is
// left on that object, and every later copy answers that one, so a theme the
// program switches reaches the plugins' widgets too.
VGuiApplicationHelper *VGuiApplicationHelper::instance()
{
    static VGuiApplicationHelper *const helper = [] {
        QCoreApplication *app = QCoreApplication::instance();
        if (app) {
            if (QObject *shared = app->property(kSharedHelper).value<QObject *>())
                return static_cast<VGuiApplicationHelper *>(shared);
        }
        static VGuiApplicationHelper own;
        if (app)
            app->setProperty(kSharedHelper, QVariant::fromValue<QObject *>(&own));
        return &own;
    }();
    return helper;
}

VGuiApplicationHelper::~VGuiApplicationHelper()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->property(kSharedHelper).value<QObject *>() == this)
        app->setProperty(kSharedHelper, QVariant());
}

void VGuiApplicationHelper::setColorCompositingEnabled(bool enabled)
{
    s_colorCompositing = enabled;
}

bool VGuiApplicationHelper::isColorCompositingEnabled()
{
    return s_colorCompositing;
}

void VGuiApplicationHelper::setUseInactiveColorGroup(bool use)
{
    s_inactiveColorGroup = use;
}

bool VGuiApplicationHelper::useInactiveColorGroup()
{
    return s_inactiveColorGroup;
}

QPalette VGuiApplicationHelper::standardPalette(ColorType type)
{
    const bool dark = type == DarkType;
    const QColor window = dark ? QColor(0x25, 0x25, 0x25) : QColor(0xf8, 0xf8, 0xf8);
    const QColor text = dark ? QColor(0xc0, 0xc6, 0xd4) : QColor(0x41, 0x4d, 0x68);
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, dark ? QColor(0x18, 0x18, 0x18) : QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::AlternateBase, dark ? QColor(0x26, 0x26, 0x26) : QColor(0xf5, 0xf5, 0xf5));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, dark ? QColor(0x44, 0x44, 0x44) : QColor(0xe5, 0xe5, 0xe5));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, dark ? QColor(0xff, 0xff, 0xff) : QColor(0x00, 0x00, 0x00));
    palette.setColor(QPalette::Highlight, dark ? QColor(0x00, 0x59, 0xd2) : QColor(0x00, 0x81, 0xff));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::Link, dark ? QColor(0x00, 0x8e, 0xff) : QColor(0x00, 0x66, 0xdc));
    palette.setColor(QPalette::PlaceholderText, dark ? QColor(0x6d, 0x7c, 0x88) : QColor(0x8a, 0xa1, 0xb4));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Disabled, QPalette::Text, dark ? QColor(0x6d, 0x6d, 0x6d) : QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dark ? QColor(0x6d, 0x6d, 0x6d) : QColor(0xa0, 0xa0, 0xa0));
    return palette;
}

void VGuiApplicationHelper::setPaletteType(ColorType type)
{
    if (type == UnknownType)
        type = LightType;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setPalette(standardPalette(type));
    if (type == m_themeType)
        return;
    m_themeType = type;
    emit themeTypeChanged(type);
}
