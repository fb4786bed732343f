#include "themes/ParticleField.h"

#include "ui/Host.h"
#include "ui/RowBands.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ui;

ParticleField::ParticleField(Random& random, QObject* parent)
    : QObject(parent)
    , m_random(&random)
    , m_clock(&SystemClock::shared())
{
}

ParticleField::~ParticleField() = default;

void ParticleField::setActive(bool on)
{
    if (m_isActive == on)
        return;
    m_isActive = on;
    Q_EMIT isActiveChanged();
}

void ParticleField::wake()
{
    m_settling = false;
    setActive(true);
}

void ParticleField::trim()
{
    if (qsizetype(m_particles.size()) > m_maxParticles)
        m_particles.erase(m_particles.begin(), m_particles.end() - m_maxParticles);
}

void ParticleField::add(std::vector<Particle> particles)
{
    if (particles.size() > size_t(m_maxParticles))
        particles.erase(particles.begin(), particles.end() - m_maxParticles);
    m_particles.insert(
        m_particles.end(), std::make_move_iterator(particles.begin()), std::make_move_iterator(particles.end()));
    ++m_changes;
    trim();
    wake();
}

void ParticleField::emit(const QString& key, double rate, std::optional<Fade> fade, Maker make)
{
    Emitter e;
    e.rate = std::isfinite(rate) ? std::max(0.0, rate) : 0.0;
    e.fade = fade;
    e.make = std::move(make);
    if (const auto old = m_emitters.find(key); old != m_emitters.end())
        e.owed = old->second.owed;
    m_emitters[key] = std::move(e);
    wake();
}

void ParticleField::stopEmitting(const QString& key)
{
    m_emitters.erase(key);
}

double emitterStrength(const std::optional<ParticleField::Fade>& fade, double age)
{
    if (!fade)
        return 1;
    const double width = fade->upper - fade->lower;
    if (!(width > 0))
        return age < fade->upper ? 1 : 0;
    const double t = std::clamp((age - fade->lower) / width, 0.0, 1.0);
    return 1 - (3 - 2 * t) * t * t;
}

void ParticleField::step(const QDateTime& now)
{
    step(double(now.toMSecsSinceEpoch()) / 1000.0);
}

void ParticleField::step(double now)
{
    if (!m_isActive || !std::isfinite(now))
        return;
    const double last = m_lastStep.value_or(now);
    const double dt = std::min(0.05, now - last);
    m_lastStep = now;
    if (!(dt > 0))
        return;
    ++m_changes;

    // A maker may start or stop sources, so walk the keys as they were.
    std::vector<QString> keys;
    keys.reserve(m_emitters.size());
    for (const auto& [key, e] : m_emitters)
        keys.push_back(key);
    for (const QString& key : keys) {
        auto it = m_emitters.find(key);
        if (it == m_emitters.end())
            continue;
        Emitter& e = it->second;
        e.age += dt;
        e.owed += e.rate * emitterStrength(e.fade, e.age) * dt;
        double whole = std::floor(e.owed);
        e.owed -= whole;
        // Beyond the cap the oldest go at once: making them would only cost time.
        if (whole > m_maxParticles)
            whole = m_maxParticles;
        const Maker make = e.make;
        const bool ends = e.fade && e.age >= e.fade->upper;
        for (int i = 0; i < int(whole); ++i)
            m_particles.push_back(make ? make() : Particle {});
        if (ends) {
            if (auto again = m_emitters.find(key); again != m_emitters.end())
                m_emitters.erase(again);
        }
    }
    trim();

    for (Particle& p : m_particles) {
        p.age += dt;
        if (p.restingSince)
            continue;
        const double damp = std::max(0.0, 1 - p.drag * dt);
        p.velocity = QPointF(damp * p.velocity.x(), damp * (p.velocity.y() + p.gravity * dt));
        p.position += p.velocity * dt;
        p.angle += p.spin * dt;
        if (p.landsOnFloor && p.velocity.y() > 0 && p.position.y() >= m_floorY) {
            p.position.setY(m_floorY);
            p.velocity = QPointF(0, 0);
            p.spin = 0;
            p.restingSince = p.age;
        }
    }
    m_particles.erase(
        std::remove_if(m_particles.begin(), m_particles.end(), [](const Particle& p) { return !(p.age < p.life); }),
        m_particles.end());

    if (m_particles.empty() && m_emitters.empty() && !m_settling) {
        m_settling = true;
        m_settle = Task::post(*m_clock, [this] {
            if (!m_settling)
                return;
            m_lastStep.reset();
            setActive(false);
        });
    }
}

