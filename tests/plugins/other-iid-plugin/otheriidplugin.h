#pragma once

#include <QObject>
#include <QtPlugin>

// A plugin of an older interface revision: the host must refuse it.
class IOldServicePlugin
{
public:
    virtual ~IOldServicePlugin() = default;
    virtual int init() = 0;
};
#define IOldServicePlugin_iid "com.tessel.sarnova.zirarududoz.2"
Q_DECLARE_INTERFACE(IOldServicePlugin, IOldServicePlugin_iid)

class OtherIidPlugin : public QObject, public IOldServicePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IOldServicePlugin_iid)
    Q_INTERFACES(IOldServicePlugin)
public:
    int init() override { return 0; }
};
