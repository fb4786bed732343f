/*
 * Draws a dock's calm water in a front and a back layer: a swelling body of water, light lines
 * along its surface, seaweed, fish and a snail. Positions are computed from the clock at each
 * paint, so nothing is advanced step by step. The view passes new inputs to an AmbientView when it
 * is built; each paint then calls layout, which makes or reuses the frames, before draw.
 * WaterRaster fills pixels directly from one surface height per column, in the order begin,
 * columns, fillBody, strokeLine, clipCorners, finish. In calm water the front layer's timer asks
 * for the repaints.
 */
#include "simulations/WaterAmbient.h"

#include "ui/Animation.h"
#include "ui/Host.h"
#include "ui/Paint.h"
#include "ui/View.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <tuple>

using namespace ui;

namespace {

constexpr double pi = std::numbers::pi;
const Color creatureInk = Color::black.opacity(0.32);

// x is a fraction of the built width and height a fraction of the water's depth. sway is the
// largest turn to either side in radians, and duration the seconds of one swing, so a full cycle
// takes twice that.
struct Blade {
    double x, height, sway, duration;
};
constexpr Blade blades[] = { { 0.03, 0.95, 0.12, 2.6 }, { 0.045, 0.7, 0.16, 2.1 }, { 0.955, 0.85, 0.1, 3.0 } };

// A basic animation from `from` to `to` that reverses and repeats, `t` seconds in.
double autoReversing(double from, double to, double duration, double t, const UnitCurve& curve)
{
    // u runs from 0 up to 2 over one there-and-back cycle, and p folds it into 0 to 1 and back.
    // With duration 0.9 and t 1.35, u is 1.5 and p is 0.5, halfway home. A negative t holds the
    // start value.
    const double u = std::fmod(std::max(0.0, t), 2 * duration) / duration;
    const double p = u <= 1 ? u : 2 - u;
    return from + (to - from) * curve.value(p);
}

// Keyframe values at key times, each segment with its own curve; t from 0 to 1.
double keyframes(std::initializer_list<double> values, std::initializer_list<double> times,
    std::initializer_list<UnitCurve> curves, double t)
{
    // The lists must not be empty, and times needs an entry for each value, in rising order. A t
    // outside the key times gives the first or the last value.
    const auto v = std::data(values);
    const auto k = std::data(times);
    const auto c = std::data(curves);
    const size_t n = values.size();
    if (t <= k[0])
        return v[0];
    for (size_t i = 1; i < n; ++i) {
        if (t <= k[i]) {
            const double span = k[i] - k[i - 1];
            // Two equal key times would divide by zero, so such a segment counts as finished and
            // gives its end value.
            const double f = span > 0 ? (t - k[i - 1]) / span : 1;
            // Segments without a curve of their own run linearly, which is why callers may pass an
            // empty list.
            const UnitCurve curve = curves.size() >= i ? c[i - 1] : UnitCurve::linear();
            return v[i - 1] + (v[i] - v[i - 1]) * curve.value(f);
        }
    }
    return v[n - 1];
}

// The same swell for both layers of a dock and across rebuilds of the same size.
std::shared_ptr<const WaterAmbient::Swell> sharedSwell(double width, double height, double level)
{
    // Weak pointers let a swell be freed once the last view using it lets go; the map alone keeps
    // none alive.
    static std::map<std::tuple<double, double, double>, std::weak_ptr<const WaterAmbient::Swell>> cache;
    auto& slot = cache[{ width, height, level }];
    if (auto s = slot.lock())
        return s;
    // The lookup above has just inserted an empty entry for this key, which counts as expired and
    // is erased here too. The reference slot is dead from this point, so the result is stored
    // through a fresh lookup.
    std::erase_if(cache, [](const auto& e) { return e.second.expired(); });
    auto made = std::make_shared<const WaterAmbient::Swell>(width, height, level);
    cache[{ width, height, level }] = made;
    return made;
}

} // namespace

// --- Swell -----------------------------------------------------------------------

double WaterAmbient::Swell::wave(double x, double v)
{
    // Three sines of wavelength 240, 120 and 80 points, the middle one running against the others.
    // They repeat after 12, 6 and 3 units of v, so the sum repeats every 12. Its size cannot
    // exceed 1.3 + 0.85 + 0.45 = 2.6 points.
    return 1.3 * std::sin(2 * pi * (x - 20 * v) / 240) + 0.85 * std::sin(2 * pi * (x + 20 * v) / 120 + 1.3)
        + 0.45 * std::sin(2 * pi * (x - 26.666666666666668 * v) / 80 + 2.1);
}

double WaterAmbient::Swell::amplitude(double v)
{
    // Swings between 0.5 and 1 over the same 12 units as the longest wave: 1 at v = 3, 0.5 at v =
    // 9. Changing one of these periods alone would make the loop jump where it restarts.
    return 0.75 + 0.25 * std::sin(2 * pi * v / 12);
}

// Records every frame up front, so a paint only reads one row of heights. The level is the filled
// share of the height: 0.75 of 80 points puts the resting surface at y = 20.
WaterAmbient::Swell::Swell(double width, double height, double level)
    : m_width(width)
    , m_surfaceY((1 - level) * height)
    , m_points(int(std::floor(width / spacing)) + 1)
{
    // One row per frame, one after the other, each with a height for every multiple of spacing
    // from 0 up to the width.
    m_ys.resize(size_t(frameCount) * size_t(m_points));
    for (int i = 0; i < frameCount; ++i) {
        // The last frame falls exactly on the period and wraps to v = 0, which makes it equal to
        // the first and closes the loop.
        const double v = std::fmod(double(i) / (frameCount - 1) * period, period);
        const double amp = amplitude(v);
        float* row = m_ys.data() + size_t(i) * size_t(m_points);
        for (int j = 0; j < m_points; ++j)
            row[j] = float(m_surfaceY - amp * wave(j * spacing, v));
    }
    // The extremes over all frames, not just one, let draw and calmDamage choose a band of rows
    // that holds the surface at any phase.
    const auto [lo, hi] = std::minmax_element(m_ys.begin(), m_ys.end());
    m_minY = m_ys.empty() ? m_surfaceY : *lo;
    m_maxY = m_ys.empty() ? m_surfaceY : *hi;
}

