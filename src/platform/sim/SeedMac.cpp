/*
 * Fills an empty simulated Mac root with application bundles, a system version file, sample
 * documents, recent-document lists and Dock preferences. seedIfEmpty drives the sequence: it
 * checks the root, writes the files, and then points the Dock at them. The fixed application
 * tables feed both the bundles on disk and the Dock tiles, which find their entries by name and
 * their paths through bundleMacPath, so the two must stay in agreement. Icons are painted on a
 * common rounded tile and kept as PNG in a cache that lasts as long as the process. Paths come in
 * two kinds, those inside the simulated Mac and those on the host, and Places converts between
 * them.
 */
#include "platform/sim/SeedMac.h"

#include "platform/Bookmark.h"
#include "platform/KeyedArchive.h"

#include "platform/Places.h"
#include "platform/Preferences.h"
#include "platform/sim/PlistFile.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <QUrl>

#include <cmath>

namespace SeedMac {

// The list is built on the first call and never changes afterwards, so references and pointers
// into it stay valid. The name is the lookup key and the bundle's file name, and the executable
// picks the icon. Safari alone names the cryptex folder: its bundle is written there and reached
// through a link in the applications folder.
const QList<Application>& applications()
{
    const QString utilities = systemApplicationsFolder() + QStringLiteral("/Utilities");
    static const QList<Application> apps {
        { QStringLiteral("Safari"), QStringLiteral("com.apple.Safari"), QStringLiteral("18.6"),
            QStringLiteral("Safari"), safariCryptexFolder() },
        { QStringLiteral("Mail"), QStringLiteral("com.apple.mail"), QStringLiteral("16.0"), QStringLiteral("Mail") },
        { QStringLiteral("Calendar"), QStringLiteral("com.apple.iCal"), QStringLiteral("15.0"),
            QStringLiteral("Calendar") },
        { QStringLiteral("Notes"), QStringLiteral("com.apple.Notes"), QStringLiteral("4.12"), QStringLiteral("Notes") },
        { QStringLiteral("Music"), QStringLiteral("com.apple.Music"), QStringLiteral("1.5"), QStringLiteral("Music") },
        { QStringLiteral("Photos"), QStringLiteral("com.apple.Photos"), QStringLiteral("10.0"),
            QStringLiteral("Photos") },
        { QStringLiteral("Terminal"), QStringLiteral("com.apple.Terminal"), QStringLiteral("2.14"),
            QStringLiteral("Terminal"), utilities },
        { QStringLiteral("System Settings"), QStringLiteral("com.apple.systempreferences"), QStringLiteral("15.6"),
            QStringLiteral("System Settings") },
        { QStringLiteral("TextEdit"), QStringLiteral("com.apple.TextEdit"), QStringLiteral("1.20"),
            QStringLiteral("TextEdit") },
        { QStringLiteral("Maps"), QStringLiteral("com.apple.Maps"), QStringLiteral("3.0"), QStringLiteral("Maps") },
        { QStringLiteral("Messages"), QStringLiteral("com.apple.MobileSMS"), QStringLiteral("14.0"),
            QStringLiteral("Messages") },
        { QStringLiteral("Preview"), QStringLiteral("com.apple.Preview"), QStringLiteral("11.0"),
            QStringLiteral("Preview") },
        { QStringLiteral("Calculator"), QStringLiteral("com.apple.calculator"), QStringLiteral("10.16"),
            QStringLiteral("Calculator") },
        { QStringLiteral("App Store"), QStringLiteral("com.apple.AppStore"), QStringLiteral("3.0"),
            QStringLiteral("App Store") },
    };
    return apps;
}

// Kept out of applications(), so applicationNamed does not find it and seedIfEmpty writes its
// bundle separately, at the path Places gives for it.
const Application& finder()
{
    static const Application app { QStringLiteral("Finder"), QStringLiteral("com.apple.finder"), QStringLiteral("15.6"),
        QStringLiteral("Finder"), QStringLiteral("/System/Library/CoreServices") };
    return app;
}

// Name and executable differ in case here: "Varnet" names the bundle, while drawIcon compares
// against the lower-case "varnet". VARNET_VERSION has to be a string literal, since QStringLiteral
// accepts nothing else.
const Application& ownApplication()
{
    static const Application app { QStringLiteral("Varnet"), QStringLiteral("com.corvane.varnet"),
        QStringLiteral(VARNET_VERSION), QStringLiteral("varnet"), QStringLiteral("/Applications") };
    return app;
}

// The order here is the order of the tiles in the Dock. Each name must equal a name in
// applications() exactly; writeDockPreferences skips one it cannot find without reporting it.
const QStringList& persistentApps()
{
    static const QStringList names { QStringLiteral("Safari"), QStringLiteral("Mail"), QStringLiteral("Calendar"),
        QStringLiteral("Notes"), QStringLiteral("Music"), QStringLiteral("Photos"), QStringLiteral("Terminal"),
        QStringLiteral("System Settings") };
    return names;
}

// Matched by name like persistentApps(), and sharing no entry with it, so no application gets two
// tiles.
const QStringList& recentApps()
{
    static const QStringList names { QStringLiteral("TextEdit"), QStringLiteral("Preview") };
    return names;
}

// The comparison is exact and case-sensitive. The pointer leads into the static list, so the
// caller must not free it and may keep it; an unknown name gives nullptr.
const Application* applicationNamed(const QString& name)
{
    for (const Application& app : applications())
        if (app.name == name)
            return &app;
    return nullptr;
}

// The path by which the simulated Mac's user knows the bundle, not always where it is stored.
// Safari, stored in the cryptex folder, becomes /Applications/Safari.app, the place of the link
// made by seedIfEmpty; Terminal keeps its own folder and ends in /Utilities/Terminal.app.
QString bundleMacPath(const Application& app)
{
    const QString folder = app.folder == safariCryptexFolder() ? QStringLiteral("/Applications") : app.folder;
    return folder + u'/' + app.name + QStringLiteral(".app");
}

namespace {

// --- Icons ------------------------------------------------------------------

constexpr int iconSize = 256;
// Leaves a transparent margin of 16 on each side of the 256-pixel canvas: 16 + 224 = 240, and 256
// - 240 = 16.
const QRectF tileRect(16, 16, 224, 224);

// The fill, the clips and the closing outline all use this one shape, so their edges coincide. A
// change of radius here carries through to each icon.
QPainterPath tilePath()
{
    QPainterPath path;
    path.addRoundedRect(tileRect, 50, 50);
    return path;
}

// Paints the background, so it has to come first in a drawing. The gradient runs straight down,
// because both of its end points have the same x. Coordinates are those of the canvas, so no
// transform may be active on the painter.
void fillTile(QPainter& p, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(tileRect.topLeft(), tileRect.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillPath(tilePath(), g);
}

QPen roundPen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawFinder(QPainter& p)
{
    fillTile(p, QColor(0x8f, 0xd3, 0xff), QColor(0x4a, 0xa8, 0xf0));
    p.save();
    // The right half of the face is drawn out to the canvas edge and cut to the rounded tile by
    // this clip. The surrounding save and restore remove the clip again before the eyes and mouth.
    p.setClipPath(tilePath());
    QPainterPath right;
    right.moveTo(138, 0);
    right.cubicTo(120, 90, 150, 170, 130, 256);
    right.lineTo(256, 256);
    right.lineTo(256, 0);
    right.closeSubpath();
    p.fillPath(right, QColor(0x1d, 0x6f, 0xe0));
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x14, 0x1e, 0x2e));
    p.drawRoundedRect(QRectF(86, 84, 14, 44), 7, 7);
    p.drawRoundedRect(QRectF(164, 84, 14, 44), 7, 7);
    QPainterPath smile;
    smile.moveTo(72, 168);
    smile.quadTo(128, 206, 186, 166);
    // drawPath would close the open curve and fill it with the dark brush left from the eyes;
    // without a brush only the stroke is drawn.
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(QColor(0x14, 0x1e, 0x2e), 9));
    p.drawPath(smile);
}

