#pragma once

#include <QDateTime>
#include <QObject>

#include "reply.h"
#include "servicepluginbase.h"

class ContactReplyWidget;

// The service plugin of "contact": conferences and friend requests through
// the desktop's contacts application. Created on the host's GUI thread.
class ContactPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
    // Test seams: "now" of the time routines (an invalid time restores the
    // real clock), and the bridge whose sentActionSignals carry the card data.
    Q_PROPERTY(QDateTime clock READ clock WRITE setClock)
    Q_PROPERTY(QObject *cardBridge READ cardBridge CONSTANT)
public:
    explicit ContactPlugin(QObject *parent = nullptr);
    ~ContactPlugin() override;

    // Loads "contact-plugin.json": 0, or -3 when it cannot (the built-in
    // wait times serve then).
    int init() override;

    QDateTime clock() const;
    void setClock(const QDateTime &now);
    QObject *cardBridge() const;

public slots:
    // A reply that a card gives after its request ended.
    void slotMessageHandle(Reply reply);

protected:
    IService *newService(const QString &name) override;

private:
    // Builds the cards of the bridge's notices and passes on their later replies.
    ContactReplyWidget *m_replyWidget = nullptr;
};
