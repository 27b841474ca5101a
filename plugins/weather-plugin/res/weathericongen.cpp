// Draws the weather card's icons 00.png to 31.png (256 x 256) into the folder
// given as the only argument: each one a sun, a cloud and what falls or
// hangs in the air for its weather code.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>

namespace {

// Bit flags, each a power of two, so that a look can combine them with | and draw() can test them
// one by one: Sun | Cloud is 3.
enum Part { Sun = 1, Cloud = 2, DarkCloud = 4, Thunder = 8, Hail = 16, Fog = 32, Sand = 64 };

// One row of the table below. The rows are filled by position, so the order of the fields must
// stay parts, rain, snow, sand.
struct Look
{
    // Part flags joined with |. Drops and flakes have no flag: their counts alone decide whether
    // they are drawn.
    int parts;
    int rain; // drops
    int snow; // flakes
    int sand; // 1 dust, 2 blowing sand, 3 storm
};

// By weather code: sunny, cloudy, overcast, showers, thunder showers, with
// hail, sleet, rain (light to extreme), snow showers, snow (light to
// blizzard), fog, freezing rain, sandstorm, rain and snow in between, dust,
// blowing sand, severe sandstorm.
const Look kLooks[32] = {
    {Sun, 0, 0, 0},           {Sun | Cloud, 0, 0, 0},     {DarkCloud, 0, 0, 0},     {Sun | Cloud, 2, 0, 0},
    {Cloud | Thunder, 2, 0, 0}, {Cloud | Thunder | Hail, 0, 0, 0}, {Cloud, 2, 2, 0},  {Cloud, 1, 0, 0},
    {Cloud, 2, 0, 0},         {Cloud, 3, 0, 0},           {DarkCloud, 4, 0, 0},     {DarkCloud, 5, 0, 0},
    {DarkCloud, 6, 0, 0},     {Sun | Cloud, 0, 1, 0},     {Cloud, 0, 1, 0},         {Cloud, 0, 2, 0},
    {Cloud, 0, 3, 0},         {DarkCloud, 0, 5, 0},       {Fog, 0, 0, 0},           {Cloud | Hail, 2, 0, 0},
    {Sand, 0, 0, 3},          {Cloud, 2, 0, 0},           {Cloud, 3, 0, 0},         {DarkCloud, 4, 0, 0},
    {DarkCloud, 5, 0, 0},     {DarkCloud, 6, 0, 0},       {Cloud, 0, 2, 0},         {Cloud, 0, 3, 0},
    {DarkCloud, 0, 4, 0},     {Sand, 0, 0, 1},            {Sand, 0, 0, 2},          {Sand | DarkCloud, 0, 0, 3},
};

// Eight rays, 45 degrees apart, run from 1.35 to 1.75 radii around a disc of radius r. For r = 56
// they reach from 75.6 to 98 pixels, so a sun centred at 128 stays inside the 256 pixel image.
void drawSun(QPainter &p, QPointF centre, qreal r)
{
    p.setPen(QPen(QColor(0xff, 0xb3, 0x1a), r * 0.18, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(centre + QPointF(qCos(a), qSin(a)) * r * 1.35, centre + QPointF(qCos(a), qSin(a)) * r * 1.75);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc8, 0x2e));
    p.drawEllipse(centre, r, r);
}

void drawCloud(QPainter &p, const QRectF &box, const QColor &colour)
{
    QPainterPath path;
    // The three shapes overlap. Winding fill counts the overlaps as inside, where the default
    // odd-even rule would leave holes.
    path.setFillRule(Qt::WindingFill);
    const qreal w = box.width(), h = box.height();
    path.addRoundedRect(QRectF(box.left(), box.top() + h * 0.45, w, h * 0.55), h * 0.27, h * 0.27);
    path.addEllipse(QRectF(box.left() + w * 0.12, box.top() + h * 0.2, w * 0.42, h * 0.62));
    path.addEllipse(QRectF(box.left() + w * 0.38, box.top(), w * 0.5, h * 0.78));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path.simplified());
}

