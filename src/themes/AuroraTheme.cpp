#include "themes/AuroraTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "themes/IconShadow.h"
#include "ui/Host.h"

#include <QPainter>

using namespace ui;

const std::vector<AuroraTheme::Palette>& AuroraTheme::palettes()
{
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const QStringList& names = ThemeColorSets::aurora;
        return std::vector<Palette> {
            { names[0],
                { c(1, 0.72, 0.85), c(0.78, 0.72, 1), c(0.62, 0.84, 1), c(1, 0.84, 0.7), c(0.98, 0.95, 1),
                    c(0.7, 0.95, 0.88), c(0.86, 0.7, 0.98), c(0.65, 0.75, 1), c(1, 0.78, 0.8) },
                c(0.24, 0.17, 0.4), c(0.45, 0.3, 0.75) },
            { names[1],
                { c(1, 0.62, 0.4), c(1, 0.48, 0.55), c(0.75, 0.42, 0.85), c(1, 0.8, 0.5), c(1, 0.9, 0.82),
                    c(0.95, 0.55, 0.7), c(1, 0.7, 0.45), c(0.85, 0.5, 0.8), c(0.55, 0.4, 0.85) },
                c(0.4, 0.13, 0.25), c(0.85, 0.35, 0.45) },
            { names[2],
                { c(0.4, 0.85, 0.9), c(0.45, 0.7, 1), c(0.35, 0.5, 0.95), c(0.55, 0.95, 0.85), c(0.88, 0.98, 1),
                    c(0.4, 0.75, 0.95), c(0.3, 0.6, 0.9), c(0.45, 0.9, 0.85), c(0.5, 0.6, 1) },
                c(0.05, 0.25, 0.45), c(0.15, 0.45, 0.8) },
        };
    }();
    return list;
}

QStringList AuroraTheme::colorSetNames()
{
    return ThemeColorSets::aurora;
}

std::shared_ptr<const DockTheme> AuroraTheme::make(const ThemeInputs& in)
{
    return std::make_shared<AuroraTheme>(in.entry(palettes()));
}

const std::vector<QPointF>& auroraMeshPoints()
{
    static const std::vector<QPointF> points { { 0, 0 }, { 0.5, 0 }, { 1, 0 }, { 0, 0.5 }, { 0.4, 0.6 }, { 1, 0.5 },
        { 0, 1 }, { 0.5, 1 }, { 1, 1 } };
    return points;
}

namespace {

// The mesh under its white wash. The mesh is laid out in unit points, so
// stretching one picture of it to the bar's width is the mesh at that width:
// rendered once per height (at a width where a pixel's step of colour is far
// below what shows), however the bar grows.
const QImage& meshMaster(const AuroraTheme::Palette& palette, int height)
{
    struct Entry {
        QString name;
        int height;
        QImage image;
    };
    static std::vector<Entry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->name == palette.name && it->height == height) {
            std::rotate(cache.begin(), it, it + 1);
            return cache.front().image;
        }
    MeshGradient mesh;
    mesh.points = auroraMeshPoints();
    mesh.colors = palette.mesh;
    mesh.smooth = true;
    QImage img = mesh.render(QSize(1024, height)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter ip(&img);
        ip.fillRect(img.rect(), Color::white(1, 0.22).toQColor());
    }
    // Opaque throughout: copied, not blended.
    img = std::move(img).convertToFormat(QImage::Format_RGB32);
    cache.insert(cache.begin(), Entry { palette.name, height, img });
    if (cache.size() > 4)
        cache.pop_back();
    return cache.front().image;
}

// The nearest column of `src` for each of `width` columns, as a plain scaled
// draw picks them, copied by a table: a fraction of the painter's cost, paid
// on each frame where a magnifying bar's width changes.
QImage stretchedColumns(const QImage& src, int width)
{
    QImage out(width, src.height(), src.format());
    std::vector<int> from(size_t(std::max(0, width)));
    const double k = double(src.width()) / width;
    for (int x = 0; x < width; ++x)
        from[size_t(x)] = std::min(src.width() - 1, int((x + 0.5) * k));
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            d[x] = s[from[size_t(x)]];
    }
    return out;
}

} // namespace

namespace {

struct MeshEntry {
    QString name;
    QSize pixels;
    QImage image;
};

// The master stretched to bars' pixels, newest first: a bar copies one row by
// row as it stands.
std::vector<MeshEntry>& keptMeshes()
{
    static std::vector<MeshEntry> cache;
    return cache;
}

} // namespace

