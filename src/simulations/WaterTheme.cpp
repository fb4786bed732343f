#include "simulations/WaterTheme.h"

#include "dock/GlassTheme.h"
#include "dock/PointerWatcher.h"
#include "model/DockPointer.h"
#include "simulations/WaterAmbient.h"
#include "simulations/WaterSimulation.h"
#include "ui/Host.h"
#include "ui/Paint.h"
#include "ui/RowBands.h"
#include "ui/Text.h"

#include <QPainter>
#include <QPointer>
#include <QPolygonF>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

using namespace ui;

// --- Styles ------------------------------------------------------------------------

QString WaterTheme::Style::id() const
{
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return name + u'-' + flag(showsCreatures) + u'-' + flag(showsSeaweed);
}

const QList<WaterTheme::Style>& WaterTheme::styles()
{
    static const QList<Style> list = [] {
        const QStringList& names = ThemeColorSets::water;
        return QList<Style> {
            { names[0], 0.32, Color::rgb(0.04, 0.33, 0.75), Color::rgb(0.3, 0.85, 1), Color::rgb(0.05, 0.25, 0.5),
                false, true },
            { names[1], 0.38, Color::rgb(0, 0.48, 0.68), Color::rgb(0.3, 0.95, 0.86), Color::rgb(0, 0.3, 0.36), false,
                true },
            { names[2], 0.35, Color::rgb(0.02, 0.06, 0.28), Color::rgb(0.2, 0.45, 0.9), Color::rgb(0.05, 0.12, 0.4),
                false, true },
        };
    }();
    return list;
}

const QStringList& WaterTheme::colorSetNames()
{
    return ThemeColorSets::water;
}

std::shared_ptr<const DockTheme> WaterTheme::make(const ThemeInputs& in)
{
    Style style = in.entry(styles());
    style.showsSeaweed = in.option(QStringLiteral("seaweed")) != 0;
    return std::make_shared<WaterTheme>(std::move(style));
}

double waterSwellPhase(const QDateTime& date)
{
    // Seconds since the start of 2001 (UTC), the reference every layer shares.
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 ms = (date.toMSecsSinceEpoch() - reference) % 12000;
    return double(ms < 0 ? ms + 12000 : ms) / 1000;
}

// --- Watching the simulation ---------------------------------------------------

namespace {

// The simulation of this view, on its host's clock; a view whose look follows
// the water's calm (its timelines pause) runs again when that changes.
WaterSimulation* waterOf(Context& ctx, bool followsCalm = true)
{
    WaterSimulation* water = ctx.object<WaterSimulation>();
    if (!water)
        return nullptr;
    water->setClock(ctx.host().clock());
    if (followsCalm)
        ctx.observe(water, &WaterSimulation::isCalmChanged);
    return water;
}

// The date of the frame being drawn, which the front layers' timelines were given.
QDateTime frameDate(const Host& host)
{
    const Clock& clock = host.clock();
    return clock.date().addMSecs(qint64(std::llround((host.now() - clock.now()) * 1000)));
}

QColor qc(const Color& c)
{
    return c.toQColor();
}

// Curves flattened once: a disc or a round cap as a polygon whose sides stray
// less than a twentieth of a pixel from the circle at a droplet's size.
constexpr int discSides = 32;
const std::array<QPointF, discSides>& unitCircle()
{
    static const std::array<QPointF, discSides> points = [] {
        std::array<QPointF, discSides> out;
        for (int k = 0; k < discSides; ++k) {
            const double theta = 2 * std::numbers::pi * k / discSides;
            out[size_t(k)] = QPointF(std::cos(theta), std::sin(theta));
        }
        return out;
    }();
    return points;
}

void fillDisc(QPainter& p, QPointF centre, double radius)
{
    std::array<QPointF, discSides> points;
    for (size_t k = 0; k < points.size(); ++k)
        points[k] = centre + radius * unitCircle()[k];
    p.drawConvexPolygon(points.data(), discSides);
}

// The points of a circle about `centre`, as fillDisc draws it.
std::array<QPointF, discSides> circle(QPointF centre, double radius)
{
    std::array<QPointF, discSides> points;
    for (size_t k = 0; k < points.size(); ++k)
        points[k] = centre + radius * unitCircle()[k];
    return points;
}

} // namespace

// --- Tank --------------------------------------------------------------------------

