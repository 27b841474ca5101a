#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTextBrowser;
class QVBoxLayout;
class VSuggestButton;

// The first-start consent, shown in the main window instead of the chat: the
// request, a link to the privacy policy, Cancel and OK. The answer goes back
// with the wake-up it interrupted, so that the window can replay it; OK also
// writes the autostart entry. The window stores the consent itself.
class LicenseWidget : public QWidget
{
    Q_OBJECT
public:
    LicenseWidget(int wakeType, const QString &wakeText, QWidget *parent = nullptr);

    void initLayout(int width, int height);
    QTextBrowser *addTextItem(const QString &text, int sizeType, int alpha);
    void clearTextItems();

    // The link label's text for a locale name ("zh_CN" gets the Chinese page).
    static QString privacyLinkText(const QString &localeName);
    // "<HOME>/.config/autostart/desktop-ai-assistant.desktop".
    static QString autostartPath();
    // The autostart entry, UTF-8, without a final line feed.
    static QByteArray autostartEntry();

    const QList<QWidget *> &texts() const { return textItems; }
    QLabel *linkLabel() const { return m_linkLabel; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    VSuggestButton *okButton() const { return m_okButton; }
    bool isConfirmed() const { return bConfirmed; }

signals:
    void licenseResult(int wakeType, QString wakeText, int bConfirmed);

public slots:
    void canceled(bool checked = false);
    void confirmed(bool checked = false);

private:
    void initUI();

    int wakeType;
    QString wakeText;
    bool bConfirmed = false;
    QWidget *m_contentArea = nullptr;
    QWidget *m_buttonArea = nullptr;
    QVBoxLayout *m_outerLayout = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPushButton *m_cancelButton = nullptr;
    VSuggestButton *m_okButton = nullptr;
    QLabel *m_linkLabel = nullptr;
    QList<QWidget *> textItems;
};
