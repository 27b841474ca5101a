/*
 * Answers an intent with a greeting taken from the plugin's configuration. init() gives the file's
 * path to ConfigManager, and GreetIntent later queries that same instance. newService() connects
 * the two sides by passing SystemService the shared factory where the intent is registered.
 */
#include "testintentplugin.h"

#include "configmanager.h"
#include "systemservice.h"
#include "tzpaths.h"

namespace {

// "GREET": answers with the plugin's name and its configured greeting.
class GreetIntent : public QObject, public IReplyableIntent
{
public:
    static const char *intentName() { return "GREET"; }
    explicit GreetIntent(QObject *parent) : QObject(parent) {}

    int action(const CloudIntent &intent) override
    {
        QString greeting;
        // Without a configured greeting the intent ends with -3, before any text is built.
        if (!ConfigManager::instance()->query(QStringLiteral("/Test/Greeting"), greeting))
            return handleReply(-3, intent);
        QString who;
        intent.getSlotValueByName(QStringLiteral("who"), who);
        // For service "Alpha", greeting "Hi " and slot "Bob" the text is "Alpha: Hi Bob".
        m_reply = Reply(0, QStringLiteral(TEST_PLUGIN_SERVICE ": ") + greeting + who, REPLY_TEXT);
        return handleReply(0, intent);
    }
};

} // namespace

TestIntentFactory::TestIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<GreetIntent>();
    // A second name for the same intent that differs between the two builds, such as ONLY_Alpha.
    registerIntent<GreetIntent>(QStringLiteral("ONLY_" TEST_PLUGIN_SERVICE));
}

TestIntentFactory *TestIntentFactory::instance()
{
    static TestIntentFactory factory(nullptr);
    return &factory;
}

TestIntentPlugin::TestIntentPlugin() : ServicePluginBase({QStringLiteral(TEST_PLUGIN_SERVICE)}) {}

int TestIntentPlugin::init()
{
    const QString path = TzPaths::systemPath(QStringLiteral("/etc/xdg/tessel-zirarududoz-plugins/" TEST_PLUGIN_FILE ".json"));
    return ConfigManager::instance()->init(path) ? 0 : -3;
}

IService *TestIntentPlugin::newService(const QString &name)
{
    return new SystemService(name, TestIntentFactory::instance(), SERVICE_PRIORITY_SYSTEM);
}