void WaterWake::pointerMoved(std::optional<QPointF> location, const ViewPlacement& placement, WaterSimulation& water)
{
    const QRectF& frame = placement.frame;
    if (!location || location->x() < frame.left() || location->x() > frame.right() || location->y() < frame.top()
        || location->y() > frame.bottom()) {
        lastPointerX.reset();
        return;
    }
    double x = location->x();
    if (frame.width() > 0 && frame.height() > 0)
        x = (location->x() - frame.left()) / frame.width() * placement.size.width();
    if (lastPointerX && std::abs(x - *lastPointerX) > 2)
        water.disturb(x, std::min(1.4, 0.08 * std::abs(x - *lastPointerX)), 12);
    lastPointerX = x;
}

View WaterTank(double cornerRadius)
{
    return Component([cornerRadius](Context& ctx) -> View {
        struct TankState {
            ViewPlacement placement;
            WaterWake wake;
        };
        TankState& st = ctx.state<TankState>();
        WaterSimulation* water = waterOf(ctx, false);
        const WaterTheme::Style style = ctx.value<WaterStyleKey>();
        // A new style's level applies at once, not only when the tank next changes size.
        if (water)
            water->setLevel(style.level);

        const Shape shape = RoundedRectangle(cornerRadius, true);
        const Material glass = Material::ultraThin();
        constexpr double white = 0.18;
        // The glass casts a shadow as dense as the glass itself. Both are one
        // picture, blurred once per height: blending the glass over the whole tank
        // apart from its shadow would cost a second pass over every pixel.
        const double coverage = glass.tint.a + white * (1 - glass.tint.a);
        const Color shadowColor = style.deep.opacity(0.3 * coverage);
        constexpr double shadowRadius = 14, shadowY = 6;
        const double margin = std::ceil(3 * blurSigma(shadowRadius) + shadowY + 1);
        quint64 key = qHash(cornerRadius, 0x7a4c);
        for (const double v : { shadowColor.r, shadowColor.g, shadowColor.b, shadowColor.a })
            key = key * 1099511628211ULL ^ qHash(v);
        const View shell = StretchedImage(
            key, cornerRadius + 2 * margin, [shape, glass, shadowColor, margin](QPainter& p, const QRectF& r) {
                const QRectF bar = r.adjusted(margin, margin, -margin, -margin);
                const QImage shadow
                    = barShadowPicture(p, r, shape.path(bar.translated(0, shadowY)), shadowRadius, shadowColor);
                p.save();
                p.resetTransform();
                p.drawImage(QPointF(0, 0), shadow);
                p.restore();
                const QPainterPath path = shape.path(bar);
                p.fillPath(path, qc(glass.tint));
                p.fillPath(path, qc(Color::white(1, white)));
            }).padding(-margin);
        // Both cut themselves to the tank's outline.
        const View water_ = ZStack(align::center,
            { WaterAmbientLayer(WaterLayer::back, cornerRadius), WaterSurface(WaterLayer::back, cornerRadius) });
        // Kept as pixels: stroking the outline anew costs more than the water inside it.
        const View rim = StretchedImage(
            qHash(cornerRadius, 0x7a4d), 2 * cornerRadius, [cornerRadius](QPainter& p, const QRectF& r) {
                QLinearGradient gradient(r.topLeft(), r.bottomLeft());
                gradient.setColorAt(0, qc(Color::white(1, 0.95)));
                gradient.setColorAt(1, qc(Color::white(1, 0.35)));
                p.setRenderHint(QPainter::Antialiasing);
                p.strokePath(continuousRoundedRect(r.adjusted(0.6, 0.6, -0.6, -0.6), std::max(0.0, cornerRadius - 0.6)),
                    QPen(QBrush(gradient), 1.2));
            });
        View tank = shell.overlay(water_).overlay(rim).contentShape(shape);
        if (!water)
            return tank;
        TankState* state = &st;
        tank = tank.onGeometryChange(CoordinateSpace::global(),
                       [state, water, style](const QRectF& frame) {
                           const ViewPlacement placement { frame, frame.size() };
                           if (placement == state->placement)
                               return;
                           state->placement = placement;
                           water->setWidth(frame.width());
                           water->setTankHeight(frame.height());
                           water->setLevel(style.level);
                       })
                   .onTapGesture([water](QPointF at) { water->splash(at.x(), 1); });
        return onPointerChange(tank, [state, water](std::optional<QPointF> location) {
            state->wake.pointerMoved(location, state->placement, *water);
        });
    });
}

// --- Surface -------------------------------------------------------------------------