int WaterAmbient::Swell::frameAt(double phase)
{
    // The remainder keeps the sign of the phase, so a negative one is moved up by a period: -3
    // becomes period - 3. The nearest frame is taken, and the clamp keeps the index inside the
    // recorded rows.
    const double p = std::fmod(phase, period);
    const int i = int(std::lround((p < 0 ? p + period : p) / period * (frameCount - 1)));
    return std::clamp(i, 0, frameCount - 1);
}

// --- WaterRaster -----------------------------------------------------------------------

namespace {

// A colour with coverage, premultiplied, as ARGB32 channels.
struct Premul {
    // Only the alpha is clamped, so the colour channels must already lie in 0 to 1. An alpha of
    // 0.5 at coverage 0.5 is 0.25, stored as 64, and a red of 1 is then also stored as 64.
    int a, r, g, b;
    static Premul of(const Color& c, double coverage)
    {
        const double a = std::clamp(c.a * coverage, 0.0, 1.0);
        return { int(std::lround(a * 255)), int(std::lround(c.r * a * 255)), int(std::lround(c.g * a * 255)),
            int(std::lround(c.b * a * 255)) };
    }
};

// Every channel of a premultiplied pixel times a/255, rounded, two channels at a time.
inline quint32 byteMul(quint32 x, uint a)
{
    // Masking leaves eight free bits above each channel, so two products fit side by side without
    // touching. Adding the product's own high byte and 0x80 before the shift stands in for a
    // rounded division by 255: 200 times 128 is 25600, plus 100 plus 128 is 25828, which shifts
    // down to 100.
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    // These two channels were shifted down before the product, so their results already sit in the
    // high bytes and need only the mask.
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// Whole floor of a value well within an int's range, without a library call.
inline int floorToInt(float v)
{
    // The conversion cuts towards zero, which is one too high for negative fractions: -1.5 becomes
    // -1, and the comparison then takes it to -2.
    const int i = int(v);
    return i - (v < float(i) ? 1 : 0);
}

} // namespace

double WaterRaster::pixelRatio(const QPainter& p)
{
    // The length of the transformed x unit, so a rotation does not change the ratio. Outside 0.5
    // to 4 the image is built at the limit, and finish then scales it to fit.
    const QTransform t = p.deviceTransform();
    return std::clamp(std::hypot(t.m11(), t.m12()), 0.5, 4.0);
}

void WaterRaster::begin(QPainter& p, QSizeF size)
{
    begin(p, size, 0, size.height());
}

void WaterRaster::begin(QPainter& p, QSizeF size, double top, double bottom)
{
    m_dpr = pixelRatio(p);
    // The small allowance keeps rounding noise from adding a row when the band ends on a pixel
    // edge: 20.0000001 rows stay 20. At least one row is made, even for an empty band.
    const int rows = std::max(1, int(std::ceil((bottom - top) * m_dpr - 1e-6)));
    const QSize px(std::max(1, int(std::ceil(size.width() * m_dpr))), rows);
    // An image of the right size is reused with its old pixels still in it, so fillBody has to
    // come before anything that blends.
    if (m_image.size() != px)
        m_image = QImage(px, QImage::Format_ARGB32_Premultiplied);
    m_size = size;
    m_top = top;
    // Every column starts with its surface at the bottom of the band, which means no water until
    // the caller writes heights through columns().
    m_ys.assign(size_t(px.width()), float(bottom));
    // Lets finishStretched see that its kept right end belongs to an earlier picture.
    ++m_builds;
}

void WaterRaster::fillBody(double gradientTop, const Color& top, const Color& bottom)
{
    // The first thing drawn, so it sets every pixel: clear above the surface.
    const int w = m_image.width();
    const int h = m_image.height();
    // Keeps the division below finite when the gradient starts at or under the bottom edge.
    const double span = std::max(1e-6, m_size.height() - gradientTop);
    // Per column, the surface in rows and the first row it covers whole.
    m_surface.resize(size_t(w));
    m_firstFull.resize(size_t(w));
    float highest = std::numeric_limits<float>::max(), lowest = std::numeric_limits<float>::lowest();
    const float shift = float(m_top * m_dpr), ratio = float(m_dpr);
    for (int c = 0; c < w; ++c) {
        // Heights arrive in points from the top of the view; here they become device rows counted
        // from the top of this image.
        const float y = m_ys[size_t(c)] * ratio - shift;
        const int below = floorToInt(y);
        m_surface[size_t(c)] = y;
        // The surface height rounded up: at 5.3 the first whole row is 6, at exactly 5 it is 5.
        // The clamp covers surfaces above or below the image.
        m_firstFull[size_t(c)] = std::clamp(below + (y > float(below) ? 1 : 0), 0, h);
        // Rows count downwards, so the highest surface has the smallest value.
        highest = std::min(highest, y);
        lowest = std::max(lowest, y);
    }
    m_rows.resize(size_t(h));
    uchar* bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (int r = 0; r < h; ++r) {
        // Taken at the middle of the row and measured in the whole view rather than in this band,
        // so bands drawn separately meet without a step in colour.
        const double f = std::clamp((m_top + (r + 0.5) / m_dpr - gradientTop) / span, 0.0, 1.0);
        const Color colour { top.r + (bottom.r - top.r) * f, top.g + (bottom.g - top.g) * f,
            top.b + (bottom.b - top.b) * f, top.a + (bottom.a - top.a) * f };
        const Premul row = Premul::of(colour, 1);
        const QRgb full = qRgba(row.r, row.g, row.b, row.a);
        // Kept after this call: the partly covered rows below take their colour from here, and
        // finishStretched builds its right end from it.
        m_rows[size_t(r)] = full;
        QRgb* line = reinterpret_cast<QRgb*>(bits + r * stride);
        // Rows wholly under the surface are one colour across, rows wholly above it clear.
        if (float(r) >= lowest) {
            std::fill_n(line, w, full);
            continue;
        }
        if (float(r + 1) <= highest) {
            std::fill_n(line, w, 0u);
            continue;
        }
        const int* first = m_firstFull.data();
        for (int c = 0; c < w; ++c)
            line[c] = first[c] <= r ? full : 0u;
    }
    // The row each surface crosses, covered in part.
    for (int c = 0; c < w; ++c) {
        // With the surface at 5.3 this is row 5, covered 0.7. A surface exactly on a row edge
        // gives a cover of 0, and one outside the image gives a row or a cover that the test
        // rejects.
        const int r = m_firstFull[size_t(c)] - 1;
        const float cover = float(r + 1) - m_surface[size_t(c)];
        if (r < 0 || r >= h || !(cover > 0 && cover < 1))
            continue;
        const QRgb full = m_rows[size_t(r)];
        // Alpha is scaled together with the colours, as a premultiplied pixel needs.
        reinterpret_cast<QRgb*>(bits + r * stride)[c] = qRgba(int(float(qRed(full)) * cover),
            int(float(qGreen(full)) * cover), int(float(qBlue(full)) * cover), int(float(qAlpha(full)) * cover));
    }
}

const WaterRaster::LineProfile& WaterRaster::lineProfile(float half)
{
    // Widths are compared exactly, which works because the same width and ratio give the same
    // half. The returned reference is good only until the next call, which may drop or move
    // profiles.
    for (const LineProfile& kept : m_profiles)
        if (kept.half == half)
            return kept;
    // A line's coverage of the rows it crosses depends only on where its top edge
    // falls within a pixel: worked out for 256 places in a pixel, once per width.
    LineProfile made;
    made.half = half;
    // A line touches one row more than its thickness when it starts inside a pixel: 3 pixels thick
    // can cross 4 rows.
    made.rows = std::min(LineProfile::maxRows, int(std::ceil(2 * half)) + 1);
    for (int q = 0; q < 256; ++q) {
        const float a = (q + 0.5f) / 256, b = a + 2 * half;
        for (int i = 0; i < made.rows; ++i) {
            const float cover = std::min(b, float(i + 1)) - std::max(a, float(i));
            made.cover[size_t(q)][size_t(i)] = uchar(cover >= 1 ? 255
                    : cover > 0                                 ? std::min(255, int(cover * 255 + 0.5f))
                                                                : 0);
        }
    }
    // Four widths are kept and the oldest goes first, so drawing with more widths than that in
    // turn would recompute them.
    if (m_profiles.size() >= 4)
        m_profiles.erase(m_profiles.begin());
    m_profiles.push_back(made);
    return m_profiles.back();
}

// Blends a line that follows the columns, its centre offset points below the surface. The
// thickness is measured straight down, which is close enough for this swell, whose slope stays
// below 0.12.
void WaterRaster::strokeLine(double offset, double width, const Color& color)
{
    const int w = m_image.width();
    const int h = m_image.height();
    const Premul full = Premul::of(color, 1);
    const quint32 packed = qRgba(full.r, full.g, full.b, full.a);
    // The colour at each coverage, and what it leaves of the pixel below.
    std::array<quint32, 256> source;
    std::array<uint, 256> rest;
    // Worked out once for all coverages, so the loop over the pixels multiplies only what is
    // already there.
    for (uint k = 0; k < 256; ++k) {
        source[k] = byteMul(packed, k);
        rest[k] = 255 - qAlpha(source[k]);
    }
    const float half = float(0.5 * width * m_dpr);
    const LineProfile& profile = lineProfile(half);
    // Moves from the centre of the line to its top edge, where the profile's coverages start.
    const float shift = float((offset - m_top) * m_dpr) - half;
    const float ratio = float(m_dpr);
    uchar* bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (int c = 0; c < w; ++c) {
        const float a = m_ys[size_t(c)] * ratio + shift;
        const int first = floorToInt(a);
        // The fraction of the top edge picks one of the 256 profiles; the clamp guards the ends
        // against rounding.
        const uchar* cover = profile.cover[size_t(std::clamp(int((a - float(first)) * 256), 0, 255))].data();
        // Limits the rows to those inside the image: a line starting at row -2 begins with its
        // third coverage.
        const int from = std::max(0, -first), to = std::min(profile.rows, h - first);
        uchar* at = bits + (first + from) * stride + c * 4;
        for (int i = from; i < to; ++i, at += stride) {
            const uint k = cover[i];
            if (!k)
                continue;
            quint32& dst = *reinterpret_cast<quint32*>(at);
            // A plain sum cannot carry into the next channel: the kept part is at most 255 minus
            // the new alpha, and a premultiplied colour is no larger than its alpha.
            dst = source[k] + byteMul(dst, rest[k]);
        }
    }
}

int WaterRaster::cornerReach(double radius, int width) const
{
    // Twice the radius plus two pixels, up to the whole width: a radius of 12 at ratio 2 gives 50
    // columns.
    return std::min(width, int(std::ceil(2 * radius * m_dpr)) + 2);
}

QImage WaterRaster::cornerStrip(double radius, int reach, double left, double span) const
{
    // The same row count as in clipCorners, over the full height of the view and not just the
    // band, so that any band can find its rows in the mask.
    const int rows = std::max(1, int(std::ceil(m_size.height() * m_dpr - 1e-6)));
    QImage mask(std::max(1, reach), rows, QImage::Format_Alpha8);
    // A new image holds undefined data, and the fill below touches only the inside of the outline.
    mask.fill(0);
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::Antialiasing);
    mp.scale(m_dpr, m_dpr);
    // left and span place the outline in points, and it may run past either side of the strip;
    // only the columns inside are recorded.
    mp.fillPath(continuousRoundedRect(QRectF(left, 0, span, m_size.height()), radius), Qt::white);
    return mask;
}

