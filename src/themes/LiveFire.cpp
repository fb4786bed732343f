/*
 * Marks each press of a dock icon as a shot: a hole with a flash, sparks and a tracer, a brief
 * shake of the icons near it, and a reticle as the cursor over the dock. A press in ArmedIcon adds
 * a shot to the shared ShotEffects. The layer's timeline drops expired shots on each tick and
 * draws the rest, while the icons read the same list as they are painted. Shots are stored in
 * window points, so the layer has to report its placement before they map to the right spot. A
 * clock has to be set before the effects can fall idle again.
 */
#include "themes/LiveFire.h"

#include "dock/PointerWatcher.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "themes/ParticleField.h"
#include "ui/Host.h"

#include <QHash>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ui;

ShotEffects::ShotEffects(Random& random, QObject* parent)
    : QObject(parent)
    , m_random(&random)
{
}

// Without a pointer location nothing is fired. Otherwise the shot lands at random in a disc that
// widens with rapid fire: 3 points for a lone shot, 5.5 with one other in the last 0.6 seconds,
// and 10 at most from three others on.
void ShotEffects::fire(std::optional<QPointF> at, double now)
{
    if (!at)
        return;
    int recent = 0;
    for (const Shot& s : m_shots)
        if (now - s.time < 0.6)
            ++recent;
    const double angle = m_random->uniform(0, 2 * M_PI);
    // The square root spreads the landings evenly over the disc's area; using u itself as the
    // radius would crowd them at the centre.
    const double u = m_random->uniform(0, 1);
    const double radius = std::sqrt(u) * std::min(10.0, 2.5 * recent + 3);
    Shot shot;
    for (int i = 0; i < 9; ++i) {
        const double a = m_random->uniform(0, 2 * M_PI);
        const double speed = m_random->uniform(70, 220);
        shot.sparks.push_back(speed * QPointF(std::cos(a), std::sin(a)));
    }
    shot.windowPoint = *at + radius * QPointF(std::cos(angle), std::sin(angle));
    shot.time = now;
    m_shots.push_back(shot);
    // New shots go to the back, so the front holds the oldest and these go first. shakeOffset
    // relies on this order.
    if (m_shots.size() > size_t(maxShots))
        m_shots.erase(m_shots.begin(), m_shots.begin() + qsizetype(m_shots.size() - maxShots));
    // A settle posted by prune may still be waiting. Left alone, it would switch the effects off
    // with this new shot still in the list.
    m_settling = false;
    m_settleTask.cancel();
    if (!m_isActive) {
        m_isActive = true;
        Q_EMIT isActiveChanged();
    }
}

void ShotEffects::prune(double now)
{
    std::erase_if(m_shots, [now](const Shot& s) { return now - s.time > 2.5; });
    // prune runs while the timeline builds its view, and isActiveChanged makes the layer build
    // again, so the signal is posted for later instead of sent from here. m_settling stays set
    // until the next shot, which keeps later ticks from posting a second time.
    if (m_shots.empty() && m_isActive && !m_settling) {
        m_settling = true;
        if (m_clock)
            m_settleTask = Task::post(*m_clock, [this] {
                if (m_settling && m_isActive) {
                    m_isActive = false;
                    Q_EMIT isActiveChanged();
                }
            });
    }
}

// Moves the point to the frame's origin and scales it by layer size over frame size. With a frame
// at (100, 700) and equal sizes, (130, 720) becomes (30, 20). Before the first layout the frame is
// empty, and the point comes back unchanged rather than divided by zero.
QPointF ShotEffects::toLayer(QPointF p) const
{
    const QRectF f = m_placement.frame;
    if (!(f.width() > 0 && f.height() > 0))
        return p;
    return QPointF((p.x() - f.left()) * m_placement.size.width() / f.width(),
        (p.y() - f.top()) * m_placement.size.height() / f.height());
}

QPointF ShotEffects::toWindow(QPointF q) const
{
    const QSizeF s = m_placement.size;
    if (!(s.width() > 0 && s.height() > 0))
        return q;
    const QRectF f = m_placement.frame;
    return QPointF(q.x() * f.width() / s.width() + f.left(), q.y() * f.height() / s.height() + f.top());
}

