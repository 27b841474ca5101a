#pragma once

#include <QObject>

#include "ibusinessintent.h"

// "OPEN_WEB": the web site of the slot website.
class WebOpenIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit WebOpenIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int launchWebPage(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};

// "SEARCH": a web search for the slot content.
class WebSearchIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit WebSearchIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int searchKeyword(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};
