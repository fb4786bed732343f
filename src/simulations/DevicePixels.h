#pragma once

// Kept pictures copied pixel for pixel onto a painter's device.

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>

#include <algorithm>

namespace simulations {

// Draws `source` of `image` unscaled with its top left on the device pixel `at`
// (in the painter's device coordinates, as deviceTransform() maps to them).
// In bands: the raster engine hands a copy of many rows to other threads, and
// waking them costs more than the copy.
inline void drawOnDevicePixels(QPainter& p, QPoint at, const QImage& image, QRect source)
{
    if (image.isNull() || source.isEmpty())
        return;
    p.save();
    // Exactly no scale on the way to the device, so the copy takes the plain path.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    constexpr int band = 64;
    for (int y = 0; y < source.height(); y += band) {
        const int h = std::min(band, source.height() - y);
        p.drawImage(at + QPoint(0, y), image, QRect(source.left(), source.top() + y, source.width(), h));
    }
    p.restore();
}

inline void drawOnDevicePixels(QPainter& p, QPoint at, const QImage& image)
{
    drawOnDevicePixels(p, at, image, image.rect());
}

} // namespace simulations
