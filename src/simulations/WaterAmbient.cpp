#include "simulations/WaterAmbient.h"

#include "ui/Animation.h"
#include "ui/Host.h"
#include "ui/Paint.h"
#include "ui/View.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

using namespace ui;

namespace {

constexpr double pi = std::numbers::pi;
const Color creatureInk = Color::black.opacity(0.32);

struct Blade {
    double x, height, sway, duration;
};
constexpr Blade blades[] = {{0.03, 0.95, 0.12, 2.6}, {0.045, 0.7, 0.16, 2.1}, {0.955, 0.85, 0.1, 3.0}};

// A basic animation from `from` to `to` that reverses and repeats, `t` seconds in.
double autoReversing(double from, double to, double duration, double t, const UnitCurve& curve)
{
    const double u = std::fmod(std::max(0.0, t), 2 * duration) / duration;
    const double p = u <= 1 ? u : 2 - u;
    return from + (to - from) * curve.value(p);
}

// Keyframe values at key times, each segment with its own curve; t from 0 to 1.
double keyframes(std::initializer_list<double> values, std::initializer_list<double> times,
                 std::initializer_list<UnitCurve> curves, double t)
{
    const auto v = std::data(values);
    const auto k = std::data(times);
    const auto c = std::data(curves);
    const size_t n = values.size();
    if (t <= k[0])
        return v[0];
    for (size_t i = 1; i < n; ++i) {
        if (t <= k[i]) {
            const double span = k[i] - k[i - 1];
            const double f = span > 0 ? (t - k[i - 1]) / span : 1;
            const UnitCurve curve = curves.size() >= i ? c[i - 1] : UnitCurve::linear();
            return v[i - 1] + (v[i] - v[i - 1]) * curve.value(f);
        }
    }
    return v[n - 1];
}

// The same swell for both layers of a dock and across rebuilds of the same size.
std::shared_ptr<const WaterAmbient::Swell> sharedSwell(double width, double height, double level)
{
    static std::map<std::tuple<double, double, double>, std::weak_ptr<const WaterAmbient::Swell>> cache;
    auto& slot = cache[{width, height, level}];
    if (auto s = slot.lock())
        return s;
    std::erase_if(cache, [](const auto& e) { return e.second.expired(); });
    auto made = std::make_shared<const WaterAmbient::Swell>(width, height, level);
    cache[{width, height, level}] = made;
    return made;
}

}  // namespace

// --- Swell -----------------------------------------------------------------------

double WaterAmbient::Swell::wave(double x, double v)
{
    return 1.3 * std::sin(2 * pi * (x - 20 * v) / 240) + 0.85 * std::sin(2 * pi * (x + 20 * v) / 120 + 1.3) +
           0.45 * std::sin(2 * pi * (x - 26.666666666666668 * v) / 80 + 2.1);
}

double WaterAmbient::Swell::amplitude(double v)
{
    return 0.75 + 0.25 * std::sin(2 * pi * v / 12);
}

WaterAmbient::Swell::Swell(double width, double height, double level)
    : m_width(width), m_surfaceY((1 - level) * height), m_points(int(std::floor(width / spacing)) + 1)
{
    m_ys.resize(size_t(frameCount) * size_t(m_points));
    for (int i = 0; i < frameCount; ++i) {
        const double v = std::fmod(double(i) / (frameCount - 1) * period, period);
        const double amp = amplitude(v);
        float* row = m_ys.data() + size_t(i) * size_t(m_points);
        for (int j = 0; j < m_points; ++j)
            row[j] = float(m_surfaceY - amp * wave(j * spacing, v));
    }
}

int WaterAmbient::Swell::frameAt(double phase)
{
    const double p = std::fmod(phase, period);
    const int i = int(std::lround((p < 0 ? p + period : p) / period * (frameCount - 1)));
    return std::clamp(i, 0, frameCount - 1);
}

// --- AmbientView -----------------------------------------------------------------------