namespace {

// The water below the lowest point the surface and its lines reach, which is the
// same from frame to frame: filled and cut once per height and style, and drawn
// at every width from its ends and its middle.
struct StillWater {
    WaterRaster raster;
    double height = -1, ratio = 0, radius = -1, gradientTop = 0, top = 0;
    Color shallow, deep;
};

// A surface's pictures: the band it moves in, and the still water under it.
// A bubble filled, then its 0.8-pt rim as a ring: polygons, where a stroked
// ellipse would run the stroker for every bubble.
void drawBubble(QPainter& p, QPointF centre, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(qc(Color::white(1, 0.25)));
    fillDisc(p, centre, radius);
    const auto outer = circle(centre, radius + 0.4);
    const auto inner = circle(centre, std::max(0.0, radius - 0.4));
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addPolygon(QPolygonF(QList<QPointF>(outer.begin(), outer.end())));
    ring.addPolygon(QPolygonF(QList<QPointF>(inner.begin(), inner.end())));
    p.fillPath(ring, QBrush(qc(Color::white(1, 0.85))));
    p.restore();
}

struct SurfaceRasters {
    WaterRaster band;
    StillWater still;
    WaterStamps bubbles;
};

// The surface's y at each pixel column of a frame: the same for the back and the
// front layer, so the second finds it made by the first.
struct SurfaceCurve {
    const WaterSimulation* water = nullptr;
    std::array<double, WaterSimulation::columnCount> heights {};
    double phase = qQNaN(), restY = 0, ratio = 0;
    QSizeF size;
    std::vector<float> columns;
    // The highest and lowest points of the columns; the curve stays between them.
    double highest = 0, lowest = 0;
};

const SurfaceCurve& surfaceCurve(const WaterSimulation& water, double phase, QSizeF size, double s, double ratio)
{
    static SurfaceCurve kept;
    if (kept.water == &water && kept.phase == phase && kept.size == size && kept.restY == s && kept.ratio == ratio
        && kept.heights == water.heights())
        return kept;
    kept.water = &water;
    kept.heights = water.heights();
    kept.phase = phase;
    kept.size = size;
    kept.restY = s;
    kept.ratio = ratio;
    constexpr double pi = std::numbers::pi;
    constexpr int n = WaterSimulation::columnCount;
    const double W = size.width();
    const double c = phase;
    const double k = 0.25 * std::sin(2 * pi * c / 12) + 0.75;
    const auto& heights = kept.heights;
    std::array<double, n> ys;
    const double dx = W / (n - 1);
    for (int i = 0; i < n; ++i) {
        const double x = i * dx;
        const double g = std::sin(2 * pi * (x - 20 * c) / 240);
        const double l = std::sin(2 * pi * (x + 20 * c) / 120 + 1.3);
        const double m = std::sin(2 * pi * (x - c * 80 / 3) / 80 + 2.1);
        ys[size_t(i)] = s - heights[size_t(i)] - k * (0.45 * m + (1.3 * g + 0.85 * l));
    }
    const auto [up, down] = std::minmax_element(ys.begin(), ys.end());
    kept.highest = *up;
    kept.lowest = *down;
    // The curve through the columns: straight from the first point to the first
    // midpoint, then quadratic segments from midpoint to midpoint with each column as
    // control, then straight to the last point. Each segment's x runs evenly, so a
    // pixel column's y is the segment's value at its share of the way.
    kept.columns.resize(size_t(std::max(1, int(std::ceil(W * ratio)))));
    // Each piece as a polynomial in the share u of the way along the columns, from
    // which the pixel columns within it are read off.
    struct Piece {
        double a, b, c; // y = (a u + b) u + c
    };
    const auto piece = [&ys](int i) -> Piece {
        if (i <= 0) { // the first half column, straight
            const double m = 0.5 * (ys[0] + ys[1]);
            return { 0, (m - ys[0]) / 0.5, ys[0] };
        }
        if (i >= n - 1) { // the last half column, straight from n - 1.5
            const double m = 0.5 * (ys[n - 2] + ys[n - 1]);
            const double slope = (ys[n - 1] - m) / 0.5;
            return { 0, slope, m - slope * (n - 1.5) };
        }
        // Quadratic from midpoint to midpoint with column i as control, t = u - (i - 0.5).
        const double m0 = 0.5 * (ys[size_t(i - 1)] + ys[size_t(i)]);
        const double m1 = 0.5 * (ys[size_t(i)] + ys[size_t(i + 1)]);
        const double qa = m0 - 2 * ys[size_t(i)] + m1, qb = 2 * (ys[size_t(i)] - m0), qc = m0;
        const double o = i - 0.5;
        return { qa, qb - 2 * qa * o, qa * o * o - qb * o + qc };
    };
    int current = -1;
    Piece pc {};
    for (size_t col = 0; col < kept.columns.size(); ++col) {
        const double u = std::clamp((double(col) + 0.5) / ratio / dx, 0.0, double(n - 1));
        // Pieces: [0, 0.5] straight, [i - 0.5, i + 0.5] about column i, [n - 1.5, n - 1] straight.
        const int i = u <= 0.5 ? 0 : u >= n - 1.5 ? n - 1 : int(u + 0.5);
        if (i != current) {
            current = i;
            pc = piece(i);
        }
        kept.columns[col] = float((pc.a * u + pc.b) * u + pc.c);
    }
    return kept;
}

void drawSurface(QPainter& p, QSizeF size, SurfaceRasters& rasters, const WaterSimulation& water,
    const WaterTheme::Style& style, WaterLayer layer, double cornerRadius, double phase)
{
    WaterRaster& raster = rasters.band;
    const double W = size.width();
    const double H = size.height();
    if (!(W > 0 && H > 0))
        return;
    const double s = (1 - style.level) * H;
    const double ratio = WaterRaster::pixelRatio(p);
    const SurfaceCurve& curve = surfaceCurve(water, phase, size, s, ratio);
    // Rows above the highest point stay clear; the curve never leaves its points' range.
    const bool front = layer == WaterLayer::front;
    const double top = std::clamp(std::floor((curve.highest - 2) * ratio) / ratio, 0.0, H);
    // Below the lowest point, and the lines that reach 3.5 points under it, the water
    // stands still. The still picture starts where no surface ever reaches below; a
    // band that ends above it reaches down to it.
    const double stillTop = std::clamp(std::floor((s - 20) * ratio) / ratio, 0.0, H);
    double split = std::max(std::clamp(std::ceil((curve.lowest + (front ? 5 : 2)) * ratio) / ratio, top, H), stillTop);
    const double gradientTop = s - 6;
    const Color shallow = style.shallow.opacity(front ? 0.28 : 0.35);
    const Color deep = style.deep.opacity(front ? 0.5 : 0.45);
    StillWater& still = rasters.still;
    if (still.height != H || still.ratio != ratio || still.radius != cornerRadius || still.gradientTop != gradientTop
        || still.top != stillTop || still.shallow != shallow || still.deep != deep) {
        // As wide as both cut ends and a middle of 256 pixel columns.
        const double wide = (2 * (std::ceil(2 * cornerRadius * ratio) + 2) + 256) / ratio;
        still.raster.begin(p, QSizeF(wide, H), stillTop, H);
        std::fill_n(still.raster.columns(), still.raster.columnCount(), 0.0f);
        still.raster.fillBody(gradientTop, shallow, deep);
        still.raster.clipCorners(cornerRadius);
        still.height = H;
        still.ratio = ratio;
        still.radius = cornerRadius;
        still.gradientTop = gradientTop;
        still.top = stillTop;
        still.shallow = shallow;
        still.deep = deep;
    }
    if (!still.raster.canStretch(p, W, cornerRadius))
        split = H;
    raster.begin(p, size, top, split);
    std::copy_n(
        curve.columns.begin(), std::min<size_t>(curve.columns.size(), size_t(raster.columnCount())), raster.columns());
    raster.fillBody(gradientTop, shallow, deep);
    if (front) {
        raster.strokeLine(0, 1.5, Color::white(1, 0.9));
        raster.strokeLine(3, 1, Color::white(1, 0.22));
    }
    // Cut here rather than clipped by a path around the view, which costs a mask every frame.
    raster.clipCorners(cornerRadius);
    if (split > top)
        raster.finish(p);
    if (split < H)
        still.raster.finishStretched(p, W, cornerRadius, split);
    if (!front || water.bubbles().empty())
        return;
    p.save();
    p.setClipRect(QRectF(QPointF(), size), Qt::IntersectClip);
    const bool stamped = WaterStamps::canStamp(p);
    for (const WaterSimulation::Bubble& b : water.bubbles()) {
        const double y = H - (H - (s - water.height(b.x))) * b.rise;
        const double x = b.x + 2 * std::sin(12 * b.rise + b.phase);
        if (stamped)
            rasters.bubbles.stamp(p, 0, QPointF(x, y), b.radius, 0.4, drawBubble);
        else
            drawBubble(p, QPointF(x, y), b.radius);
    }
    p.restore();
}

} // namespace