const QImage& WaterRaster::rightCut(double radius, double width, int reach)
{
    // Each end from an outline only a little wider than the end itself: the far
    // end of the tank never reaches these columns.
    const double span = std::min(width, reach / m_dpr + 4 * radius + 4);
    if (m_rightRadius != radius || m_rightHeight != m_size.height() || m_rightRatio != m_dpr || m_rightSpan != span
        || m_rightReach != reach) {
        m_rights.clear();
        m_rightRadius = radius;
        m_rightHeight = m_size.height();
        m_rightRatio = m_dpr;
        m_rightSpan = span;
        m_rightReach = reach;
    }
    // The right end depends on where the edge falls within its pixel: one strip per
    // 64th of a pixel, kept, so that a tank widening every frame draws none anew.
    const double edge = width * m_dpr;
    // How far the true edge lies before the end of its last pixel column: an edge at 100.25 is
    // 0.75 short of 101, which is step 48. The steps run from 0 to 64.
    const int step = int(std::lround((std::ceil(edge) - edge) * 64));
    QImage& strip = m_rights[step];
    if (strip.isNull())
        strip = cornerStrip(radius, reach, (reach - step / 64.0) / m_dpr - span, span);
    return strip;
}

namespace {

// Scales a premultiplied pixel by a mask's coverage.
inline QRgb cutPixel(QRgb v, int m)
{
    return qRgba(qRed(v) * m / 255, qGreen(v) * m / 255, qBlue(v) * m / 255, qAlpha(v) * m / 255);
}

} // namespace

