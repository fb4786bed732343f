/*
 * Draws a dock bar as a grained wooden board in a riveted metal frame, with sunken slots for
 * icons, jewelled separators and labels on small boards of the same make. `make` takes one palette
 * from the fixed list, and each view the theme returns is coloured from it. Slow parts are painted
 * once into pictures: boards go into a static cache that all panels share, floors are kept per
 * slot canvas, and the keys fold in the palette's colours. That cache has no lock, so painting has
 * to stay on one thread. A slot compares each build with the one before to see a press or a
 * launch, then plays a 0.7 s effect over its icon.
 */
#include "themes/RPGTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "themes/IconShadow.h"
#include "ui/Host.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace ui;

const std::vector<RPGTheme::Palette>& RPGTheme::palettes()
{
    // Built on the first call and kept for the life of the program. Entries take their names from
    // `ThemeColorSets::rpg` by position, so that list needs at least three names and reordering it
    // renames the palettes. The values are positional too and follow the member order of
    // `Palette`.
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const QStringList& n = ThemeColorSets::rpg;
        return std::vector<Palette> {
            { n[0], { c(0.99, 0.9, 0.58), c(0.82, 0.62, 0.24), c(0.52, 0.36, 0.12) }, c(0.99, 0.87, 0.52),
                c(1, 0.78, 0.3), { c(0.25, 0.16, 0.1), c(0.12, 0.075, 0.045) }, c(0.35, 1, 0.55), c(0.75, 0.15, 0.2) },
            { n[1], { c(0.95, 0.97, 1), c(0.68, 0.72, 0.8), c(0.4, 0.44, 0.52) }, c(0.88, 0.94, 1), c(0.6, 0.85, 1),
                { c(0.12, 0.16, 0.22), c(0.05, 0.07, 0.11) }, c(0.4, 0.85, 1), c(0.3, 0.5, 0.95) },
            { n[2], { c(1, 0.8, 0.6), c(0.8, 0.45, 0.25), c(0.45, 0.2, 0.1) }, c(1, 0.82, 0.65), c(1, 0.5, 0.3),
                { c(0.28, 0.07, 0.08), c(0.12, 0.02, 0.03) }, c(1, 0.4, 0.4), c(0.95, 0.75, 0.2) },
        };
    }();
    return list;
}

QStringList RPGTheme::colorSetNames()
{
    return ThemeColorSets::rpg;
}

std::shared_ptr<const DockTheme> RPGTheme::make(const ThemeInputs& in)
{
    return std::make_shared<RPGTheme>(in.entry(palettes()));
}

namespace {

// The gradient is in unit coordinates: it has no size until a brush is made for a box, so one
// gradient fits a bar of any height.
LinearGradient topToBottom(const std::vector<Color>& colors, double opacity = 1)
{
    std::vector<Color> c;
    for (const Color& k : colors)
        c.push_back(k.opacity(opacity));
    return LinearGradient::unit(evenStops(c), unit::top, unit::bottom);
}

StrokeStyle line(qreal width)
{
    StrokeStyle s;
    s.width = width;
    return s;
}

} // namespace

// --- The panel -------------------------------------------------------------------

std::vector<GrainLine> woodGrain(QSizeF size)
{
    // Each line depends only on its index and on x, never on the width. A wider board therefore
    // repeats the lines of a narrower one and carries them on, which is what lets `boardFor` cut
    // one wide picture to every width.
    std::vector<GrainLine> out;
    const qreal w = size.width(), h = size.height();
    // The first line sits at y = 3, so a board no taller than that has none. Written as a
    // negation, the test also turns away a NaN height, which would compare false with everything.
    if (!(h > 3))
        return out;
    int i = 0;
    qreal y = 3;
    while (true) {
        QPainterPath path(QPointF(0, y));
        // Divisors of 40, 57 and 74 take turns, giving waves of about 251, 358 and 465 points, and
        // adding `i` shifts the phase, so neighbouring lines don't run parallel.
        const qreal k = 40 + 17 * (i % 3);
        for (qreal x = 0; w >= 0 && x <= w; x += 6)
            path.lineTo(x, y + 1.6 * std::sin(x / k + i));
        out.push_back({ path, i % 3 == 0 ? 1.2 : 0.7,
            i % 2 == 1 ? Color::rgb(0.6, 0.4, 0.25, 0.12) : Color::rgb(0, 0, 0, 0.22) });
        // Gaps of 4, 5, 6 and 7 points repeat, so the lines start at y = 3, 7, 12, 18, 25, 29 and
        // so on until one would reach the bottom edge.
        y += (i % 4) + 4;
        if (!(h > y))
            break;
        ++i;
    }
    return out;
}

