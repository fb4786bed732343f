#include "ui/Paint.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRegion>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ui {

namespace {

struct CornerCurve {
    // (a, b): a radius lengths back along the incoming edge, b forward along the outgoing one.
    double lead;
    std::vector<std::array<double, 6>> curves;
};

const CornerCurve& smoothCorner()
{
    static const CornerCurve c { 1.52866483,
        { { 1.08849323, 0, 0.86840689, 0, 0.66993427, 0.06549600 },
            { 0.37282392, 0.16270304, 0.16270304, 0.37282392, 0.06549600, 0.66993427 },
            { 0, 0.86840689, 0, 1.08849323, 0, 1.52866483 } } };
    return c;
}

// A circular quarter in the same three-segment form (the outer two collapsed), so
// the two can be blended.
const CornerCurve& arcCorner()
{
    constexpr double k = 1 - 0.5522847498;
    static const CornerCurve c { 1, { { 1, 0, 1, 0, 1, 0 }, { k, 0, 0, k, 0, 1 }, { 0, 1, 0, 1, 0, 1 } } };
    return c;
}

// Where the smooth corner does not fit (a radius near half the side), it gives way
// to a circular one gradually, so a capsule is exactly round.
CornerCurve cornerFor(qreal radius, qreal half)
{
    const CornerCurve& s = smoothCorner();
    const CornerCurve& a = arcCorner();
    const double t = std::clamp((half / radius - 1) / (s.lead - 1), 0.0, 1.0);
    CornerCurve c { a.lead + (s.lead - a.lead) * t, s.curves };
    for (size_t i = 0; i < c.curves.size(); ++i)
        for (size_t j = 0; j < 6; ++j)
            c.curves[i][j] = a.curves[i][j] + (s.curves[i][j] - a.curves[i][j]) * t;
    return c;
}

QPainterPath roundedPath(const QRectF& rect, qreal radius, bool smooth)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    const qreal half = std::min(r.width(), r.height()) / 2;
    radius = std::clamp<qreal>(radius, 0, half);
    if (radius <= 0) {
        path.addRect(r);
        return path;
    }
    const CornerCurve shape = smooth ? cornerFor(radius, half) : arcCorner();
    const QPointF corners[4] = { r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft() };
    const QPointF dirIn[4] = { { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } };
    auto at = [&](int i, double a, double b) {
        const QPointF dout = dirIn[(i + 1) % 4];
        return corners[i] - a * radius * dirIn[i] + b * radius * dout;
    };
    path.moveTo(at(3, 0, shape.lead));
    for (int i = 0; i < 4; ++i) {
        path.lineTo(at(i, shape.lead, 0));
        for (const auto& c : shape.curves)
            path.cubicTo(at(i, c[0], c[1]), at(i, c[2], c[3]), at(i, c[4], c[5]));
    }
    path.closeSubpath();
    return path;
}

QGradientStops qtStops(const std::vector<GradientStop>& stops, bool reversed = false)
{
    QGradientStops out;
    for (const auto& s : stops)
        out.push_back({ std::clamp(reversed ? 1 - s.location : s.location, 0.0, 1.0), s.color.toQColor() });
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// A conic gradient as pixels about its centre, `half` device pixels each way,
// kept per look and scale and grown with room to spare: filling with it is a
// plain copy, where Qt works out an angle for every pixel of every fill.
struct ConicPicture {
    quint64 key = 0;
    QImage image;
    QSize half;
};

const ConicPicture& conicPicture(const ConicGradient& g, quint64 key, QSize half)
{
    static std::array<ConicPicture, 4> kept;
    static size_t next = 0;
    for (ConicPicture& c : kept)
        if (c.key == key && !c.image.isNull() && c.half.width() >= half.width() && c.half.height() >= half.height())
            return c;
    ConicPicture* slot = nullptr;
    for (ConicPicture& c : kept)
        if (c.key == key)
            slot = &c;
    if (!slot)
        slot = &kept[next++ % kept.size()];
    // Room for a bar that keeps growing, so it is not made again on each frame.
    const QSize was = slot->key == key ? slot->half : QSize();
    half = QSize(std::max(half.width() * 5 / 4, was.width()), std::max(half.height() * 5 / 4, was.height()));
    // The colours along the turn, blended as Qt blends a gradient's stops.
    constexpr int steps = 2048;
    QImage ramp(steps, 1, QImage::Format_ARGB32_Premultiplied);
    ramp.fill(Qt::transparent);
    {
        QLinearGradient lg(0, 0, steps, 0);
        lg.setStops(qtStops(g.stops));
        QPainter rp(&ramp);
        rp.fillRect(ramp.rect(), lg);
    }
    const auto* colors = reinterpret_cast<const quint32*>(ramp.constScanLine(0));
    QImage img(2 * half.width(), 2 * half.height(), QImage::Format_ARGB32_Premultiplied);
    const double turn = 1.0 / (2 * M_PI);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
        const double dy = y + 0.5 - half.height();
        for (int x = 0; x < img.width(); ++x) {
            // Clockwise on screen (y grows downwards) from the start angle.
            double t = std::atan2(dy, x + 0.5 - half.width()) * turn - g.startAngle / 360;
            t -= std::floor(t);
            line[x] = colors[std::min(steps - 1, int(t * steps))];
        }
    }
    *slot = { key, std::move(img), half };
    return *slot;
}

} // namespace

QBrush Paint::brush(const QRectF& b, qreal deviceScale) const
{
    const auto* g = std::get_if<ConicGradient>(&m_kind);
    if (!g || !(deviceScale > 0))
        return brush(b);
    const QPointF c = g->center.in(b);
    const qreal reachX = std::max(std::abs(c.x() - b.left()), std::abs(b.right() - c.x()));
    const qreal reachY = std::max(std::abs(c.y() - b.top()), std::abs(b.bottom() - c.y()));
    const QSize half(int(std::ceil(reachX * deviceScale)) + 2, int(std::ceil(reachY * deviceScale)) + 2);
    if (qint64(half.width()) * half.height() > 4096 * 1024)
        return brush(b);
    const ConicPicture& pic = conicPicture(*g, key() ^ qHash(deviceScale), half);
    QBrush out(pic.image);
    QTransform t;
    t.translate(c.x(), c.y());
    t.scale(1 / deviceScale, 1 / deviceScale);
    t.translate(-pic.half.width(), -pic.half.height());
    out.setTransform(t);
    return out;
}

QPainterPath continuousRoundedRect(const QRectF& r, qreal radius)
{
    return roundedPath(r, radius, true);
}