// Works on finished pixels, so the body and the lines must be drawn before this. Calling it twice
// on one picture would thin the partly covered corner pixels again.
void WaterRaster::clipCorners(double radius)
{
    const int w = m_image.width();
    const int h = m_image.height();
    // Only the columns of the corners differ from full coverage. The outline's
    // coverage of those columns over the whole height is kept: the band drawn moves
    // up and down from frame to frame and the tank widens, the corners hold.
    const int reach = cornerReach(radius, w);
    const int rows = std::max(1, int(std::ceil(m_size.height() * m_dpr - 1e-6)));
    const double span = std::min(m_size.width(), reach / m_dpr + 4 * radius + 4);
    if (m_maskRadius != radius || m_maskHeight != m_size.height() || m_maskRatio != m_dpr || m_maskSpan != span
        || m_left.width() != reach) {
        m_left = cornerStrip(radius, reach, 0, span);
        m_maskSpan = span;
        m_maskRadius = radius;
        m_maskHeight = m_size.height();
        m_maskRatio = m_dpr;
    }
    const QImage& rightMask = rightCut(radius, m_size.width(), reach);
    // Turns a row of the band into a row of the full-height masks; rows outside the masks are left
    // uncut.
    const int offset = int(std::lround(m_top * m_dpr));
    for (int r = 0; r < h; ++r) {
        const int row = r + offset;
        if (row < 0 || row >= rows)
            continue;
        QRgb* line = reinterpret_cast<QRgb*>(m_image.scanLine(r));
        const uchar* left = m_left.constScanLine(row);
        const uchar* right = rightMask.constScanLine(row);
        for (int c = 0; c < reach; ++c)
            if (left[c] != 255)
                line[c] = cutPixel(line[c], left[c]);
        // In a narrow image both strips can cover the same columns. Starting no earlier than reach
        // keeps those from being cut twice.
        for (int c = std::max(reach, w - reach); c < w; ++c)
            if (right[c - (w - reach)] != 255)
                line[c] = cutPixel(line[c], right[c - (w - reach)]);
    }
}

int WaterRaster::stretchedMiddle(double radius)
{
    // The number of columns between the two corner ends, which finishStretched repeats to reach a
    // greater width.
    return std::max(1, m_image.width() - 2 * cornerReach(radius, m_image.width()));
}

bool WaterRaster::canStretch(const QPainter& p, double width, double radius) const
{
    const int w = int(std::ceil(width * pixelRatio(p)));
    const QTransform t = p.deviceTransform();
    // The row colours must match the image, at least one column must remain between the ends, and
    // the painter must neither turn nor scale differently from the built ratio, since
    // finishStretched copies pixel for pixel.
    return m_rows.size() == size_t(m_image.height()) && w >= 2 * cornerReach(radius, w) + 1
        && t.type() <= QTransform::TxScale && std::abs(t.m11() - m_dpr) < 1e-6 && std::abs(t.m22() - m_dpr) < 1e-6;
}

// Paints a picture built at one width at another, from the row at `from` downwards. The rows must
// be one colour across between the ends, and clipCorners must have run, because the left end is
// taken as it stands. Check canStretch first.
void WaterRaster::finishStretched(QPainter& p, double width, double radius, double from)
{
    const int w = int(std::ceil(width * m_dpr));
    const int reach = cornerReach(radius, w);
    const int h = m_image.height();
    const int first = std::clamp(int(std::lround((from - m_top) * m_dpr)), 0, h);
    if (first >= h)
        return;
    // The right end cut for this width's edge, from the rows' colours; kept while
    // the edge falls at the same place within its pixel.
    const QImage& mask = rightCut(radius, width, reach);
    // Besides size, mask and picture, the first row counts: the kept end is filled only from
    // m_endFirst down, so asking for higher rows needs a new fill.
    if (m_end.width() != reach || m_end.height() != h || m_endMask != mask.cacheKey() || m_endBuild != m_builds
        || m_endFirst > first) {
        if (m_end.width() != reach || m_end.height() != h)
            m_end = QImage(reach, h, QImage::Format_ARGB32_Premultiplied);
        const int rows = mask.height();
        const int offset = int(std::lround(m_top * m_dpr));
        for (int r = first; r < h; ++r) {
            QRgb* line = reinterpret_cast<QRgb*>(m_end.scanLine(r));
            const QRgb full = m_rows[size_t(r)];
            const int row = r + offset;
            const uchar* cut = row >= 0 && row < rows ? mask.constScanLine(row) : nullptr;
            for (int c = 0; c < reach; ++c)
                line[c] = cut && cut[c] != 255 ? cutPixel(full, cut[c]) : full;
        }
        m_endMask = mask.cacheKey();
        m_endBuild = m_builds;
        m_endFirst = first;
    }
    const QTransform t = p.deviceTransform();
    m_image.setDevicePixelRatio(1);
    const QPointF origin = t.map(QPointF(0, m_top));
    const int x = int(std::lround(origin.x())), y = int(std::lround(origin.y()));
    const qreal deviceRatio = p.device() ? p.device()->devicePixelRatioF() : 1;
    const int middle = stretchedMiddle(radius);
    p.save();
    // Replaces the painter's transform, so one unit is one device pixel whatever the ratio of the
    // device; restore brings the old one back.
    p.setWorldTransform(QTransform::fromScale(1 / deviceRatio, 1 / deviceRatio));
    constexpr int band = 64;
    for (int r = first; r < h; r += band) {
        const int n = std::min(band, h - r);
        // The left end with as much of the middle as fits, then the middle laid on.
        const int lead = std::min(w - reach, reach + middle);
        p.drawImage(QPoint(x, y + r), m_image, QRect(0, r, lead, n));
        for (int c = lead; c < w - reach; c += middle)
            p.drawImage(QPoint(x + c, y + r), m_image, QRect(reach, r, std::min(middle, w - reach - c), n));
        p.drawImage(QPoint(x + w - reach, y + r), m_end, QRect(0, r, reach, n));
    }
    p.restore();
}

