#include "themes/BrutalTheme.h"

#include "dock/GlassTheme.h"
#include "dock/PatternPrint.h"
#include "model/DockThemeID.h"
#include "themes/IconShadow.h"

#include <QPainter>

using namespace ui;

const std::vector<BrutalTheme::Palette>& BrutalTheme::palettes()
{
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const Color black = Color::rgb(0, 0, 0), white = Color::rgb(1, 1, 1);
        const QStringList& n = ThemeColorSets::brutal;
        return std::vector<Palette> {
            { n[0], c(1, 0.85, 0.3), c(0.55, 0.9, 1), black, BackgroundPattern::none, black },
            { n[1], c(1, 0.56, 0.91), c(1, 0.9, 0.3), black, BackgroundPattern::grid, black },
            { n[2], c(0.56, 0.95, 0.76), c(1, 0.62, 0.82), black, BackgroundPattern::dots, black },
            { n[3], c(0.3, 0.49, 1), c(1, 0.88, 0.3), black, BackgroundPattern::stripes, white },
            { n[4], c(1, 0.55, 0.26), c(0.63, 0.9, 1), black, BackgroundPattern::checker, black },
        };
    }();
    return list;
}

QStringList BrutalTheme::colorSetNames()
{
    return ThemeColorSets::brutal;
}

std::shared_ptr<const DockTheme> BrutalTheme::make(const ThemeInputs& in)
{
    // The palette's own print only while the user has chosen no pattern of their own.
    return std::make_shared<BrutalTheme>(in.colorSet, in.pattern == BackgroundPattern::themeDefault);
}

BrutalTheme::BrutalTheme(qint64 colorSet, bool showsOwnPattern)
    : palette(colorSet >= 0 && colorSet < qint64(palettes().size()) ? palettes()[size_t(colorSet)] : palettes()[0])
    , showsOwnPattern(showsOwnPattern)
{
}

View BrutalBox(const Color& fill, qreal cornerRadius, qreal shadow, BackgroundPattern pattern, const Color& patternInk)
{
    const Shape shape = RoundedRectangle(cornerRadius, true);
    auto border = [shape](QPainter& p, const QRectF& r) {
        StrokeStyle style;
        style.width = 2.5;
        const QPainterPath path = shape.path(r.adjusted(1.25, 1.25, -1.25, -1.25));
        p.strokePath(path, style.pen(QBrush(Qt::black)));
    };
    quint64 key = 0xb7b0 ^ quint64(qHash(cornerRadius)) << 24 ^ quint64(qHash(shadow)) << 8;
    for (const double v : { fill.r, fill.g, fill.b, fill.a })
        key = key * 1099511628211ULL ^ qHash(v);
    // The box is the same all along its middle: one picture per height, widened,
    // so a bar that grows on every frame fills no outline. The shadow reaches
    // past the box, so the picture does too.
    const qreal out = std::ceil(std::max<qreal>(0, shadow));
    const qreal ends = 1.6 * cornerRadius + out + 2;
    const bool printed = pattern != BackgroundPattern::none;
    const View box = StretchedImage(
        key ^ (printed ? 0 : 1), ends, [shape, fill, shadow, out, printed, border](QPainter& p, const QRectF& area) {
            const QRectF r = area.adjusted(0, 0, -out, -out);
            p.fillPath(shape.path(r.translated(shadow, shadow)), Qt::black);
            p.fillPath(shape.path(r), fill.toQColor());
            if (!printed)
                border(p, r);
        }).padding(Edges { 0, 0, -out, -out });
    if (!printed)
        return box;
    // Over the print, the border in a picture of the same frame, so it falls on
    // the same pixels as in the box's own.
    const View edge = StretchedImage(key ^ 2, ends, [out, border](QPainter& p, const QRectF& area) {
        border(p, area.adjusted(0, 0, -out, -out));
    }).padding(Edges { 0, 0, -out, -out });
    return ZStack(align::center, { box, PatternPrint::view(pattern, patternInk).clipShape(shape), edge });
}

View BrutalTheme::background(double s) const
{
    return BrutalBox(palette.bar, 0.22 * s, 5,
        showsOwnPattern ? palette.pattern : BackgroundPattern(BackgroundPattern::none), palette.patternInk)
        .allowsHitTesting(false)
        .contentShape(barShape(s));
}

Shape BrutalTheme::barShape(double s) const
{
    return RoundedRectangle(0.22 * s, true);
}

View BrutalTheme::icon(const DockItem& item, bool isHovered) const
{
    const qreal d = isHovered ? 4 : 2.5;
    if (item.kind == DockItem::Kind::app()) {
        // The tile's hard shadow is a picture kept per size, like the others'.
        quint64 key = 0xb7a1;
        for (const double v : { palette.ink.r, palette.ink.g, palette.ink.b, palette.ink.a })
            key = key * 1099511628211ULL ^ qHash(v);
        const Shape tile = IconTileShape();
        const QColor ink = palette.ink.toQColor();
        return SystemIcon(item).background(
            DrawnImage(key, [tile, ink](QPainter& p, const QRectF& r) { p.fillPath(tile.path(r), ink); }).offset(d, d));
    }
    // A hard shadow of the icon's own outline.
    return ShadowedIcon(item, palette.ink, 0, d, d);
}

View BrutalTheme::separator(double s) const
{
    return Rectangle().fill(palette.ink).frame(3, 0.8 * s);
}

View BrutalTheme::label(const QString& text) const
{
    return Text(text)
        .uppercased()
        .font(Font::system(12, FontWeight::black, FontDesign::monospaced))
        .foregroundStyle(Color::rgb(0, 0, 0))
        .padding(Edges { 5, 10, 5, 10 })
        .background(BrutalBox(palette.label, 6, 3, BackgroundPattern::none, Color::rgb(0, 0, 0)))
        .fixedSize();
}
