#include "themes/Y2KTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "themes/IconShadow.h"

#include <QPainter>

#include <algorithm>

using namespace ui;

const std::vector<Y2KTheme::Palette>& Y2KTheme::palettes()
{
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const QStringList& n = ThemeColorSets::y2k;
        return std::vector<Palette> {
            { n[0],
                { c(1, 0.55, 0.85), c(0.7, 0.58, 1), c(0.45, 0.8, 1), c(0.5, 1, 0.82), c(1, 0.96, 0.5),
                    c(1, 0.7, 0.55) },
                c(1, 0.36, 0.72), c(0.55, 0.3, 0.95) },
            { n[1],
                { c(1, 0.6, 0.85), c(0.88, 0.62, 1), c(1, 0.75, 0.92), c(1, 0.78, 0.72), c(0.82, 0.66, 1),
                    c(1, 0.66, 0.8) },
                c(1, 0.3, 0.62), c(0.75, 0.3, 0.9) },
            { n[2],
                { c(0.75, 1, 0.4), c(0.4, 0.95, 0.92), c(1, 1, 0.5), c(0.5, 1, 0.7), c(0.45, 0.85, 1),
                    c(0.85, 1, 0.55) },
                c(0.15, 0.7, 0.35), c(0.1, 0.5, 0.85) },
        };
    }();
    return list;
}

QStringList Y2KTheme::colorSetNames()
{
    return ThemeColorSets::y2k;
}

std::shared_ptr<const DockTheme> Y2KTheme::make(const ThemeInputs& in)
{
    return std::make_shared<Y2KTheme>(in.entry(palettes()));
}

ConicGradient holographic(const Y2KTheme::Palette& palette)
{
    std::vector<Color> colors = palette.sheen;
    colors.push_back(palette.sheen.front());
    return ConicGradient { evenStops(colors), unit::center, 0 };
}

Y2KGloss y2kGloss(QSizeF bubble, qreal cornerRadius)
{
    const qreal w = bubble.width(), h = bubble.height();
    const qreal b = 0.08 * h;
    const QRectF rect(b, 0.6 * b, std::max<qreal>(0, w - 2 * b), 0.48 * h);
    // The bar's radius less the inset would round the gloss past a capsule at
    // every size; half its shorter side is as round as it gets.
    const qreal radius = std::clamp<qreal>(cornerRadius - b, 0, std::min(rect.width(), rect.height()) / 2);
    return { rect, radius };
}

namespace {

// The holographic fill under its white wash, for a bar of this height. A conic
// gradient depends only on the angle about its centre, so the middle of a
// wider picture, centred, is the gradient of every narrower bar: one picture
// per height serves every width.
const QImage& sheenPicture(const Y2KTheme::Palette& palette, qreal height, qreal scale, qreal width)
{
    struct Entry {
        QString name;
        qreal height, scale, width;
        QImage image;
    };
    static std::vector<Entry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->name == palette.name && it->height == height && it->scale == scale && it->width >= width) {
            std::rotate(cache.begin(), it, it + 1);
            return cache.front().image;
        }
    // Room for the bar to grow by a fifth (a magnifying sweep) before it is made
    // again; a wider one takes the place of the narrower.
    std::erase_if(
        cache, [&](const Entry& e) { return e.name == palette.name && e.height == height && e.scale == scale; });
    // Even pixels either side of the centre, so every crop is centred to a pixel.
    const int px = 2 * int(std::ceil(std::max<qreal>(256, 1.2 * width) * scale / 2));
    QImage img(QSize(px, std::max(1, int(std::ceil(height * scale)))), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        const QRectF all(0, 0, img.width(), img.height());
        ip.fillRect(all, Paint(holographic(palette)).brush(all));
        ip.fillRect(all, Color::white(1, 0.12).toQColor());
    }
    // Opaque throughout: copied, not blended.
    img = std::move(img).convertToFormat(QImage::Format_RGB32);
    cache.insert(cache.begin(), Entry { palette.name, height, scale, px / scale, img });
    if (cache.size() > 4)
        cache.pop_back();
    return cache.front().image;
}

} // namespace

