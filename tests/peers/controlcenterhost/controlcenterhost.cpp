/*
 * Finds one module plugin in a folder and plays the frame it talks to. loadModule() has to succeed
 * before attachFrame(), which gives the module this object as its proxy. The module's calls then
 * arrive in the frame overrides, and each turns its arguments into one line of text for record().
 * A pushed widget also joins the window's row and a list of guarded pointers, which popAll()
 * destroys and empties.
 */
#include "controlcenterhost.h"

#include "moduleinterface.h"

#include <QDir>
#include <QHBoxLayout>
#include <QJsonValue>

ControlCenterHost::ControlCenterHost(QWidget *parent)
    : QWidget(parent), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    setAutoFillBackground(true);
}

ControlCenterHost::~ControlCenterHost()
{
    // The pushed widgets are children: they go first, while the module's
    // code they run is still loaded. The module stays loaded (one instance
    // per process).
    popAll();
}

bool ControlCenterHost::loadModule(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::Files, QDir::Name)) {
        // One loader is pointed at each file in turn, so fileName() and metaData() describe the
        // last file tried. Reading the metadata does not run the plugin's code; that waits for
        // instance().
        m_loader.setFileName(dir.filePath(entry));
        const QJsonObject meta = m_loader.metaData();
        if (meta.value(QStringLiteral("IID")).toString() != QLatin1String(ModuleInterface_iid))
            continue;
        const QString api = meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("api")).toString();
        if (api != QLatin1String("1.0.0")) {
            m_error = QStringLiteral("%1: module api \"%2\", not \"1.0.0\"").arg(entry, api);
            // A module with the right id but another api ends the search: later files are not
            // tried.
            return false;
        }
        m_instance = m_loader.instance();
        m_module = qobject_cast<vccV20::ModuleInterface *>(m_instance);
        if (!m_module) {
            m_error = QStringLiteral("%1: no module instance: %2").arg(entry, m_loader.errorString());
            return false;
        }
        return true;
    }
    m_error = QStringLiteral("no module with the interface id in %1").arg(folder);
    return false;
}

void ControlCenterHost::attachFrame()
{
    m_module->setFrameProxy(this);
}

QList<QWidget *> ControlCenterHost::pushedWidgets() const
{
    QList<QWidget *> alive;
    // A widget deleted elsewhere has turned its QPointer null and is left out.
    for (const QPointer<QWidget> &widget : m_pushed)
        if (widget)
            alive << widget;
    return alive;
}

void ControlCenterHost::popAll()
{
    for (const QPointer<QWidget> &widget : qAsConst(m_pushed))
        delete widget.data();
    m_pushed.clear();
}

void ControlCenterHost::pushWidget(vccV20::ModuleInterface *module, QWidget *widget, PushType type)
{
    const QString kind = module == m_module ? QStringLiteral("push") : QStringLiteral("push-foreign");
    // Recorded before the null test, so a null push still shows up, with "null" as its class.
    record(QStringLiteral("%1 %2 %3").arg(kind, widget ? widget->metaObject()->className() : "null").arg(int(type)));
    if (!widget)
        return;
    // The layout makes this window the widget's parent. A child added to a window already visible
    // stays hidden until show().
    m_row->addWidget(widget, 1);
    widget->show();
    m_pushed << widget;
}

void ControlCenterHost::addChildPageTranslation(const QString &title, const QString &translatedTitle)
{
    record(QStringLiteral("trans %1|%2").arg(title, translatedTitle));
}

void ControlCenterHost::setSearchablePage(const QString &moduleName, const QString &pageTitle, bool visible)
{
    record(QStringLiteral("page %1|%2|%3").arg(moduleName, pageTitle).arg(int(visible)));
}

void ControlCenterHost::setSearchableItem(const QString &moduleName, const QString &pageTitle,
                                          const QString &itemTitle, bool visible)
{
    record(QStringLiteral("item %1|%2|%3|%4").arg(moduleName, pageTitle, itemTitle).arg(int(visible)));
}

void ControlCenterHost::record(const QString &call)
{
    // Stored before the signal, so a slot that reads calls() finds this call in it.
    m_calls << call;
    emit called(call);
}