namespace {

void fillShape(QPainter& p, const Shape& shape, const QRectF& r, const Paint& paint)
{
    // The brush is laid over the path's own bounding box, so a gradient starts and ends at the
    // shape's edges even where the shape doesn't fill `r`.
    const QPainterPath path = shape.path(r);
    p.fillPath(path, paint.brush(path.boundingRect()));
}

// A border of this width wholly inside the shape, as strokeBorder draws it.
void strokeInside(QPainter& p, const Shape& shape, const QRectF& r, const Paint& paint, qreal width)
{
    // Half the width is taken off each side because a stroke straddles its path: at width 3 the
    // path runs 1.5 points in and the ink covers 0 to 3. The rectangle shrinks but the shape's
    // radius stays as given.
    const qreal w = width / 2;
    const QPainterPath path = shape.path(r.adjusted(w, w, -w, -w));
    p.strokePath(path, line(width).pen(paint.brush(path.boundingRect())));
}

// Multiplying before each xor makes the order count, so two colours swapped give another key. The
// seed keeps the board, the frame and the floor of one palette apart. `text` isn't folded in: a
// kept picture that used it would need it added here, or palettes differing only there would share
// the picture.
quint32 paletteKey(const RPGTheme::Palette& palette, quint32 seed)
{
    quint32 k = quint32(qHash(palette.name, seed));
    for (const auto* list : { &palette.metal, &palette.wood })
        for (const Color& c : *list)
            for (const double v : { c.r, c.g, c.b, c.a })
                k = k * 16777619u ^ quint32(qHash(v));
    for (const Color& c : { palette.glow, palette.jewel })
        for (const double v : { c.r, c.g, c.b, c.a })
            k = k * 16777619u ^ quint32(qHash(v));
    return k;
}

// The board: the wood's fill and its grain. Grain lines of a wider board start
// the same way, so one picture per height, wide enough for any bar, is cut to
// every width and only its rounded ends are cut anew: a bar that grows on each
// frame of a magnification strokes no grain.
struct Board {
    // In device pixels, `scale` to a point, and square at both ends; the rounding comes only from
    // the shapes it is later painted through.
    QImage image;
    QPainterPath leftEnd; // the rounded left end, in points, the right one is its mirror
    // How many points in from the left `leftEnd` reaches; the plain middle starts one point before
    // it.
    qreal end = 0;
};

// The reference points into the static cache, and the next call may move or drop its entry, so use
// it at once and don't keep it. Entries stand with the last used first.
const Board& boardFor(const RPGTheme::Palette& palette, qreal radius, QSizeF size, qreal scale)
{
    struct Entry {
        quint64 key;
        qreal width;
        Board board;
    };
    static std::vector<Entry> cache;
    quint64 key = paletteKey(palette, 0xb0a1);
    // The width is left out of the key on purpose: any board at least as wide as the bar will do,
    // and the search below checks that separately.
    for (const double v : { radius, size.height(), scale })
        key = key * 1099511628211ULL ^ qHash(v);
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->key == key && it->width >= size.width()) {
            // Moves the hit to the front and keeps the others in order: A, B, C with a hit on C
            // becomes C, A, B. The iterators are stale after this, hence the immediate return.
            std::rotate(cache.begin(), it, it + 1);
            return cache.front().board;
        }
    // A bar of 900 points gets a board of 2048 and one of 3000.4 gets 3001. A bar that outgrows
    // its board gets a second entry under the same key, and the narrower one drops out by age.
    const qreal width = std::max<qreal>(2048, std::ceil(size.width()));
    const qreal h = size.height();
    Board b;
    b.image = QImage(QSize(int(std::ceil(width * scale)), std::max(1, int(std::ceil(h * scale)))),
        QImage::Format_ARGB32_Premultiplied);
    b.image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished before the image is moved
        // into the cache.
        QPainter ip(&b.image);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(scale, scale);
        ip.fillRect(QRectF(0, 0, width, h), Paint(topToBottom(palette.wood)).brush(QRectF(0, 0, width, h)));
        for (const GrainLine& g : woodGrain(QSizeF(width, h)))
            ip.strokePath(g.path, QPen(g.color.toQColor(), g.width));
    }
    // The corner of a continuous rounded rectangle reaches about 1.53 of its radius in.
    b.end = std::ceil(std::min<qreal>(1.6 * radius + 1, width / 2));
    // Takes the outline of a bar just over two ends wide and keeps its first `end` points, leaving
    // a shape round on the left and straight on the right. With radius 7, `end` is ceil(12.2) =
    // 13, the outline is 28 wide and the strip kept is 13.
    b.leftEnd = RoundedRectangle(radius, true).path(QRectF(0, 0, 2 * b.end + 2, h)).intersected(QPainterPath([&] {
        QPainterPath r;
        r.addRect(QRectF(0, 0, b.end, h));
        return r;
    }()));
    // The new board goes in front, so trimming the back to six entries can't drop the one about to
    // be returned.
    cache.insert(cache.begin(), Entry { key, width, std::move(b) });
    if (cache.size() > 6)
        cache.pop_back();
    return cache.front().board;
}

