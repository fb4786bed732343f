#pragma once

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRegion>

#include <variant>
#include <vector>

namespace ui {

// --- Paths -----------------------------------------------------------------

// A rounded rectangle whose corners blend into the sides with continuous curvature.
// The radius is clamped to half the shorter side; where the smooth corner does not
// fit, the corner falls back to a circular arc, so a full radius gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& r, qreal radius);
QPainterPath circularRoundedRect(const QRectF& r, qreal radius);
QPainterPath capsulePath(const QRectF& r);

// --- Fills -------------------------------------------------------------------

struct GradientStop {
    double location = 0;
    Color color;
};

// Stops spaced evenly from 0 to 1.
std::vector<GradientStop> evenStops(const std::vector<Color>& colors);

// Points are unit points of the filled shape's bounds, or points in the drawing's
// own coordinates when `absolute` is set (for canvases).
struct LinearGradient {
    std::vector<GradientStop> stops;
    QPointF start { 0.5, 0 };
    QPointF end { 0.5, 1 };
    bool absolute = false;

    static LinearGradient unit(std::vector<GradientStop> s, UnitPoint a, UnitPoint b)
    {
        return { std::move(s), { a.x, a.y }, { b.x, b.y }, false };
    }
    static LinearGradient points(std::vector<GradientStop> s, QPointF a, QPointF b)
    {
        return { std::move(s), a, b, true };
    }
};

struct RadialGradient {
    std::vector<GradientStop> stops;
    UnitPoint center = unit::center;
    double startRadius = 0;
    double endRadius = 50;
};

// Runs clockwise (on screen) from startAngle degrees, 0 pointing to the trailing side.
struct ConicGradient {
    std::vector<GradientStop> stops;
    UnitPoint center = unit::center;
    double startAngle = 0;
};

class Paint {
public:
    Paint()
        : m_kind(Color::clear)
    {
    }
    Paint(Color c)
        : m_kind(c)
    {
    }
    Paint(LinearGradient g)
        : m_kind(std::move(g))
    {
    }
    Paint(RadialGradient g)
        : m_kind(std::move(g))
    {
    }
    Paint(ConicGradient g)
        : m_kind(std::move(g))
    {
    }

    QBrush brush(const QRectF& bounds) const;
    // The same for a painter of this many device pixels to a point: a conic
    // gradient comes as kept pixels.
    QBrush brush(const QRectF& bounds, qreal deviceScale) const;
    quint64 key() const;
    const Color* color() const { return std::get_if<Color>(&m_kind); }
    bool isClear() const { return color() && color()->a <= 0; }
    Paint opacity(double o) const;

private:
    std::variant<Color, LinearGradient, RadialGradient, ConicGradient> m_kind;
};

struct StrokeStyle {
    qreal width = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    qreal miterLimit = 10;
    std::vector<qreal> dash; // lengths in points
    qreal dashPhase = 0;

    QPen pen(const QBrush& brush) const;
};

// A grid of width x height vertices (unit points, row by row) with a colour each.
struct MeshGradient {
    int width = 3;
    int height = 3;
    std::vector<QPointF> points;
    std::vector<Color> colors;
    bool smooth = true;

    bool isValid() const;
    // Renders into an image of the given pixel size, transparent outside the mesh.
    QImage render(QSize pixels) const;
};

// A translucent tinted fill with a hairline border standing in for the system's
// blurred backdrop materials.
struct Material {
    Color tint;
    Color hairline;
    static Material ultraThin() { return { Color::white(1, 0.28), Color::white(1, 0.35) }; }
    static Material thin() { return { Color::white(1, 0.4), Color::white(1, 0.35) }; }
    static Material regular() { return { Color::white(0.97, 0.6), Color::white(1, 0.3) }; }
    static Material thick() { return { Color::white(0.95, 0.78), Color::white(1, 0.25) }; }
};

// --- Pixel effects ---------------------------------------------------------

// The one convention for blur radii: a radius of r points is a Gaussian with a
// standard deviation of r points, whose visible reach is 3r.
inline double blurSigma(double radius)
{
    return radius;
}
inline int blurReach(double sigmaPixels)
{
    return int(std::ceil(3 * sigmaPixels));
}

// How many blurs have been computed in this process (cached layers must not add any).
int blurCount();
// Blurs a single-channel (Alpha8 or Grayscale8) image in place, inside `region`.
void blurAlpha(QImage& image, double sigmaPixels, QRect region = {});
// Blurs a premultiplied ARGB image in place.
void blurARGB(QImage& image, double sigmaPixels);
// The alpha channel of a premultiplied ARGB image as Alpha8.
QImage alphaOf(const QImage& argb);
// Colours an Alpha8 mask: the result is `color` with the mask as its coverage.
QImage tint(const QImage& alpha8, const Color& color);
// Hard edge: coverage at or above threshold becomes full, the rest nothing.
void threshold(QImage& alpha8, double threshold);
// The smallest rectangle holding every pixel with some coverage; empty when none.
QRect coverageBounds(const QImage& alpha8);
// Adds `amount` to every colour channel (premultiplied, so coverage is kept).
void adjustBrightness(QImage& argb, double amount);
// 0 is grey, 1 unchanged, above 1 more saturated.
void adjustSaturation(QImage& argb, double amount);

// --- Image scaling ---------------------------------------------------------------

// A premultiplied ARGB copy at `size` pixels: each pixel is the mean of the source
// area it covers. Qt's smooth scaling does what this cannot: any enlargement.
QImage areaScaled(const QImage& image, QSize size);
// The same by plain code, pixel for pixel (what other processors run).
QImage areaScaledPlain(const QImage& image, QSize size);
// How many images have been rescaled in this process.
int rescaleCount();

// `image` (premultiplied ARGB) sampled bilinearly at `size` pixels into `into`,
// whose pixels are reused when it is of that size and not shared: the cheap
// scale of a picture drawn at a new size on every frame. Null for another format.
void bilinearScaled(const QImage& image, QSize size, QImage& into);
// The same by plain code, pixel for pixel (what other processors run).
void bilinearScaledPlain(const QImage& image, QSize size, QImage& into);
// What bilinearScaled makes of `image`, laid by blendRowOver over the
// premultiplied ARGB pixels at `into` (rows `stride` bytes apart) with its
// corner at `at`, within `area` (pixels there, all of them inside): each row
// laid as soon as it is made, so that no whole picture is written and read again.
void blendBilinearScaled(
    const QImage& image, QSize size, uchar* into, qsizetype stride, QPoint at, const QRegion& area);

// Blends `n` premultiplied pixels of `from` over `to` as the raster engine's
// plain source-over at full opacity writes them.
void blendRowOver(quint32* to, const quint32* from, int n);

// Whether every one of `rows` rows of `width` premultiplied pixels from `line`,
// `stride` bytes apart, is clear.
bool allClear(const uchar* line, qsizetype stride, int width, int rows);

// How many resizing images have been drawn with one plain bilinear scale.
int cheapScaleCount();
void countCheapScale();

} // namespace ui