void WaterRaster::finish(QPainter& p)
{
    finish(p, m_top);
}

void WaterRaster::finish(QPainter& p, double from)
{
    // Rows above `from` are skipped; a value above the band means its first row.
    const int first = std::clamp(int(std::lround((from - m_top) * m_dpr)), 0, m_image.height());
    if (first >= m_image.height())
        return;
    const QTransform t = p.deviceTransform();
    // A turned or sheared painter, or a ratio that pixelRatio had to clamp, cannot take a plain
    // pixel copy and goes through a scaled draw instead.
    if (t.type() > QTransform::TxScale || std::abs(t.m11() - m_dpr) > 1e-6 || std::abs(t.m22() - m_dpr) > 1e-6) {
        m_image.setDevicePixelRatio(m_dpr);
        p.drawImage(QRectF(0, m_top + first / m_dpr, m_size.width(), (m_image.height() - first) / m_dpr), m_image,
            QRectF(0, first, m_image.width(), m_image.height() - first));
        return;
    }
    // Copied in device pixels, a few dozen rows at a time: no resampling, and no
    // call large enough for the raster engine to hand to its painting threads.
    m_image.setDevicePixelRatio(1);
    const QPointF origin = t.map(QPointF(0, m_top));
    // Rounded to a whole device pixel, so bands finished separately lie on the same grid.
    const int x = int(std::lround(origin.x())), y = int(std::lround(origin.y()));
    const qreal deviceRatio = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / deviceRatio, 1 / deviceRatio));
    constexpr int band = 64;
    for (int r = first; r < m_image.height(); r += band)
        p.drawImage(QPoint(x, y + r), m_image, QRect(0, r, m_image.width(), std::min(band, m_image.height() - r)));
    p.restore();
}

// --- AmbientView -----------------------------------------------------------------------

WaterAmbient::AmbientView::AmbientView(WaterLayer kind, WaterTheme::Style style, double cornerRadius)
    : m_kind(kind)
    , m_style(std::move(style))
    , m_cornerRadius(cornerRadius)
{
}

void WaterAmbient::AmbientView::update(
    const WaterTheme::Style& style, double cornerRadius, bool isCalm, int splashCount, double splashX, double now)
{
    // The swell and the creatures depend on the style, and a built size of zero makes the next
    // layout rebuild them whatever the bounds.
    if (style.id() != m_style.id() || cornerRadius != m_cornerRadius) {
        m_style = style;
        m_cornerRadius = cornerRadius;
        // The next layout builds afresh.
        m_builtSize = QSizeF(0, 0);
    }
    m_showsSwell = isCalm;
    if (splashCount != m_splashesSeen) {
        // -1 means no count has been seen yet. A view that appears after earlier splashes just
        // notes the count and does not play an old one.
        if (m_splashesSeen != -1)
            splashAt(splashX, now);
        m_splashesSeen = splashCount;
    }
}

void WaterAmbient::AmbientView::layout(QSizeF bounds, double now)
{
    // Written as a negated test so that a NaN size is turned away along with an empty one.
    if (!(bounds.width() > 0 && bounds.height() > 0))
        return;
    m_bounds = bounds;
    // Built wide, so a dock that grows a little keeps its frames; narrowing never rebuilds.
    if (bounds.width() > m_builtSize.width() || bounds.height() != m_builtSize.height()) {
        // Bounds 1200 wide are built 1800 wide, so widths up to 1800 need no new frames. The
        // height sets the surface level, so any change of it rebuilds.
        m_builtSize = QSizeF(std::max(1600.0, 1.5 * bounds.width()), bounds.height());
        rebuild(now);
    }
}

void WaterAmbient::AmbientView::rebuild(double now)
{
    // Tells draw that its kept still water is out of date.
    ++m_rebuilds;
    // All motion of fish, snail and blades is counted from here, so a rebuild sends them back to
    // their starting positions.
    m_builtAt = now;
    const double W = m_builtSize.width();
    const double H = m_builtSize.height();
    m_swell = sharedSwell(W, H, m_style.level);
    m_fish.clear();
    m_hasSnail = false;
    m_snailHideStart = -1;
    if (m_kind == WaterLayer::front && m_style.showsCreatures) {
        const double surfaceY = m_swell->surfaceY();
        const double depth = H - surfaceY;
        // Each entry is size, resting height and seconds for one crossing. Dividing the travel of
        // W - 36 by 11, 8 and 13 gives average speeds in points per second: at W = 1600 the first
        // fish needs about 142 seconds.
        m_fish = { { 13, surfaceY + 0.32 * depth, (W - 36) / 11 }, { 10, surfaceY + 0.58 * depth, (W - 36) / 8 },
            { 8.5, surfaceY + 0.45 * depth, (W - 36) / 13 } };
        m_hasSnail = true;
    }
}