View WoodBoard(qreal radius, const RPGTheme::Palette& palette)
{
    return Canvas([radius, palette](QPainter& p, QSizeF size) {
        if (size.isEmpty())
            return;
        // At radius 7 the limit is 36 points, while the two ends take 26, so a bar that passes has
        // room for both ends without overlap and for a middle between them.
        if (size.width() < 4 * radius + 8) {
            // Too short to have a middle: clipped as a whole.
            const QPainterPath outline = RoundedRectangle(radius, true).path(QRectF(QPointF(0, 0), size));
            p.fillPath(outline, Paint(topToBottom(palette.wood)).brush(outline.boundingRect()));
            p.save();
            // Intersecting keeps whatever clip the painter came with; replacing it would let the
            // grain paint outside the area being redrawn.
            p.setClipPath(outline, Qt::IntersectClip);
            for (const GrainLine& g : woodGrain(size))
                p.strokePath(g.path, QPen(g.color.toQColor(), g.width));
            p.restore();
            return;
        }
        // The vertical scale serves both axes, here and in the board's picture.
        const qreal scale = p.deviceTransform().m22();
        const Board& b = boardFor(palette, radius, size, scale);
        const qreal w = size.width(), h = size.height(), e = b.end;
        // The middle reaches a point under either end, so their edges leave no seam.
        const qreal m = e - 1;
        // Source and target start at the same distance from the left, so the board is cut and not
        // stretched. At radius 7 and a width of 500, points 12 to 488 are copied from the same
        // span of the picture.
        p.drawImage(QRectF(m, 0, w - 2 * m, h), b.image, QRectF(m * scale, 0, (w - 2 * m) * scale, h * scale));
        QBrush brush(b.image);
        // A texture brush counts in image pixels; dividing by the scale brings it back to points,
        // so the grain in the ends lines up with the middle.
        brush.setTransform(QTransform::fromScale(1 / scale, 1 / scale));
        // Maps x to w - x. Only the outline is mirrored: the brush still counts from the bar's
        // left, so the grain runs on from the middle into the right end.
        const QPainterPath right = QTransform(-1, 0, 0, 1, w, 0).map(b.leftEnd);
        fillBarEnd(p, b.leftEnd, brush);
        fillBarEnd(p, right, brush);
    }).allowsHitTesting(false);
}