View WaterSurface(WaterLayer layer, double cornerRadius)
{
    return Component([layer, cornerRadius](Context& ctx) -> View {
        struct SurfaceState {
            std::shared_ptr<SurfaceRasters> raster = std::make_shared<SurfaceRasters>();
        };
        SurfaceState& st = ctx.state<SurfaceState>();
        WaterSimulation* water = waterOf(ctx);
        const std::shared_ptr<SurfaceRasters> raster = st.raster;
        if (!water)
            return View();
        const WaterTheme::Style style = ctx.value<WaterStyleKey>();
        if (layer == WaterLayer::back) {
            // The front surface's frames repaint the whole tank, this layer's place
            // with it: drawn as the water stands then, with no timeline of its own.
            Host* host = &ctx.host();
            return LiveCanvas([water, style, cornerRadius, raster, host](QPainter& p, QSizeF size) {
                if (!water->isCalm())
                    drawSurface(p, size, *raster, *water, style, WaterLayer::back, cornerRadius,
                        waterSwellPhase(frameDate(*host)));
            }).allowsHitTesting(false);
        }
        return TimelineView(TimelineSchedule::animation(1.0 / 60, water->isCalm()),
            [water, style, layer, cornerRadius, raster](const TimelineContext& tc) -> View {
                water->step(tc.time);
                // The ambient swell stands in for calm water.
                if (water->isCalm())
                    return View();
                const double phase = waterSwellPhase(tc.date);
                return Canvas([water, style, layer, cornerRadius, phase, raster](QPainter& p, QSizeF size) {
                    drawSurface(p, size, *raster, *water, style, layer, cornerRadius, phase);
                });
            })
            .allowsHitTesting(false);
    });
}