namespace LiveFire {

// The cracks are worked out from the position alone, so a hole keeps the same ones on every frame
// without storing them. At (10, 21) the seed is 7 * 21 + 13 * 10 = 277: the first crack has angle
// 51 / 60 = 0.85 radians and length 1 + 7 = 8. The other four start a fifth of a turn apart, each
// turned by less than a radian.
std::vector<QLineF> cracks(QPointF at)
{
    // The seed is multiplied by up to 11: keep it where that still fits.
    constexpr double limit = double(std::numeric_limits<qint64>::max() / 11);
    double seed = 7 * at.y() + 13 * at.x();
    // std::clamp lets a NaN through, and converting one to an integer is undefined.
    if (!std::isfinite(seed))
        seed = 0;
    const qint64 e = qint64(std::clamp(std::trunc(seed), -limit, limit));
    std::vector<QLineF> out;
    for (int k = 0; k < 5; ++k) {
        const double angle = double((e * (3 + k)) % 60) / 60 + k * 2 * M_PI / 5;
        const double length = double((e * (7 + k)) % 6) + 7;
        out.emplace_back(at, at + length * QPointF(std::cos(angle), std::sin(angle)));
    }
    return out;
}

// Walks from the newest shot back and returns at the first one within reach, so shakes don't add
// up. The first shot that is too old ends the search, as those before it are older still.
QPointF shakeOffset(const QRectF& frame, const ShotEffects& shots, double now)
{
    const QPointF c = frame.center();
    const double reach = 0.6 * frame.width();
    const auto& list = shots.shots();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const double age = now - it->time;
        if (age >= shakeDuration)
            break;
        // Fired after the frame being drawn: it shakes from the next.
        if (age < 0)
            continue;
        const QPointF d = c - shots.toLayer(it->windowPoint);
        const double dist = std::hypot(d.x(), d.y());
        if (dist < reach) {
            // The strength falls from 5 points to 0 at a quarter of a second, which is
            // shakeDuration; past that it would turn negative, so the two have to change together.
            // At age 0.03, A is 4.4 and w about 1: an icon centred 20 points right of the shot
            // moves by about (5.7, -1.3).
            const double A = 5 * (1 - 4 * age);
            const double w = std::sin(55 * age);
            // Almost on the centre there is no steady direction to push in, so only the fixed
            // diagonal part below is left.
            const double k = dist > 0.5 ? w * A / dist : 0;
            return QPointF(d.x() * k + 0.3 * w * A, d.y() * k - 0.3 * w * A);
        }
    }
    return {};
}

// Paints the shot's parts by age: the tracer until 0.07 seconds, the flash until 0.2, the hit
// marker until 0.3, the sparks until 0.5, and the hole and cracks throughout. shotReach repeats
// these times and sizes, so a change here has to be made there too.
void drawShot(QPainter& p, const ShotEffects::Shot& shot, QPointF at, double a, qreal H, const Color& accent)
{
    // Fired after the frame being drawn: it shows from the next.
    if (a < 0)
        return;
    const double x = at.x(), y = at.y();
    // Full strength until 1.5 seconds, then a fade over the last one: 0.5 at age 2, and 0 at 2.5,
    // when prune lets the shot go.
    const double f = std::clamp(std::min(1.0, 2.5 - a), 0.0, 1.0);
    const Color warm = Color::rgb(1, 0.92, 0.6);
    QPainterPath lines;
    for (const QLineF& l : cracks(at)) {
        lines.moveTo(l.p1());
        lines.lineTo(l.p2());
    }
    // Filled as an outline: a pen this thin goes to the painter's hairline
    // stroker, whose pixels differ by a level with a clip and without one.
    strokeInBands(p, lines, QPen(Color::rgb(0, 0, 0, 0.55 * f).toQColor(), 0.7));
    p.setPen(Qt::NoPen);
    p.setBrush(Color::white(1, 0.3 * f).toQColor());
    p.drawEllipse(at, 4.2, 4.2);
    p.setBrush(Color::rgb(0, 0, 0, 0.9 * f).toQColor());
    p.drawEllipse(at, 3.2, 3.2);
    if (a < 0.07) {
        const double t = 1 - a / 0.07;
        QPainterPath tracer;
        tracer.moveTo(x + 34 - 2.2, H + 50);
        tracer.lineTo(x + 34 + 2.2, H + 50);
        tracer.lineTo(x, y);
        tracer.closeSubpath();
        QLinearGradient g(QPointF(x + 34, H + 50), QPointF(x, y));
        g.setColorAt(0, warm.opacity(0.15 * t).toQColor());
        g.setColorAt(1, warm.opacity(t).toQColor());
        paintInBands(p, tracer.boundingRect(), [&](QPainter& q) { q.fillPath(tracer, g); });
    }
    if (a < 0.2) {
        // The flash grows from 5 to 25 points as it fades. At age 0.1, u is 0.5, the radius 15 and
        // the centre half opaque.
        const double u = a / 0.2, r = 20 * u + 5;
        QRadialGradient g(at, r);
        g.setColorAt(0, Color::white(1, 1 - u).toQColor());
        g.setColorAt(0.5, accent.opacity(0.7 * (1 - u)).toQColor());
        g.setColorAt(1, Qt::transparent);
        p.setBrush(g);
        paintInBands(p, QRectF(at - QPointF(r + 1, r + 1), QSizeF(2 * r + 2, 2 * r + 2)),
            [&](QPainter& q) { q.drawEllipse(at, r, r); });
    }
    auto stroke = [&](const QColor& c, qreal width) {
        QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        return pen;
    };
    if (a < 0.5 && !shot.sparks.empty()) {
        const QPen pen = stroke(warm.opacity(std::clamp(1 - 2 * a, 0.0, 1.0)).toQColor(), 1.4);
        p.setPen(pen);
        for (const QPointF& v : shot.sparks) {
            // 600 * a * a is the fall under a pull of 1200, and the tail points back along the
            // speed at that moment, 0.02 seconds long. For a velocity of (100, 0) at age 0.1 the
            // head is at (10, 6) from the hole and the tail at (8, 3.6).
            const QPointF head(x + a * v.x(), y + a * v.y() + 600 * a * a);
            const QPointF tail = head - 0.02 * QPointF(v.x(), v.y() + 1200 * a);
            p.drawLine(head, tail);
        }
    }
    if (a < 0.3) {
        p.setPen(stroke(Color::white(1, 1 - a / 0.3).toQColor(), 2));
        for (const QPointF s : { QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1) })
            p.drawLine(at + 6 * s, at + 11 * s);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::NoBrush);
}