QRegion WaterAmbient::AmbientView::calmDamage() const
{
    if (!m_swell || m_bounds.isEmpty())
        return {};
    const QRectF all(QPointF(), m_bounds);
    // Creatures can be almost anywhere in the tank, so their whole layer is repainted.
    if (!m_fish.empty() || m_hasSnail)
        return QRegion(all.toAlignedRect());
    // The lines reach 3 points below the surface and are up to 1.5 points wide.
    QRegion damage(QRectF(0, m_swell->minY() - 2, m_bounds.width(), m_swell->maxY() - m_swell->minY() + 7)
                       .intersected(all)
                       .toAlignedRect());
    if (m_kind == WaterLayer::front && m_style.showsSeaweed) {
        const double W = m_builtSize.width();
        const double H = m_builtSize.height();
        const double depth = H - m_swell->surfaceY();
        for (const Blade& b : blades) {
            const double h = b.height * depth;
            // How far the tip swings sideways, plus 3 points for half the blade's thickness and
            // soft edges. A blade 57 points high with sway 0.12 reaches about 9.8 points to each
            // side.
            const double reach = std::sin(b.sway) * h + 3;
            damage += QRectF(b.x * W - reach, H - h - 2, 2 * reach, h + 2).intersected(all).toAlignedRect();
        }
    }
    return damage;
}

bool WaterAmbient::AmbientView::animatesWhileMoving() const
{
    return m_kind == WaterLayer::front && (m_style.showsSeaweed || m_style.showsCreatures);
}

int WaterAmbient::AmbientView::swellLayerCount() const
{
    // In front these are the body and its two lines, matching the strokes made in draw; the back
    // has the body alone.
    return m_swell ? (m_kind == WaterLayer::front ? 3 : 1) : 0;
}

int WaterAmbient::AmbientView::bladeCount() const
{
    // The 3 has to match the number of entries in blades.
    return m_swell && m_kind == WaterLayer::front && m_style.showsSeaweed ? 3 : 0;
}

int WaterAmbient::AmbientView::fishCount() const
{
    return int(m_fish.size());
}

bool WaterAmbient::AmbientView::hasSnail() const
{
    return m_hasSnail;
}

double WaterAmbient::AmbientView::fishBaseX(const Fish& f, double now) const
{
    const double lap = 2 * f.halfLap;
    if (!(lap > 0))
        return 18;
    // A time before the build counts as the start of the lap.
    const double u = std::fmod(std::max(0.0, now - m_builtAt), lap) / lap;
    const double W = m_builtSize.width();
    return keyframes({ 18, W - 18, 18 }, { 0, 0.5, 1 }, { UnitCurve::easeInOut(), UnitCurve::easeInOut() }, u);
}

double WaterAmbient::AmbientView::fishFleeX(const Fish& f, double now) const
{
    // A negative start means the fish has not fled, and after 5 seconds the flee no longer counts.
    if (f.fleeStart < 0 || now - f.fleeStart >= 5)
        return 0;
    const double d = f.fleeDirection * f.fleeDistance;
    // A dart, then a slow return: for a distance of 60 the fish is 51 points off after 0.3
    // seconds, 60 after 1.5, and back on its lap after 5.
    return keyframes({ 0, 0.85 * d, d, 0 }, { 0, 0.06, 0.3, 1 },
        { UnitCurve::easeOut(), UnitCurve::easeOut(), UnitCurve::easeInOut() }, (now - f.fleeStart) / 5);
}

QPointF WaterAmbient::AmbientView::fishPosition(int i, double now) const
{
    if (i < 0 || i >= int(m_fish.size()))
        return {};
    const Fish& f = m_fish[size_t(i)];
    double y = autoReversing(f.y - 2, f.y + 2, 6, now - m_builtAt, UnitCurve::easeInOut());
    // A fleeing fish also dips 4 points, deepest after 0.75 seconds.
    if (f.fleeStart >= 0 && now - f.fleeStart < 5)
        y += keyframes({ 0, 4, 0 }, { 0, 0.15, 1 }, {}, (now - f.fleeStart) / 5);
    // The flee is added on top of the lap, which runs on underneath, so the fish rejoins it
    // without a jump.
    return QPointF(fishBaseX(f, now) + fishFleeX(f, now), y);
}

double WaterAmbient::AmbientView::fishFacing(int i, double now) const
{
    if (i < 0 || i >= int(m_fish.size()))
        return 1;
    const double lap = 2 * m_fish[size_t(i)].halfLap;
    if (!(lap > 0))
        return 1;
    // Must turn at the same moment as the halfway key in fishBaseX, or the fish would swim
    // backwards.
    return std::fmod(std::max(0.0, now - m_builtAt), lap) < 0.5 * lap ? 1 : -1;
}

QPointF WaterAmbient::AmbientView::snailPosition(double now) const
{
    const double W = m_builtSize.width();
    // One lap there and back takes 400 seconds at constant speed, since no curves are passed.
    const double u = std::fmod(std::max(0.0, now - m_builtAt), 400) / 400;
    return QPointF(keyframes({ 30, W - 30, 30 }, { 0, 0.5, 1 }, {}, u), m_builtSize.height() - 7.5);
}

double WaterAmbient::AmbientView::snailFootOpacity(double now) const
{
    if (m_snailHideStart < 0 || now - m_snailHideStart >= 4)
        return 1;
    // Faded out after 0.32 seconds, hidden until 3, and fully back after 4.
    return keyframes({ 1, 0, 0, 1 }, { 0, 0.08, 0.75, 1 }, {}, (now - m_snailHideStart) / 4);
}

