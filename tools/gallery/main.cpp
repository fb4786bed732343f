// Renders each painting primitive of the view toolkit to a PNG, so a person can look.

#include "ui/TestKit.h"

#include <QApplication>
#include <QDir>
#include <QPainter>

#include <cstdio>

using namespace ui;

namespace {

// One picture: the name becomes the PNG's file name, so two entries with the same name would
// overwrite each other. The view is kept as a function and built only when the entry is rendered.
struct Entry {
    const char* name;
    QSize size;
    std::function<View()> view;
};

// The padding is part of the entry's size. In "shapes" the frames add up to 390 points and the
// five gaps of 14 to 70, so the row needs 460 of the 540 before padding.
View card(View content)
{
    return content.padding(16);
}

// The view functions run after this one has returned, so those that use the locals below capture
// them by copy with [=]. A capture by reference would dangle.
std::vector<Entry> entries()
{
    const auto warm = evenStops({ Color::orange, Color::pink, Color::purple });
    StrokeStyle dashed;
    dashed.width = 3;
    dashed.dash = { 8, 5 };
    // Round caps reach past both ends of a dash by half the line's width, so the gaps look shorter
    // than the pattern says.
    dashed.cap = Qt::RoundCap;
    StrokeStyle border;
    border.width = 4;
    MeshGradient mesh;
    mesh.width = mesh.height = 3;
    const Color meshColors[9] = { Color::red, Color::orange, Color::yellow, Color::purple, Color::white_, Color::green,
        Color::blue, Color::indigo, Color::teal };
    // Points and colours are pushed together, row by row, so that index y * 3 + x means the same
    // node in both lists. Dividing by 2.0 spreads the nodes over 0, 0.5 and 1. Only the middle
    // node is displaced, to (0.62, 0.5), which bends the mesh around the white colour at index 4.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            mesh.points.push_back({ x / 2.0 + (x == 1 && y == 1 ? 0.12 : 0), y / 2.0 });
            mesh.colors.push_back(meshColors[y * 3 + x]);
        }
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before painting. The square covers
    // 4 to 60, which leaves a transparent margin of 4 for the shadows to show in.
    icon.fill(Qt::transparent);
    {
        // The block ends the painter before the view functions below copy the image.
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(4, 4, 56, 56), 14), QColor(40, 120, 230));
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(32, 32), 12, 12);
    }
    return {
        { "shapes", { 540, 120 },
            [] {
                return card(HStack(14, VAlign::center,
                    { Rectangle().fill(Color::blue).frame(70, 70),
                        RoundedRectangle(20).fill(Color::green).frame(70, 70),
                        RoundedRectangle(20, false).fill(Color::teal).frame(70, 70),
                        Capsule().fill(Color::orange).frame(90, 40), Circle().fill(Color::red).frame(50, 50),
                        Ellipse().fill(Color::purple).frame(40, 70) }));
            } },
        { "continuous_vs_circular_corners", { 260, 140 },
            [] {
                // The same radius is drawn twice: filled with the second argument false, and
                // outlined with its default. Wherever the two corner forms part, the red and the
                // black line no longer meet.
                return card(ZStack(align::center,
                    { RoundedRectangle(30, false).fill(Color::red.opacity(0.6)).frame(200, 100),
                        RoundedRectangle(30).stroke(Color::black, {}).frame(200, 100) }));
            } },
        { "strokes", { 420, 120 },
            [=] {
                return card(HStack(20, VAlign::center,
                    { RoundedRectangle(12).stroke(Color::black, dashed).frame(90, 70),
                        RoundedRectangle(12).strokeBorder(Color::blue, border).frame(90, 70),
                        PathShape([](const QRectF& r) {
                            QPainterPath p;
                            p.moveTo(r.bottomLeft());
                            // In a rectangle of 120 by 70 at the origin the control point lies at
                            // (60, -25), above the top edge. The curve itself climbs only to y =
                            // 22.5, since a quadratic curve goes halfway towards its control
                            // point.
                            p.quadTo(r.center() - QPointF(0, 60), r.bottomRight());
                            // A second moveTo starts a separate subpath, so no line joins the arc
                            // to the S-curve.
                            p.moveTo(r.topLeft());
                            p.cubicTo(r.topRight(), r.bottomLeft(), r.bottomRight());
                            return p;
                        })
                            .stroke(Color::pink, StrokeStyle { 3, Qt::RoundCap, Qt::RoundJoin, 10, {}, 0 })
                            .frame(120, 70) }));
            } },
        { "gradients", { 560, 140 },
            [=] {
                // The linear, radial and conic fills share the same stops, so the pictures differ
                // only by the kind of gradient. The radial one's 50 equals the radius of its
                // 100-point circle.
                return card(HStack(14, VAlign::center,
                    { Rectangle()
                            .fill(LinearGradient::unit(warm, unit::topLeading, unit::bottomTrailing))
                            .frame(120, 100),
                        Circle().fill(RadialGradient { warm, unit::center, 5, 50 }).frame(100, 100),
                        Circle().fill(ConicGradient { warm, unit::center, 0 }).frame(100, 100),
                        MeshGradientView(mesh).frame(160, 100) }));
            } },
        { "shadows", { 460, 150 },
            [=] {
                // The grey background is added after the card's padding, so it lies behind the
                // margin too and the white rectangle stands out from it.
                return card(HStack(30, VAlign::center,
                                { RoundedRectangle(18)
                                        .fill(Color::white_)
                                        .frame(140, 70)
                                        .shadow(Color::black.opacity(0.35), 10, 0, 4),
                                    Image(icon).frame(64, 64).shadow(Color::black.opacity(0.5), 4, 0, 3),
                                    Image(icon).frame(64, 64).shadow(Color::black, 0, 6, 6) }))
                    .background(ColorView(Color::white(0.92)));
            } },
        { "blur_and_threshold", { 420, 140 },
            [] {
                // Both halves draw the same dots, so the plain blur can be compared with the
                // thresholded one.
                auto dots = [] {
                    return Canvas([](QPainter& p, QSizeF) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(Qt::white);
                        // The centres are by turns 28 and 16 points apart in x, and y cycles
                        // through 50, 60 and 70. With a radius of 11, dots 1 and 2 overlap (18.9
                        // apart), while dots 0 and 1 (29.7 apart) leave a gap of 7.7 for the
                        // threshold to bridge or leave open.
                        for (int i = 0; i < 7; ++i)
                            p.drawEllipse(QPointF(20 + i * 22 + (i % 2) * 6, 50 + (i % 3) * 10), 11, 11);
                    });
                };
                // The black background comes after the effect in each chain, so only the dots are
                // blurred or thresholded.
                return card(HStack(20, VAlign::center,
                    { dots().frame(180, 100).blur(4).background(ColorView(Color::black)),
                        dots()
                            .frame(180, 100)
                            .alphaThreshold(5, 0.45, Color::orange)
                            .background(ColorView(Color::black)) }));
            } },
        { "effects", { 460, 130 },
            [=] {
                // The first icon is unchanged, as the reference for the brightness and saturation
                // beside it. Opacity is set on the stack and not on each circle, so the overlap
                // shows how a group fades.
                return card(HStack(14, VAlign::center,
                    { Image(icon).frame(80, 80), Image(icon).frame(80, 80).brightness(-0.3),
                        Image(icon).frame(80, 80).saturation(0),
                        ZStack(align::topLeading,
                            { Circle().fill(Color::red).frame(60, 60),
                                Circle().fill(Color::blue).frame(60, 60).offset(25, 15) })
                            .opacity(0.5)
                            .frame(90, 80) }));
            } },
        { "material", { 300, 130 },
            [] {
                // The material covers 200 by 60 of a 260 by 100 gradient, so a rim of untouched
                // gradient stays visible for comparison.
                return card(ZStack(align::center,
                    { Rectangle()
                            .fill(LinearGradient::unit(
                                evenStops({ Color::teal, Color::indigo }), unit::leading, unit::trailing))
                            .frame(260, 100),
                        RoundedRectangle(20).material(Material::ultraThin()).frame(200, 60) }));
            } },
        { "oklab_mix", { 420, 60 },
            [] {
                Views swatches;
                // Both ends are included: i = 0 is the unmixed blue and i = 10 the full share of
                // yellow. The divisor must be 10.0, as integer division would give 0 for every
                // swatch but the last.
                for (int i = 0; i <= 10; ++i)
                    swatches.push_back(Rectangle().fill(Color::blue.mix(Color::yellow, i / 10.0)).frame(34, 34));
                return card(HStack(2, VAlign::center, swatches));
            } },
        { "text_and_symbols", { 520, 200 },
            [] {
                const auto stops = evenStops({ Color::red, Color::purple });
                return card(VStack(8, HAlign::leading,
                    { Text("System semibold 13").font(Font::system(13, FontWeight::semibold)),
                        Text("Rounded bold").font(Font::system(16, FontWeight::bold, FontDesign::rounded)),
                        Text("condensed bold, tracked")
                            .font(Font::custom("DINCondensed-Bold", 18))
                            .tracking(1.5)
                            .uppercased(),
                        Text("Chalk hand").font(Font::custom("ChalkboardSE-Bold", 16)),
                        Text("Calligraphic face").font(Font::custom("Luminari-Regular", 18)),
                        Text("Gradient-filled")
                            .font(Font::system(20, FontWeight::black))
                            .foregroundStyle(LinearGradient::unit(stops, unit::leading, unit::trailing)),
                        HStack(10, VAlign::center,
                            { Symbol("sparkle"), Symbol("diamond"), Symbol("checkmark.circle.fill"),
                                Symbol("dock.rectangle") })
                            .font(Font::system(22)) }));
            } },
        { "glyph_grid", { 360, 120 },
            [] {
                return Canvas([](QPainter& p, QSizeF size) {
                    // Being static, the sprites are made at the first paint, when the QApplication
                    // already exists, and are kept for later paints.
                    static GlyphSprites sprites(Font::custom("Menlo", 9), 2);
                    const QSizeF cell = sprites.cellSize();
                    const char32_t ramp[] = U" .,:;+*#%@";
                    // The loops test where a cell starts, so the last row and column may run over
                    // the edge instead of leaving a bare strip. They end only if the cell's width
                    // and height are above zero. Each row begins three glyphs further on: row 1
                    // starts with the ramp's index 3, ':', and row 4 with 12 % 10 = 2, ','. The
                    // modulus must match the ramp's ten glyphs.
                    for (int row = 0; row * cell.height() < size.height(); ++row)
                        for (int col = 0; col * cell.width() < size.width(); ++col)
                            sprites.draw(p, QRectF(QPointF(col * cell.width(), row * cell.height()), cell),
                                ramp[(row * 3 + col) % 10], QColor(80, 255, 120));
                }).background(ColorView(Color::black));
            } },
    };
}

} // namespace

// Stops at the first picture that cannot be saved and gives 1; the pictures written before it stay
// on disk.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // VARNET_GALLERY_DIR has to be defined by the build as a quoted string, because QStringLiteral
    // accepts only a literal.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VARNET_GALLERY_DIR);
    // The result is not looked at here: a directory that could not be made shows up as a failed
    // save below.
    QDir().mkpath(dir);
    int written = 0;
    for (const auto& e : entries()) {
        const QImage img = test::render(e.view, e.size, 2);
        const QString file = dir + QLatin1Char('/') + QString::fromLatin1(e.name) + QStringLiteral(".png");
        if (!img.save(file)) {
            std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(file));
            return 1;
        }
        ++written;
    }
    std::printf("gallery: %d pictures in %s\n", written, qPrintable(dir));
    return 0;
}