void drawSafari(QPainter& p)
{
    fillTile(p, QColor(0xf4, 0xf7, 0xfb), QColor(0xd7, 0xdf, 0xea));
    const QPointF c(128, 128);
    QRadialGradient dial(c, 84);
    dial.setColorAt(0, QColor(0x5c, 0xc8, 0xff));
    dial.setColorAt(1, QColor(0x16, 0x6b, 0xe8));
    p.setPen(Qt::NoPen);
    p.setBrush(dial);
    p.drawEllipse(c, 84, 84);
    p.setPen(roundPen(Qt::white, 3));
    // Twenty-four ticks at steps of 15 degrees, all ending at radius 78 inside the dial's 84.
    // Those with i = 0, 6, 12 and 18 fall on the axes and start further in, at 62 instead of 70.
    for (int i = 0; i < 24; ++i) {
        const double a = i * M_PI / 12;
        const double inner = i % 6 == 0 ? 62 : 70;
        p.drawLine(QPointF(c.x() + inner * std::cos(a), c.y() + inner * std::sin(a)),
            QPointF(c.x() + 78 * std::cos(a), c.y() + 78 * std::sin(a)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x3b, 0x30));
    // The two halves of the needle share the edge from (138, 138) to (118, 118). Their tips mirror
    // each other through the centre at 128: 182 and 74 add up to 256 on both axes.
    QPolygonF red { QPointF(182, 74), QPointF(138, 138), QPointF(118, 118) };
    QPolygonF white { QPointF(74, 182), QPointF(118, 118), QPointF(138, 138) };
    p.drawPolygon(red);
    p.setBrush(Qt::white);
    p.drawPolygon(white);
}

void drawMail(QPainter& p)
{
    fillTile(p, QColor(0x6c, 0xc4, 0xff), QColor(0x13, 0x6e, 0xf2));
    const QRectF envelope(52, 80, 152, 100);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(envelope, 10, 10);
    p.setPen(roundPen(QColor(0x6c, 0xa8, 0xe8), 6));
    // A polyline is never filled, so the white brush left from the envelope does no harm here.
    p.drawPolyline(QPolygonF { QPointF(58, 88), QPointF(128, 142), QPointF(198, 88) });
}

void drawCalendar(QPainter& p)
{
    fillTile(p, Qt::white, QColor(0xee, 0xee, 0xee));
    p.save();
    // The red header starts at the top of the canvas, above the tile. The clip gives it the tile's
    // rounded corners and leaves 72 - 16 = 56 pixels of it visible.
    p.setClipPath(tilePath());
    p.fillRect(QRectF(0, 0, 256, 72), QColor(0xf2, 0x3c, 0x3c));
    p.restore();
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col) {
            // Exactly one of the twenty cells is marked, the one at x = 50 + 3 * 32 = 146 and y =
            // 92 + 30 = 122. The last cell ends at (198, 200), well inside the tile.
            const bool today = row == 1 && col == 3;
            p.setBrush(today ? QColor(0xf2, 0x3c, 0x3c) : QColor(0x5a, 0x5a, 0x5e));
            p.drawRoundedRect(QRectF(50 + col * 32, 92 + row * 30, 20, 18), 4, 4);
        }
}