QPainterPath circularRoundedRect(const QRectF& r, qreal radius)
{
    return roundedPath(r, radius, false);
}

QPainterPath capsulePath(const QRectF& r)
{
    return roundedPath(r, std::min(r.width(), r.height()) / 2, false);
}

std::vector<GradientStop> evenStops(const std::vector<Color>& colors)
{
    std::vector<GradientStop> out;
    for (size_t i = 0; i < colors.size(); ++i)
        out.push_back({ colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0.0, colors[i] });
    return out;
}

QBrush Paint::brush(const QRectF& b) const
{
    if (auto c = std::get_if<Color>(&m_kind))
        return QBrush(c->toQColor());
    if (auto g = std::get_if<LinearGradient>(&m_kind)) {
        auto map = [&](QPointF p) {
            return g->absolute ? p : QPointF(b.left() + p.x() * b.width(), b.top() + p.y() * b.height());
        };
        QLinearGradient q(map(g->start), map(g->end));
        q.setStops(qtStops(g->stops));
        return QBrush(q);
    }
    if (auto g = std::get_if<RadialGradient>(&m_kind)) {
        const QPointF c = g->center.in(b);
        QRadialGradient q(c, g->endRadius, c, std::min(g->startRadius, g->endRadius));
        q.setStops(qtStops(g->stops));
        return QBrush(q);
    }
    const auto& g = std::get<ConicGradient>(m_kind);
    // Qt's conical gradient runs counter-clockwise; reversing the stops and the
    // start angle makes it run clockwise from the same start.
    QConicalGradient q(g.center.in(b), -g.startAngle);
    q.setStops(qtStops(g.stops, true));
    return QBrush(q);
}

quint64 Paint::key() const
{
    quint64 h = m_kind.index() + 1;
    auto mix = [&h](double v) { h = h * 1099511628211ULL ^ qHash(v); };
    auto color = [&](const Color& c) { mix(c.r), mix(c.g), mix(c.b), mix(c.a); };
    auto stops = [&](const std::vector<GradientStop>& s) {
        for (const auto& x : s)
            mix(x.location), color(x.color);
    };
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Color>) {
                color(k);
            } else if constexpr (std::is_same_v<K, LinearGradient>) {
                stops(k.stops), mix(k.start.x()), mix(k.start.y()), mix(k.end.x()), mix(k.end.y()), mix(k.absolute);
            } else if constexpr (std::is_same_v<K, RadialGradient>) {
                stops(k.stops), mix(k.center.x), mix(k.center.y), mix(k.startRadius), mix(k.endRadius);
            } else {
                stops(k.stops), mix(k.center.x), mix(k.center.y), mix(k.startAngle);
            }
        },
        m_kind);
    return h;
}

Paint Paint::opacity(double o) const
{
    Paint p = *this;
    std::visit(
        [o](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Color>)
                k = k.opacity(o);
            else
                for (auto& s : k.stops)
                    s.color = s.color.opacity(o);
        },
        p.m_kind);
    return p;
}

QPen StrokeStyle::pen(const QBrush& brush) const
{
    QPen p(brush, width, Qt::SolidLine, cap, join);
    p.setMiterLimit(miterLimit);
    if (!dash.empty() && width > 0) {
        QList<qreal> pattern;
        for (qreal d : dash)
            pattern.push_back(std::max<qreal>(d, 0.0001) / width); // Qt measures dashes in pen widths
        if (pattern.size() % 2)
            pattern += pattern;
        p.setDashPattern(pattern);
        p.setDashOffset(dashPhase / width);
    }
    return p;
}

bool MeshGradient::isValid() const
{
    return width >= 2 && height >= 2 && int(points.size()) == width * height && int(colors.size()) == width * height;
}

namespace {
struct RGBA {
    double r, g, b, a;
    RGBA operator*(double k) const { return { r * k, g * k, b * k, a * k }; }
    RGBA operator+(const RGBA& o) const { return { r + o.r, g + o.g, b + o.b, a + o.a }; }
};
// Catmull-Rom weights, so colours pass through the vertices with smooth transitions.
void catmull(double t, double w[4])
{
    const double t2 = t * t, t3 = t2 * t;
    w[0] = -0.5 * t3 + t2 - 0.5 * t;
    w[1] = 1.5 * t3 - 2.5 * t2 + 1;
    w[2] = -1.5 * t3 + 2 * t2 + 0.5 * t;
    w[3] = 0.5 * t3 - 0.5 * t2;
}
} // namespace

