#pragma once

#include "vguiapplicationhelper.h"

#include <QJsonDocument>
#include <QMap>
#include <QSslConfiguration>
#include <QVariant>
#include <QWidget>

class QNetworkAccessManager;
class QTextBrowser;
class VBlurEffectWidget;
class VComboBox;
class VIconButton;

// The floating card with the translation of the text the user selected: it
// checks the network, sends the signed request, shows the waiting text and
// then the translation or a failure, offers the language pair and a way to
// the translation settings, and closes when it loses activation.
class TranslationWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int maxHeight READ maxHeight)
    Q_PROPERTY(int requestSerial READ requestSerial)
public:
    enum UI_TYPE { UI_NOTICE = 0, UI_RESULT = 1 };

    explicit TranslationWidget(QWidget *parent = nullptr);

    void insertData(const QString &data);
    bool GeTTransRequestResult() const { return m_requestResult; }
    int maxHeight() const { return m_maxHeight; }
    int requestSerial() const { return m_requestSerial; }

    // How long one request may take before it counts as failed.
    static void setRequestTimeout(int ms);
    static int requestTimeout();

signals:
    void transFinished();

public slots:
    void slotReceiveTransResult(const QString &text);
    void slotTransResult(const QString &answer);
    QSize getDisplaySize();
    void adjustPosition();
    void onlanguageTypeChange(int index);
    void onThemeTypeChange(VGuiApplicationHelper::ColorType themeType);
    // Width and height budget for a primary screen of that available width.
    void initUI(int availableWidth);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void initUI();
    void refreshUI(UI_TYPE type);
    void putText(const QMap<QString, QVariant> &params);

    QNetworkAccessManager *m_networkManager = nullptr;
    QTextBrowser *m_textView;
    VBlurEffectWidget *m_blurBackground;
    VIconButton *m_settingsButton;
    VComboBox *m_languageBox;
    QJsonDocument m_requestDoc;
    QString m_appId;
    QString m_apiKey;
    QString m_apiSecret;
    QString m_host;
    QSslConfiguration m_sslConfiguration;
    int m_width = 0;
    int m_maxHeight = 0;
    bool m_requestResult = true;
    bool m_languageSwitched = false;
    // Numbers the requests: only the answer of the latest one is shown.
    int m_requestSerial = 0;
};

// Stores the translation direction in the assistant without waiting.
void setAssistantTransLang(const QString &lang);
