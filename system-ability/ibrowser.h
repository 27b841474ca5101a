#pragma once

#include <QString>
#include <QObject>

#include "tesselability_global.h"

// Opens web pages and web searches with the default application.
class TESSEL_ABILITY_EXPORT IBrowser
{
public:
    virtual ~IBrowser() = default;
    virtual int openWebPage(const QString &url) = 0;
    virtual int searchKeyword(const QString &keyword) = 0;
};
Q_DECLARE_INTERFACE(IBrowser, "IBrowser")