QImage MeshGradient::render(QSize px) const
{
    QImage out(px, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (!isValid() || px.isEmpty())
        return out;
    auto vertex = [&](int x, int y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return y * width + x;
    };
    // Colours are blended premultiplied, so a transparent vertex does not darken its neighbours.
    std::vector<RGBA> cols;
    for (const auto& c : colors)
        cols.push_back({ c.r * c.a, c.g * c.a, c.b * c.a, c.a });
    auto sample = [&](int px0, int py0, double u, double v, auto get) {
        using T = decltype(get(0));
        double wu[4], wv[4];
        if (smooth) {
            catmull(u, wu);
            catmull(v, wv);
        } else {
            wu[0] = wu[3] = wv[0] = wv[3] = 0;
            wu[1] = 1 - u, wu[2] = u, wv[1] = 1 - v, wv[2] = v;
        }
        T acc = get(vertex(px0, py0)) * 0.0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                acc = acc + get(vertex(px0 - 1 + i, py0 - 1 + j)) * (wu[i] * wv[j]);
        return acc;
    };
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    const int sub = std::clamp(std::max(px.width() / (width - 1), px.height() / (height - 1)) / 2, 4, 48);
    for (int py0 = 0; py0 + 1 < height; ++py0) {
        for (int px0 = 0; px0 + 1 < width; ++px0) {
            std::vector<QPointF> pos((sub + 1) * (sub + 1));
            std::vector<RGBA> col((sub + 1) * (sub + 1));
            for (int j = 0; j <= sub; ++j) {
                for (int i = 0; i <= sub; ++i) {
                    const double u = double(i) / sub, v = double(j) / sub;
                    const QPointF up = sample(px0, py0, u, v, [&](int k) { return points[k]; });
                    pos[j * (sub + 1) + i] = { up.x() * px.width(), up.y() * px.height() };
                    col[j * (sub + 1) + i] = sample(px0, py0, u, v, [&](int k) { return cols[k]; });
                }
            }
            for (int j = 0; j < sub; ++j) {
                for (int i = 0; i < sub; ++i) {
                    const int k = j * (sub + 1) + i;
                    const RGBA c = (col[k] + col[k + 1] + col[k + sub + 1] + col[k + sub + 2]) * 0.25;
                    const double a = std::clamp(c.a, 0.0, 1.0);
                    auto ch = [&](double x) { return a > 0 ? std::clamp(x / a, 0.0, 1.0) : 0.0; };
                    p.setBrush(QColor::fromRgbF(float(ch(c.r)), float(ch(c.g)), float(ch(c.b)), float(a)));
                    const QPointF quad[4] = { pos[k], pos[k + 1], pos[k + sub + 2], pos[k + sub + 1] };
                    // Slightly grown so neighbouring quads leave no seams.
                    QPolygonF poly;
                    const QPointF mid = (quad[0] + quad[2]) / 2;
                    for (const auto& q : quad)
                        poly << q + (q - mid) * 0.08 / std::max(1.0, std::hypot((q - mid).x(), (q - mid).y()));
                    p.drawPolygon(poly);
                }
            }
        }
    }
    return out;
}

// --- effects ---

namespace {
std::atomic<int> blurs { 0 };
}

int blurCount()
{
    return blurs.load();
}

namespace {
std::vector<int> kernel(double sigma)
{
    const int reach = std::max(1, blurReach(sigma));
    std::vector<double> w(2 * reach + 1);
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += w[i + reach] = std::exp(-(i * i) / (2 * sigma * sigma));
    std::vector<int> k(w.size());
    for (size_t i = 0; i < w.size(); ++i)
        k[i] = int(std::lround(w[i] / sum * 65536));
    return k;
}

template <int Channels> void blurPass(uchar* data, int stride, QRect region, const std::vector<int>& k, bool horizontal)
{
    const int reach = int(k.size() / 2);
    const int len = horizontal ? region.width() : region.height();
    const int lines = horizontal ? region.height() : region.width();
    std::vector<uchar> buf(size_t(len) * Channels);
    for (int line = 0; line < lines; ++line) {
        auto px = [&](int i) -> uchar* {
            const int x = horizontal ? region.left() + i : region.left() + line;
            const int y = horizontal ? region.top() + line : region.top() + i;
            return data + y * stride + x * Channels;
        };
        for (int i = 0; i < len; ++i)
            std::copy_n(px(i), Channels, &buf[size_t(i) * Channels]);
        for (int i = 0; i < len; ++i) {
            int acc[Channels] = {};
            const int lo = std::max(0, i - reach), hi = std::min(len - 1, i + reach);
            for (int j = lo; j <= hi; ++j) {
                const int w = k[j - i + reach];
                const uchar* s = &buf[size_t(j) * Channels];
                for (int c = 0; c < Channels; ++c)
                    acc[c] += s[c] * w;
            }
            uchar* d = px(i);
            for (int c = 0; c < Channels; ++c)
                d[c] = uchar(std::min(255, (acc[c] + 32768) >> 16));
        }
    }
}

// The same pass over one channel, by runs of equal values: a mask is mostly
// clear, with long runs of the same coverage, and a run adds its value times
// the kernel's weights over it, a difference of two prefix sums. The sums are
// of the same integers, so the pixels are the same; a line of few runs costs a
// few steps a pixel instead of one per weight. A line of many short runs (a
// noisy one) goes the direct way.
void blurPassByRuns(uchar* data, int stride, QRect region, const std::vector<int>& k, bool horizontal)
{
    const int reach = int(k.size() / 2);
    const int len = horizontal ? region.width() : region.height();
    const int lines = horizontal ? region.height() : region.width();
    // sums[m] is the sum of the first m weights.
    std::vector<qint64> sums(k.size() + 1, 0);
    for (size_t i = 0; i < k.size(); ++i)
        sums[i + 1] = sums[i] + k[i];
    struct Run {
        int first, last, value;
    };
    std::vector<uchar> buf(static_cast<size_t>(len));
    std::vector<Run> runs;
    runs.reserve(size_t(len));
    const qsizetype step = horizontal ? 1 : stride;
    for (int line = 0; line < lines; ++line) {
        uchar* start = horizontal ? data + qsizetype(region.top() + line) * stride + region.left()
                                  : data + qsizetype(region.top()) * stride + region.left() + line;
        runs.clear();
        for (int i = 0; i < len; ++i) {
            const uchar v = start[i * step];
            buf[size_t(i)] = v;
            if (!runs.empty() && runs.back().value == v && runs.back().last == i - 1)
                runs.back().last = i;
            else if (v != 0)
                runs.push_back({ i, i, v });
        }
        if (runs.empty())
            continue; // clear stays clear
        if (runs.size() * 4 > size_t(len)) {
            for (int i = 0; i < len; ++i) {
                int acc = 0;
                const int lo = std::max(0, i - reach), hi = std::min(len - 1, i + reach);
                for (int j = lo; j <= hi; ++j)
                    acc += buf[size_t(j)] * k[size_t(j - i + reach)];
                start[i * step] = uchar(std::min(255, (acc + 32768) >> 16));
            }
            continue;
        }
        size_t from = 0;
        for (int i = 0; i < len; ++i) {
            const int lo = std::max(0, i - reach), hi = std::min(len - 1, i + reach);
            while (from < runs.size() && runs[from].last < lo)
                ++from;
            qint64 acc = 0;
            for (size_t r = from; r < runs.size() && runs[r].first <= hi; ++r) {
                const int a = std::max(runs[r].first, lo), b = std::min(runs[r].last, hi);
                acc += runs[r].value * (sums[size_t(b - i + reach + 1)] - sums[size_t(a - i + reach)]);
            }
            start[i * step] = uchar(std::min<qint64>(255, (acc + 32768) >> 16));
        }
    }
}
} // namespace

void blurAlpha(QImage& image, double sigma, QRect region)
{
    if (sigma <= 0 || image.isNull())
        return;
    region = region.isNull() ? image.rect() : region.intersected(image.rect());
    if (region.isEmpty())
        return;
    ++blurs;
    const auto k = kernel(sigma);
    blurPassByRuns(image.bits(), int(image.bytesPerLine()), region, k, true);
    blurPassByRuns(image.bits(), int(image.bytesPerLine()), region, k, false);
}

void blurARGB(QImage& image, double sigma)
{
    if (sigma <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ++blurs;
    const auto k = kernel(sigma);
    blurPass<4>(image.bits(), int(image.bytesPerLine()), image.rect(), k, true);
    blurPass<4>(image.bits(), int(image.bytesPerLine()), image.rect(), k, false);
}

QImage alphaOf(const QImage& argb)
{
    QImage src = argb.format() == QImage::Format_ARGB32_Premultiplied
        ? argb
        : argb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(src.size(), QImage::Format_Alpha8);
    out.setDevicePixelRatio(src.devicePixelRatio());
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* d = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x)
            d[x] = uchar(qAlpha(s[x]));
    }
    return out;
}