// Paints from back to front: the sun, the cloud over it, then the bolt, whatever falls, fog and
// sand. Moving a block changes what covers what.
QImage draw(const Look &look)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Either cloud moves the sun up and to the left and shrinks its radius from 56 to 40, which
    // leaves room for both.
    const bool cloud = look.parts & (Cloud | DarkCloud);
    if (look.parts & Sun)
        drawSun(p, cloud ? QPointF(92, 88) : QPointF(128, 128), cloud ? 40 : 56);
    const QRectF cloudBox(40, 70, 176, 100);
    if (cloud)
        drawCloud(p, cloudBox, (look.parts & DarkCloud) ? QColor(0x7d, 0x88, 0x99) : QColor(0xc9, 0xd6, 0xe8));
    if (look.parts & Thunder) {
        QPainterPath bolt;
        bolt.moveTo(134, 150);
        bolt.lineTo(108, 200);
        bolt.lineTo(128, 200);
        bolt.lineTo(116, 240);
        bolt.lineTo(156, 186);
        bolt.lineTo(136, 186);
        bolt.lineTo(150, 150);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xc8, 0x2e));
        p.drawPath(bolt);
    }
    // Hail has no count of its own and adds two stones: code 19 has 2 drops and 2 stones, so 4
    // things fall.
    const int falling = look.rain + look.snow + ((look.parts & Hail) ? 2 : 0);
    for (int i = 0; i < falling; ++i) {
        // Centres the row on x = 128 with steps of 28. Four items stand at 86, 114, 142 and 170,
        // and every second one hangs 18 pixels lower.
        const qreal x = 128 + (i - (falling - 1) / 2.0) * 28;
        const qreal y = 198 + (i % 2) * 18;
        // The index picks the kind: drops first, then flakes, then stones. For code 6 items 0 and
        // 1 are drops, 2 and 3 flakes.
        if (i < look.rain) {
            p.setPen(QPen(QColor(0x3d, 0x8b, 0xf2), 9, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(x + 6, y - 14), QPointF(x - 4, y + 12));
        } else if (i < look.rain + look.snow) {
            p.setPen(QPen(QColor(0x8f, 0xc3, 0xff), 5, Qt::SolidLine, Qt::RoundCap));
            // Three lines through the centre, 60 degrees apart, make the six arms of a flake.
            for (int k = 0; k < 3; ++k) {
                const qreal a = k * M_PI / 3;
                p.drawLine(QPointF(x, y) + QPointF(qCos(a), qSin(a)) * 11, QPointF(x, y) - QPointF(qCos(a), qSin(a)) * 11);
            }
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xa8, 0xd8, 0xf0));
            p.drawEllipse(QPointF(x, y), 9, 9);
        }
    }
    if (look.parts & Fog) {
        p.setPen(QPen(QColor(0x9a, 0xa5, 0xb5), 14, Qt::SolidLine, Qt::RoundCap));
        // Four bars of equal length, every second one shifted right by 20: x runs from 52 to 184,
        // then from 72 to 204.
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(52 + (i % 2) * 20, 80 + i * 34), QPointF(204 - ((i + 1) % 2) * 20, 80 + i * 34));
    }
    if (look.parts & Sand) {
        const QColor sand = look.sand >= 3 ? QColor(0xb0, 0x7a, 0x3a) : QColor(0xd9, 0xa8, 0x5f);
        p.setPen(QPen(sand, 10, Qt::SolidLine, Qt::RoundCap));
        // A stronger level gets more waves, and the lines * 6 below lifts the group to make room.
        // Level 1 has waves at y = 138 and 166, level 3 at 126, 154, 182 and 210.
        const int lines = look.sand + 1;
        for (int i = 0; i < lines; ++i) {
            QPainterPath wave;
            const qreal y = 150 + i * 28 - lines * 6;
            wave.moveTo(44, y);
            wave.cubicTo(90, y - 24, 150, y + 24, 212, y);
            // The brush must be off, or the open curve would be filled with the colour left by the
            // cloud.
            p.setBrush(Qt::NoBrush);
            p.drawPath(wave);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(sand);
        // Four grains per level. The remainders scatter them the same way on each run, with
        // centres at x 50 to 209 and y 60 to 119; grain 5 lands at (75, 85).
        for (int i = 0; i < look.sand * 4; ++i)
            p.drawEllipse(QPointF(50 + (i * 37) % 160, 60 + (i * 53) % 60), 5, 5);
    }
    return image;
}

} // namespace

// Returns 2 for a wrong argument count and 1 at the first icon that cannot be saved; icons written
// before that stay in the folder.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tz_weathericongen FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (int code = 0; code < 32; ++code) {
        // Pads the code to two digits, so 7 becomes "07.png".
        const QString file = dir.filePath(QStringLiteral("%1.png").arg(code, 2, 10, QLatin1Char('0')));
        if (!draw(kLooks[code]).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
