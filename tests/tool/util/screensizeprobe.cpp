// Prints Util::getScreenSize() as "WxH": the device pixel ratio is fixed when
// the application object is made, so each ratio needs a process of its own.
#include "util.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QSize size = Util::getScreenSize();
    std::printf("%dx%d\n", size.width(), size.height());
    return 0;
}
