#pragma once

#include <QObject>

#include "servicepluginbase.h"

class QTranslator;

// Serves "translation-local" on the host's GUI thread: the host's request to
// translate the selected text becomes a floating translation widget.
class TranslationPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
    // How long one translation request may take, in ms (a seam for the tests).
    Q_PROPERTY(int requestTimeout READ requestTimeout WRITE setRequestTimeout)
public:
    TranslationPlugin();

    bool needRunInDifferentThread() override { return false; }

    int requestTimeout() const;
    void setRequestTimeout(int ms);

protected:
    IService *newService(const QString &name) override;

private:
    QTranslator *m_translator;
};
