#pragma once

#include <initializer_list>

#include <QObject>

#include "desktopanswer.h"
#include "ibusinessintent.h"

class IAppStore;

// One shape for the three store intents: an application by name, or the
// category page when the request names a category; they differ in the store
// call, the verb they quote and the store answers that fit them.
class AppStoreIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    using StoreCall = int (IAppStore::*)(const QString &);

    int handleReply(int code, const CloudIntent &intent) override;
    virtual int showCategory(const CloudIntent &intent);

protected:
    AppStoreIntent(QObject *parent, StoreCall call, const char *verb, std::initializer_list<int> answered);
    // The application operation: the category page when a "category" slot
    // is there, else the store call on "appName".
    int storeApp(const CloudIntent &intent);

private:
    StoreCall m_call;
    QString m_verb;
    QList<int> m_answered; // store codes with a text besides 0
};

class InstallIntent : public AppStoreIntent
{
    Q_OBJECT
public:
    explicit InstallIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override { return handleReply(installApp(intent), intent); }
    virtual int installApp(const CloudIntent &intent) { return storeApp(intent); }
};

class UninstallIntent : public AppStoreIntent
{
    Q_OBJECT
public:
    explicit UninstallIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override { return handleReply(uninstallApp(intent), intent); }
    virtual int uninstallApp(const CloudIntent &intent) { return storeApp(intent); }
};

class UpdateIntent : public AppStoreIntent
{
    Q_OBJECT
public:
    explicit UpdateIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override { return handleReply(updateApp(intent), intent); }
    virtual int updateApp(const CloudIntent &intent) { return storeApp(intent); }
};