QImage tint(const QImage& alpha8, const Color& color)
{
    QImage out(alpha8.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(alpha8.devicePixelRatio());
    const QColor c = color.toQColor();
    const int ca = c.alpha(), r = c.red(), g = c.green(), b = c.blue();
    // A pixel of the tint depends only on the coverage under it.
    std::array<QRgb, 256> shade;
    for (int v = 0; v < 256; ++v) {
        const int a = v * ca / 255;
        shade[size_t(v)] = qRgba(r * a / 255, g * a / 255, b * a / 255, a);
    }
    const int w = alpha8.width();
    for (int y = 0; y < alpha8.height(); ++y) {
        const uchar* s = alpha8.constScanLine(y);
        QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            d[x] = shade[s[x]];
    }
    return out;
}

void threshold(QImage& alpha8, double t)
{
    const int cut = std::clamp(int(std::lround(t * 255)), 0, 255);
    for (int y = 0; y < alpha8.height(); ++y) {
        uchar* s = alpha8.scanLine(y);
        for (int x = 0; x < alpha8.width(); ++x)
            s[x] = s[x] >= cut && s[x] > 0 ? 255 : 0;
    }
}

QRect coverageBounds(const QImage& a)
{
    int x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* s = a.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            if (s[x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

void adjustBrightness(QImage& img, double amount)
{
    if (amount == 0)
        return;
    const int add = int(std::lround(amount * 255));
    for (int y = 0; y < img.height(); ++y) {
        QRgb* s = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int a = qAlpha(s[x]);
            const int d = add * a / 255;
            s[x] = qRgba(std::clamp(qRed(s[x]) + d, 0, a), std::clamp(qGreen(s[x]) + d, 0, a),
                std::clamp(qBlue(s[x]) + d, 0, a), a);
        }
    }
}

void adjustSaturation(QImage& img, double amount)
{
    if (amount == 1)
        return;
    // In fixed point: the luminance weights and the amount in 1/65536ths. A
    // rounding tie can come out one level apart from the exact sum; it costs a
    // third of a sum in doubles rounded per channel.
    const qint64 k = std::llround(amount * 65536);
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        QRgb* s = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb px = s[x];
            const int a = qAlpha(px);
            const int r = qRed(px), g = qGreen(px), b = qBlue(px);
            const qint64 grey = (13933 * r + 46871 * g + 4732 * b) * (65536 - k) + (qint64(1) << 31);
            auto ch = [&](int c) { return int(std::clamp<qint64>((grey + (qint64(c) << 16) * k) >> 32, 0, a)); };
            s[x] = qRgba(ch(r), ch(g), ch(b), a);
        }
    }
}

} // namespace ui

namespace ui {

namespace {

std::atomic<int> rescales { 0 };
std::atomic<int> cheapScales { 0 };

// Fixed-point weights (summing to 256) of the source pixels under each output pixel.
struct Taps {
    std::vector<int> first, count;
    std::vector<quint32> weights;
    std::vector<int> offset;
};

Taps areaTaps(int from, int to)
{
    Taps t;
    t.first.resize(to);
    t.count.resize(to);
    t.offset.resize(to);
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double lo = i * step, hi = std::min(double(from), (i + 1) * step);
        const int a = std::min(from - 1, int(std::floor(lo)));
        const int b = std::max(a + 1, std::min(from, int(std::ceil(hi - 1e-9))));
        t.first[i] = a;
        t.count[i] = b - a;
        t.offset[i] = int(t.weights.size());
        // Rounded on the running sum, so the weights add up to exactly 256.
        int done = 0;
        for (int j = a; j < b; ++j) {
            const double covered = std::min(hi, double(j + 1)) - lo;
            const int upTo = j + 1 == b ? 256 : int(std::lround(256 * covered / (hi - lo)));
            t.weights.push_back(quint32(std::max(0, upTo - done)));
            done = std::max(done, upTo);
        }
    }
    return t;
}

// Two channels per word: red and blue, then alpha and green, each with 8 bits of
// headroom, so 256-weighted sums of bytes cannot overflow into the next channel.
inline quint32 packed(quint32 rb, quint32 ag)
{
    return (((rb + 0x00800080u) >> 8) & 0x00ff00ffu) | ((ag + 0x00800080u) & 0xff00ff00u);
}

// Each channel of `x` times `a` / 255, rounded as the raster engine rounds it.
inline quint32 byteMul255(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

} // namespace

int rescaleCount()
{
    return rescales.load();
}

namespace {

// Each output pixel of a row from the taps under it, two channels to a word.
void areaAcrossPlain(quint32* out, const quint32* in, const Taps& across, int w)
{
    for (int x = 0; x < w; ++x) {
        const quint32* px = in + across.first[x];
        const quint32* wt = across.weights.data() + across.offset[x];
        quint32 rb = 0, ag = 0;
        for (int k = 0; k < across.count[x]; ++k) {
            rb += (px[k] & 0x00ff00ffu) * wt[k];
            ag += ((px[k] >> 8) & 0x00ff00ffu) * wt[k];
        }
        out[x] = packed(rb, ag);
    }
}

#if defined(__x86_64__)
// Each group of `size` of a pixel's taps' weights, once for each channel of
// its pixels, and where each pixel's groups start.
struct TapPairs {
    std::vector<quint16> weights;
    std::vector<int> start;
};

TapPairs tapPairs(const Taps& across, int w, int size)
{
    TapPairs pairs;
    pairs.start.resize(size_t(w));
    for (int x = 0; x < w; ++x) {
        pairs.start[size_t(x)] = int(pairs.weights.size());
        const quint32* wt = across.weights.data() + across.offset[x];
        for (int k = 0; k < across.count[x]; k += size)
            for (int j = k; j < k + size; ++j)
                pairs.weights.insert(pairs.weights.end(), 4, quint16(j < across.count[x] ? wt[j] : 0));
    }
    return pairs;
}

// Four taps a turn, as areaAcrossSse2 takes two (rows read three pixels past their end).
__attribute__((target("avx2"))) void areaAcrossAvx2(
    quint32* out, const quint32* in, const Taps& across, const TapPairs& fours, int w)
{
    const __m128i half = _mm_set1_epi16(0x80);
    for (int x = 0; x < w; ++x) {
        const quint32* px = in + across.first[x];
        const quint16* wt = fours.weights.data() + fours.start[size_t(x)];
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < across.count[x]; k += 4, wt += 16) {
            const __m256i four = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + k)));
            sum = _mm256_add_epi16(
                sum, _mm256_mullo_epi16(four, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wt))));
        }
        __m128i s = _mm_add_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        s = _mm_add_epi16(s, _mm_srli_si128(s, 8));
        s = _mm_srli_epi16(_mm_add_epi16(s, half), 8);
        out[x] = quint32(_mm_cvtsi128_si32(_mm_packus_epi16(s, s)));
    }
}

