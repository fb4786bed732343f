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

View Y2KBubble(qreal cornerRadius, const Y2KTheme::Palette& palette)
{
    const Shape shape = RoundedRectangle(cornerRadius, true);
    const View gloss = Canvas([cornerRadius](QPainter& p, QSizeF size) {
        const Y2KGloss g = y2kGloss(size, cornerRadius);
        if (g.rect.isEmpty())
            return;
        QLinearGradient fill(g.rect.topLeft(), g.rect.bottomLeft());
        fill.setColorAt(0, Color::white(1, 0.95).toQColor());
        fill.setColorAt(1, Color::white(1, 0.15).toQColor());
        p.fillPath(continuousRoundedRect(g.rect, g.cornerRadius), fill);
    }).allowsHitTesting(false);
    StrokeStyle rim;
    rim.width = 1.8;
    const LinearGradient rimPaint = LinearGradient::unit(
        evenStops({ Color::white(1), Color::white(0.72), Color::white(1) }), unit::top, unit::bottom);
    return ZStack(align::center,
        { BarShadow(cornerRadius, palette.purple.opacity(0.3), 14, 0, 6), shape.fill(holographic(palette)),
            shape.fill(Color::white(1, 0.12)), gloss, shape.strokeBorder(rimPaint, rim) })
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
        .shadow(palette.pink.opacity(0.3), 6, 0, 2)
        .fixedSize();
}