// The metal frame, its two inner lines and the four rivets: the same all along
// the middle, so drawn once per height and widened.
View PanelFrame(qreal radius, const RPGTheme::Palette& palette)
{
    const qreal out = 2; // how far the rivets straddle the corners
    // The ends have to hold all that varies along x: the corner's curve or the 8-point rivet,
    // whichever is wider, and the overhang. Radius 7 gives 15.2 points. The radius joins the key
    // because frames of one palette differ by it.
    return HollowBarImage(paletteKey(palette, 0xf4a3) ^ quint32(qHash(radius)),
        std::max<qreal>(1.6 * radius, 8) + 2 * out,
        [radius, palette, out](QPainter& p, const QRectF& area) {
            // `area` is the bar grown by `out` on each side, through the negative padding below,
            // so this is the bar itself. The rivets sit in the corners of `area` and so cover from
            // 2 points outside the bar to 6 inside.
            const QRectF r = area.adjusted(out, out, -out, -out);
            const Shape s = RoundedRectangle(radius, true);
            strokeInside(p, s, r, topToBottom(palette.metal), 3);
            // The metal covers the outer 3 points; this dark line runs from 3.5 to 4.5 and the
            // light one below it from 4.5 to 5.5, which reads as a groove. Changing one width
            // means shifting the insets after it.
            strokeInside(p, s.inset(3.5), r, Color::rgb(0, 0, 0, 0.6), 1);
            strokeInside(p, s.inset(4.5), r, topToBottom(palette.metal, 0.55), 1);
            const RadialGradient fill { evenStops(palette.metal), UnitPoint { 0.35, 0.3 }, 0, 5 };
            for (const QPointF corner : { area.topLeft(), QPointF(area.right() - 8, area.top()),
                     QPointF(area.left(), area.bottom() - 8), QPointF(area.right() - 8, area.bottom() - 8) }) {
                const QRectF box(corner, QSizeF(8, 8));
                fillShape(p, Circle(), box, fill);
                strokeInside(p, Circle(), box, Color::rgb(0, 0, 0, 0.6), 0.6);
            }
        })
        .padding(-out)
        .allowsHitTesting(false);
}

} // namespace

View Rivet(const std::vector<Color>& metal)
{
    // The same gradient, rim and size as the rivets `PanelFrame` paints itself; a change here
    // doesn't reach those.
    RadialGradient fill { evenStops(metal), UnitPoint { 0.35, 0.3 }, 0, 5 };
    return ZStack(align::center, { Circle().fill(fill), Circle().strokeBorder(Color::rgb(0, 0, 0, 0.6), line(0.6)) })
        .frame(8, 8);
}

// Layers run from back to front: shadow, board, frame. The frame comes last so that its metal
// covers the board's edge.
View RPGPanel(qreal cornerRadius, const RPGTheme::Palette& palette)
{
    const Shape r = RoundedRectangle(cornerRadius, true);
    return ZStack(align::center,
        { OpaqueBarShadow(cornerRadius, Color::rgb(0, 0, 0, 0.55), 10, 0, 5), WoodBoard(cornerRadius, palette),
            PanelFrame(cornerRadius, palette) })
        .allowsHitTesting(false)
        .contentShape(r);
}

View RPGTheme::background(double) const
{
    return RPGPanel(7, palette);
}

// The radius has to equal the one `background` gives its panel, or the bar's shape and its picture
// part at the corners.
Shape RPGTheme::barShape(double) const
{
    return RoundedRectangle(7, true);
}

// --- Slots -----------------------------------------------------------------------

