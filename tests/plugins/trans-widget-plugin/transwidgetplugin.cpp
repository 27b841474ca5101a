#include "transwidgetplugin.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "iservice.h"

namespace {

class TransService : public IService
{
public:
    // As the translation plugin's service: a widget never handed out is its own.
    ~TransService() override
    {
        if (!m_handedOut)
            delete m_reply.widget;
    }
    QString serviceName() override { return QStringLiteral("translation-local"); }
    int servicePriority() override { return SERVICE_PRIORITY_SYSTEM; }
    bool canHandle(const QString &name) override { return name == serviceName(); }
    IRet service(const QString &data) override
    {
        const QJsonObject request = QJsonDocument::fromJson(data.toUtf8()).object();
        const QString content = request.value("content").toString();
        m_reply = Reply(content == QLatin1String("fail") ? 1 : 0, content, REPLY_TRANSLATION);
        m_reply.widget = new TransTestWidget(request.value("lang").toString(), content);
        if (content == QLatin1String("slow")) {
            // A request on the network: the GUI thread's events run meanwhile.
            QEventLoop request;
            QTimer::singleShot(100, &request, &QEventLoop::quit);
            request.exec();
        }
        return 0;
    }
    Reply &getServiceReply() override
    {
        m_handedOut = true;
        return m_reply;
    }

private:
    Reply m_reply;
    bool m_handedOut = false;
};

} // namespace

TransTestWidget::TransTestWidget(const QString &lang, const QString &content)
    : QLabel(lang + QLatin1Char(' ') + content)
{
    setObjectName(QStringLiteral("trans-test-widget"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    if (content == QLatin1String("hold") || content == QLatin1String("fail"))
        return;
    // Like a translation whose answer arrives a moment later: by then the
    // host has taken the reply and connected the signal.
    QTimer::singleShot(20, this, [this] {
        show();
        emit transFinished();
    });
}

TransWidgetPlugin::TransWidgetPlugin() : ServicePluginBase({QStringLiteral("translation-local")}) {}

IService *TransWidgetPlugin::newService(const QString &)
{
    return new TransService;
}
