#pragma once

#include <QObject>

#include "ibusinessintent.h"

// "EXEC_OPEN": opens the named application (slot appName) from its mapped
// desktop file, or the default application of a kind (slot category); with
// no slot at all it asks which one and offers the application-selection card.
class ExecOpenIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    enum { ERR_NEED_APP_SELECTION = -10006 };

    explicit ExecOpenIntent(QObject *parent = nullptr);

    // Starts the application mapped to the key (also the card's, on the GUI
    // thread): 0, the launcher's code, or -10003 when the key is unmapped.
    static int launch(const QString &appKey);
    // Starts the default application of the MIME type mapped to the key.
    static int launchDefault(const QString &categoryKey);

    int action(const CloudIntent &intent) override;
    int handleReply(int code, const CloudIntent &intent) override;
    virtual int launch(const CloudIntent &intent);
    virtual int launchDefault(const CloudIntent &intent);
    int launchAppSelection(const CloudIntent &intent);
};
