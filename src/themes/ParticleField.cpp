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

struct LayerState {
    // The timeline time last seen: a new one is a new frame.
    std::shared_ptr<double> lastFrame = std::make_shared<double>(-std::numeric_limits<double>::infinity());
    // Where the canvas lies, from the latest step.
    std::shared_ptr<QRectF> area = std::make_shared<QRectF>();
};

} // namespace

namespace {

// The whole points the particles' drawings cover, in the canvas's space (the bar's,
// moved down by the headroom); empty without particles. Whole, so that drawing
// from a corner of it puts each particle on the same pixels as from the bar's.
QRectF particleArea(const ParticleField& field, const ParticleLayer::Reach& reach, double headroom)
{
    double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
    for (const ParticleField::Particle& particle : field.particles()) {
        const double r = reach(particle);
        const QPointF at = particle.position;
        if (!std::isfinite(r) || !std::isfinite(at.x()) || !std::isfinite(at.y()))
            continue;
        left = std::min(left, at.x() - r);
        right = std::max(right, at.x() + r);
        top = std::min(top, at.y() - r);
        bottom = std::max(bottom, at.y() + r);
    }
    if (!(left <= right) || !(top <= bottom))
        return {};
    // Far outside any window, nothing is drawn there anyway.
    constexpr double limit = 1e6;
    left = std::clamp(std::floor(left), -limit, limit);
    right = std::clamp(std::ceil(right), -limit, limit);
    top = std::clamp(std::floor(top + headroom), -limit, limit);
    bottom = std::clamp(std::ceil(bottom + headroom), -limit, limit);
    return QRectF(left, top, std::max(1.0, right - left), std::max(1.0, bottom - top));
}

} // namespace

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
        // The canvas is laid over the particles alone: a tick repaints where
        // they were and where they are, and the rest of the bar stays.
        const std::shared_ptr<QRectF> area = st.area;
        const View particles
            = TimelineView(schedule,
                [weak, lastFrame, headroom, draw, reach, area](const TimelineContext& tc) {
                    if (weak && tc.time != *lastFrame)
                        weak->step(tc.date);
                    *lastFrame = tc.time;
                    *area = weak ? particleArea(*weak, reach, headroom) : QRectF();
                    const QPointF origin = area->topLeft();
                    return Canvas([weak, origin, headroom, draw](QPainter& p, QSizeF) {
                        if (!weak || !draw)
                            return;
                        p.translate(-origin.x(), headroom - origin.y());
                        p.save();
                        draw(p, weak->particles());
                        p.restore();
                    });
                })
                  .liveFrame([area] { return area->width(); }, [area] { return area->height(); }, align::topLeading)
                  .liveOffset([area] { return area->x(); }, [area] { return area->y(); });
        constexpr double any = std::numeric_limits<double>::infinity();
        return ZStack(align::topLeading, { particles })
            .frame(0, std::nullopt, any, 0, std::nullopt, any, align::topLeading)
            .padding(Edges { -headroom, 0, 0, 0 });
    }).allowsHitTesting(false);
}