WaterAmbient::AmbientView::AmbientView(WaterLayer kind, WaterTheme::Style style, double cornerRadius)
    : m_kind(kind), m_style(std::move(style)), m_cornerRadius(cornerRadius)
{
}

void WaterAmbient::AmbientView::update(const WaterTheme::Style& style, double cornerRadius, bool isCalm,
                                       int splashCount, double splashX, double now)
{
    if (style.id() != m_style.id() || cornerRadius != m_cornerRadius) {
        m_style = style;
        m_cornerRadius = cornerRadius;
        // The next layout builds afresh.
        m_builtSize = QSizeF();
    }
    m_showsSwell = isCalm;
    if (splashCount != m_splashesSeen) {
        if (m_splashesSeen != -1)
            splashAt(splashX, now);
        m_splashesSeen = splashCount;
    }
}

void WaterAmbient::AmbientView::layout(QSizeF bounds, double now)
{
    if (!(bounds.width() > 0 && bounds.height() > 0))
        return;
    m_bounds = bounds;
    // Built wide, so a dock that grows a little keeps its frames; narrowing never rebuilds.
    if (bounds.width() > m_builtSize.width() || bounds.height() != m_builtSize.height()) {
        m_builtSize = QSizeF(std::max(1600.0, 1.5 * bounds.width()), bounds.height());
        rebuild(now);
    }
}

void WaterAmbient::AmbientView::rebuild(double now)
{
    ++m_rebuilds;
    m_builtAt = now;
    const double W = m_builtSize.width();
    const double H = m_builtSize.height();
    m_swell = sharedSwell(W, H, m_style.level);
    m_fish.clear();
    m_hasSnail = false;
    m_snailHideStart = -1;
    if (m_kind == WaterLayer::front && m_style.showsCreatures) {
        const double surfaceY = m_swell->surfaceY();
        const double depth = H - surfaceY;
        m_fish = {{13, surfaceY + 0.32 * depth, (W - 36) / 11},
                  {10, surfaceY + 0.58 * depth, (W - 36) / 8},
                  {8.5, surfaceY + 0.45 * depth, (W - 36) / 13}};
        m_hasSnail = true;
    }
}

bool WaterAmbient::AmbientView::animatesWhileMoving() const
{
    return m_kind == WaterLayer::front && (m_style.showsSeaweed || m_style.showsCreatures);
}

int WaterAmbient::AmbientView::swellLayerCount() const
{
    return m_swell ? (m_kind == WaterLayer::front ? 3 : 1) : 0;
}

int WaterAmbient::AmbientView::bladeCount() const
{
    return m_swell && m_kind == WaterLayer::front && m_style.showsSeaweed ? 3 : 0;
}

int WaterAmbient::AmbientView::fishCount() const
{
    return int(m_fish.size());
}

bool WaterAmbient::AmbientView::hasSnail() const
{
    return m_hasSnail;
}

double WaterAmbient::AmbientView::fishBaseX(const Fish& f, double now) const
{
    const double lap = 2 * f.halfLap;
    if (!(lap > 0))
        return 18;
    const double u = std::fmod(std::max(0.0, now - m_builtAt), lap) / lap;
    const double W = m_builtSize.width();
    return keyframes({18, W - 18, 18}, {0, 0.5, 1}, {UnitCurve::easeInOut(), UnitCurve::easeInOut()}, u);
}

double WaterAmbient::AmbientView::fishFleeX(const Fish& f, double now) const
{
    if (f.fleeStart < 0 || now - f.fleeStart >= 5)
        return 0;
    const double d = f.fleeDirection * f.fleeDistance;
    return keyframes({0, 0.85 * d, d, 0}, {0, 0.06, 0.3, 1},
                     {UnitCurve::easeOut(), UnitCurve::easeOut(), UnitCurve::easeInOut()}, (now - f.fleeStart) / 5);
}

