#pragma once

#include <QString>

class QWidget;

namespace vccV20 {

class ModuleInterface;

// What the control centre's frame offers the modules it loads: it shows
// the widgets a module pushes (and owns them from then on) and keeps the
// titles its search and its translation of child pages use.
class FrameProxyInterface
{
public:
    // Where a pushed widget goes: in place of what is shown, over it, or
    // beside the widgets the module has shown so far.
    enum PushType { Replace = 0, CoverTop = 1, Normal = 2 };

    virtual ~FrameProxyInterface() = default;

    virtual void pushWidget(ModuleInterface *module, QWidget *widget, PushType type) = 0;
    virtual void addChildPageTranslation(const QString &title, const QString &translatedTitle) = 0;
    virtual void setSearchablePage(const QString &moduleName, const QString &pageTitle, bool visible) = 0;
    virtual void setSearchableItem(const QString &moduleName, const QString &pageTitle, const QString &itemTitle,
                                   bool visible) = 0;
};

} // namespace vccV20
