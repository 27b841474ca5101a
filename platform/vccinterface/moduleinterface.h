#pragma once

#include "frameproxyinterface.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace vccV20 {

// A module of the control centre. The control centre sets the frame before
// it calls preInitialize, then drives the module: initialize once, active
// whenever the user enters it, deactive when the user leaves, load to open
// a named page.
class ModuleInterface
{
public:
    virtual ~ModuleInterface() = default;

    void setFrameProxy(FrameProxyInterface *frame) { m_frameProxy = frame; }
    FrameProxyInterface *frameProxy() const { return m_frameProxy; }

    virtual void preInitialize(bool sync = false, FrameProxyInterface::PushType type = FrameProxyInterface::Normal)
    {
        Q_UNUSED(sync)
        Q_UNUSED(type)
    }
    virtual void initialize() = 0;
    virtual void reset() {}
    virtual QString name() const = 0;
    virtual QString displayName() const { return name(); }
    virtual QIcon icon() const { return QIcon(); }
    // Where the module's translation sources lie; %1 stands for the locale.
    virtual QString translationPath() const { return QString(); }
    virtual void showPage(const QString &pageName) { Q_UNUSED(pageName) }
    virtual QWidget *moduleWidget() { return nullptr; }
    virtual void contentPopped(QWidget *widget) = 0;
    virtual void active() {}
    virtual void deactive() {}
    virtual int load(const QString &path)
    {
        Q_UNUSED(path)
        return 0;
    }
    virtual QStringList availPage() const { return QStringList(); }
    // The module this one is placed in, and the one it follows there.
    virtual QString path() const { return QString(); }
    virtual QString follow() const { return QString(); }
    virtual bool enabled() const { return true; }
    virtual void addChildPageTrans() {}
    virtual void initSearchData() {}

protected:
    FrameProxyInterface *m_frameProxy = nullptr;
};

} // namespace vccV20

#define ModuleInterface_iid "com.tessel.ovd.ControlCenter.module/1.0"
Q_DECLARE_INTERFACE(vccV20::ModuleInterface, ModuleInterface_iid)