void drawNotes(QPainter& p)
{
    fillTile(p, QColor(0xfd, 0xfb, 0xf3), QColor(0xf1, 0xec, 0xdc));
    p.save();
    p.setClipPath(tilePath());
    // The gradient starts at 16, the tile's upper edge, rather than at the band's 0, so the whole
    // colour range falls in the part the clip leaves visible.
    QLinearGradient band(0, 16, 0, 70);
    band.setColorAt(0, QColor(0xff, 0xd8, 0x4a));
    band.setColorAt(1, QColor(0xf7, 0xc2, 0x1e));
    p.fillRect(QRectF(0, 0, 256, 70), band);
    p.restore();
    p.setPen(roundPen(QColor(0xc8, 0xc2, 0xb2), 4));
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(46, 100 + i * 26), QPointF(210, 100 + i * 26));
}

// Heads and stems line up on the right: 96 + 24 = 120 is the right edge of the first stem at 110 +
// 10, and 168 + 24 = 192 that of the second at 182 + 10. Moving a head means moving its stem and
// the beam as well.
void drawMusic(QPainter& p)
{
    fillTile(p, QColor(0xff, 0x6b, 0x8a), QColor(0xf5, 0x2a, 0x44));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(96, 176), 24, 18);
    p.drawEllipse(QPointF(168, 160), 24, 18);
    p.drawRect(QRectF(110, 78, 10, 100));
    p.drawRect(QRectF(182, 62, 10, 100));
    p.drawPolygon(QPolygonF { QPointF(110, 78), QPointF(192, 60), QPointF(192, 84), QPointF(110, 102) });
}

void drawPhotos(QPainter& p)
{
    fillTile(p, Qt::white, QColor(0xf2, 0xf2, 0xf2));
    const QColor petals[] = { QColor(255, 178, 0), QColor(255, 119, 0), QColor(240, 53, 95), QColor(186, 71, 207),
        QColor(87, 106, 230), QColor(38, 180, 230), QColor(76, 200, 100), QColor(190, 220, 40) };
    p.setPen(Qt::NoPen);
    // Each petal is the same upright pill, turned about the centre by another 45 degrees. The save
    // and restore inside the loop are needed because translate and rotate add to the transform
    // already set. The partial alpha lets neighbouring petals blend where they overlap.
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(128, 128);
        p.rotate(i * 45);
        QColor c = petals[i];
        c.setAlpha(190);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(-22, -86, 44, 70), 22, 22);
        p.restore();
    }
}

void drawTerminal(QPainter& p)
{
    fillTile(p, QColor(0x46, 0x46, 0x4a), QColor(0x1c, 0x1c, 0x1e));
    p.save();
    // Cuts the title bar to the tile's rounded top; of its 46 pixels, the lower 30 lie inside the
    // tile.
    p.setClipPath(tilePath());
    p.fillRect(QRectF(0, 0, 256, 46), QColor(0x8a, 0x8a, 0x8e));
    p.restore();
    p.setPen(roundPen(QColor(0x34, 0xe0, 0x6a), 14));
    p.drawPolyline(QPolygonF { QPointF(66, 92), QPointF(106, 124), QPointF(66, 156) });
    p.drawLine(QPointF(124, 164), QPointF(178, 164));
}