View Y2KBubble(qreal cornerRadius, const Y2KTheme::Palette& palette)
{
    const Shape shape = RoundedRectangle(cornerRadius, true);
    auto sheen = [palette](QPainter& p, QSizeF size) -> std::pair<const QImage*, QRectF> {
        const qreal scale = p.deviceTransform().m22();
        const QImage& img = sheenPicture(palette, size.height(), scale, size.width());
        const qreal w = std::round(size.width() * scale);
        return { &img, QRectF(std::round((img.width() - w) / 2), 0, w, img.height()) };
    };
    // The gloss and the rim are the same all along the middle.
    quint64 key = 0x42b;
    key = key * 1099511628211ULL ^ qHash(cornerRadius);
    auto glossAndRim = [cornerRadius](QPainter& p, const QRectF& r) {
        const Y2KGloss g = y2kGloss(r.size(), cornerRadius);
        if (!g.rect.isEmpty()) {
            QLinearGradient fill(g.rect.topLeft(), g.rect.bottomLeft());
            fill.setColorAt(0, Color::white(1, 0.95).toQColor());
            fill.setColorAt(1, Color::white(1, 0.15).toQColor());
            p.fillPath(continuousRoundedRect(g.rect, g.cornerRadius), fill);
        }
        StrokeStyle rim;
        rim.width = 1.8;
        const LinearGradient rimPaint = LinearGradient::unit(
            evenStops({ Color::white(1), Color::white(0.72), Color::white(1) }), unit::top, unit::bottom);
        const QPainterPath inner = RoundedRectangle(cornerRadius, true).path(r.adjusted(0.9, 0.9, -0.9, -0.9));
        p.strokePath(inner, rim.pen(Paint(rimPaint).brush(inner.boundingRect())));
    };
    return ZStack(align::center,
        { OpaqueBarShadow(cornerRadius, palette.purple.opacity(0.3), 14, 0, 6),
            RimmedBoard(cornerRadius, sheen, key, 1.6 * cornerRadius + 2, glossAndRim) })
        .allowsHitTesting(false)
        .contentShape(shape);
}

View Y2KTheme::background(double s) const
{
    return Y2KBubble(0.5 * s, palette);
}

Shape Y2KTheme::barShape(double s) const
{
    return RoundedRectangle(0.5 * s, true);
}

View Y2KTheme::icon(const DockItem& item, bool isHovered) const
{
    return ShadowedIcon(item, palette.pink.opacity(isHovered ? 0.45 : 0.15), isHovered ? 10 : 3, 0, isHovered ? 5 : 2);
}

View Y2KTheme::separator(double s) const
{
    return Capsule().fill(Color::white(1, 0.9)).frame(2, 0.7 * s).shadow(palette.purple.opacity(0.3), 1, 1, 0);
}

View Y2KTheme::label(const QString& text) const
{
    StrokeStyle rim;
    rim.width = 2;
    const LinearGradient ink
        = LinearGradient::unit({ { 0, palette.pink }, { 1, palette.purple } }, unit::leading, unit::trailing);
    return Text(text)
        .font(Font::system(13, FontWeight::heavy, FontDesign::rounded))
        .foregroundStyle(ink)
        .padding(Edges { 5, 12, 5, 12 })
        .background(Capsule().fill(Color::white(1, 0.92)))
        .overlay(Capsule().strokeBorder(holographic(palette), rim))
        // The label's outline is its capsule: the shadow of the capsule alone,
        // kept as a picture, instead of a blur of the whole label.
        .background(BlurredShape(0x42ab, Capsule(), palette.pink.opacity(0.3), 6, 0, 2))
        .fixedSize();
}
