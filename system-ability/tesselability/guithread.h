#pragma once

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "threadhandoff.h"

// The desktop services of Qt and KWindowSystem belong to the GUI thread, and
// the plugins call the abilities from their workers: such calls are run
// there, the worker waiting for the result.
template <typename F>
auto onGuiThread(F f) -> decltype(f())
{
    return ThreadHandOff::call(QCoreApplication::instance(), std::move(f));
}

inline bool openUrlOnGuiThread(const QUrl &url)
{
    return onGuiThread([&url] { return QDesktopServices::openUrl(url); });
}
