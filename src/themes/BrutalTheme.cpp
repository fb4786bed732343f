#include "themes/BrutalTheme.h"

#include "dock/GlassTheme.h"
#include "dock/PatternPrint.h"
#include "model/DockThemeID.h"
#include "themes/IconShadow.h"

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
    StrokeStyle border;
    border.width = 2.5;
    Views layers { shape.fill(Color::rgb(0, 0, 0)).offset(shadow, shadow), shape.fill(fill) };
    if (pattern != BackgroundPattern::none)
        layers.push_back(PatternPrint::view(pattern, patternInk).clipShape(shape));
    layers.push_back(shape.strokeBorder(Color::rgb(0, 0, 0), border));
    return ZStack(align::center, std::move(layers));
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
    if (item.kind == DockItem::Kind::app())
        return SystemIcon(item).background(IconTileShape().fill(palette.ink).offset(d, d));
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
