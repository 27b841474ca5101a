#pragma once

#include "moduleinterface.h"

#include <QObject>
#include <QPointer>

class AssistantSettingWidget;
class QTranslator;
class TextTranslateSettingWidget;
class ThirdListWidget;
class VoiceIatSettingWidget;
class VoiceTTSSettingWidget;

// The assistant's module of the control centre, "voice": a list of the four
// settings pages beside the page of its current row. The list and the pages
// belong to the frame once pushed; the module only remembers the last ones.
class TesselAIAssitantControlPlugin : public QObject, public vccV20::ModuleInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ModuleInterface_iid FILE "assistant-control-plugin.json")
    Q_INTERFACES(vccV20::ModuleInterface)
public:
    TesselAIAssitantControlPlugin();
    ~TesselAIAssitantControlPlugin() override;

    void preInitialize(bool sync, vccV20::FrameProxyInterface::PushType type) override;
    void initialize() override;
    void reset() override;
    QString name() const override;
    QString displayName() const override;
    QIcon icon() const override;
    QString translationPath() const override;
    void contentPopped(QWidget *widget) override;
    void active() override;
    void deactive() override;
    int load(const QString &path) override;
    QStringList availPage() const override;
    QString path() const override;
    QString follow() const override;
    void addChildPageTrans() override;
    void initSearchData() override;

public slots:
    void showAssistantWidget();
    void showVoiceIatWidget();
    void showVoiceTtsWidget();
    void showTranslateWidget();

private:
    void push(QWidget *widget);
    template <typename Page>
    void pushPage(QPointer<Page> &remembered);

    // Guarded: the frame may have destroyed the list when load() comes.
    QPointer<ThirdListWidget> m_list;
    QPointer<AssistantSettingWidget> m_assistantWidget;
    QPointer<VoiceIatSettingWidget> m_iatWidget;
    QPointer<VoiceTTSSettingWidget> m_ttsWidget;
    QPointer<TextTranslateSettingWidget> m_translateWidget;
    QTranslator *m_translator;
};
