#pragma once

#include <QObject>

#include "ibusinessintent.h"

// "SEARCH": the manual page of the category the topic is mapped to
// ("/helpDoc/Search/Manual/" + topic), else a search for the spoken topic.
class SearchHelpIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    static constexpr char kConfigFile[] = "/etc/xdg/tessel-zirarududoz-plugins/manual-plugin.json";
    enum { RET_MANUAL_SEARCHED = -11002 };

    explicit SearchHelpIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int searchManual(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};