// The same, a channel to 16 bits and two taps a turn: a tap's weight times a
// byte, and the weighted sum of a pixel's taps, stay under 2^16 because the
// weights add up to 256. A pixel's last tap of an odd count pairs with the
// pixel after it at weight 0, so rows are read a pixel past their end.
void areaAcrossSse2(quint32* out, const quint32* in, const Taps& across, const TapPairs& pairs, int w)
{
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
    for (int x = 0; x < w; ++x) {
        const quint32* px = in + across.first[x];
        const quint16* wt = pairs.weights.data() + pairs.start[size_t(x)];
        __m128i sum = zero;
        for (int k = 0; k < across.count[x]; k += 2, wt += 8) {
            const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + k)), zero);
            sum = _mm_add_epi16(sum, _mm_mullo_epi16(two, _mm_loadu_si128(reinterpret_cast<const __m128i*>(wt))));
        }
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
        sum = _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
        out[x] = quint32(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
    }
}
#endif

QImage areaScaledBy(const QImage& image, QSize size, [[maybe_unused]] bool vectorised)
{
    if (image.isNull() || size.isEmpty())
        return {};
    ++rescales;
    const QImage src = image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (size.width() > src.width() || size.height() > src.height()) {
        QImage up = src.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        up.setDevicePixelRatio(1);
        return up;
    }
    const int sw = src.width(), sh = src.height(), w = size.width(), h = size.height();
    const Taps across = areaTaps(sw, w), down = areaTaps(sh, h);

    // Down the columns first, byte by byte: 16 bits hold a sum of bytes weighted to
    // 256, and loops over whole rows are ones compilers turn into vector code.
    // A few pixels more at the end, for the reads past the last row.
    const size_t rowBytes = size_t(sw) * 4;
    std::vector<quint8> shortened(rowBytes * size_t(h) + 16);
    std::vector<quint16> sums(rowBytes);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), quint16(128));
        for (int k = 0; k < down.count[y]; ++k) {
            const quint16 wt = quint16(down.weights[size_t(down.offset[y] + k)]);
            const quint8* row = src.constScanLine(down.first[y] + k);
            for (size_t i = 0; i < rowBytes; ++i)
                sums[i] = quint16(sums[i] + quint16(row[i]) * wt);
        }
        quint8* out = shortened.data() + size_t(y) * rowBytes;
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = quint8(sums[i] >> 8);
    }
    // Then across the shortened rows.
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    const TapPairs pairs = vectorised ? tapPairs(across, w, wide ? 4 : 2) : TapPairs();
#endif
    for (int y = 0; y < h; ++y) {
        const quint32* in = reinterpret_cast<const quint32*>(shortened.data() + size_t(y) * rowBytes);
        quint32* out = reinterpret_cast<quint32*>(result.scanLine(y));
#if defined(__x86_64__)
        if (vectorised) {
            if (wide)
                areaAcrossAvx2(out, in, across, pairs, w);
            else
                areaAcrossSse2(out, in, across, pairs, w);
            continue;
        }
#endif
        areaAcrossPlain(out, in, across, w);
    }
    return result;
}

} // namespace

QImage areaScaled(const QImage& image, QSize size)
{
    return areaScaledBy(image, size, true);
}

QImage areaScaledPlain(const QImage& image, QSize size)
{
    return areaScaledBy(image, size, false);
}

namespace {

// Where each output pixel samples along one axis, as a smooth draw samples: at
// its centre, between source pixel `first` and the next, `weight` 64ths of the
// way to the next.
struct BilinearTaps {
    std::vector<int> first;
    std::vector<quint8> weight;
    std::vector<quint8> pairs; // if asked for: each pixel's weights as the byte pairs (64 - w, w) of its four channels
};

// Into `t`, whose memory is kept from the last time: a resizing icon asks for
// new taps on every frame.
void bilinearTaps(BilinearTaps& t, int from, int to, bool withPairs)
{
    t.first.resize(size_t(to));
    t.weight.resize(size_t(to));
    if (withPairs)
        t.pairs.resize(size_t(to) * 8);
    // In 16.16 fixed point, the centre of each output pixel on the source.
    const qint64 step = (qint64(from) << 16) / to;
    qint64 u = step / 2 - 32768;
    // Through pointers of their own: a store of a byte might be one to the
    // vectors themselves, which would be read again after each.
    int* first = t.first.data();
    quint8* weight = t.weight.data();
    quint8* pairs = t.pairs.data();
    for (int i = 0; i < to; ++i, u += step) {
        const qint64 c = std::clamp<qint64>(u, 0, qint64(from - 1) << 16);
        first[i] = int(c >> 16);
        const quint8 w = quint8(((c & 0xffff) + 512) >> 10);
        weight[i] = w;
        if (withPairs) {
            const quint64 four = quint64((w << 8) | (64 - w)) * 0x0001000100010001ull;
            std::memcpy(pairs + size_t(i) * 8, &four, 8);
        }
    }
}

inline quint8 mix64(quint8 a, quint8 b, int w)
{
    return quint8((a * (64 - w) + b * w + 32) >> 6);
}

void mixRowsPlain(quint8* out, const quint8* a, const quint8* b, int w, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = mix64(a[i], b[i], w);
}

// Each output pixel from the pixel `first` names and the one after it.
void mixAcrossPlain(quint32* out, const quint32* row, const int* first, const quint8* weight, int from, int to)
{
    for (int x = from; x < to; ++x) {
        const quint8* p = reinterpret_cast<const quint8*>(row + first[x]);
        quint8* o = reinterpret_cast<quint8*>(out + x);
        for (int c = 0; c < 4; ++c)
            o[c] = mix64(p[c], p[c + 4], weight[x]);
    }
}

void blendRowOverPlain(quint32* to, const quint32* from, int n)
{
    for (int x = 0; x < n; ++x) {
        const quint32 s = from[x];
        if (s >= 0xff000000u)
            to[x] = s;
        else if (s != 0)
            to[x] = s + byteMul255(to[x], 255 - (s >> 24));
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define UI_BILINEAR_SSSE3 1

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Each pair of bytes (a, b) weighed (64 - w, w) and summed in one instruction.
__attribute__((target("ssse3"))) void mixRowsSsse3(quint8* out, const quint8* a, const quint8* b, int w, size_t n)
{
    const __m128i weights = _mm_set1_epi16(short((w << 8) | (64 - w)));
    // (x * 512 + 2^14) >> 15 is (x + 32) >> 6, in one instruction.
    const __m128i round = _mm_set1_epi16(512);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(va, vb), weights);
        const __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(va, vb), weights);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
            _mm_packus_epi16(_mm_mulhrs_epi16(lo, round), _mm_mulhrs_epi16(hi, round)));
    }
    mixRowsPlain(out + i, a + i, b + i, w, n - i);
}