void paintInBands(QPainter& p, const QRectF& bounds, const std::function<void(QPainter&)>& draw)
{
    ui::paintInRowBands(p, bounds, [&] { draw(p); });
}

void strokeInBands(QPainter& p, const QPainterPath& path, const QPen& pen)
{
    const QTransform t = p.deviceTransform();
    // A hairline or a pen the painter turns or shears is stroked as the painter would.
    if (pen.isCosmetic() || pen.widthF() <= 0 || t.type() > QTransform::TxScale) {
        paintInBands(p, path.controlPointRect().adjusted(-pen.widthF(), -pen.widthF(), pen.widthF(), pen.widthF()),
            [&](QPainter& q) { q.strokePath(path, pen); });
        return;
    }
    QPainterPathStroker stroker(pen);
    const QPainterPath outline = stroker.createStroke(path);
    const QBrush brush = pen.brush();
    paintInBands(p, outline.controlPointRect(), [&](QPainter& q) { q.fillPath(outline, brush); });
}

// --- Layer ---------------------------------------------------------------------

namespace {

// Where a layer with a reach draws, kept from tick to tick. The layer's space
// is the bar's, moved down by the headroom.
struct LayerTrack {
    // The canvas's frame: the layer and whatever the particles reach beyond
    // it, grown as they go and made afresh only when the field wakes, so that
    // a tick lays out and moves nothing.
    QRectF area;
    QSizeF layer; // as laid out
    // What each particle drew at the latest tick: a tick repaints where they
    // were and where they are.
    std::vector<QRectF> drawn;
    std::vector<QRectF> scratch;
    // Each particle's rect at the latest tick, empty where it draws nothing,
    // while the field's change count is `reachedAt`.
    std::vector<QRectF> reach;
    quint64 reachedAt = ~quint64(0);
    // The particles a paint of part of the canvas draws.
    std::vector<ParticleField::Particle> culled;
};

struct LayerState {
    // The timeline time last seen: a new one is a new frame.
    std::shared_ptr<double> lastFrame = std::make_shared<double>(-std::numeric_limits<double>::infinity());
    std::shared_ptr<LayerTrack> track = std::make_shared<LayerTrack>();
};

} // namespace

namespace {

// The whole number at or below, and at or above, `v` (well within 64 bits):
// without a call out, which std::floor and std::ceil are on a plain x86-64 build.
double wholeBelow(double v)
{
    const double w = double(qint64(v));
    return w > v ? w - 1 : w;
}

double wholeAbove(double v)
{
    const double w = double(qint64(v));
    return w < v ? w + 1 : w;
}

// The whole points a particle's drawing covers, in the layer's space (the
// bar's, moved down by the headroom); empty when it is nowhere. Whole, so that
// drawing from a corner of it puts each particle on the same pixels as from the bar's.
QRectF particleRect(const ParticleField::Particle& particle, const ParticleLayer::Reach& reach, double headroom)
{
    const double r = reach(particle);
    const QPointF at = particle.position;
    if (!std::isfinite(r) || !std::isfinite(at.x()) || !std::isfinite(at.y()))
        return {};
    // Far outside any window, nothing is drawn there anyway.
    constexpr double limit = 1e6;
    const double left = wholeBelow(std::clamp(at.x() - r, -limit, limit));
    const double right = wholeAbove(std::clamp(at.x() + r, -limit, limit));
    const double top = wholeBelow(std::clamp(at.y() - r + headroom, -limit, limit));
    const double bottom = wholeAbove(std::clamp(at.y() + r + headroom, -limit, limit));
    return QRectF(left, top, std::max(1.0, right - left), std::max(1.0, bottom - top));
}

} // namespace

namespace {

// A rect by its edges, so that joining two is four comparisons.
struct Span {
    double left, top, right, bottom;
    double area() const { return (right - left) * (bottom - top); }
    void join(const Span& o)
    {
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
    }
};

} // namespace

