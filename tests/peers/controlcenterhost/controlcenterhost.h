#pragma once

#include "frameproxyinterface.h"

#include <QJsonObject>
#include <QList>
#include <QPluginLoader>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;

namespace vccV20 {
class ModuleInterface;
}

// A control centre for tests: it finds a module among the plugins of a
// folder by the module interface's id, checks the module's metadata, acts
// as its frame (recording every call in order, as text) and shows the
// widgets pushed into it side by side in its own window, which owns them.
class ControlCenterHost : public QWidget, public vccV20::FrameProxyInterface
{
    Q_OBJECT
public:
    explicit ControlCenterHost(QWidget *parent = nullptr);
    ~ControlCenterHost() override;

    // The first plugin of the folder (by file name) with the module
    // interface's id; false, with error(), when there is none, its metadata
    // is not the expected one or it gives no module instance.
    bool loadModule(const QString &folder);
    QString error() const { return m_error; }
    QString fileName() const { return m_loader.fileName(); }
    QJsonObject metaData() const { return m_loader.metaData(); }
    QObject *instance() const { return m_instance; }
    vccV20::ModuleInterface *module() const { return m_module; }

    // Sets this host as the module's frame.
    void attachFrame();

    // "push CLASS TYPE" ("push-foreign ..." for a module other than the one
    // loaded), "trans TITLE|TRANSLATED", "page MODULE|PAGE|VISIBLE",
    // "item MODULE|PAGE|ITEM|VISIBLE".
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // The pushed widgets still alive, in push order.
    QList<QWidget *> pushedWidgets() const;
    // Leaves the module: destroys every widget pushed so far.
    void popAll();

    void pushWidget(vccV20::ModuleInterface *module, QWidget *widget, PushType type) override;
    void addChildPageTranslation(const QString &title, const QString &translatedTitle) override;
    void setSearchablePage(const QString &moduleName, const QString &pageTitle, bool visible) override;
    void setSearchableItem(const QString &moduleName, const QString &pageTitle, const QString &itemTitle,
                           bool visible) override;

signals:
    void called(const QString &call);

private:
    void record(const QString &call);

    QPluginLoader m_loader;
    QObject *m_instance = nullptr;
    vccV20::ModuleInterface *m_module = nullptr;
    QString m_error;
    QStringList m_calls;
    QHBoxLayout *m_row;
    QList<QPointer<QWidget>> m_pushed;
};