QPointF WaterAmbient::AmbientView::fishPosition(int i, double now) const
{
    if (i < 0 || i >= int(m_fish.size()))
        return {};
    const Fish& f = m_fish[size_t(i)];
    double y = autoReversing(f.y - 2, f.y + 2, 6, now - m_builtAt, UnitCurve::easeInOut());
    if (f.fleeStart >= 0 && now - f.fleeStart < 5)
        y += keyframes({0, 4, 0}, {0, 0.15, 1}, {}, (now - f.fleeStart) / 5);
    return QPointF(fishBaseX(f, now) + fishFleeX(f, now), y);
}

double WaterAmbient::AmbientView::fishFacing(int i, double now) const
{
    if (i < 0 || i >= int(m_fish.size()))
        return 1;
    const double lap = 2 * m_fish[size_t(i)].halfLap;
    if (!(lap > 0))
        return 1;
    return std::fmod(std::max(0.0, now - m_builtAt), lap) < 0.5 * lap ? 1 : -1;
}

QPointF WaterAmbient::AmbientView::snailPosition(double now) const
{
    const double W = m_builtSize.width();
    const double u = std::fmod(std::max(0.0, now - m_builtAt), 400) / 400;
    return QPointF(keyframes({30, W - 30, 30}, {0, 0.5, 1}, {}, u), m_builtSize.height() - 7.5);
}

double WaterAmbient::AmbientView::snailFootOpacity(double now) const
{
    if (m_snailHideStart < 0 || now - m_snailHideStart >= 4)
        return 1;
    return keyframes({1, 0, 0, 1}, {0, 0.08, 0.75, 1}, {}, (now - m_snailHideStart) / 4);
}

void WaterAmbient::AmbientView::splashAt(double x, double now)
{
    for (int i = 0; i < int(m_fish.size()); ++i) {
        const QPointF p = fishPosition(i, now);
        if (std::abs(p.x() - x) >= 80)
            continue;
        Fish& f = m_fish[size_t(i)];
        const double d = p.x() < x ? -1 : 1;
        const double room = d < 0 ? p.x() - 14 : m_bounds.width() - 14 - p.x();
        // A new flee replaces the running one and starts from nothing.
        f.fleeDirection = d;
        f.fleeDistance = std::clamp(room, 12.0, 60.0);
        f.fleeStart = now;
        if (fishFacing(i, now) * d < 0)
            f.mirroredUntil = now + 1.6;
    }
    if (m_hasSnail && std::abs(snailPosition(now).x() - x) < 80)
        m_snailHideStart = now;
}