// The same, twice as wide: the rows down are most of the work, a source wider
// than the output.
__attribute__((target("avx2"))) void mixRowsAvx2(quint8* out, const quint8* a, const quint8* b, int w, size_t n)
{
    if (n < 32) {
        mixRowsSsse3(out, a, b, w, n);
        return;
    }
    const __m256i weights = _mm256_set1_epi16(short((w << 8) | (64 - w)));
    const __m256i round = _mm256_set1_epi16(512);
    // The last bytes of a row not a multiple of 32 long as the 32 before its
    // end, which overlap the ones made before and come out the same.
    for (size_t i = 0;; i += 32) {
        i = std::min(i, n - 32);
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        // Unpacked and packed again within each half, so the order holds.
        const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), weights);
        const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), weights);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
            _mm256_packus_epi16(_mm256_mulhrs_epi16(lo, round), _mm256_mulhrs_epi16(hi, round)));
        if (i + 32 >= n)
            break;
    }
}

// Output pixels x and x + 1, in 16 bits a channel: the two source pixels of
// each loaded side by side, their channels interleaved, weighed by the pixel's
// pair of weights.
__attribute__((target("ssse3"))) inline __m128i mixTwoSsse3(
    const quint32* row, const int* first, const quint8* pairs, int x, __m128i interleave, __m128i round)
{
    const __m128i p = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[x]))),
            reinterpret_cast<const double*>(row + first[x + 1])));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 8 * size_t(x)));
    return _mm_mulhrs_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(p, interleave), w), round);
}

// Four output pixels a turn; the last four of a row not a multiple of four
// long overlap the ones before, which come out the same.
__attribute__((target("ssse3"))) void mixAcrossSsse3(
    quint32* out, const quint32* row, const int* first, const quint8* weight, const quint8* pairs, int to)
{
    if (to < 4) {
        mixAcrossPlain(out, row, first, weight, 0, to);
        return;
    }
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m128i round = _mm_set1_epi16(512);
    for (int x = 0;; x += 4) {
        x = std::min(x, to - 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
            _mm_packus_epi16(mixTwoSsse3(row, first, pairs, x, interleave, round),
                mixTwoSsse3(row, first, pairs, x + 2, interleave, round)));
        if (x + 4 >= to)
            break;
    }
}

// Output pixels x to x + 3 as mixTwoSsse3 makes two, in the halves of one register.
__attribute__((target("avx2"))) inline __m256i mixFourAvx2(
    const quint32* row, const int* first, const quint8* pairs, int x, __m256i interleave, __m256i round)
{
    auto two = [&](int i) {
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[i]))),
                reinterpret_cast<const double*>(row + first[i + 1])));
    };
    const __m256i p = _mm256_inserti128_si256(_mm256_castsi128_si256(two(x)), two(x + 2), 1);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 8 * size_t(x)));
    return _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(p, interleave), w), round);
}

// Output pixels x to x + 7, in order.
__attribute__((target("avx2"))) inline __m256i mixEightAvx2(
    const quint32* row, const int* first, const quint8* pairs, int x)
{
    const __m256i interleave = _mm256_setr_epi8(
        0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i round = _mm256_set1_epi16(512);
    // Packed within each half: pixels x, x + 1, x + 4, x + 5, then x + 2,
    // x + 3, x + 6, x + 7; the middle pairs swapped back.
    const __m256i packed = _mm256_packus_epi16(
        mixFourAvx2(row, first, pairs, x, interleave, round), mixFourAvx2(row, first, pairs, x + 4, interleave, round));
    return _mm256_permute4x64_epi64(packed, 0xd8);
}

// As mixAcrossSsse3, eight pixels a turn.
__attribute__((target("avx2"))) void mixAcrossAvx2(
    quint32* out, const quint32* row, const int* first, const quint8* weight, const quint8* pairs, int to)
{
    if (to < 8) {
        mixAcrossSsse3(out, row, first, weight, pairs, to);
        return;
    }
    for (int x = 0;; x += 8) {
        x = std::min(x, to - 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), mixEightAvx2(row, first, pairs, x));
        if (x + 8 >= to)
            break;
    }
}

// Eight premultiplied pixels `s` laid over `to` as blendRowOver lays them.
__attribute__((target("avx2"))) inline void overEightAvx2(quint32* to, __m256i s)
{
    const __m256i alphas = _mm256_set1_epi32(int(0xff000000u));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alphas), alphas)) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), s);
        return;
    }
    if (_mm256_testz_si256(s, s))
        return;
    const __m256i lowBytes = _mm256_set1_epi32(0x00ff00ff);
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i full = _mm256_set1_epi16(0xff);
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to));
    __m256i ia = _mm256_srli_epi32(s, 24);
    ia = _mm256_sub_epi16(full, _mm256_or_si256(ia, _mm256_slli_epi32(ia, 16)));
    __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(d, lowBytes), ia);
    __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), ia);
    rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), half), 8);
    ag = _mm256_andnot_si256(lowBytes, _mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_add_epi8(s, _mm256_or_si256(rb, ag)));
}

// Eight pixels a turn, as blendRowOver does four; how many it laid.
__attribute__((target("avx2"))) int blendRowOverAvx2(quint32* to, const quint32* from, int n)
{
    int x = 0;
    for (; x + 8 <= n; x += 8)
        overEightAvx2(to + x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x)));
    return x;
}

