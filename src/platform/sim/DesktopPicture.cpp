/*
 * Paints a landscape with QPainter and stores it as a PNG at a fixed path of the simulated Mac.
 * SimPlaces turns that path into a host file, and the drawing is done only when no such file
 * exists yet. The painting goes from back to front, sky, sun, then four ridges, because each layer
 * covers what lies behind it. No state is kept between calls.
 */
#include "platform/sim/DesktopPicture.h"

#include "platform/sim/SimPlaces.h"

#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>

#include <cmath>

namespace DesktopPicture {

QString path(const SimPlaces&)
{
    return QStringLiteral("/System/Library/Desktop Pictures/Varnet Dunes.png");
}

namespace {

// One dune ridge across the picture: a sum of two slow waves.
QPainterPath ridge(QSizeF size, double base, double amp, double phase, double waves)
{
    // The outline starts at the bottom left, follows the crest through 97 points and closes along
    // the bottom edge, so a fill colours everything below the crest. Because y grows downwards,
    // base is a fraction measured from the top. The two wave weights add up to 1, so the crest
    // stays within amp of base: 0.66 and 0.05 at height 900 keep it between 549 and 639.
    QPainterPath path;
    const double w = size.width();
    const double h = size.height();
    path.moveTo(0, h);
    const int steps = 96;
    for (int i = 0; i <= steps; ++i) {
        const double x = w * i / steps;
        const double t = double(i) / steps;
        const double y = h
            * (base
                - amp
                    * (0.65 * std::sin(t * waves * M_PI + phase)
                        + 0.35 * std::sin(t * waves * 2.3 * M_PI + phase * 1.7)));
        path.lineTo(x, y);
    }
    path.lineTo(w, h);
    path.closeSubpath();
    return path;
}

} // namespace

QImage draw(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(size);

    QLinearGradient sky(0, 0, 0, s.height());
    sky.setColorAt(0.0, QColor(46, 58, 112));
    sky.setColorAt(0.45, QColor(150, 104, 150));
    sky.setColorAt(0.75, QColor(238, 150, 120));
    sky.setColorAt(1.0, QColor(250, 196, 140));
    p.fillRect(image.rect(), sky);

    // A low sun behind the haze.
    QRadialGradient sun(QPointF(s.width() * 0.68, s.height() * 0.58), s.height() * 0.35);
    // The alpha reaches 0 at the radius and stays there, so filling the whole rectangle leaves the
    // sky beyond it unchanged.
    sun.setColorAt(0.0, QColor(255, 236, 190, 255));
    sun.setColorAt(0.12, QColor(255, 214, 160, 220));
    sun.setColorAt(1.0, QColor(255, 190, 140, 0));
    p.fillRect(image.rect(), sun);

    struct Layer {
        double base, amp, phase, waves;
        QColor top, bottom;
    };
    const Layer layers[] = {
        { 0.66, 0.05, 0.4, 1.6, QColor(176, 112, 128), QColor(150, 92, 118) },
        { 0.74, 0.06, 2.1, 1.3, QColor(196, 120, 104), QColor(160, 88, 96) },
        { 0.83, 0.05, 4.0, 1.1, QColor(150, 78, 86), QColor(112, 56, 76) },
        { 0.92, 0.04, 5.3, 0.9, QColor(96, 46, 66), QColor(66, 32, 54) },
    };
    for (const Layer& layer : layers) {
        const QPainterPath path = ridge(s, layer.base, layer.amp, layer.phase, layer.waves);
        // The gradient starts at base minus amp, the highest point the crest can reach.
        QLinearGradient fill(0, s.height() * (layer.base - layer.amp), 0, s.height());
        fill.setColorAt(0, layer.top);
        fill.setColorAt(1, layer.bottom);
        p.fillPath(path, fill);
    }
    return image;
}

bool install(const SimPlaces& places)
{
    const QString file = places.hostPath(path(places));
    if (file.isEmpty())
        return false;
    if (QFileInfo(file).isFile())
        return true;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Returning before commit makes QSaveFile discard its temporary file, so no partial PNG
    // appears under the final name.
    if (!draw(QSize(1440, 900)).save(&out, "PNG", 80))
        return false;
    return out.commit();
}

} // namespace DesktopPicture
