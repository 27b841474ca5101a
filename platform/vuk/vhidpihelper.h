#pragma once

#include <QPixmap>
#include <QString>

// Loads pictures for the screen's device pixel ratio.
class VHiDPIHelper
{
public:
    // The picture at fileName with the application's device pixel ratio: a
    // scalable one (SVG) is rendered at its size times the ratio, a bitmap is
    // taken as it is. Null when the file is missing or no picture.
    static QPixmap loadNxPixmap(const QString &fileName);
};