// Output pixels `from` to `from + n` (at least eight) of a row mixed down,
// each eight laid over `to` as soon as they are made; the last few made as the
// eight before the row's end, with the ones already laid left clear, so that
// the blend leaves those as they are.
__attribute__((target("avx2"))) void mixAcrossOverAvx2(
    quint32* to, const quint32* row, const int* first, const quint8* pairs, int n)
{
    int x = 0;
    for (; x + 8 <= n; x += 8)
        overEightAvx2(to + x, mixEightAvx2(row, first, pairs, x));
    if (x == n)
        return;
    // Lanes from 8 - (n - x) on kept.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i keep = _mm256_cmpgt_epi32(lanes, _mm256_set1_epi32(7 - (n - x)));
    overEightAvx2(to + n - 8, _mm256_and_si256(keep, mixEightAvx2(row, first, pairs, n - 8)));
}
#endif

// The rows of a picture sampled bilinearly at a size, one at a time: down
// first, a source row mixed from two; then across, each output pixel from two
// neighbours of that row, which has its last pixel once more so that the last
// output pixel has a neighbour to read. Its taps and row are kept per thread,
// so that one made for every frame takes no memory of its own.
class BilinearRows {
public:
    BilinearRows(const QImage& image, QSize size, bool vector)
        : m_bits(image.constBits())
        , m_bpl(image.bytesPerLine())
        , m_sw(image.width())
        , m_sh(image.height())
        , m_across(kept().across)
        , m_down(kept().down)
        , m_row(kept().row)
    {
#ifdef UI_BILINEAR_SSSE3
        m_fast = vector && hasSsse3();
        m_wide = m_fast && hasAvx2();
#else
        Q_UNUSED(vector);
#endif
        Kept& k = kept();
        if (k.acrossFor != std::tuple(m_sw, size.width(), m_fast)) {
            bilinearTaps(m_across, m_sw, size.width(), m_fast);
            k.acrossFor = std::tuple(m_sw, size.width(), m_fast);
        }
        // A square picture scaled square samples down as it does across.
        if (m_sh == m_sw && size.height() == size.width())
            m_downTaps = &m_across;
        else if (k.downFor != std::pair(m_sh, size.height())) {
            bilinearTaps(m_down, m_sh, size.height(), false);
            k.downFor = std::pair(m_sh, size.height());
        }
        m_row.resize(size_t(m_sw) + 1);
    }
    BilinearRows(const BilinearRows&) = delete;
    BilinearRows& operator=(const BilinearRows&) = delete;

    // Mixes down source row `y` of the output, as far as output columns
    // `from` to `to` read it.
    void down(int y, int from, int to)
    {
        const int lo = m_across.first[size_t(from)];
        const int hi = std::min(m_sw, m_across.first[size_t(to) - 1] + 2);
        const int wy = m_downTaps->weight[size_t(y)];
        const int sy = m_downTaps->first[size_t(y)];
        const quint8* a = m_bits + sy * m_bpl + lo * 4;
        const quint8* b = m_bits + std::min(m_sh - 1, sy + 1) * m_bpl + lo * 4;
        quint8* mixed = reinterpret_cast<quint8*>(m_row.data() + lo);
        const size_t n = size_t(hi - lo) * 4;
        if (wy == 0)
            std::memcpy(mixed, a, n);
#ifdef UI_BILINEAR_SSSE3
        else if (m_wide)
            mixRowsAvx2(mixed, a, b, wy, n);
        else if (m_fast)
            mixRowsSsse3(mixed, a, b, wy, n);
#endif
        else
            mixRowsPlain(mixed, a, b, wy, n);
        if (hi == m_sw)
            m_row[size_t(m_sw)] = m_row[size_t(m_sw) - 1];
    }

    // Output columns `from` to `from + n` of the row mixed down, into `out`.
    void across(quint32* out, int from, int n) const
    {
        const int* first = m_across.first.data() + from;
        const quint8* weight = m_across.weight.data() + from;
#ifdef UI_BILINEAR_SSSE3
        const quint8* pairs = m_across.pairs.data() + 8 * size_t(from);
        if (m_wide) {
            mixAcrossAvx2(out, m_row.data(), first, weight, pairs, n);
            return;
        }
        if (m_fast) {
            mixAcrossSsse3(out, m_row.data(), first, weight, pairs, n);
            return;
        }
#endif
        mixAcrossPlain(out, m_row.data(), first, weight, 0, n);
    }

    // The same columns laid over `to` as blendRowOver lays them.
    void over(quint32* to, int from, int n)
    {
#ifdef UI_BILINEAR_SSSE3
        if (m_wide && n >= 8) {
            mixAcrossOverAvx2(
                to, m_row.data(), m_across.first.data() + from, m_across.pairs.data() + 8 * size_t(from), n);
            return;
        }
#endif
        std::vector<quint32>& made = kept().made;
        made.resize(std::max(made.size(), size_t(n)));
        across(made.data(), from, n);
        blendRowOver(to, made.data(), n);
    }

#ifdef UI_BILINEAR_SSSE3
    // Whether overRows may be asked for.
    bool wide() const
    {
        return m_wide;
    }

    // Output rows `top` to `bottom`, columns `from` to `from + n` (at least
    // eight), mixed down and laid over the rows from `to`, `stride` bytes
    // apart, as down and over do it row by row: what stays the same from row
    // to row worked out once.
    void overRows(uchar* to, qsizetype stride, int top, int bottom, int from, int n)
    {
        const int lo = m_across.first[size_t(from)];
        const int hi = std::min(m_sw, m_across.first[size_t(from + n) - 1] + 2);
        const size_t bytes = size_t(hi - lo) * 4;
        const bool last = hi == m_sw;
        quint32* row = m_row.data();
        quint8* mixed = reinterpret_cast<quint8*>(row + lo);
        const uchar* source = m_bits + lo * 4;
        const int* downFirst = m_downTaps->first.data();
        const quint8* downWeight = m_downTaps->weight.data();
        const int* first = m_across.first.data() + from;
        const quint8* pairs = m_across.pairs.data() + 8 * size_t(from);
        for (int y = top; y <= bottom; ++y, to += stride) {
            const int sy = downFirst[y], wy = downWeight[y];
            const uchar* a = source + sy * m_bpl;
            if (wy == 0)
                std::memcpy(mixed, a, bytes);
            else
                mixRowsAvx2(mixed, a, sy + 1 < m_sh ? a + m_bpl : a, wy, bytes);
            if (last)
                row[m_sw] = row[m_sw - 1];
            mixAcrossOverAvx2(reinterpret_cast<quint32*>(to), row, first, pairs, n);
        }
    }
#endif

private:
    struct Kept {
        BilinearTaps across, down;
        // What the taps were made for.
        std::tuple<int, int, bool> acrossFor { 0, 0, false };
        std::pair<int, int> downFor { 0, 0 };
        std::vector<quint32> row, made;
    };
    static Kept& kept()
    {
        thread_local Kept k;
        return k;
    }
    const uchar* m_bits;
    qsizetype m_bpl;
    int m_sw, m_sh;
    bool m_fast = false, m_wide = false;
    BilinearTaps& m_across;
    BilinearTaps& m_down;
    const BilinearTaps* m_downTaps = &m_down;
    std::vector<quint32>& m_row;
};

