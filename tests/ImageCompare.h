#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>

// A transparent picture of `size` points at `scale` pixels a point.
inline QImage transparentCanvas(QSize size, double scale)
{
    QImage img(size * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    return img;
}

// The largest difference of any channel of any pixel of two pictures of one size.
inline int largestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({ most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    return most;
}

// The same, where each pixel of `a` may be matched by `b` at its place or a pixel
// beside it: for pictures laid on whole pixels against shapes laid anywhere.
inline int largestDifferenceWithinAPixel(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 1; y + 1 < a.height(); ++y)
        for (int x = 1; x + 1 < a.width(); ++x) {
            int best = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x + dx, y + dy);
                    best = std::min(best,
                        std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                            std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) }));
                }
            worst = std::max(worst, best);
        }
    return worst;
}