// Our own: a dusk sky over a little bar of three tiles.
void drawVarnet(QPainter& p)
{
    fillTile(p, QColor(0x4a, 0x4f, 0x9c), QColor(0xe8, 0x8f, 0x7a));
    p.save();
    p.setClipPath(tilePath());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawRoundedRect(QRectF(44, 150, 168, 58), 18, 18);
    const QColor tiles[] = { QColor(0xff, 0xd1, 0x66), QColor(0x5a, 0xc8, 0xfa), QColor(0xff, 0x6b, 0x8b) };
    // The tiles start at x = 60, 108 and 156, and the last ends at 196. That leaves 16 on either
    // side within the bar, which runs from 44 to 212; all four numbers change together.
    for (int i = 0; i < 3; ++i) {
        p.setBrush(tiles[i]);
        p.drawRoundedRect(QRectF(60 + i * 48, 160, 40, 38), 10, 10);
    }
    p.restore();
}

void drawSettings(QPainter& p)
{
    fillTile(p, QColor(0xc4, 0xc6, 0xcc), QColor(0x8a, 0x8d, 0x96));
    QPainterPath gear;
    gear.setFillRule(Qt::OddEvenFill);
    gear.addEllipse(QPointF(128, 128), 66, 66);
    // A tooth covers radii 56 to 90 and the disc reaches 66, so the two overlap by 10 and unite
    // into one outline without a gap. Because rotate is called after translate, QTransform turns
    // the tooth about its own origin first and then moves it to the centre.
    for (int i = 0; i < 12; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-11, -90, 22, 34), 5, 5);
        QTransform t;
        t.translate(128, 128);
        t.rotate(i * 30);
        gear = gear.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(128, 128), 26, 26);
    // Cutting the hole out of the shape, rather than painting a disc over it, lets the tile's
    // gradient show through.
    gear = gear.subtracted(hole);
    p.setPen(Qt::NoPen);
    p.fillPath(gear, QColor(0x3a, 0x3c, 0x42));
}

void drawTextEdit(QPainter& p)
{
    fillTile(p, QColor(0xe8, 0xe8, 0xec), QColor(0xc9, 0xca, 0xd0));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(62, 44, 132, 170), 6, 6);
    p.setPen(roundPen(QColor(0x9a, 0x9a, 0xa2), 4));
    // Odd lines stop at 160 and even ones at 178, which gives the ragged right edge of written
    // text.
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(78, 72 + i * 22), QPointF(i % 2 ? 160 : 178, 72 + i * 22));
    p.save();
    // The pencil is described upright around its own origin, then moved and tilted as a whole. Its
    // tip starts at y = 26, where the body ends (-70 + 96), so the two must be changed together.
    p.translate(170, 150);
    p.rotate(40);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2c, 0x2c, 0x30));
    p.drawRoundedRect(QRectF(-8, -70, 16, 96), 4, 4);
    p.setBrush(QColor(0xd9, 0xa4, 0x41));
    p.drawPolygon(QPolygonF { QPointF(-8, 26), QPointF(8, 26), QPointF(0, 44) });
    p.restore();
}

void drawMaps(QPainter& p)
{
    fillTile(p, QColor(0x9e, 0xe0, 0x7c), QColor(0x5c, 0xb8, 0x4a));
    p.save();
    p.setClipPath(tilePath());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6c, 0xc4, 0xf0));
    p.drawEllipse(QPointF(236, 236), 90, 90);
    // The road is painted twice along the same line: a broad pale stroke first, then the thin
    // dashes, which the broad one would hide in the opposite order.
    p.setPen(QPen(QColor(0xf4, 0xf4, 0xf4), 22));
    p.drawLine(QPointF(0, 190), QPointF(256, 70));
    p.setPen(QPen(QColor(0xf6, 0xc4, 0x3c), 4, Qt::DashLine));
    p.drawLine(QPointF(0, 190), QPointF(256, 70));
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0x3a, 0x3a));
    // The pin is this triangle, pointing down to (128, 150), with the round head painted over its
    // upper edge, and the white dot last.
    p.drawPolygon(QPolygonF { QPointF(108, 104), QPointF(148, 104), QPointF(128, 150) });
    p.drawEllipse(QPointF(128, 94), 22, 22);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(128, 94), 8, 8);
}

void drawMessages(QPainter& p)
{
    fillTile(p, QColor(0x7c, 0xf0, 0x7a), QColor(0x1e, 0xc0, 0x3a));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(48, 62, 160, 118));
    p.drawPolygon(QPolygonF { QPointF(76, 152), QPointF(60, 196), QPointF(110, 170) });
}