int auroraMeshStretches = 0;

const QImage& auroraMeshPicture(const AuroraTheme::Palette& palette, QSize pixels)
{
    // A bar whose width wavers by a pixel or two comes back to a kept width.
    std::vector<MeshEntry>& cache = keptMeshes();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->name == palette.name && it->pixels == pixels) {
            std::rotate(cache.begin(), it, it + 1);
            return cache.front().image;
        }
    ++auroraMeshStretches;
    const QImage& master = meshMaster(palette, pixels.height());
    QImage img = master.width() == pixels.width() ? master : stretchedColumns(master, pixels.width());
    cache.insert(cache.begin(), MeshEntry { palette.name, pixels, std::move(img) });
    if (cache.size() > 3)
        cache.pop_back();
    return cache.front().image;
}

const QImage* auroraNearMeshPicture(const AuroraTheme::Palette& palette, QSize pixels, int within)
{
    const MeshEntry* best = nullptr;
    for (const MeshEntry& e : keptMeshes())
        if (e.name == palette.name && e.pixels.height() == pixels.height()
            && std::abs(e.pixels.width() - pixels.width()) <= within
            && (!best || std::abs(e.pixels.width() - pixels.width()) < std::abs(best->pixels.width() - pixels.width())))
            best = &e;
    return best ? &best->image : nullptr;
}

// Draws the mesh picture `img`, made for a bar a few pixels narrower or wider,
// over a bar of `size` points as drawRoundedBoard draws one made for it: the
// middle copied in pieces that step a column apart, so each column lands
// within one of its place in a picture made at this width (a colour step far
// below a level); the rounded ends taken from the picture's own ends.
void drawNearMesh(QPainter& p, QSizeF size, qreal radius, const QImage& img, int columns)
{
    const qreal w = size.width(), h = size.height();
    const QTransform t = p.deviceTransform();
    // A continuous corner reaches about 1.53 of its radius in from the side.
    const qreal e = std::ceil(std::min(1.6 * std::min(radius, h / 2), w / 2) + 1);
    const int rowsMade = img.height();
    const QRectF bar = t.mapRect(QRectF(QPointF(0, 0), size));
    if (!(w > 2 * e + 2) || t.type() > QTransform::TxScale || !(t.m11() > 0) || !(t.m22() > 0)
        || std::abs(bar.height() - rowsMade) >= 1) {
        drawRoundedBoard(p, size, radius, img, QRectF(0, 0, columns, rowsMade));
        return;
    }
    // Bar columns from its left, in device pixels, to the picture's.
    const int shift = img.width() - columns;
    const int pieces = std::abs(shift) + 1;
    auto offsetAt = [&](qreal x) { return int(std::lround(std::clamp<qreal>(x / columns, 0, 1) * shift)); };
    const qreal m = e - 1;
    const QRectF mid = t.mapRect(QRectF(m, 0, w - 2 * m, h));
    const int x0 = int(std::lround(mid.left())), x1 = int(std::lround(mid.right()));
    const int y0 = int(std::lround(mid.top()));
    // Where the bar's column 0 falls, as drawRoundedBoard's column map puts it.
    const qreal left = t.dx();
    const qreal k = columns / (w * t.m11());
    const qreal rows = mid.bottom() - y0;
    const int full = std::clamp(int(std::floor(rows + 1e-3)), 0, rowsMade);
    const qreal part = rows - full;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int from0 = int(std::lround((x0 - left) * k));
    for (int i = 0; i < pieces; ++i) {
        const int a = x0 + (x1 - x0) * i / pieces, b = x0 + (x1 - x0) * (i + 1) / pieces;
        if (b <= a)
            continue;
        const int src = from0 + (a - x0) + offsetAt(((a + b) / 2.0 - left) * k);
        for (int y = 0; y < full; y += 64) {
            const int n = std::min(64, full - y);
            p.drawImage(QRect(a, y0 + y, b - a, n), img, QRect(src, y, b - a, n));
        }
        if (part > 1e-3 && full < rowsMade) {
            p.save();
            p.setOpacity(p.opacity() * part);
            p.drawImage(QRect(a, y0 + full, b - a, 1), img, QRect(src, full, b - a, 1));
            p.restore();
        }
    }
    p.restore();
    // The ends, from the picture's own: the left one as it stands, the right
    // one moved by the difference in width.
    const QPainterPath end = roundedBarLeftEnd(h, radius, e);
    const qreal sx = w / columns, sy = h / rowsMade;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QBrush brush(img);
    brush.setTransform(QTransform(sx, 0, 0, sy, 0, 0));
    fillBarEnd(p, end, brush);
    brush.setTransform(QTransform(sx, 0, 0, sy, -shift * sx, 0));
    const QPainterPath right = QTransform(-1, 0, 0, 1, w, 0).map(end);
    fillBarEnd(p, right, brush);
    p.restore();
}

