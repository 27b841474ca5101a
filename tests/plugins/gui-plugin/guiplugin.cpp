/*
 * Replaces only the answer step of TestService, so "echo" parsing, the delay and the counting
 * still apply to cards.
 */
#include "guiplugin.h"

#include <QLabel>

#include "testservice.h"

namespace {

class CardService : public TestService
{
public:
    using TestService::TestService;

protected:
    void answer(const QJsonObject &echo) override
    {
        const QString text = echo.value("text").toString(QStringLiteral("card"));
        m_reply = Reply(0, text, REPLY_CARD);
        m_reply.ttsText = threadMarker();
        // Qt allows widgets only on the GUI thread, hence the plugin's false from
        // needRunInDifferentThread().
        m_reply.widget = new QLabel(text);
    }
};

} // namespace

GuiPlugin::GuiPlugin() : ServicePluginBase({QStringLiteral("GuiWidget")}) {}

IService *GuiPlugin::newService(const QString &name)
{
    return new CardService(name);
}
