#pragma once

#include <QObject>

#include "ibusinessintent.h"

// "FILE_MANAGER": opens the folder mapped to the slot object in the plugin's
// configuration ("/OSControl/FILE_MANAGER/OpenFileMapping/" + name) in the
// file manager; the slot operation must be "open". Self-contained beside
// intentanswer.* and oscontrolconfig.h, so that another plugin can compile
// it in and register it under a name of its own.
class FileManagerIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    enum { ERR_FOLDER_NOT_MAPPED = -13002, ERR_OPERATION_UNSUPPORTED = -13003 };

    explicit FileManagerIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int showFolder(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};