namespace {

// The mesh canvas's memory of its last paint.
struct MeshState {
    int width = -1;
    double at = -1;
    int held = 2; // frames the width has held, up to two
};

} // namespace

View AuroraBackground(double cornerRadius, const AuroraTheme::Palette& palette)
{
    const Shape shape = RoundedRectangle(cornerRadius, true);
    // While a sweep changes the bar's width from frame to frame, a kept picture
    // a few pixels off is laid in pieces rather than the mesh stretched again;
    // the picture for the width is made once it holds.
    View mesh = Component([palette, cornerRadius](Context& ctx) -> View {
        const auto st = std::make_shared<MeshState>();
        Host* host = &ctx.host();
        const std::function<void()> display = ctx.displayer();
        return Canvas([palette, cornerRadius, st, host, display](QPainter& p, QSizeF size) {
            if (size.isEmpty())
                return;
            const QTransform t = p.deviceTransform();
            const QSize px(std::max(1, int(std::lround(size.width() * t.m11()))),
                std::max(1, int(std::ceil(size.height() * t.m22()))));
            // Made for the width once it has held for two frames (a sweep holds
            // one now and then); painted twice in a frame, the frame's choice stands.
            const double now = host->now();
            if (now != st->at) {
                const bool recent = st->at >= 0 && now > st->at && now - st->at < 2.5 * FrameClock::interval;
                st->held = !recent ? 2 : px.width() == st->width ? std::min(st->held + 1, 2) : 0;
                st->at = now;
            } else if (px.width() != st->width) {
                st->held = 0;
            }
            st->width = px.width();
            if (st->held < 2) {
                const QImage* near = auroraNearMeshPicture(palette, px, 32);
                if (near && near->width() != px.width()) {
                    if (display)
                        display();
                    drawNearMesh(p, size, cornerRadius, *near, px.width());
                    return;
                }
            }
            const QImage& img = auroraMeshPicture(palette, px);
            drawRoundedBoard(p, size, cornerRadius, img, QRectF(img.rect()));
        });
    }).allowsHitTesting(false);
    // The rim is the same all along the middle.
    const View rim = HollowBarImage(
        0xa17 ^ qHash(cornerRadius) << 16, 1.6 * cornerRadius + 2, [cornerRadius](QPainter& p, const QRectF& r) {
            const LinearGradient paint = LinearGradient::unit(
                { { 0, Color::white(1, 0.95) }, { 1, Color::white(1, 0.25) } }, unit::top, unit::bottom);
            StrokeStyle rimStroke;
            rimStroke.width = 1.2;
            const QPainterPath inner = RoundedRectangle(cornerRadius, true).path(r.adjusted(0.6, 0.6, -0.6, -0.6));
            p.strokePath(inner, rimStroke.pen(Paint(paint).brush(inner.boundingRect())));
        });
    return ZStack(align::center, { OpaqueBarShadow(cornerRadius, palette.glow.opacity(0.35), 16, 0, 8), mesh, rim })
        .allowsHitTesting(false)
        .contentShape(shape);
}

View AuroraTheme::background(double s) const
{
    return AuroraBackground(0.31 * s, palette);
}

View AuroraTheme::icon(const DockItem& item, bool isHovered) const
{
    return ShadowedIcon(item, palette.glow.opacity(isHovered ? 0.4 : 0.2), isHovered ? 9 : 4, 0, isHovered ? 6 : 2);
}

View AuroraTheme::separator(double s) const
{
    return Capsule().fill(Color::white(1, 0.6)).frame(1.5, 0.7 * s);
}

View AuroraTheme::label(const QString& text) const
{
    StrokeStyle border;
    border.width = 1;
    return Text(text)
        .font(Font::system(13, FontWeight::semibold, FontDesign::rounded))
        .foregroundStyle(palette.text)
        .padding(Edges { 5, 12, 5, 12 })
        .background(ZStack(align::center,
            { BlurredShape(0xa1ab, Capsule(), palette.glow.opacity(0.3), 8, 0, 3),
                Capsule().fill(Color::white(1, 0.88)) }))
        .overlay(Capsule().strokeBorder(Color::white(1), border))
        .fixedSize();
}