// --- Ambient host -------------------------------------------------------------------

View WaterAmbientLayer(WaterLayer layer, double cornerRadius)
{
    return Component([layer, cornerRadius](Context& ctx) -> View {
        WaterSimulation* water = waterOf(ctx);
        if (water)
            ctx.observe(water, &WaterSimulation::splashesChanged);
        WaterAmbient ambient;
        ambient.layer = layer;
        ambient.style = ctx.value<WaterStyleKey>();
        ambient.cornerRadius = cornerRadius;
        ambient.isCalm = !water || water->isCalm();
        ambient.splashCount = water ? water->splashes() : 0;
        ambient.splashX = water ? water->lastSplashX() : 0;
        return ambient.view().allowsHitTesting(false);
    });
}

// --- Floating icons ------------------------------------------------------------------

double waterPressSide(std::optional<QPointF> pointer, const QRectF& windowFrame)
{
    if (!pointer || !(windowFrame.width() > 0))
        return 0;
    return std::clamp((pointer->x() - windowFrame.center().x()) / (0.5 * windowFrame.width()), -1.0, 1.0);
}

namespace {

constexpr double tiltStep = 0.1;

// The tilt the surface gives an icon floating at x, in degrees clockwise.
double waterTilt(const WaterSimulation& water, double x)
{
    const double slope = water.height(x + 8) - water.height(x - 8);
    const double degrees = -0.7 * std::atan2(slope, 16) * 180 / std::numbers::pi;
    // An icon that turns is drawn resampled; a tilt that moves its corners by
    // less than a fifth of a point is not drawn.
    if (std::abs(degrees) < 0.25)
        return 0;
    // In steps that move the corners by less than a tenth of a point, so that an
    // icon is laid out again only when its turn changes visibly.
    return std::round(degrees / tiltStep) * tiltStep;
}

// How far the surface lifts an icon, in points down: in quarter points, which is
// finer than the whole pixels an icon is drawn at.
double waterBob(const WaterSimulation& water, double x)
{
    return std::round(-0.5 * water.height(x) * 4) / 4;
}

} // namespace