void drawPreview(QPainter& p)
{
    fillTile(p, QColor(0xd6, 0xec, 0xff), QColor(0x9c, 0xc8, 0xf2));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(50, 64, 156, 124), 6, 6);
    p.fillRect(QRectF(60, 74, 136, 104), QColor(0x7c, 0xc4, 0xff));
    p.setBrush(QColor(0xff, 0xd2, 0x3c));
    p.drawEllipse(QPointF(168, 100), 13, 13);
    p.setBrush(QColor(0x3c, 0xa8, 0x5a));
    // The outline starts and ends at y = 178, the lower edge of the picture (74 + 104), and spans
    // its width from 60 to 196, so the land needs no clip.
    p.drawPolygon(
        QPolygonF { QPointF(60, 178), QPointF(104, 116), QPointF(140, 160), QPointF(160, 140), QPointF(196, 178) });
}

void drawCalculator(QPainter& p)
{
    fillTile(p, QColor(0x4a, 0x4a, 0x4e), QColor(0x22, 0x22, 0x24));
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            // The column is tested before the row, so the key at the top right is orange and not
            // light grey.
            p.setBrush(col == 3 ? QColor(0xff, 0x9f, 0x0a)
                    : row == 0  ? QColor(0xa5, 0xa5, 0xa8)
                                : QColor(0x6a, 0x6a, 0x6e));
            p.drawEllipse(QPointF(68 + col * 40, 80 + row * 34), 14, 14);
        }
}

void drawAppStore(QPainter& p)
{
    fillTile(p, QColor(0x3c, 0xc8, 0xff), QColor(0x0a, 0x6c, 0xf0));
    p.setPen(roundPen(Qt::white, 16));
    p.drawLine(QPointF(128, 64), QPointF(80, 176));
    p.drawLine(QPointF(128, 64), QPointF(176, 176));
    p.drawLine(QPointF(70, 146), QPointF(186, 146));
}

// The fallback for an executable drawIcon does not know. The applications in this file's tables
// all have a drawing of their own, but writeBundle accepts others.
void drawGeneric(QPainter& p)
{
    fillTile(p, QColor(0xd0, 0xd4, 0xdc), QColor(0x90, 0x96, 0xa4));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(QRectF(80, 80, 96, 96), 20, 20);
}

// The choice rests on the executable alone, which is what allows iconPNG to use it as its cache
// key. If another field ever influences the drawing, that key must include it.
QImage drawIcon(const Application& app)
{
    QImage image(iconSize, iconSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the margin and corners outside the tile are
    // never painted, so they must be cleared here.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QString& n = app.executable;
    if (n == u"Finder")
        drawFinder(p);
    else if (n == u"Safari")
        drawSafari(p);
    else if (n == u"Mail")
        drawMail(p);
    else if (n == u"Calendar")
        drawCalendar(p);
    else if (n == u"Notes")
        drawNotes(p);
    else if (n == u"Music")
        drawMusic(p);
    else if (n == u"Photos")
        drawPhotos(p);
    else if (n == u"Terminal")
        drawTerminal(p);
    else if (n == u"System Settings")
        drawSettings(p);
    else if (n == u"varnet")
        drawVarnet(p);
    else if (n == u"TextEdit")
        drawTextEdit(p);
    else if (n == u"Maps")
        drawMaps(p);
    else if (n == u"Messages")
        drawMessages(p);
    else if (n == u"Preview")
        drawPreview(p);
    else if (n == u"Calculator")
        drawCalculator(p);
    else if (n == u"App Store")
        drawAppStore(p);
    else
        drawGeneric(p);
    // A hairline keeps light icons apart from a light bar.
    p.setPen(QPen(QColor(0, 0, 0, 40), 1.5));
    // The drawings above leave brushes of their own behind, and drawPath would cover the finished
    // icon with the last one.
    p.setBrush(Qt::NoBrush);
    p.drawPath(tilePath());
    // Painting must be finished before the image is handed out; the painter would otherwise still
    // be attached to it during the return.
    p.end();
    return image;
}

// --- Files ------------------------------------------------------------------

bool writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    // Creates missing parent folders, so callers can name a path several levels deep without
    // preparing it.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and renames it on commit. A failed write therefore
    // leaves a file already at the path as it was, and no half-written one appears.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return false;
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

// The Dock's URL strings are percent-encoded file URLs; folders end in "/".
QString fileURLString(const QString& path)
{
    return QUrl::fromLocalFile(path + u'/').toString(QUrl::FullyEncoded);
}

// Stores the string as given, so the caller does the encoding: the file tiles pass the result of
// fileURLString, the link tile a web address.
QVariantMap urlDictionary(const QString& string)
{
    return { { QStringLiteral("_CFURLString"), string }, { QStringLiteral("_CFURLStringType"), qint64(15) } };
}

// Expects the bundle's path on the host, not the one inside the simulated Mac. The guid comes from
// the caller, who keeps it unique across all the tiles.
QVariantMap appTile(const QString& bundlePath, const Application& app, qint64 guid)
{
    const QVariantMap data { { QStringLiteral("file-label"), app.name },
        { QStringLiteral("bundle-identifier"), app.identifier }, { QStringLiteral("file-type"), qint64(41) },
        { QStringLiteral("file-data"), urlDictionary(fileURLString(bundlePath)) } };
    return { { QStringLiteral("GUID"), guid }, { QStringLiteral("tile-type"), QStringLiteral("file-tile") },
        { QStringLiteral("tile-data"), data } };
}

QVariantMap folderTile(const QString& path, const QString& label, qint64 arrangement, qint64 showAs, qint64 guid)
{
    const QVariantMap data { { QStringLiteral("file-label"), label }, { QStringLiteral("file-type"), qint64(2) },
        { QStringLiteral("displayas"), qint64(0) }, { QStringLiteral("arrangement"), arrangement },
        { QStringLiteral("showas"), showAs }, { QStringLiteral("file-data"), urlDictionary(fileURLString(path)) } };
    return { { QStringLiteral("GUID"), guid }, { QStringLiteral("tile-type"), QStringLiteral("directory-tile") },
        { QStringLiteral("tile-data"), data } };
}

// Uses the keys "label" and "url" where the other two kinds of tile have "file-label" and
// "file-data", so code reading the tiles has to look at "tile-type" first.
QVariantMap linkTile(const QString& url, const QString& label, qint64 guid)
{
    const QVariantMap data { { QStringLiteral("label"), label }, { QStringLiteral("url"), urlDictionary(url) } };
    return { { QStringLiteral("GUID"), guid }, { QStringLiteral("tile-type"), QStringLiteral("url-tile") },
        { QStringLiteral("tile-data"), data } };
}

// Encodes in memory, so the result can go through writeFile like any other content. Sky and ground
// together cover the canvas (130 + 70 = 200), which matters because the new image starts
// uninitialised.
QByteArray sampleImage(const QColor& sky, const QColor& ground)
{
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), sky);
    p.fillRect(QRect(0, 130, 320, 70), ground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 90));
    p.drawEllipse(QPointF(250, 50), 24, 24);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