ActivationFrame activationFrame(double p, QSizeF size)
{
    const qreal w = size.width(), h = size.height();
    ActivationFrame f;
    // The band is 0.45 of the height and falls from just above the slot to its bottom in the first
    // 55% of the effect, then is left unset. At p = 0.275, c is 0.5 and the band covers 0.05 to
    // 0.5 of the height.
    const double c = std::min(1.0, p / 0.55);
    if (c < 1)
        f.band = QRectF(0, c * h - 0.45 * h, w, 0.45 * h);
    static constexpr double xs[3] = { 0.28, 0.58, 0.8 };
    for (int i = 0; i < 3; ++i) {
        // Each sparkle starts 0.1 after the one before and all end together at p = 1. At p = 0.55
        // the second has q = 0.45 / 0.9 = 0.5, so it is at 0.525 of the height with opacity 0.5.
        // One that hasn't started has q = 0 and is hidden, not shown waiting at the top.
        const double q = std::max(0.0, p - 0.1 * i) / (1 - 0.1 * i);
        f.sparkles[size_t(i)] = { QPointF(w * xs[i], h * (0.05 + 0.95 * q)), qreal(4 + i), q > 0 ? 1 - q : 0 };
    }
    return f;
}

View ActivationEffect(double progress, const RPGTheme::Palette& palette)
{
    const Color glow = palette.glow;
    return Canvas([progress, glow](QPainter& p, QSizeF size) {
        const ActivationFrame f = activationFrame(progress, size);
        if (f.band) {
            // Clear at the top and nearly white at the bottom, so the falling band has a bright
            // leading edge and a trail behind it.
            QLinearGradient g(f.band->topLeft(), f.band->bottomLeft());
            g.setColorAt(0, glow.opacity(0).toQColor());
            g.setColorAt(0.5, glow.opacity(0.45).toQColor());
            g.setColorAt(1, Color::white(1, 0.95).toQColor());
            p.save();
            // The band starts above the slot and has square corners; the clip keeps it within the
            // slot's rounded outline of radius 5.
            p.setClipPath(continuousRoundedRect(QRectF(QPointF(0, 0), size), 5));
            p.fillRect(*f.band, g);
            p.restore();
        }
        for (int i = 0; i < 3; ++i) {
            const auto& s = f.sparkles[size_t(i)];
            if (s.opacity <= 0)
                continue;
            QColor c = (i == 1 ? Color::white(1) : glow).toQColor();
            c.setAlphaF(c.alphaF() * s.opacity);
            const QRectF box(s.centre.x() - s.size / 2, s.centre.y() - s.size / 2, s.size, s.size);
            p.fillPath(symbolPath(QStringLiteral("sparkle"), box), c);
        }
    }).allowsHitTesting(false);
}

namespace {

// What a slot remembers between builds: the last pressed and running flags, to notice a change,
// and the start of the effect being played, empty when there is none.
struct SlotState {
    bool seen = false;
    bool wasPressed = false;
    bool wasRunning = false;
    std::optional<double> usedAt;
    Task clear;
};

} // namespace

namespace {

// A slot's floor, sunk in by a 3-point black rim blurred by 2 inside it, drawn
// into a kept picture's painter over `r`.
void drawSunkenFloor(QPainter& p, const QRectF& r)
{
    const QPainterPath outline = continuousRoundedRect(r, 5);
    p.fillPath(outline, Color::rgb(0.06, 0.045, 0.035).toQColor());
    // Black, so its coverage alone is blurred.
    const qreal scale = p.transform().m22();
    // Sized in the target's pixels, so the blurred rim can be copied back one to one. The rim is
    // stroked in the coordinates of `r` and copied to pixel 0, 0, so `r` has to start at the
    // picture's origin.
    QImage img(
        QSize(std::max(1, int(std::lround(r.width() * scale))), std::max(1, int(std::lround(r.height() * scale)))),
        QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(scale, scale);
        ip.strokePath(continuousRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 3.5), QPen(Qt::black, 3));
    }
    QImage alpha = alphaOf(img);
    blurAlpha(alpha, blurSigma(2) * scale);
    p.save();
    // Set before the transform is reset because the outline is in points; after the reset, drawing
    // is in pixels while the clip stays where it was. The clip cuts off the blur that would spread
    // outside the floor.
    p.setClipPath(outline);
    p.resetTransform();
    p.drawImage(QPointF(0, 0), tint(alpha, Color::rgb(0, 0, 0)));
    p.restore();
}

} // namespace