View FloatingWaterIcon(const DockItem& item, bool isHovered)
{
    return Component([item, isHovered](Context& ctx) -> View {
        struct Dunk {
            double depth = 0; // points down
            double tilt = 0; // degrees clockwise
        };
        struct IconState {
            double midX = 0;
            QRectF windowFrame;
            int presses = 0;
            double pressSide = 0;
            std::optional<bool> wasHovered, wasPressed, wasRunning;
            // The running dunk: from where it started, when, and its tracks.
            Dunk dunkFrom;
            double dunkStart = -1;
            KeyframeTrack depth, tilt;
            Dunk dunk(double now) const
            {
                if (dunkStart < 0)
                    return {};
                return { depth.value(dunkFrom.depth, now - dunkStart), tilt.value(dunkFrom.tilt, now - dunkStart) };
            }
        };
        IconState& st = ctx.state<IconState>();
        WaterSimulation* water = waterOf(ctx);
        const bool pressed = ctx.value<IsDockIconPressed>();
        const bool justClicked = ctx.value<WasDockIconJustClicked>();
        const double now = ctx.now();

        // Reactions to changes only, never to the values found when first shown.
        if (st.wasHovered && !*st.wasHovered && isHovered && water)
            water->disturb(st.midX, 1.8, 14);
        if (st.wasPressed && !*st.wasPressed && pressed) {
            const DockPointer* pointer = ctx.object<DockPointer>();
            const double side = waterPressSide(pointer ? pointer->location() : std::nullopt, st.windowFrame);
            st.dunkFrom = st.dunk(now);
            st.pressSide = side;
            st.presses += 1;
            st.dunkStart = now;
            st.depth = KeyframeTrack(
                { Keyframe::cubic(7, 0.12), Keyframe::springTo(0, 0.9, Spring::fromDuration(0.9, 0.45)) });
            st.tilt = KeyframeTrack(
                { Keyframe::cubic(14 * side, 0.12), Keyframe::springTo(0, 1.1, Spring::fromDuration(1.1, 0.5)) });
            if (water)
                water->splash(st.midX + st.windowFrame.width() * side * 0.3, 1.2);
        }
        if (st.wasRunning && !*st.wasRunning && item.isRunning && !justClicked && water) {
            water->disturb(st.midX, 3, 14);
            water->addBubbles(4, st.midX);
        }
        st.wasHovered = isHovered;
        st.wasPressed = pressed;
        st.wasRunning = item.isRunning;

        IconState* state = &st;
        View floating;
        if (water) {
            // The tilt and the bob follow the surface at each layout, so moving
            // water never runs this body.
            const QPointer<WaterSimulation> w(water);
            floating = SystemIcon(item)
                           .liveRotationEffect([w, state] { return w ? waterTilt(*w, state->midX) : 0.0; })
                           .liveOffset(0, [w, state] { return w ? waterBob(*w, state->midX) : 0.0; });
        } else {
            floating = SystemIcon(item);
        }
        // The dunk plays on, also while the water's timelines are paused.
        const Dunk dunk = st.dunk(now);
        if (st.dunkStart >= 0 && now < st.dunkStart + 1.1)
            ctx.needsFramesUntil(st.dunkStart + 1.1);
        return floating.rotationEffect(dunk.tilt, unit::bottom)
            .offset(0, dunk.depth)
            .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockPanel")),
                [state](const QRectF& r) { state->midX = r.center().x(); })
            .onGeometryChange(CoordinateSpace::global(), [state](const QRectF& r) { state->windowFrame = r; });
    });
}

// --- Droplets ------------------------------------------------------------------------

