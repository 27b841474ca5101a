/*
 * Computes and draws three overlapping waves whose height scales with a level. The caller owns the
 * level, direction and phases and passes them in by reference: tick() steps the level, while
 * paint() advances the phases and then samples lineY() once per pixel column.
 */
#include "voicewave.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace VoiceWave {

namespace {
// This value of pi, not the exact one, shapes the waves.
constexpr double P = 3.1415926;
} // namespace

void tick(double &current, double target, bool &rising)
{
    // With target 10 and current 5, rising, the ticks give 6, 7, 8, 9; the next reaches 10 and
    // drops back to 9 at once. It then falls to 5, where one tick only turns the direction, so a
    // steady target still gives a moving wave.
    if (target > current && rising) {
        current += 1;
        if (current < target)
            return;
        rising = false;
    } else if (target <= current) {
        rising = false;
    }
    if (current > target - 5)
        current -= 1;
    else
        rising = true;
}

double lineY(double x, int line, double w, double h, double level, double phase1, double phase2, double phase3)
{
    const double a = level / 100;
    switch (line) {
    case 1:
        return (std::sin(4 / w * P * x + phase1) + 2) * 0.7 * (a * (h * 0.25) * (std::cos(6.2831852 / w * x) + 0.9));
    case 2:
        // This hump peaks at w / 6, right of the centre; outside the range the line lies flat, or
        // the cosine would raise further humps.
        if (-0.25 * w < x && x < 0.5 * w)
            return (std::sin(4 / w * P * x - phase2) + 1.5) * 0.9
                   * ((h / 5) * a * (std::cos(25.1327408 * (x - w / 6) / (3 * w)) + 1));
        return 0;
    case 3:
        // The hump peaks at -w / 4 and comes down to zero near -w / 2 and 0.
        if (-0.5 * w < x && x < 0.015625 * w)
            return (std::sin(4 / w * P * x + phase3) + 1.6) * 0.8 * ((h / 6) * a * (std::cos(4 * x * P / w - P) + 1));
        return 0;
    default:
        return 0;
    }
}

void paint(QPainter &painter, double w, double h, double level, double &phase1, double &phase2, double &phase3)
{
    // Puts the origin at the bottom centre with y pointing up, the coordinates lineY() works in.
    painter.translate(w / 2, h);
    painter.scale(1, -1);
    // Full turns take about 24, 26 and 36 paints, so the waves drift against each other; lineY()
    // subtracts phase2, which sends the second the other way.
    phase1 += P / 12;
    phase2 += P / 13;
    phase3 += P / 18;
    QPainterPath paths[3];
    for (QPainterPath &path : paths)
        path.moveTo(-w / 2, 0);
    for (double x = -w / 2; x <= w / 2; x += 1)
        for (int k = 0; k < 3; ++k)
            paths[k].lineTo(x, lineY(x, k + 1, w, h, level, phase1, phase2, phase3));
    // Ends each path on the baseline so that the fill covers the area under the curve.
    for (QPainterPath &path : paths)
        path.lineTo(w / 2, 0);
    QLinearGradient gradient(-w / 2, 0, w / 2, 0);
    gradient.setColorAt(0, QColor(14, 136, 250, 160));
    gradient.setColorAt(1, QColor(147, 247, 67, 160));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 0));
    painter.setBrush(gradient);
    for (const QPainterPath &path : paths)
        painter.drawPath(path);
}

} // namespace VoiceWave
