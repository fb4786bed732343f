#pragma once

#include <QPainter>

#include <cmath>

namespace ui {

// Runs `draw` once per band of device rows it covers, each clipped to its band.
// The raster engine hands a draw of 96 rows or more to its thread pool, and
// waking the pool costs more than the draw; clipped bands stay on this thread
// and give the same pixels. Only where the painter does not rotate or shear.
template <class Draw> void paintInRowBands(QPainter& p, const QRectF& target, Draw&& draw)
{
    constexpr int band = 64;
    const QTransform t = p.deviceTransform();
    const QRectF device = t.mapRect(target);
    if (device.height() < 95 || t.type() > QTransform::TxScale) {
        draw();
        return;
    }
    bool invertible = false;
    const QTransform back = t.inverted(&invertible);
    if (!invertible) {
        draw();
        return;
    }
    const int top = int(std::floor(device.top()));
    const int bottom = int(std::ceil(device.bottom()));
    const double left = std::floor(device.left()) - 1;
    const double right = std::ceil(device.right()) + 1;
    for (int y = top; y < bottom; y += band) {
        p.save();
        p.setClipRect(
            back.mapRect(QRectF(QPointF(left, y), QPointF(right, std::min(y + band, bottom)))), Qt::IntersectClip);
        draw();
        p.restore();
    }
}

} // namespace ui