namespace {

void drawCrown(QPainter& p, const WaterSimulation::Crown& crown, double g, const Color& tint)
{
    const double t = crown.age / WaterSimulation::crownLife;
    const double d = 20 * crown.strength * std::sin(std::min(1.15 * t, 1.0) * std::numbers::pi);
    const double f = 3 + 15 * t;
    const double x = crown.x;
    const Color white = Color::white(1, 0.55 * (1 - t));
    const Color tinted = tint.opacity(0.25 * (1 - t));
    QPen rim(qc(Color::white(1, 0.7 * (1 - t))), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    rim.setMiterLimit(10);
    for (const double side : { -1.0, 1.0 }) {
        const QPointF tip(x + side * (5 + f), g - d);
        QPainterPath petal(QPointF(x + side * 3, g));
        petal.quadTo(QPointF(x + side * 2, g - 0.75 * d), tip);
        petal.quadTo(QPointF(x + side * (f + 1), g - 0.45 * d), QPointF(x + side * (f + 2), g));
        petal.closeSubpath();
        petal.setFillRule(Qt::WindingFill);
        QLinearGradient gradient(tip, QPointF(x + side * 3, g));
        gradient.setColorAt(0, qc(white));
        gradient.setColorAt(1, qc(tinted));
        QPainterPath edge(QPointF(x + side * 2, g - 0.6 * d));
        edge.quadTo(QPointF(x + side * 3, g - d), tip);
        ui::paintInRowBands(p, petal.controlPointRect().adjusted(-1, -1, 1, 1), [&] {
            p.fillPath(petal, gradient);
            p.strokePath(edge, rim);
        });
    }
}

// What a line from `a` to `b` of width 2 x `half` with round caps covers.
void fillCapsule(QPainter& p, QPointF a, QPointF b, double half)
{
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (!(length > 1e-9)) {
        fillDisc(p, a, half);
        return;
    }
    // Half circles about either end, each facing away from the other.
    const double angle = std::atan2(d.y(), d.x());
    std::array<QPointF, discSides + 2> points;
    size_t n = 0;
    for (int k = 0; k <= discSides / 2; ++k) {
        const double theta = angle - std::numbers::pi / 2 + std::numbers::pi * k / (discSides / 2);
        points[n++] = b + half * QPointF(std::cos(theta), std::sin(theta));
    }
    for (int k = 0; k <= discSides / 2; ++k) {
        const double theta = angle + std::numbers::pi / 2 + std::numbers::pi * k / (discSides / 2);
        points[n++] = a + half * QPointF(std::cos(theta), std::sin(theta));
    }
    p.drawConvexPolygon(points.data(), int(n));
}

void drawDroplet(
    QPainter& p, const WaterSimulation::Droplet& drop, double headroom, const Color& tint, WaterStamps* stamps)
{
    using Kind = WaterSimulation::Droplet::Kind;
    const double x = drop.position.x();
    const double y = drop.position.y() + headroom;
    const double r = drop.radius;
    p.setPen(Qt::NoPen);
    if (drop.kind == Kind::mist) {
        const double alpha = 0.35 * std::max(0.0, 1 - drop.age / WaterSimulation::mistLife);
        if (!stamps) {
            p.setBrush(qc(Color::white(1, alpha)));
            fillDisc(p, QPointF(x, y), r);
            return;
        }
        // A white disc laid on at the mist's opacity.
        p.save();
        p.setOpacity(p.opacity() * alpha);
        stamps->stamp(p, 1, QPointF(x, y), r, 0, [](QPainter& q, QPointF c, double radius) {
            q.setBrush(Qt::white);
            fillDisc(q, c, radius);
        });
        p.restore();
        return;
    }
    const QPointF head(x, y);
    const QPointF tail(x - 0.022 * drop.velocity.x(), y - 0.022 * drop.velocity.y());
    QLinearGradient streak(tail, head);
    streak.setColorAt(0, qc(tint.opacity(0)));
    streak.setColorAt(1, qc(tint.opacity(drop.kind == Kind::drop ? 0.75 : 0.6)));
    p.setBrush(streak);
    fillCapsule(p, tail, head, 0.8 * r);
    if (drop.kind == Kind::drop) {
        const auto drawHead = [tint](QPainter& q, QPointF c, double radius) {
            q.setBrush(qc(tint.opacity(0.7)));
            fillDisc(q, c, radius);
            q.setBrush(qc(Color::white(1, 0.9)));
            const double h = 0.3 * radius;
            fillDisc(q, QPointF(c.x() - 0.55 * radius + h, c.y() - 0.6 * radius + h), h);
        };
        if (stamps)
            stamps->stamp(p, 2, head, r, 0, drawHead);
        else
            drawHead(p, head, r);
    }
}

} // namespace

namespace {

// What the crowns and droplets cover, in the layer's coordinates (the tank's,
// moved down by the headroom), with a point to spare for antialiasing.
QRectF dropletArea(const WaterSimulation& water, double headroom)
{
    QRectF area;
    const auto add = [&area](double left, double top, double right, double bottom) {
        area = area.united(QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-1, -1, 1, 1));
    };
    for (const auto& crown : water.crowns()) {
        const double t = crown.age / WaterSimulation::crownLife;
        const double d = 20 * crown.strength * std::sin(std::min(1.15 * t, 1.0) * std::numbers::pi);
        const double reach = 5 + 3 + 15 * t + 0.4;
        const double g = headroom + (1 - water.level()) * water.tankHeight() - water.height(crown.x);
        add(crown.x - reach, g - std::max(d, 0.0) - 0.4, crown.x + reach, g + std::max(-d, 0.0) + 0.4);
    }
    for (const auto& drop : water.droplets()) {
        const double x = drop.position.x(), y = drop.position.y() + headroom, r = drop.radius;
        if (drop.kind == WaterSimulation::Droplet::Kind::mist) {
            add(x - r, y - r, x + r, y + r);
            continue;
        }
        const double tx = x - 0.022 * drop.velocity.x(), ty = y - 0.022 * drop.velocity.y();
        add(std::min(x, tx) - r, std::min(y, ty) - r, std::max(x, tx) + r, std::max(y, ty) + r);
    }
    if (area.isEmpty())
        return {};
    return QRectF(QPointF(std::floor(area.left()), std::floor(area.top())),
        QPointF(std::ceil(area.right()), std::ceil(area.bottom())));
}

} // namespace