// Bounds the repaint of a shot, so it must cover whatever drawShot paints at the same age;
// anything outside could stay on screen as a stale mark.
QRectF shotReach(const ShotEffects::Shot& shot, QPointF at, double a, qreal H)
{
    const double x = at.x(), y = at.y();
    // The cracks (12 points long at most) and the hit marker (11 out, its
    // pen 2 wide); the flash while it lasts.
    double reach = 12.5;
    if (a < 0.2)
        reach = std::max(reach, 20 * a / 0.2 + 6);
    QRectF r(x - reach, y - reach, 2 * reach, 2 * reach);
    if (a < 0.07)
        r = r.united(QRectF(QPointF(x + 34 - 2.2, H + 50), QPointF(x + 34 + 2.2, H + 50)).normalized());
    if (a < 0.5) {
        for (const QPointF& v : shot.sparks) {
            // The same head and tail as in drawShot, widened by half the 1.4 pen for its round
            // caps.
            const QPointF head(x + a * v.x(), y + a * v.y() + 600 * a * a);
            const QPointF tail = head - 0.02 * QPointF(v.x(), v.y() + 1200 * a);
            r = r.united(QRectF(head, tail).normalized().adjusted(-0.7, -0.7, 0.7, 0.7));
        }
    }
    return r.adjusted(-1.5, -1.5, 1.5, 1.5);
}

} // namespace LiveFire

// The reference points into the cache, where adding another colour can move the entries: use it at
// once and don't hold on to it.
const QImage& reticleCursor(const Color& color)
{
    static QHash<QRgb, QImage> cache;
    const QRgb key = color.toQColor().rgba();
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(16, 16);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.5f), 3.5));
    p.drawEllipse(c, 9, 9);
    p.setPen(QPen(color.toQColor(), 1.6));
    p.drawEllipse(c, 9, 9);
    for (const QPointF d : { QPointF(0, -1), QPointF(0, 1), QPointF(1, 0), QPointF(-1, 0) })
        p.drawLine(c + 5 * d, c + 14 * d);
    p.setPen(Qt::NoPen);
    p.setBrush(color.toQColor());
    p.drawEllipse(c, 1.5, 1.5);
    p.end();
    return *cache.insert(key, img);
}

