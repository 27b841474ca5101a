#pragma once

#include "dynamicregisterintentfactory.h"

// "WRITE" and "SEND", both only opening the composer: no mail is sent.
class MailIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit MailIntentFactory(QObject *parent = nullptr);
    // Out of line, so the singleton stays this plugin's.
    static MailIntentFactory *instance();
};
