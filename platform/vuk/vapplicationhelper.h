#pragma once

#include "vguiapplicationhelper.h"

#include <QObject>

// The application-level theme helper: the same theme type and change signal
// as VGuiApplicationHelper, for widgets that ask the application rather than
// the GUI helper.
class VApplicationHelper : public QObject
{
    Q_OBJECT
public:
    static VApplicationHelper *instance();

    VGuiApplicationHelper::ColorType themeType() const;

signals:
    void themeTypeChanged(VGuiApplicationHelper::ColorType themeType);

private:
    VApplicationHelper();
};