std::vector<QRectF> clusterAlongX(const std::vector<QRectF>& rects, double bin, int most, double seam)
{
    // Kept from call to call: a tick's few dozen rects are not worth allocating for.
    static thread_local std::vector<std::pair<qint64, Span>> binned;
    static thread_local std::vector<Span> table, out;
    static thread_local std::vector<double> grows;
    binned.clear();
    out.clear();
    grows.clear();
    // Each rect goes to the bin of its centre; a bin covers the rects in it.
    qint64 low = std::numeric_limits<qint64>::max(), high = std::numeric_limits<qint64>::min();
    for (const QRectF& r : rects) {
        if (r.isEmpty())
            continue;
        const double at = std::clamp((r.x() + r.width() / 2) / bin, -1e15, 1e15);
        const qint64 index = std::isnan(at) ? 0 : qint64(wholeBelow(at));
        low = std::min(low, index);
        high = std::max(high, index);
        binned.push_back({ index, { r.x(), r.y(), r.x() + r.width(), r.y() + r.height() } });
    }
    if (binned.empty())
        return {};
    // Bins are few and close together (a bar's width in a few dozen): taken
    // in order straight from a table of them, or else sorted.
    if (quint64(high - low) < 4 * binned.size() + 64) {
        constexpr double none = std::numeric_limits<double>::infinity();
        table.assign(size_t(high - low + 1), Span { none, none, -none, -none });
        for (const auto& [index, span] : binned)
            table[size_t(index - low)].join(span);
        for (const Span& span : table)
            if (span.left != none)
                out.push_back(span);
    } else {
        std::sort(binned.begin(), binned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        qint64 at = 0;
        for (const auto& [index, span] : binned) {
            if (!out.empty() && index == at) {
                out.back().join(span);
            } else {
                out.push_back(span);
                at = index;
            }
        }
    }
    // Neighbours along x merge while there are too many, or while the area a
    // merge adds costs less than painting the seam between them as two.
    auto growth = [&](size_t i) {
        Span both = out[i];
        both.join(out[i + 1]);
        return both.area() - out[i].area() - out[i + 1].area();
    };
    // What merging each with the next adds, worked out again only beside a merge.
    for (size_t i = 0; i + 1 < out.size(); ++i)
        grows.push_back(growth(i));
    while (out.size() > 1) {
        size_t best = 0;
        double grow = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < grows.size(); ++i) {
            if (grows[i] < grow) {
                grow = grows[i];
                best = i;
            }
        }
        if (int(out.size()) <= most && grow > seam)
            break;
        out[best].join(out[best + 1]);
        out.erase(out.begin() + std::ptrdiff_t(best) + 1);
        grows.erase(grows.begin() + std::ptrdiff_t(best));
        if (best > 0)
            grows[best - 1] = growth(best - 1);
        if (best < grows.size())
            grows[best] = growth(best);
    }
    std::vector<QRectF> rectsOut;
    rectsOut.reserve(out.size());
    for (const Span& s : out)
        rectsOut.emplace_back(s.left, s.top, s.right - s.left, s.bottom - s.top);
    return rectsOut;
}

