#include "themes/AuroraTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "themes/IconShadow.h"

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

const QImage& auroraMeshPicture(const AuroraTheme::Palette& palette, QSize pixels)
{
    // The master stretched to the bar's pixels: a bar copies it row by row as
    // it stands. A magnifying bar's width wavers by a pixel or two, so the last
    // few widths are kept.
    struct Entry {
        QString name;
        QSize pixels;
        QImage image;
    };
    static std::vector<Entry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->name == palette.name && it->pixels == pixels) {
            std::rotate(cache.begin(), it, it + 1);
            return cache.front().image;
        }
    const QImage& master = meshMaster(palette, pixels.height());
    QImage img = master.width() == pixels.width() ? master : stretchedColumns(master, pixels.width());
    cache.insert(cache.begin(), Entry { palette.name, pixels, std::move(img) });
    if (cache.size() > 3)
        cache.pop_back();
    return cache.front().image;
}

View AuroraBackground(double cornerRadius, const AuroraTheme::Palette& palette)
{
    const Shape shape = RoundedRectangle(cornerRadius, true);
    View mesh = Canvas([palette, cornerRadius](QPainter& p, QSizeF size) {
        if (size.isEmpty())
            return;
        const QTransform t = p.deviceTransform();
        const QImage& img = auroraMeshPicture(palette,
            QSize(std::max(1, int(std::lround(size.width() * t.m11()))),
                std::max(1, int(std::ceil(size.height() * t.m22())))));
        drawRoundedBoard(p, size, cornerRadius, img, QRectF(img.rect()));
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