bool writeUserFiles(const Places& places)
{
    const QString home = places.homeFolder();
    const QString documents = home + QStringLiteral("/Documents");
    const QString downloads = home + QStringLiteral("/Downloads");
    // Each step puts its own call before "&& ok", so a failure does not short-circuit the later
    // ones. All the files are attempted, and the result is true only when all of them succeeded.
    bool ok = true;
    for (const QString& folder : QStringList { home + QStringLiteral("/Desktop"), documents, downloads,
             places.trashFolder(), places.libraryFolder(), home + QStringLiteral("/Pictures"), places.volumesFolder() })
        ok = QDir().mkpath(folder) && ok;
    // Where the system keeps each application's recent documents.
    ok = QDir().mkpath(places.libraryFolder()
             + QStringLiteral("/Application Support/com.apple.sharedfilelist/"
                              "com.apple.LSSharedFileList.ApplicationRecentDocuments"))
        && ok;

    ok = writeFile(documents + QStringLiteral("/Welcome.txt"),
             "Welcome to your Mac.\nThe dock at the bottom of the screen keeps the apps you use.\n")
        && ok;
    ok = writeFile(documents + QStringLiteral("/Budget 2026.csv"),
             "Month,Income,Expenses\nJanuary,4200,3100\nFebruary,4200,2950\nMarch,4350,3300\n")
        && ok;
    ok = writeFile(documents + QStringLiteral("/Trip Notes.md"),
             "# Lisbon\n\n- Tram 28 early in the morning\n- Pasteis in Belem\n- Sunset at the Miradouro\n")
        && ok;
    // The Projects folder is not in the list above; writeFile creates it on the way.
    ok = writeFile(documents + QStringLiteral("/Projects/Garden Plan.txt"),
             "Tomatoes along the south fence; herbs by the kitchen door.\n")
        && ok;
    ok = writeFile(downloads + QStringLiteral("/Quarterly Report.pdf"),
             "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
             "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
             "trailer << /Root 1 0 R >>\n%%EOF\n")
        && ok;
    ok = writeFile(downloads + QStringLiteral("/Beach.jpg"), sampleImage(QColor(120, 190, 240), QColor(230, 210, 160)))
        && ok;
    ok = writeFile(
             downloads + QStringLiteral("/Meeting Agenda.txt"), "1. Roadmap review\n2. Hiring\n3. Any other business\n")
        && ok;
    ok = writeFile(places.trashFolder() + QStringLiteral("/Old Draft.txt"), "An earlier draft, thrown away.\n") && ok;
    return ok;
}