namespace {

// Owned by the view's state, while the callbacks hold it weakly. The activation signal is
// connected with the host as context, so the connection is cut here when the layer goes. A copy
// would cut it too early, hence none is allowed.
struct LayerState {
    bool showsReticle = false;
    // The shots as the latest tick drew them, to repaint only those that changed.
    PieceChanges drawn;
    QMetaObject::Connection activation;
    Task reassert;
    LayerState() = default;
    LayerState(const LayerState&) = delete;
    LayerState& operator=(const LayerState&) = delete;
    ~LayerState() { QObject::disconnect(activation); }
};

void updateReticle(
    LayerState& st, const ShotEffects& shots, const DockPointer& pointer, Host& host, const Color& accent)
{
    const auto location = pointer.location();
    const bool hide
        = !location || !shots.placement().frame.adjusted(-6, -6, 6, 6).contains(*location) || pointer.isOverControl();
    if (hide) {
        // The arrow is put back once, on the way out. After that the cursor is left to whoever
        // sets it.
        if (!st.showsReticle)
            return;
        // A control under the pointer sets its own cursor.
        if (!pointer.isOverControl())
            host.setCurrentCursor(Cursor::arrow());
        st.showsReticle = false;
        return;
    }
    // Set again only when something else took its place: making a cursor of a
    // picture costs far more than a pointer move should.
    const QImage& reticle = reticleCursor(accent);
    // reticleCursor returns the same cached picture for a colour, so its cacheKey stays equal from
    // call to call; a picture made afresh would differ on every pointer move.
    const Cursor& shown = host.currentCursor();
    if (!st.showsReticle || shown.shape != Cursor::Shape::image || shown.image.cacheKey() != reticle.cacheKey()
        || shown.hotSpot != QPointF(16, 16))
        host.setCurrentCursor(Cursor::fromImage(reticle, QPointF(16, 16)));
    st.showsReticle = true;
}

// After another application comes forward, the reticle is set again three times.
void reassertStep(
    const std::weak_ptr<LayerState>& weak, Host* host, QPointer<DockPointer> pointer, Color accent, int step)
{
    // Each wait starts after the step before it, so the cursor is set at about 0, 0.15 and 0.65
    // seconds. The chain ends early if the reticle is hidden, the pointer is over a control or the
    // layer is gone.
    static constexpr double waits[3] = { 0, 0.15, 0.5 };
    if (step >= 3)
        return;
    const auto st = weak.lock();
    if (!st)
        return;
    st->reassert = Task::sleep(host->clock(), waits[step], [weak, host, pointer, accent, step] {
        const auto s = weak.lock();
        if (!s || !s->showsReticle || !pointer || pointer->isOverControl())
            return;
        host->setCurrentCursor(Cursor::fromImage(reticleCursor(accent), QPointF(16, 16)));
        reassertStep(weak, host, pointer, accent, step + 1);
    });
}

} // namespace