View DropletLayer(double headroom)
{
    return Component([headroom](Context& ctx) -> View {
        WaterSimulation* water = waterOf(ctx);
        if (!water)
            return View();
        const WaterTheme::Style style = ctx.value<WaterStyleKey>();
        const Color tint = style.shallow.mix(Color::white_, 0.35);
        struct DropletState {
            Color tint;
            std::shared_ptr<WaterStamps> stamps = std::make_shared<WaterStamps>();
        };
        DropletState& st = ctx.state<DropletState>();
        if (st.tint != tint) {
            st.tint = tint;
            st.stamps = std::make_shared<WaterStamps>();
        }
        const std::shared_ptr<WaterStamps> stamps = st.stamps;
        // The canvas covers only what is in flight, and the timeline takes no room of
        // its own: each frame repaints where the droplets were and are, not the band.
        return TimelineView(TimelineSchedule::animation(1.0 / 60, water->isCalm()),
            [water, headroom, tint, stamps](const TimelineContext& tc) -> View {
                water->step(tc.time);
                const QRectF area = dropletArea(*water, headroom);
                if (area.isEmpty())
                    return View();
                return Canvas([water, headroom, tint, area, stamps](QPainter& p, QSizeF) {
                    p.save();
                    p.translate(-area.topLeft());
                    p.setRenderHint(QPainter::Antialiasing);
                    for (const auto& crown : water->crowns()) {
                        const double g = headroom + (1 - water->level()) * water->tankHeight() - water->height(crown.x);
                        drawCrown(p, crown, g, tint);
                    }
                    WaterStamps* stamped = WaterStamps::canStamp(p) ? stamps.get() : nullptr;
                    for (const auto& drop : water->droplets())
                        drawDroplet(p, drop, headroom, tint, stamped);
                    p.restore();
                })
                    .frame(area.width(), area.height())
                    .position(area.center().x(), area.center().y());
            })
            .frame(0, 0)
            .frame(std::nullopt, std::nullopt, std::numeric_limits<qreal>::infinity(), std::nullopt, std::nullopt,
                std::numeric_limits<qreal>::infinity(), align::topLeading)
            .padding(Edges { -headroom, 0, 0, 0 })
            .allowsHitTesting(false);
    });
}

// --- The theme -----------------------------------------------------------------------

View WaterTheme::background(double iconSize) const
{
    return WaterTank(0.31 * iconSize).environment<WaterStyleKey>(m_style);
}

View WaterTheme::icon(const DockItem& item, bool isHovered) const
{
    return FloatingWaterIcon(item, isHovered).environment<WaterStyleKey>(m_style);
}

View WaterTheme::separator(double iconSize) const
{
    return Capsule().fill(Color::white(1, 0.65)).frame(1.5, 0.7 * iconSize);
}

View WaterTheme::label(const QString& text) const
{
    StrokeStyle border;
    border.width = 1;
    return Text(text)
        .font(Font::system(13, FontWeight::semibold, FontDesign::rounded))
        .foregroundStyle(m_style.text)
        .padding(Edges { 0, 12, 0, 12 })
        .padding(Edges { 5, 0, 5, 0 })
        .background(Capsule().fill(Color::white(1, 0.9)))
        .overlay(Capsule().strokeBorder(m_style.shallow.opacity(0.8), border))
        .shadow(m_style.deep.opacity(0.25), 6, 0, 2)
        .fixedSize();
}

View WaterTheme::overlay(double iconSize) const
{
    const double r = 0.31 * iconSize;
    return ZStack(align::center,
        { WaterAmbientLayer(WaterLayer::front, r), WaterSurface(WaterLayer::front, r),
            DropletLayer(std::max(80.0, overlayHeadroom() * iconSize)) })
        .environment<WaterStyleKey>(m_style);
}