// Replaces the values of the Dock's domain under the keys set here. Tiles carry host paths, and
// Safari's leads to the link in the applications folder rather than to its bundle in the cryptex.
void writeDockPreferences(const Places& places, Preferences& preferences)
{
    PreferenceDomain& dock = preferences.domain(Preferences::systemDockDomain);
    // One counter serves all three lists, so no two tiles share a number. It is incremented before
    // use: the eight kept applications get 1001 to 1008, the recent ones 1009 and 1010, the
    // folders and the link 1011 to 1013.
    qint64 guid = 1000;

    QVariantList persistent;
    for (const QString& name : persistentApps())
        if (const Application* app = applicationNamed(name))
            persistent.append(appTile(places.hostPath(bundleMacPath(*app)), *app, ++guid));
    QVariantList recent;
    for (const QString& name : recentApps())
        if (const Application* app = applicationNamed(name))
            recent.append(appTile(places.hostPath(bundleMacPath(*app)), *app, ++guid));
    const QString home = places.homeFolder();
    // The elements of a braced list are evaluated from left to right, so the repeated ++guid is
    // well defined and follows the order of the tiles.
    const QVariantList others {
        folderTile(home + QStringLiteral("/Documents"), QStringLiteral("Documents"), 1, 2, ++guid),
        folderTile(home + QStringLiteral("/Downloads"), QStringLiteral("Downloads"), 2, 1, ++guid),
        linkTile(QStringLiteral("https://www.example.com/"), QStringLiteral("Example"), ++guid),
    };

    dock.setValue(QStringLiteral("persistent-apps"), persistent);
    dock.setValue(QStringLiteral("persistent-others"), others);
    dock.setValue(QStringLiteral("recent-apps"), recent);
    dock.setValue(QStringLiteral("tilesize"), qint64(52));
    dock.setValue(QStringLiteral("magnification"), true);
    dock.setValue(QStringLiteral("largesize"), qint64(80));
    dock.setValue(QStringLiteral("show-recents"), true);
    dock.setValue(QStringLiteral("show-process-indicators"), true);
    dock.setValue(QStringLiteral("mod-count"), qint64(7));
    dock.setValue(QStringLiteral("version"), qint64(1));
}

// The icon depends on the executable alone; each is drawn and encoded once
// per process, since every seeding writes the same ones.
QByteArray iconPNG(const Application& app)
{
    // Shared by all calls without a lock, so bundles must be written from one thread at a time.
    static QHash<QString, QByteArray> encoded;
    if (const auto it = encoded.constFind(app.executable); it != encoded.constEnd())
        return *it;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding returns empty data and is not remembered, so the next call tries again.
    // writeBundle takes the empty result as its sign to give up.
    if (!drawIcon(app).save(&buffer, "PNG"))
        return {};
    encoded.insert(app.executable, png);
    return png;
}

} // namespace