void WaterAmbient::AmbientView::splashAt(double x, double now)
{
    for (int i = 0; i < int(m_fish.size()); ++i) {
        const QPointF p = fishPosition(i, now);
        // Only the horizontal distance counts, so depth gives a fish no cover.
        if (std::abs(p.x() - x) >= 80)
            continue;
        Fish& f = m_fish[size_t(i)];
        // Away from the splash; a fish exactly under it goes right.
        const double d = p.x() < x ? -1 : 1;
        const double room = d < 0 ? p.x() - 14 : m_bounds.width() - 14 - p.x();
        // A new flee replaces the running one and starts from nothing.
        f.fleeDirection = d;
        // The room is measured to the edge of the visible bounds less 14 points. A fish at 50 with
        // a splash at 90 flees left by 36 points; one already near the edge still moves 12.
        f.fleeDistance = std::clamp(room, 12.0, 60.0);
        f.fleeStart = now;
        // A fish that has to flee against its course is drawn turned round for 1.6 seconds, about
        // as long as the outward part of the flee.
        if (fishFacing(i, now) * d < 0)
            f.mirroredUntil = now + 1.6;
    }
    if (m_hasSnail && std::abs(snailPosition(now).x() - x) < 80)
        m_snailHideStart = now;
}

// Draws from back to front: still water, moving surface, seaweed, fish, snail. Needs an earlier
// layout, and draws nothing without a swell.
void WaterAmbient::AmbientView::draw(QPainter& p, QSizeF bounds, double phase, double now) const
{
    if (!m_swell || !(bounds.width() > 0 && bounds.height() > 0))
        return;
    const double W = m_builtSize.width();
    const double H = m_builtSize.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool front = m_kind == WaterLayer::front;
    // The swell cuts its own corners; what stands in the water only needs the outline
    // where a creature may reach a corner.
    if (!m_fish.empty() || m_hasSnail)
        p.setClipPath(continuousRoundedRect(QRectF(QPointF(), bounds), m_cornerRadius), Qt::IntersectClip);
    else
        p.setClipRect(QRectF(QPointF(), bounds), Qt::IntersectClip);

    if (m_showsSwell) {
        const Swell& swell = *m_swell;
        const double dpr = WaterRaster::pixelRatio(p);
        // Rows that some frame's surface or lines reach; below them the water is still.
        const double top = std::clamp(std::floor((swell.minY() - 2) * dpr) / dpr, 0.0, bounds.height());
        // The front needs more room because its lower line reaches 3.5 points below the surface.
        const double split = std::clamp(std::ceil((swell.maxY() + (front ? 5 : 2)) * dpr) / dpr, top, bounds.height());
        const double gradientTop = std::max(0.0, swell.surfaceY() - 6);
        const Color shallow = m_style.shallow.opacity(front ? 0.28 : 0.35);
        const Color deep = m_style.deep.opacity(front ? 0.5 : 0.45);
        // The style need not be compared: a change of style or radius forces a rebuild, which
        // changes m_rebuilds.
        if (m_stillBuild != m_rebuilds || m_stillSize != bounds || m_stillRatio != dpr) {
            m_still.begin(p, bounds, split, bounds.height());
            // Puts the surface at the top of the band, so that every row counts as under water;
            // begin had set it to the bottom.
            std::fill_n(m_still.columns(), m_still.columnCount(), float(split));
            m_still.fillBody(gradientTop, shallow, deep);
            m_still.clipCorners(m_cornerRadius);
            m_stillBuild = m_rebuilds;
            m_stillSize = bounds;
            m_stillRatio = dpr;
        }
        if (split < bounds.height())
            m_still.finish(p);

        const float* ys = swell.frame(Swell::frameAt(phase));
        const int last = swell.pointCount() - 1;
        m_raster.begin(p, bounds, top, split);
        float* columns = m_raster.columns();
        // The recorded points joined by straight lines, sampled at each pixel column.
        for (int c = 0; c < m_raster.columnCount(); ++c) {
            const double j = std::min(m_raster.columnX(c) / Swell::spacing, double(last));
            // Stopping at the last point but one keeps a pair to blend: at j = last the fraction
            // becomes 1 and gives the last point itself.
            const int j0 = std::min(int(j), std::max(0, last - 1));
            const double f = last > 0 ? j - j0 : 0;
            columns[c] = float((1 - f) * ys[j0] + f * ys[std::min(j0 + 1, last)]);
        }
        // The body overwrites the image, so the lines must follow it, and the corner cut comes
        // last so that it trims them too.
        m_raster.fillBody(gradientTop, shallow, deep);
        if (front) {
            m_raster.strokeLine(0, 1.5, Color::white(1, 0.9));
            m_raster.strokeLine(3, 1, Color::white(1, 0.22));
        }
        m_raster.clipCorners(m_cornerRadius);
        m_raster.finish(p);
    }

    if (front && m_style.showsSeaweed) {
        const double depth = H - m_swell->surfaceY();
        const double dpr = WaterRaster::pixelRatio(p);
        for (size_t i = 0; i < std::size(blades); ++i) {
            const Blade& b = blades[i];
            const double h = b.height * depth;
            // An angle in radians around upright, which p.rotate below needs in degrees.
            const double angle = autoReversing(-b.sway, b.sway, b.duration, now - m_builtAt, UnitCurve::easeInOut());
            // Drawn upright once, with a clear pixel all round, then turned plainly:
            // the smooth sampling fades its edge into the clear border, where an
            // antialiased turned fill would rasterise its outline every frame.
            BladePicture& kept = m_bladePictures[i];
            const int wide = int(std::ceil(3.4 * dpr)) + 2, high = int(std::ceil(h * dpr)) + 2;
            // The picture's place with the foot of the blade at the origin, one clear pixel beyond
            // the tip and the sides.
            const QRectF area(-0.5 * wide / dpr, -h - 1 / dpr, wide / dpr, high / dpr);
            // Colours and width are fixed, so only height and ratio can make a kept picture stale.
            if (kept.height != h || kept.ratio != dpr) {
                kept.image = QImage(wide, high, QImage::Format_ARGB32_Premultiplied);
                kept.image.fill(Qt::transparent);
                QPainter bp(&kept.image);
                bp.setRenderHint(QPainter::Antialiasing);
                bp.scale(dpr, dpr);
                bp.translate(-area.topLeft());
                QLinearGradient g(0, -h, 0, 0);
                g.setColorAt(0, Color::black.opacity(0.18).toQColor());
                g.setColorAt(1, Color::black.opacity(0.34).toQColor());
                bp.setPen(Qt::NoPen);
                bp.setBrush(g);
                bp.drawRoundedRect(QRectF(-1.7, -h, 3.4, h), 1.7, 1.7);
                kept.height = h;
                kept.ratio = dpr;
            }
            p.save();
            // Moves the origin to the blade's foot on the floor, so the turn swings the tip and
            // leaves the foot in place.
            p.translate(b.x * W, H);
            p.rotate(angle * 180 / pi);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(area, kept.image);
            p.restore();
        }
    }

    if (!m_fish.empty() || m_hasSnail) {
        p.setPen(Qt::NoPen);
        p.setBrush(creatureInk.toQColor());
    }
    for (int i = 0; i < int(m_fish.size()); ++i) {
        const Fish& f = m_fish[size_t(i)];
        const double s = f.size;
        const QPointF at = fishPosition(i, now);
        double facing = fishFacing(i, now);
        if (now < f.mirroredUntil)
            facing = -facing;
        const double wiggle = autoReversing(-0.12, 0.12, 0.9, now - m_builtAt, UnitCurve::linear());
        QPainterPath body;
        body.addEllipse(QRectF(0.28 * s, 0, 0.72 * s, 0.55 * s));
        QPolygonF tail(
            { QPointF(0.36 * s, 0.275 * s), QPointF(0, 0), QPointF(0.08 * s, 0.275 * s), QPointF(0, 0.55 * s) });
        body.addPolygon(tail);
        body.closeSubpath();
        body.setFillRule(Qt::WindingFill);
        p.save();
        p.translate(at);
        // The mirroring is set before the turn, so the wiggle is mirrored with the fish. The last
        // translate centres the shape, drawn from 0 to s, on its position.
        p.scale(facing, 1);
        p.rotate(wiggle * 180 / pi);
        p.translate(-0.5 * s, -0.275 * s);
        p.drawPath(body);
        p.restore();
    }
    if (m_hasSnail) {
        const QPointF at = snailPosition(now);
        const double facing = std::fmod(std::max(0.0, now - m_builtAt), 400) < 200 ? -1 : 1;
        p.save();
        p.translate(at);
        p.scale(facing, 1);
        // The foot ends at 11 in the shape, 5.5 below the position, which itself lies 7.5 above
        // the floor, so the snail sits 2 points clear of it.
        p.translate(-7, -5.5);
        p.setOpacity(p.opacity() * snailFootOpacity(now));
        p.drawRoundedRect(QRectF(0, 7.4, 12.6, 3.6), 1.8, 1.8);
        p.setOpacity(1);
        p.drawRoundedRect(QRectF(0.7, 0, 9, 9), 4.5, 4.5);
        p.restore();
    }
    p.restore();
}

