#pragma once

#include <QLabel>
#include <QObject>

#include "servicepluginbase.h"

// Serves "translation-local" on the GUI thread, as the translation plugin
// does: the request {"lang", "content"} becomes a floating widget (type 4)
// showing the content. It signals transFinished() once it has shown itself,
// unless the content is "hold"; the content "fail" answers code 1; the
// content "slow" runs the thread's events for 100 ms before the service
// returns. A widget whose reply was never taken goes with the service.
class TransWidgetPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    TransWidgetPlugin();
    bool needRunInDifferentThread() override { return false; }

protected:
    IService *newService(const QString &name) override;
};

class TransTestWidget : public QLabel
{
    Q_OBJECT
public:
    TransTestWidget(const QString &lang, const QString &content);

signals:
    void transFinished();
};