void WaterAmbient::AmbientView::draw(QPainter& p, QSizeF bounds, double phase, double now) const
{
    if (!m_swell || !(bounds.width() > 0 && bounds.height() > 0))
        return;
    const double W = m_builtSize.width();
    const double H = m_builtSize.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(continuousRoundedRect(QRectF(QPointF(), bounds), m_cornerRadius), Qt::IntersectClip);
    const bool front = m_kind == WaterLayer::front;

    if (m_showsSwell) {
        const Swell& swell = *m_swell;
        const float* ys = swell.frame(Swell::frameAt(phase));
        // Only the part the view shows.
        const int n = std::min(swell.pointCount(), int(std::ceil(bounds.width() / Swell::spacing)) + 2);
        QPolygonF line;
        line.reserve(n + 2);
        for (int j = 0; j < n; ++j)
            line.append(QPointF(j * Swell::spacing, ys[j]));
        QPolygonF body = line;
        body.append(QPointF(line.back().x(), H));
        body.append(QPointF(0, H));
        const double top = std::max(0.0, swell.surfaceY() - 6);
        QLinearGradient gradient(0, top, 0, H);
        gradient.setColorAt(0, m_style.shallow.opacity(front ? 0.28 : 0.35).toQColor());
        gradient.setColorAt(1, m_style.deep.opacity(front ? 0.5 : 0.45).toQColor());
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawPolygon(body);
        if (front) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Color::white(1, 0.9).toQColor(), 1.5));
            p.drawPolyline(line);
            p.translate(0, 3);
            p.setPen(QPen(Color::white(1, 0.22).toQColor(), 1));
            p.drawPolyline(line);
            p.translate(0, -3);
        }
    }

    if (front && m_style.showsSeaweed) {
        const double depth = H - m_swell->surfaceY();
        for (const Blade& b : blades) {
            const double h = b.height * depth;
            const double angle = autoReversing(-b.sway, b.sway, b.duration, now - m_builtAt, UnitCurve::easeInOut());
            p.save();
            p.translate(b.x * W, H);
            p.rotate(angle * 180 / pi);
            QLinearGradient g(0, -h, 0, 0);
            g.setColorAt(0, Color::black.opacity(0.18).toQColor());
            g.setColorAt(1, Color::black.opacity(0.34).toQColor());
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(QRectF(-1.7, -h, 3.4, h), 1.7, 1.7);
            p.restore();
        }
    }

    if (!m_fish.empty() || m_hasSnail) {
        p.setPen(Qt::NoPen);
        p.setBrush(creatureInk.toQColor());
    }
    for (int i = 0; i < int(m_fish.size()); ++i) {
        const Fish& f = m_fish[size_t(i)];
        const double s = f.size;
        const QPointF at = fishPosition(i, now);
        double facing = fishFacing(i, now);
        if (now < f.mirroredUntil)
            facing = -facing;
        const double wiggle = autoReversing(-0.12, 0.12, 0.9, now - m_builtAt, UnitCurve::linear());
        QPainterPath body;
        body.addEllipse(QRectF(0.28 * s, 0, 0.72 * s, 0.55 * s));
        QPolygonF tail({QPointF(0.36 * s, 0.275 * s), QPointF(0, 0), QPointF(0.08 * s, 0.275 * s), QPointF(0, 0.55 * s)});
        body.addPolygon(tail);
        body.closeSubpath();
        body.setFillRule(Qt::WindingFill);
        p.save();
        p.translate(at);
        p.scale(facing, 1);
        p.rotate(wiggle * 180 / pi);
        p.translate(-0.5 * s, -0.275 * s);
        p.drawPath(body);
        p.restore();
    }
    if (m_hasSnail) {
        const QPointF at = snailPosition(now);
        const double facing = std::fmod(std::max(0.0, now - m_builtAt), 400) < 200 ? -1 : 1;
        p.save();
        p.translate(at);
        p.scale(facing, 1);
        p.translate(-7, -5.5);
        p.setOpacity(p.opacity() * snailFootOpacity(now));
        p.drawRoundedRect(QRectF(0, 7.4, 12.6, 3.6), 1.8, 1.8);
        p.setOpacity(1);
        p.drawRoundedRect(QRectF(0.7, 0, 9, 9), 4.5, 4.5);
        p.restore();
    }
    p.restore();
}

// --- The view --------------------------------------------------------------------

View WaterAmbient::view() const
{
    const WaterAmbient self = *this;
    return Component([self](Context& ctx) -> View {
        struct State {
            std::shared_ptr<AmbientView> view;
        };
        State& st = ctx.state<State>();
        if (!st.view)
            st.view = std::make_shared<AmbientView>(self.layer, self.style, self.cornerRadius);
        st.view->update(self.style, self.cornerRadius, self.isCalm, self.splashCount, self.splashX, ctx.now());
        const std::shared_ptr<AmbientView> view = st.view;
        // Calm: the recorded swell at a modest rate. Moving: only what sways goes on.
        TimelineSchedule schedule;
        if (self.isCalm)
            schedule = TimelineSchedule::periodic(0, calmFrameInterval);
        else if (view->animatesWhileMoving())
            schedule = TimelineSchedule::animation(1.0 / 60);
        else
            return View();
        return TimelineView(schedule,
                            [view](const TimelineContext& tc) {
                                const double phase = waterSwellPhase(tc.date);
                                const double now = tc.time;
                                return Canvas([view, phase, now](QPainter& p, QSizeF size) {
                                    view->layout(size, now);
                                    view->draw(p, size, phase, now);
                                });
                            })
            .allowsHitTesting(false);
    });
}
