#pragma once

#include <QObject>

#include "filemanagerintent.h"
#include "ibusinessintent.h"

// "DIR_OPEN": the OS-control plugin's folder intent, the same code.
class DirOpenIntent : public FileManagerIntent
{
    Q_OBJECT
public:
    explicit DirOpenIntent(QObject *parent = nullptr) : FileManagerIntent(parent) {}
};

// "FILE_SEARCH": starts the file manager; no search term reaches it.
class FileSearchIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit FileSearchIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    int handleReply(int code, const CloudIntent &intent) override;
    virtual int launch(const CloudIntent &intent);
};