// The values in the property list must match the files written below: CFBundleExecutable names the
// file in Contents/MacOS, and CFBundleIconFile the one in Contents/Resources.
bool writeBundle(const QString& bundlePath, const Application& app)
{
    const QVariantMap info {
        { QStringLiteral("CFBundleIdentifier"), app.identifier },
        { QStringLiteral("CFBundleName"), app.name },
        { QStringLiteral("CFBundleShortVersionString"), app.version },
        { QStringLiteral("CFBundleExecutable"), app.executable },
        { QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon.png") },
        { QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL") },
    };
    // Fetched before anything is written, so an icon that cannot be made leaves no partial bundle.
    // After that the chain stops at the first failed write, and the files already written stay.
    const QByteArray png = iconPNG(app);
    if (png.isEmpty())
        return false;
    return writeFile(bundlePath + QStringLiteral("/Contents/Info.plist"), PlistFile::serialize(info))
        && writeFile(bundlePath + QStringLiteral("/Contents/Resources/AppIcon.png"), png)
        && writeFile(bundlePath + QStringLiteral("/Contents/MacOS/") + app.executable,
            "#!/bin/sh\n# Stands in for the application's executable.\nexit 0\n", true);
}

// The version follows systemVersion(), but the build number is a fixed string and has to be
// changed by hand along with it.
bool writeSystemVersion(const Places& places)
{
    const QVariantMap version {
        { QStringLiteral("ProductName"), QStringLiteral("macOS") },
        { QStringLiteral("ProductVersion"), systemVersion() },
        { QStringLiteral("ProductBuildVersion"), QStringLiteral("24G84") },
    };
    return writeFile(places.rootFolder() + QStringLiteral("/System/Library/CoreServices/SystemVersion.plist"),
        PlistFile::serialize(version));
}

// Empty means free of files and links, not of folders: a bare tree such as /Users/me still counts
// as empty. A root that does not exist would also pass, which is why seedIfEmpty tests for the
// folder first.
bool isEmpty(const QString& root)
{
    const QDir dir(root);
    const QFileInfoList top = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : top) {
        // Only names at the top level are excused. A hidden file further down, such as
        // /Users/me/.profile, is found by the iterator and makes the root count as used.
        if (entry.fileName().startsWith(u'.'))
            continue; // the simulated Mac's own state
        // isDir follows links, so a link to a folder would pass for a folder; the second test
        // makes it count as content.
        if (!entry.isDir() || entry.isSymLink())
            return false;
        // Without the FollowSymlinks flag the iterator does not descend into linked folders, so
        // the walk cannot leave the root or run in a circle.
        QDirIterator it(entry.absoluteFilePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo inner(it.next());
            if (!inner.isDir() || inner.isSymLink())
                return false;
        }
    }
    return true;
}

// Takes host paths and stores bookmarks to the matching paths inside the simulated Mac. The order
// of the list is kept, so the caller passes the newest first. The maximum of 10 is only recorded;
// a longer list is written whole.
QByteArray recentDocumentList(const Places& places, const QStringList& hostPaths)
{
    QVariantList items;
    // Numbers the items for their uuid, padded to four digits: the first item gets
    // 5E1D0001-0000-4000-8000-000000000000, the second 5E1D0002 and so on. Counting restarts with
    // each list, so the identifiers are unique only within one.
    int n = 0;
    for (const QString& path : hostPaths) {
        items.append(QVariantMap {
            { QStringLiteral("Bookmark"), Bookmark::make(places.macPath(path)) },
            { QStringLiteral("uuid"),
                QStringLiteral("5E1D%1-0000-4000-8000-000000000000").arg(++n, 4, 10, QLatin1Char('0')) },
            { QStringLiteral("visibility"), qint64(0) },
            { QStringLiteral("CustomItemProperties"), QVariantMap {} },
        });
    }
    return KeyedArchive::archive(QVariantMap {
        { QStringLiteral("items"), items },
        { QStringLiteral("properties"),
            QVariantMap { { QStringLiteral("com.apple.LSSharedFileList.MaxAmount"), qint64(10) } } },
    });
}

// The file name is the identifier in lower case, so com.apple.TextEdit is stored as
// com.apple.textedit plus the extension. A list already there is replaced, not added to.
bool writeRecentDocuments(
    const Places& places, const QString& bundleIdentifier, const QStringList& hostPaths, const QString& extension)
{
    const QString folder = places.homeFolder() + u'/' + QLatin1String(recentDocumentListsPath);
    return QDir().mkpath(folder)
        && writeFile(
            folder + u'/' + bundleIdentifier.toLower() + u'.' + extension, recentDocumentList(places, hostPaths));
}

// Returns false and changes nothing when the root is no folder or already holds files, so a second
// call after a seeding has no effect. True says that the seeding ran; the results of the single
// writes are not part of the answer.
bool seedIfEmpty(const Places& places, Preferences& preferences)
{
    const QString root = places.rootFolder();
    if (!QFileInfo(root).isDir() || !isEmpty(root))
        return false;
    // Preferences last: a seeding cut short leaves no Dock pointing at
    // bundles that are not there.
    writeBundle(places.finderBundle(), finder());
    // Uses the folder from the table rather than bundleMacPath, so Safari's real bundle lands in
    // the cryptex folder and its place in the applications folder stays free for the link.
    for (const Application& app : applications())
        writeBundle(places.hostPath(app.folder + u'/' + app.name + QStringLiteral(".app")), app);
    writeBundle(places.applicationsFolder() + QStringLiteral("/Varnet.app"), ownApplication());
    // As on the Mac: a relative link, so it stays inside the root.
    QDir().mkpath(places.applicationsFolder());
    // The first argument is the link's target. Its ".." climbs from the applications folder to the
    // root, so that folder must lie directly under the root, and the cryptex path must begin with
    // a slash to complete the target.
    QFile::link(QStringLiteral("..") + safariCryptexFolder() + QStringLiteral("/Safari.app"),
        places.applicationsFolder() + QStringLiteral("/Safari.app"));
    writeSystemVersion(places);
    writeUserFiles(places);
    {
        // What a few applications opened last, newest first.
        const QString home = places.homeFolder();
        QDir().mkpath(home + u'/' + QLatin1String(recentDocumentListsPath));
        // These documents are the ones writeUserFiles has just created. A file renamed there must
        // be renamed here too, or the list points at nothing.
        writeRecentDocuments(places, QStringLiteral("com.apple.TextEdit"),
            { home + QStringLiteral("/Documents/Trip Notes.md"), home + QStringLiteral("/Documents/Welcome.txt"),
                home + QStringLiteral("/Documents/Projects/Garden Plan.txt") });
        writeRecentDocuments(places, QStringLiteral("com.apple.Preview"),
            { home + QStringLiteral("/Downloads/Quarterly Report.pdf"),
                home + QStringLiteral("/Downloads/Beach.jpg") });
        writeRecentDocuments(
            places, QStringLiteral("com.apple.Safari"), { home + QStringLiteral("/Downloads/Meeting Agenda.txt") });
    }
    writeDockPreferences(places, preferences);
    return true;
}

} // namespace SeedMac