// How far in from a side a slot's picture changes along it, in points: the
// corner (about 1.53 of its radius), and the floor's rim of 3 points with three
// of its blur.
constexpr qreal slotReach = 10;

// Lays a picture made for one size over another without scaling its corners. Returns false with
// nothing drawn when it can't: no picture yet, a turned or mirrored painter, or a size too small
// for two corners. The caller then has to draw the slot another way.
bool drawSlotInPieces(QPainter& p, const QRectF& r, const QImage& picture)
{
    const QTransform t = p.deviceTransform();
    if (picture.isNull() || t.type() > QTransform::TxScale || !(t.m11() > 0) || !(t.m22() > 0))
        return false;
    // The corner in device pixels, with one to spare: 21 at a scale of 2.
    const int c = int(std::ceil(slotReach * t.m22())) + 1;
    const QRectF d = t.mapRect(r);
    const int w = std::max(1, int(std::lround(d.width()))), h = std::max(1, int(std::lround(d.height())));
    const int pw = picture.width(), ph = picture.height();
    // At least one middle pixel must remain between the corners. The tiling below also relies on
    // it, since its step is `made - 2 * c` and a step of zero would never end.
    if (w < 2 * c + 1 || h < 2 * c + 1 || pw < 2 * c + 1 || ph < 2 * c + 1)
        return false;
    // Along a side: the first corner, the middle repeated, the last corner.
    struct Span {
        int at, length, from;
    };
    // With c = 21, a length of 100 and a picture of 80, the middle of 38 is laid at 21 and again
    // at 59, cut to 20, and the last corner goes at 79, taken from 59 in the picture.
    auto spans = [&](int length, int made) {
        std::vector<Span> out { { 0, c, 0 } };
        for (int x = c; x < length - c; x += made - 2 * c)
            out.push_back({ x, std::min(made - 2 * c, length - c - x), c });
        out.push_back({ length - c, c, made - c });
        return out;
    };
    const std::vector<Span> cols = spans(w, pw), rows = spans(h, ph);
    const int x0 = int(std::round(d.left())), y0 = int(std::round(d.top()));
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    // Undoes the device pixel ratio so that one unit is one device pixel. With whole coordinates
    // and smoothing off, the corners are copied exactly.
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const Span& row : rows) {
        // Only middle spans read from `c`: the first corner reads from 0 and the last from at
        // least c + 1, by the size test above.
        const bool middleRow = row.from == c;
        for (const Span& col : cols) {
            const bool side = col.from != c;
            if (middleRow && side) {
                // The rim's colour runs from top to bottom: the sides are
                // stretched, once, over the middle rows.
                if (row.at == c)
                    p.drawImage(QRect(x0 + col.at, y0 + c, col.length, h - 2 * c), picture,
                        QRect(col.from, c, col.length, ph - 2 * c));
                continue;
            }
            p.drawImage(QRect(x0 + col.at, y0 + row.at, col.length, row.length), picture,
                QRect(col.from, row.from, col.length, row.length));
        }
    }
    p.restore();
    return true;
}

namespace {

// What a slot's floor canvas remembers of its last paint.
struct FloorState {
    QImage picture;
    QSize pictureFor;
    // The starting values match no real size or time. With `held` already at 2, the first paint
    // makes a picture at once.
    int width = -1, height = -1;
    double at = -1;
    int held = 2; // frames the size has held, up to two
};

} // namespace

// Goes up by one for each slot picture painted afresh; nothing here reads it.
int rpgSlotPictures = 0;