void bilinearScaledBy(const QImage& image, QSize size, QImage& into, bool vector)
{
    if (image.isNull() || size.isEmpty() || image.format() != QImage::Format_ARGB32_Premultiplied) {
        into = QImage();
        return;
    }
    if (into.size() != size || into.format() != QImage::Format_ARGB32_Premultiplied || !into.isDetached())
        into = QImage(size, QImage::Format_ARGB32_Premultiplied);
    BilinearRows rows(image, size, vector);
    uchar* outBits = into.bits();
    const qsizetype outBpl = into.bytesPerLine();
    for (int y = 0; y < size.height(); ++y) {
        rows.down(y, 0, size.width());
        rows.across(reinterpret_cast<quint32*>(outBits + y * outBpl), 0, size.width());
    }
}

} // namespace

void bilinearScaled(const QImage& image, QSize size, QImage& into)
{
    bilinearScaledBy(image, size, into, true);
}

void bilinearScaledPlain(const QImage& image, QSize size, QImage& into)
{
    bilinearScaledBy(image, size, into, false);
}

void blendBilinearScaled(const QImage& image, QSize size, uchar* into, qsizetype stride, QPoint at, const QRegion& area)
{
    if (image.isNull() || size.isEmpty() || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const QRect bounds = area.boundingRect() & QRect(at, size);
    if (bounds.isEmpty())
        return;
    BilinearRows rows(image, size, true);
    // A region's rectangles come in bands of rows, each band's left to right:
    // each row of a band mixed down once for all of them.
    const QRect* const end = area.end();
    for (const QRect* band = area.begin(); band != end;) {
        const QRect* next = band;
        while (next != end && next->top() == band->top() && next->bottom() == band->bottom())
            ++next;
        const int left = std::max(band->left(), bounds.left()), right = std::min((next - 1)->right(), bounds.right());
        const int top = std::max(band->top(), bounds.top()), bottom = std::min(band->bottom(), bounds.bottom());
#ifdef UI_BILINEAR_SSSE3
        if (next == band + 1 && rows.wide() && right + 1 - left >= 8) {
            if (top <= bottom)
                rows.overRows(into + top * stride + left * 4, stride, top - at.y(), bottom - at.y(), left - at.x(),
                    right + 1 - left);
            band = next;
            continue;
        }
#endif
        for (int y = top; left <= right && y <= bottom; ++y) {
            rows.down(y - at.y(), left - at.x(), right + 1 - at.x());
            auto* line = reinterpret_cast<quint32*>(into + y * stride);
            for (const QRect* r = band; r != next; ++r) {
                const int x0 = std::max(r->left(), left), x1 = std::min(r->right(), right) + 1;
                if (x0 < x1)
                    rows.over(line + x0, x0 - at.x(), x1 - x0);
            }
        }
        band = next;
    }
}

void blendRowOver(quint32* to, const quint32* from, int n)
{
    int x = 0;
#ifdef UI_BILINEAR_SSSE3
    if (hasAvx2())
        x = blendRowOverAvx2(to, from, n);
    // Four pixels a turn: opaque ones written, clear ones skipped, the rest
    // laid over what is there with the engine's rounding of each channel.
    const __m128i alphas = _mm_set1_epi32(int(0xff000000u));
    const __m128i lowBytes = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i full = _mm_set1_epi16(0xff);
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i a = _mm_and_si128(s, alphas);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alphas)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) == 0xffff)
            continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
        // 255 - alpha in both halves of each pixel.
        __m128i ia = _mm_srli_epi32(s, 24);
        ia = _mm_sub_epi16(full, _mm_or_si128(ia, _mm_slli_epi32(ia, 16)));
        __m128i rb = _mm_mullo_epi16(_mm_and_si128(d, lowBytes), ia);
        __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(d, 8), ia);
        rb = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half), 8);
        ag = _mm_andnot_si128(lowBytes, _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_add_epi8(s, _mm_or_si128(rb, ag)));
    }
#endif
    blendRowOverPlain(to + x, from + x, n - x);
}

#ifdef UI_BILINEAR_SSSE3
namespace {

// Eight registers of a row a turn, or'd together: one read of the row, no
// second row to compare it with.
__attribute__((target("avx2"))) inline __m256i loadAvx2(const uchar* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) bool allClearAvx2(const uchar* line, qsizetype stride, int width, int rows)
{
    const size_t n = size_t(width) * 4;
    for (int y = 0; y < rows; ++y, line += stride) {
        size_t i = 0;
        __m256i any = _mm256_setzero_si256();
        for (; i + 256 <= n; i += 256) {
            any = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(loadAvx2(line + i), loadAvx2(line + i + 32)),
                                      _mm256_or_si256(loadAvx2(line + i + 64), loadAvx2(line + i + 96))),
                _mm256_or_si256(_mm256_or_si256(loadAvx2(line + i + 128), loadAvx2(line + i + 160)),
                    _mm256_or_si256(loadAvx2(line + i + 192), loadAvx2(line + i + 224))));
            if (!_mm256_testz_si256(any, any))
                return false;
        }
        for (; i + 32 <= n; i += 32)
            any = _mm256_or_si256(any, loadAvx2(line + i));
        // The last few pixels as the last register's worth of the row.
        if (i < n)
            any = _mm256_or_si256(any, loadAvx2(line + n - 32));
        if (!_mm256_testz_si256(any, any))
            return false;
    }
    return true;
}

} // namespace
#endif

bool allClear(const uchar* line, qsizetype stride, int width, int rows)
{
    if (width <= 0 || rows <= 0)
        return true;
#ifdef UI_BILINEAR_SSSE3
    if (width >= 8 && hasAvx2())
        return allClearAvx2(line, stride, width, rows);
#endif
    for (int y = 0; y < rows; ++y, line += stride) {
        const auto* px = reinterpret_cast<const quint32*>(line);
        quint32 any = 0;
        for (int x = 0; x < width; ++x)
            any |= px[x];
        if (any)
            return false;
    }
    return true;
}

int cheapScaleCount()
{
    return cheapScales.load();
}

void countCheapScale()
{
    ++cheapScales;
}

} // namespace ui