// --- The view --------------------------------------------------------------------

namespace {

// Lives across rebuilds of the component, so the drawing caches and the running timer survive
// them. The timer's callback keeps a bare pointer to it.
struct AmbientState {
    std::shared_ptr<WaterAmbient::AmbientView> view;
    QRectF windowFrame;
    double nextTick = -1;
    Task tick;
};

// Repaints the layer's place at the calm rate, on whole multiples of the interval:
// only a repaint, since nothing of the view tree changes while the water is still.
// A wait that ends early waits again for its target, so no tick comes twice.
void armCalmTick(AmbientState* st, Host* host)
{
    Clock& clock = host->clock();
    const double now = clock.now();
    constexpr double interval = WaterAmbient::calmFrameInterval;
    // A target left far behind, too far ahead or never set is replaced by the next multiple of the
    // interval: at 10.3 intervals that is 11.
    if (st->nextTick < now - interval || st->nextTick > now + 2 * interval)
        st->nextTick = (std::floor(now / interval) + 1) * interval;
    st->tick = Task::sleep(clock, std::max(0.0, st->nextTick - now), [st, host] {
        if (host->clock().now() >= st->nextTick - 1e-4) {
            // Counted from the target and not from the current time, so late wake-ups do not add
            // up to a drift.
            st->nextTick += WaterAmbient::calmFrameInterval;
            // Only what the swell and the blades sweep; the rest of the dock stands still.
            const QPoint origin = st->windowFrame.topLeft().toPoint();
            // The damage is in the layer's own coordinates and is moved to where the layer lies in
            // the window.
            host->update(st->view->calmDamage().translated(origin));
        }
        armCalmTick(st, host);
    });
}

} // namespace

View WaterAmbient::view() const
{
    // The component runs later and may outlive this object, so it works on a copy.
    const WaterAmbient self = *this;
    return Component([self](Context& ctx) -> View {
        AmbientState& st = ctx.state<AmbientState>();
        if (!st.view)
            st.view = std::make_shared<AmbientView>(self.layer, self.style, self.cornerRadius);
        st.view->update(self.style, self.cornerRadius, self.isCalm, self.splashCount, self.splashX, ctx.now());
        Host* host = &ctx.host();
        AmbientState* state = &st;
        // The front layer keeps the calm swell playing for both: the back lies
        // under the same place and draws whenever it is painted.
        if (self.isCalm && self.layer == WaterLayer::front) {
            // The tick arms its own successor, so starting another while one is pending would be
            // wasted work on every rebuild.
            if (!st.tick.isPending())
                armCalmTick(state, host);
        } else {
            st.tick.cancel();
            st.nextTick = -1;
        }
        // Drawn for the time it is painted: while the water moves, the surface's
        // frames repaint it; while calm, the tick above.
        const std::shared_ptr<AmbientView> view = st.view;
        return LiveCanvas([view, host](QPainter& p, QSizeF size) {
            const Clock& clock = host->clock();
            const double now = clock.now();
            // The size is known only when painting, and draw relies on the swell made here. Both
            // get the same time, so a rebuild starts its motion at exactly this frame.
            view->layout(size, now);
            // The swell's phase comes from the clock's date and not from the time of the build, so
            // front and back show the same frame even if they were built at different moments.
            view->draw(p, size, waterSwellPhase(clock.date()), now);
        }).onGeometryChange(CoordinateSpace::global(), [state](const QRectF& r) {
              state->windowFrame = r;
          }).allowsHitTesting(false);
    });
}