View InventorySlot(const DockItem& item, bool isHovered, const RPGTheme::Palette& palette)
{
    return Component([item, isHovered, palette](Context& ctx) -> View {
        auto& box = ctx.state<std::shared_ptr<SlotState>>();
        if (!box)
            box = std::make_shared<SlotState>();
        SlotState& st = *box;
        Host& host = ctx.host();
        const bool isPressed = ctx.value<IsDockIconPressed>();
        const bool wasJustClicked = ctx.value<WasDockIconJustClicked>();
        auto activate = [&] {
            const double t0 = host.now();
            st.usedAt = t0;
            // Weak because the state owns the task: a callback holding the state strongly would
            // have the two keep each other alive.
            const std::weak_ptr<SlotState> weak = box;
            // Only the latest activation's wait clears the effect.
            st.clear = Task::sleep(host.clock(), 0.7, [weak, t0, invalidate = ctx.invalidator()] {
                const auto s = weak.lock();
                // Presses at 10.0 and 10.3 leave the effect running until 11.0: the first wait
                // ends at 10.7, finds another start time and does nothing.
                if (s && s->usedAt == t0) {
                    s->usedAt.reset();
                    invalidate();
                }
            });
        };
        // The first build only records the flags. Without this, a slot made for an app already
        // running would play the effect as it appears.
        if (st.seen) {
            if (isPressed != st.wasPressed && isPressed)
                activate();
            // A launch from elsewhere; a click on the tile played it at the press.
            if (item.isRunning != st.wasRunning && item.isRunning && !wasJustClicked)
                activate();
        }
        // Stored after the comparisons above; any earlier and no change would ever be noticed.
        st.seen = true;
        st.wasPressed = isPressed;
        st.wasRunning = item.isRunning;

        // The floor with its inner shadow, and the rim, are pictures kept per
        // size; the glow is a blurred slot drawn only under the pointer.
        const quint32 floorKey = paletteKey(palette, 0x5107);
        const auto sunken = drawSunkenFloor;
        // The rim lies outside the icon's box (a slot holds it at 0.84 of its
        // side), so it is drawn with the floor: one picture under the icon.
        auto rim = [isHovered, palette](QPainter& p, const QRectF& r) {
            const Shape s = RoundedRectangle(5, true);
            if (isHovered)
                strokeInside(p, s, r, palette.glow, 2);
            else
                strokeInside(p, s, r, topToBottom(palette.metal, 0.75), 1.2);
        };
        auto draw = [floorKey, sunken, rim](QPainter& p, const QRectF& r) {
            // The constant fills the upper 32 bits of the key and the palette's hash the lower.
            // The rim is drawn separately because it depends on hovering, which this key doesn't
            // tell apart.
            drawKept(p, r, 0xf1005ull << 32 ^ floorKey, sunken);
            rim(p, r);
        };
        // A picture per size, made once a size has held for two frames: while
        // it changes from frame to frame (a sweep), the last one is laid in
        // pieces, its corners as they stand and its sides along the new size.
        const View floorAndRim = Component([draw](Context& c) -> View {
            // Made anew each time this component is built, so a picture can't outlast the hover
            // state and palette that its `draw` holds.
            const auto fs = std::make_shared<FloorState>();
            Host* h = &c.host();
            const std::function<void()> display = c.displayer();
            return Canvas([fs, h, display, draw](QPainter& p, QSizeF size) {
                if (size.isEmpty())
                    return;
                const QRectF r(QPointF(0, 0), size);
                const qreal s = p.deviceTransform().m22();
                const QSize px(std::max(1, int(std::lround(size.width() * p.deviceTransform().m11()))),
                    std::max(1, int(std::lround(size.height() * s))));
                const double now = h->now();
                const bool same = px.width() == fs->width && px.height() == fs->height;
                // Counts once per moment of the host's clock, so repeated paints of one frame
                // don't pass for a size that has held.
                if (now != fs->at) {
                    const bool recent = fs->at >= 0 && now > fs->at && now - fs->at < 2.5 * FrameClock::interval;
                    // After a pause of over 2.5 frames the size counts as settled and gets its
                    // picture at once. In steady painting a change sets 0, and two further frames
                    // at the same size bring it to 2.
                    fs->held = !recent ? 2 : same ? std::min(fs->held + 1, 2) : 0;
                    fs->at = now;
                } else if (!same) {
                    fs->held = 0;
                }
                fs->width = px.width();
                fs->height = px.height();
                if (fs->held < 2 && fs->pictureFor != px && drawSlotInPieces(p, r, fs->picture)) {
                    // Asks for another paint; otherwise, once the size stops changing, nothing
                    // might bring the count to 2 and the pieced picture would stay.
                    if (display)
                        display();
                    return;
                }
                if (fs->pictureFor != px || fs->picture.isNull()) {
                    ++rpgSlotPictures;
                    QImage img(px, QImage::Format_ARGB32_Premultiplied);
                    img.fill(Qt::transparent);
                    QPainter ip(&img);
                    ip.setRenderHints(
                        QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
                    // Uses the rounded pixel size, so the drawing fills the picture to its edges:
                    // 40.3 points at a scale of 2 make 81 pixels, drawn at about 2.01.
                    ip.scale(px.width() / size.width(), px.height() / size.height());
                    draw(ip, r);
                    ip.end();
                    fs->picture = img;
                    fs->pictureFor = px;
                }
                const QTransform t = p.deviceTransform();
                const QRectF d = t.mapRect(r);
                p.save();
                // Rounding to whole pixels moves a side by up to half a pixel, which 0.51 lets
                // through. A turned painter takes the smoothed path instead.
                if (t.type() <= QTransform::TxScale && std::abs(d.width() - px.width()) < 0.51
                    && std::abs(d.height() - px.height()) < 0.51) {
                    // In whole device pixels, copied as it stands.
                    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
                    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
                    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                    p.drawImage(QPoint(int(std::round(d.left())), int(std::round(d.top()))), fs->picture);
                } else {
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.drawImage(r, fs->picture);
                }
                p.restore();
            });
        });
        const View glow
            = isHovered ? BlurredShape(0x5106, RoundedRectangle(5, true), palette.glow.opacity(0.8), 8, 0, 0) : View();
        const View slot = ZStack(align::center, { floorAndRim, SystemIcon(item).scaleEffect(0.84) })
                              .compositingGroup()
                              .background(glow);
        const std::optional<double> usedAt = st.usedAt;
        // The timeline is paused while no effect plays, so an idle slot asks for no frames.
        const View effect = TimelineView(
            TimelineSchedule::animation(1.0 / 60, !usedAt), [usedAt, palette](const TimelineContext& tc) -> View {
                if (!usedAt)
                    return {};
                // The 0.7 here and in the wait above have to agree: a shorter wait would cut the
                // effect off. At 0.35 s after the start, p is 0.5. The frame's time may lie just
                // before the start, hence the floor of 0 below.
                const double p = (tc.time - *usedAt) / 0.7;
                if (p >= 1)
                    return {};
                return ActivationEffect(std::max(0.0, p), palette);
            }).allowsHitTesting(false);
        return slot.overlay(effect);
    });
}

View RPGTheme::icon(const DockItem& item, bool isHovered) const
{
    return InventorySlot(item, isHovered, palette);
}

View RPGTheme::separator(double s) const
{
    // A 7-point square turned by 45 degrees measures about 9.9 points from tip to tip, so it
    // stands out on both sides of the 2-point rod.
    const View diamond = ZStack(align::center,
        { Rectangle().fill(palette.jewel), Rectangle().strokeBorder(topToBottom(palette.metal), line(1.2)) })
                             .frame(7, 7)
                             .rotationEffect(45);
    return ZStack(align::center, { Rectangle().fill(topToBottom(palette.metal)).frame(2, 0.85 * s), diamond });
}

View RPGTheme::label(const QString& text) const
{
    // The padding comes before the background so that the board surrounds the text with a margin.
    // Its board goes through `boardFor` like the bar's and takes one of the same six places.
    return Text(text)
        .font(Font::custom(QStringLiteral("Luminari-Regular"), 15))
        .foregroundStyle(palette.text)
        .shadow(Color::rgb(0, 0, 0), 0, 1, 1)
        .padding(Edges { 6, 14, 6, 14 })
        .background(RPGPanel(4, palette))
        .fixedSize();
}
