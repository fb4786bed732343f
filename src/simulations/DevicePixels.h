#pragma once

// Kept pictures copied pixel for pixel onto a painter's device.

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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

// How much of each pixel of an area a polygon covers, from the exact area each
// edge sweeps, as the raster engine works it out; for small shapes drawn into
// pictures of their own without a painter, which costs more to set up than
// such a shape to fill and hands a fill of many spans to other threads.
class Coverage {
public:
    // Clears it for polygons over `area` (device pixels).
    void reset(QRect area)
    {
        m_area = area;
        m_stride = std::max(0, area.width()) + 2;
        m_cells.assign(size_t(m_stride) * size_t(std::max(0, area.height())), 0.0f);
    }
    QRect area() const { return m_area; }
    // A closed polygon in device pixels; what lies outside the area is cut off
    // (to the side it adds to the nearest column).
    void addPolygon(const QPointF* points, int count)
    {
        for (int k = 0; k < count; ++k)
            line(points[k] - m_area.topLeft(), points[(k + 1) % count] - m_area.topLeft());
    }
    // Turns the edges into coverage in [0, 1]; call once, after the polygons.
    void finish()
    {
        for (int y = 0; y < m_area.height(); ++y) {
            float* cell = m_cells.data() + size_t(y) * size_t(m_stride);
            float sum = 0;
            for (int x = 0; x < m_area.width(); ++x) {
                sum += cell[x];
                cell[x] = std::min(1.0f, std::abs(sum));
            }
        }
    }
    // Row `y` of the area (0 at its top), one value per column.
    const float* row(int y) const { return m_cells.data() + size_t(y) * size_t(m_stride); }

private:
    // Of values well within an int's range, without a library call each.
    static int floored(double v)
    {
        const int i = int(v);
        return i - (v < i);
    }
    static int ceiling(double v)
    {
        const int i = int(v);
        return i + (v > i);
    }
    void line(QPointF a, QPointF b)
    {
        if (a.y() == b.y())
            return;
        double dir = 1;
        if (a.y() > b.y()) {
            std::swap(a, b);
            dir = -1;
        }
        const int w = m_area.width(), h = m_area.height();
        const double dxdy = (b.x() - a.x()) / (b.y() - a.y());
        double top = a.y(), x = a.x();
        if (top < 0) {
            x -= top * dxdy;
            top = 0;
        }
        const int end = std::min(h, ceiling(b.y()));
        for (int y = floored(top); y < end; ++y) {
            float* cell = m_cells.data() + size_t(y) * size_t(m_stride);
            const double dy = std::min(double(y + 1), b.y()) - std::max(double(y), top);
            const double next = x + dxdy * dy;
            const double d = dy * dir;
            const double x0 = std::clamp(std::min(x, next), 0.0, double(w));
            const double x1 = std::clamp(std::max(x, next), 0.0, double(w));
            x = next;
            const int x0i = floored(x0), x1i = ceiling(x1);
            const double x0floor = x0i, x1ceil = x1i;
            if (x1i <= x0i + 1) {
                const double mid = 0.5 * (x0 + x1) - x0floor;
                cell[x0i] += float(d - d * mid);
                cell[x0i + 1] += float(d * mid);
                continue;
            }
            // The edge crosses several columns: the area left of it grows
            // as a triangle, then by a column's share each.
            const double s = 1 / (x1 - x0);
            const double f0 = x0 - x0floor, f1 = x1 - x1ceil + 1;
            const double a0 = 0.5 * s * (1 - f0) * (1 - f0), am = 0.5 * s * f1 * f1;
            cell[x0i] += float(d * a0);
            if (x1i == x0i + 2) {
                cell[x0i + 1] += float(d * (1 - a0 - am));
            } else {
                const double a1 = s * (1.5 - f0);
                cell[x0i + 1] += float(d * (a1 - a0));
                for (int xi = x0i + 2; xi < x1i - 1; ++xi)
                    cell[xi] += float(d * s);
                const double a2 = a1 + (x1i - x0i - 3) * s;
                cell[x1i - 1] += float(d * (1 - a2 - am));
            }
            cell[x1i] += float(d * am);
        }
    }

    QRect m_area;
    int m_stride = 2;
    std::vector<float> m_cells;
};

// The pixels of `area` (device pixels, within `image`) that a polygon covers,
// made into coverage in `into`.
inline void cover(Coverage& into, const QImage& image, const QPointF* points, int count)
{
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (int k = 1; k < count; ++k) {
        left = std::min(left, points[k].x());
        right = std::max(right, points[k].x());
        top = std::min(top, points[k].y());
        bottom = std::max(bottom, points[k].y());
    }
    const QRect area = QRect(
        QPoint(int(std::floor(left)), int(std::floor(top))), QPoint(int(std::ceil(right)), int(std::ceil(bottom))))
                           .intersected(image.rect());
    into.reset(area);
    if (!area.isEmpty())
        into.addPolygon(points, count);
    into.finish();
}

// Runs `blend(k, x, y, pixel)` on each pixel of `image` (premultiplied) that
// `coverage` reaches, k its coverage in whole 255ths as a fill would use it,
// and stores what it gives.
template <class Blend> void paintCovered(QImage& image, const Coverage& coverage, Blend&& blend)
{
    const QRect area = coverage.area();
    for (int y = 0; y < area.height(); ++y) {
        const float* c = coverage.row(y);
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(area.top() + y)) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            // In whole 255ths, as the raster engine's coverage.
            const int k = int(c[x] * 255 + 0.5f);
            if (k > 0)
                line[x] = blend(float(k) * (1.0f / 255), area.left() + x, area.top() + y, line[x]);
        }
    }
}

// Each channel of `x` times a/255, rounded as the raster engine does.
inline QRgb byteMul(QRgb x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// Premultiplied channels 0-255 (red, green, blue, alpha).
using Channels = std::array<float, 4>;

inline QRgb packed(float r, float g, float b, float a)
{
    const auto c = [](float v) { return std::clamp(int(v + 0.5f), 0, 255); };
    return qRgba(c(r), c(g), c(b), c(a));
}

// `s` at coverage `k` drawn over `d`.
inline QRgb over(const Channels& s, float k, QRgb d)
{
    const float keep = 1 - s[3] * k / 255;
    return packed(s[0] * k + qRed(d) * keep, s[1] * k + qGreen(d) * keep, s[2] * k + qBlue(d) * keep,
        s[3] * k + qAlpha(d) * keep);
}

// `s` at coverage `k` drawn only where `d` is, keeping its alpha.
inline QRgb atop(const Channels& s, float k, QRgb d)
{
    const float da = qAlpha(d) / 255.0f, keep = 1 - s[3] * k / 255;
    return packed(s[0] * k * da + qRed(d) * keep, s[1] * k * da + qGreen(d) * keep, s[2] * k * da + qBlue(d) * keep,
        float(qAlpha(d)));
}

// `s` at coverage `k` drawn under `d`.
inline QRgb under(const Channels& s, float k, QRgb d)
{
    const float keep = 1 - qAlpha(d) / 255.0f;
    return packed(qRed(d) + s[0] * k * keep, qGreen(d) + s[1] * k * keep, qBlue(d) + s[2] * k * keep,
        qAlpha(d) + s[3] * k * keep);
}

// A colour as premultiplied channels.
inline Channels channels(const QColor& c)
{
    const QRgb v = qPremultiply(c.rgba());
    return { float(qRed(v)), float(qGreen(v)), float(qBlue(v)), float(qAlpha(v)) };
}

} // namespace simulations