View LiveFireLayer(const Color& accent, qreal margin)
{
    return Component([accent, margin](Context& ctx) -> View {
        ShotEffects* shots = ctx.object<ShotEffects>();
        if (!shots)
            return {};
        Host* host = &ctx.host();
        shots->setClock(host->clock());
        auto& box = ctx.state<std::shared_ptr<LayerState>>();
        if (!box)
            box = std::make_shared<LayerState>();
        const std::shared_ptr<LayerState> st = box;
        // Shots coming or all gone run or pause the timeline: this view alone is built again.
        ctx.observe(shots, &ShotEffects::isActiveChanged);
        const QPointer<DockPointer> pointer = ctx.object<DockPointer>();
        // Connected once per layer state, not on every build. Without a model, the next build
        // tries again.
        if (!st->activation) {
            if (DockModel* model = ctx.object<DockModel>()) {
                const std::weak_ptr<LayerState> weak = st;
                st->activation = QObject::connect(&model->platform().workspace, &Workspace::applicationActivated, host,
                    [weak, host, pointer, accent] {
                        const auto s = weak.lock();
                        if (s && s->showsReticle)
                            reassertStep(weak, host, pointer, accent, 0);
                    });
            }
        }
        const QPointer<ShotEffects> w = shots;
        const std::weak_ptr<LayerState> weak = st;
        const View drawing = TimelineView(TimelineSchedule::animation(1.0 / 60, !shots->isActive()),
            [w, weak, margin, accent](const TimelineContext& tc) -> View {
                const double now = tc.time;
                bool leaves = false; // some shot draws past the canvas
                if (const auto s = weak.lock(); s && w) {
                    // Expired shots go before the list is read, so the pieces below and the canvas
                    // work from the same shots.
                    w->prune(now);
                    // A hole holds still for most of its life: only shots
                    // that look different from the latest tick are repainted.
                    const QSizeF size = w->placement().size;
                    // The canvas in the layer's coordinates. The same margin returns in the
                    // negative padding and the translate below, and all three have to agree.
                    const QRectF canvas = QRectF(QPointF(), size).adjusted(-margin, -margin, margin, margin);
                    const QRgb tint = accent.toQColor().rgba();
                    std::vector<PieceChanges::Piece> pieces;
                    pieces.reserve(w->shots().size());
                    for (const auto& shot : w->shots()) {
                        const double a = now - shot.time;
                        if (a < 0)
                            continue; // not drawn yet
                        const QPointF at = w->toLayer(shot.windowPoint);
                        const QRectF reach = LiveFire::shotReach(shot, at, a, size.height());
                        leaves = leaves || !canvas.contains(reach);
                        // The key holds what changes a shot's look. Between ages 0.5 and 1.5 the
                        // fade is clamped to 1 and the age is replaced by -1, so a resting hole
                        // keeps its key; after that the fade changes it on each tick.
                        quint64 key = tint;
                        for (const double v :
                            { at.x(), at.y(), size.height(), std::clamp(2.5 - a, 0.0, 1.0), a < 0.5 ? a : -1.0 })
                            key = key * 1099511628211ULL ^ qHash(v);
                        pieces.push_back({ reach.intersected(canvas), key });
                    }
                    if (auto area = s->drawn.next(std::move(pieces)))
                        tc.changedOnly(std::move(*area));
                }
                // Ages are taken from the tick's time, not the time of painting, so they match the
                // pieces reported above.
                return Canvas([w, margin, accent, now, leaves](QPainter& p, QSizeF size) {
                    if (!w)
                        return;
                    p.setRenderHint(QPainter::Antialiasing);
                    // Sparks and a tracer stop at the canvas's edges, as a
                    // repaint of the canvas alone would stop them.
                    if (leaves)
                        p.setClipRect(QRectF(QPointF(), size), Qt::IntersectClip);
                    p.translate(margin, margin);
                    const qreal H = size.height() - 2 * margin;
                    for (const auto& shot : w->shots())
                        LiveFire::drawShot(p, shot, w->toLayer(shot.windowPoint), now - shot.time, H, accent);
                }).padding(-margin);
            })
                                 .allowsHitTesting(false)
                                 .onGeometryChange(CoordinateSpace::global(), [w](const QRectF& frame) {
                                     if (w)
                                         w->setPlacement({ frame, frame.size() });
                                 });
        return onPointerChange(drawing, [w, weak, pointer, host, accent](std::optional<QPointF>) {
            const auto s = weak.lock();
            if (s && w && pointer)
                updateReticle(*s, *w, *pointer, *host, accent);
        });
    });
}

namespace {

// `seen` keeps an icon that is already pressed at its first build from firing. `frame` is empty
// until the first layout, which gives shakeOffset a reach of 0 and so no shake.
struct ArmedState {
    bool seen = false;
    bool wasPressed = false;
    QRectF frame;
};

} // namespace

View ArmedIcon(const DockItem& item, std::function<View()> content)
{
    Q_UNUSED(item);
    return Component([content](Context& ctx) -> View {
        ShotEffects* shots = ctx.object<ShotEffects>();
        if (!shots)
            return content();
        Host* host = &ctx.host();
        shots->setClock(host->clock());
        auto& box = ctx.state<std::shared_ptr<ArmedState>>();
        if (!box)
            box = std::make_shared<ArmedState>();
        ArmedState& st = *box;
        const bool isPressed = ctx.value<IsDockIconPressed>();
        // Fires only as the press begins; the release and rebuilds during a held press do nothing.
        if (st.seen && isPressed != st.wasPressed && isPressed) {
            const DockPointer* pointer = ctx.object<DockPointer>();
            // The clock's time: the last frame's may be long past.
            const double now = host->clock().now();
            shots->fire(pointer ? pointer->location() : std::nullopt, now);
            // The shake is read at paint time and starts no animation of its own, so frames are
            // asked for until it has died down.
            host->needsFramesUntil(now + LiveFire::shakeDuration);
        }
        st.seen = true;
        st.wasPressed = isPressed;
        const QPointer<ShotEffects> w = shots;
        const std::weak_ptr<ArmedState> weak = box;
        // A shot near the icon shakes it as it is painted: the frames after a
        // shot redraw it, running no body and laying nothing out.
        auto shake = [w, weak, host] {
            // Called once for x and once for y. Both use the host's frame time, so the two halves
            // belong to the same moment.
            const auto s = weak.lock();
            return s && w ? LiveFire::shakeOffset(s->frame, *w, host->now()) : QPointF();
        };
        return content()
            .liveOffset([shake] { return shake().x(); }, [shake] { return shake().y(); })
            .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockPanel")), [weak](const QRectF& r) {
                if (const auto s = weak.lock())
                    s->frame = r;
            });
    });
}