View ParticleLayer::view() const
{
    const double headroom = std::max(0.0, this->headroom);
    const Reach reach = this->reach;
    // Every particle, through `drawAll` or one at a time.
    const DrawAll draw = drawAll ? drawAll
        : this->draw ? DrawAll([one = this->draw](QPainter& p, const std::vector<ParticleField::Particle>& particles) {
              for (const ParticleField::Particle& particle : particles) {
                  p.save();
                  one(p, particle);
                  p.restore();
              }
          })
                     : DrawAll();
    return Component([headroom, draw, reach](Context& ctx) -> View {
        ParticleField* field = ctx.object<ParticleField>();
        if (!field)
            return {};
        LayerState& st = ctx.state<LayerState>();
        // Waking or settling pauses or runs the timeline: this view alone is built again.
        ctx.observe(field, &ParticleField::isActiveChanged);
        field->setTaskClock(ctx.host().clock());
        const QPointer<ParticleField> weak = field;
        const std::shared_ptr<double> lastFrame = st.lastFrame;
        const TimelineSchedule schedule = TimelineSchedule::animation(1.0 / 60, !field->isActive());
        if (!reach) {
            return TimelineView(schedule, [weak, lastFrame, headroom, draw](const TimelineContext& tc) {
                // One step per frame: a build between frames (a hover, a press) or the
                // first build after a pause carries a time already seen and steps nothing.
                if (weak && tc.time != *lastFrame)
                    weak->step(tc.date);
                *lastFrame = tc.time;
                return Canvas([weak, headroom, draw](QPainter& p, QSizeF) {
                    if (!weak || !draw)
                        return;
                    p.translate(0, headroom);
                    p.save();
                    draw(p, weak->particles());
                    p.restore();
                }).padding(Edges { -headroom, 0, 0, 0 });
            });
        }
        // The canvas reads the field as it paints, so a tick makes nothing and
        // lays nothing out: it repaints where the particles were and are, in a
        // few clusters along the bar.
        const std::shared_ptr<LayerTrack> track = st.track;
        const View particles
            = TimelineView(schedule,
                [weak, lastFrame, headroom, draw, reach, track](const TimelineContext& tc) -> View {
                    if (weak && tc.time != *lastFrame)
                        weak->step(tc.date);
                    *lastFrame = tc.time;
                    LayerTrack& t = *track;
                    // What was drawn before, then what is drawn now.
                    std::vector<QRectF>& changed = t.scratch;
                    changed.swap(t.drawn);
                    t.drawn.clear();
                    constexpr double inf = std::numeric_limits<double>::infinity();
                    Span edges { inf, inf, -inf, -inf };
                    t.reach.clear();
                    if (weak) {
                        t.reach.reserve(weak->particles().size());
                        for (const ParticleField::Particle& particle : weak->particles()) {
                            const QRectF r = particleRect(particle, reach, headroom);
                            t.reach.push_back(r);
                            if (r.isEmpty())
                                continue;
                            t.drawn.push_back(r);
                            edges.join({ r.x(), r.y(), r.x() + r.width(), r.y() + r.height() });
                        }
                        t.reachedAt = weak->changeCount();
                    }
                    const QRectF reached = edges.left == inf
                        ? QRectF()
                        : QRectF(edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top);
                    changed.insert(changed.end(), t.drawn.begin(), t.drawn.end());
                    const QRectF layer(QPointF(0, 0), t.layer);
                    // Nothing to draw in a field at rest: no frame to move or repaint.
                    if (!tc.hasContent)
                        t.area = reached.isEmpty() ? QRectF() : layer.united(reached);
                    else if (t.area.isEmpty() && !reached.isEmpty())
                        t.area = layer.united(reached);
                    else if (!reached.isEmpty() && !t.area.contains(reached))
                        // Past the layer: grown with room to spare, as what flies
                        // out mostly flies on.
                        t.area = t.area.united(reached.adjusted(-32, -32, 32, 32));
                    if (tc.hasContent) {
                        std::vector<QRectF> rects = clusterAlongX(changed, particleBin, particleClusters, particleSeam);
                        for (QRectF& r : rects)
                            r.translate(-t.area.topLeft());
                        tc.keepsContent(std::move(rects));
                        return {};
                    }
                    return LiveCanvas([weak, headroom, draw, reach, track](QPainter& p, QSizeF) {
                        if (!weak || !draw)
                            return;
                        p.translate(-track->area.x(), headroom - track->area.y());
                        p.save();
                        const std::vector<ParticleField::Particle>& all = weak->particles();
                        if (!p.hasClipping()) {
                            draw(p, all);
                            p.restore();
                            return;
                        }
                        // A paint of part of the window draws only what reaches into it.
                        const QRectF clip = p.clipBoundingRect().translated(0, headroom).adjusted(-1, -1, 1, 1);
                        std::vector<ParticleField::Particle>& some = track->culled;
                        some.clear();
                        const bool known = track->reachedAt == weak->changeCount() && track->reach.size() == all.size();
                        for (size_t i = 0; i < all.size(); ++i) {
                            const QRectF r = known ? track->reach[i] : particleRect(all[i], reach, headroom);
                            if (r.isEmpty() || r.intersects(clip))
                                some.push_back(all[i]);
                        }
                        draw(p, some.size() == all.size() ? all : some);
                        p.restore();
                    });
                })
                  .liveFrame([track] { return track->area.width(); }, [track] { return track->area.height(); },
                      align::topLeading)
                  .liveOffset([track] { return track->area.x(); }, [track] { return track->area.y(); });
        constexpr double any = std::numeric_limits<double>::infinity();
        return ZStack(align::topLeading, { particles })
            // The bar's edge moves by a point or two as a magnified row's
            // width changes: the particles in flight stay where they are,
            // rather than all of them repainting to move by so little.
            .holdsPlace([weak] { return weak && weak->isActive(); }, 2)
            .frame(0, std::nullopt, any, 0, std::nullopt, any, align::topLeading)
            .onGeometryChange(CoordinateSpace::global(), [track](const QRectF& r) { track->layer = r.size(); })
            .padding(Edges { -headroom, 0, 0, 0 });
    }).allowsHitTesting(false);
}
