#pragma once

// Turned pictures sampled by our own code: the raster engine's turned draw
// rasterises the outline and samples through general span functions, several
// times what the samples themselves cost.

#include <QImage>
#include <QRect>
#include <QTransform>

#include <atomic>

namespace ui {

// Fills `out` (premultiplied ARGB32, at least `area`'s size, best eight
// pixels wider; its top left pixel stands for `area`'s) with `src`
// (premultiplied ARGB32 with a clear pixel all round) sampled bilinearly at
// each pixel's centre mapped by `toSource` (device pixels to source pixels);
// outside the source everything is clear. The weights are sixteenths, as the
// raster engine's turned draw takes them. Each row's positions are stepped
// from column `rowStart` (at or left of `area`), so any part of a draw
// samples as the whole does. `content` bounds the pixels of `src` that are not
// clear: only the columns of a row whose samples may reach it are sampled,
// the rest is cleared.
void sampleTurned(
    const QImage& src, const QTransform& toSource, const QRect& area, int rowStart, QImage& out, QRect content);

// The smallest rectangle holding every pixel of `img` (premultiplied ARGB32)
// that is not clear; empty when all are.
QRect opaqueBounds(const QImage& img);

// Benches set it to time the raster engine's turned draw against ours.
inline bool turnedByRasterEngine = false;

// Pixels sampled so far, for tests and benches.
inline std::atomic<qint64> turnedPixels { 0 };
inline qint64 turnedPixelCount()
{
    return turnedPixels.load();
}

} // namespace ui
