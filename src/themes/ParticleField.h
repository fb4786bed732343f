#pragma once

#include "ui/Clock.h"
#include "ui/Random.h"
#include "ui/View.h"

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QPainter;

// The particle engine of the glitter, balloon and fart themes: live particles and
// continuous sources, advanced once per displayed frame by a `ParticleLayer`.
//
// Made once per themed view and found in the view environment
// (`ctx.object<ParticleField>()`). Theme icons `add` bursts, `emit` and
// `stopEmitting` sources and set `floorY`; the theme's overlay is a
// `ParticleLayer` that steps the field and draws each particle with the
// theme's own function. The engine knows no shapes or colours: `kind`, `color`
// and `seed` mean whatever the drawing function makes of them.
//
// All positions are in the "dockPanel" space of the padded bar (top-left
// origin, y down, points). Only `isActive` is observed; everything else
// changes silently, because the layer redraws on its own timeline.
//
// Main thread only.
class ParticleField : public QObject {
    Q_OBJECT
public:
    struct Particle {
        QPointF position;
        QPointF velocity; // points a second; positive y is downward
        double size = 1; // what it measures is up to the drawing function
        double life = 1; // seconds; removed once `age` reaches it
        double gravity = 0; // points a second², added to the downward speed
        double drag = 0; // a second
        double spin = 0; // radians a second
        double angle = 0; // radians
        int kind = 0;
        int color = 0;
        bool landsOnFloor = false; // comes to rest at `floorY` when falling onto it
        double seed = 0;
        double age = 0;
        std::optional<double> restingSince; // the age at which it landed
    };
    using Maker = std::function<Particle()>;
    // Ages over which an emitter's rate eases to nothing (closed range, seconds).
    struct Fade {
        double lower = 0;
        double upper = 0;
    };

    explicit ParticleField(ui::Random& random, QObject* parent = nullptr);
    ~ParticleField() override;

    bool isActive() const { return m_isActive; }
    const std::vector<Particle>& particles() const { return m_particles; }
    // Counts the changes of `particles`: equal counts, the same particles.
    quint64 changeCount() const { return m_changes; }
    double floorY() const { return m_floorY; }
    void setFloorY(double y) { m_floorY = y; }
    int maxParticles() const { return m_maxParticles; }
    std::optional<double> lastStep() const { return m_lastStep; }
    bool isSettling() const { return m_settling; }
    bool hasEmitter(const QString& key) const { return m_emitters.count(key) != 0; }
    int emitterCount() const { return int(m_emitters.size()); }
    // The generator makers draw from.
    ui::Random& random() const { return *m_random; }

    // Appends particles after the live ones, keeps the newest `maxParticles`
    // and wakes the field.
    void add(std::vector<Particle> particles);
    // Starts a source of `rate` particles a second under `key`, replacing any
    // source there but keeping the fraction of a particle it was owed. Without
    // a fade it runs until stopped; with one it eases off between the fade's
    // ages and ends at its upper bound.
    void emit(const QString& key, double rate, std::optional<Fade> fade, Maker make);
    void stopEmitting(const QString& key);

    // Advances to the frame's date, by at most 0.05 s. The first step after the
    // field wakes only notes the date. Called by the layer once per frame.
    void step(const QDateTime& now);
    void step(double nowSeconds);

    // Where the settle task waits for its turn; the layer hands in its host's
    // clock, so stepped time in a test or the renderer settles the field too.
    void setTaskClock(ui::Clock& clock) { m_clock = &clock; }

Q_SIGNALS:
    void isActiveChanged();

private:
    struct Emitter {
        double rate = 0;
        std::optional<Fade> fade;
        Maker make;
        double owed = 0;
        double age = 0;
    };
    void wake();
    void setActive(bool on);
    void trim();

    ui::Random* m_random;
    ui::Clock* m_clock;
    bool m_isActive = false;
    std::vector<Particle> m_particles;
    quint64 m_changes = 0;
    double m_floorY = 0;
    int m_maxParticles = 450;
    std::map<QString, Emitter> m_emitters; // ordered, so a seeded picture comes out the same
    std::optional<double> m_lastStep;
    bool m_settling = false;
    ui::Task m_settle;
};

// The emitter's strength at an age: 1 before the fade, easing to 0 at its end.
// A fade whose bounds meet is a step at that age.
double emitterStrength(const std::optional<ParticleField::Fade>& fade, double age);

// Draws what falls in `bounds` (the painter's coordinates) a few device rows at
// a time. Qt shares an antialiased outline of about 96 spans or more out among
// its painting threads, which costs far more than it saves on shapes this
// small; in bands each stays on this thread. The pixels are the same.
void paintInBands(QPainter& p, const QRectF& bounds, const std::function<void(QPainter&)>& draw);
// Strokes `path` with `pen` so: its outline is worked out once and filled band
// after band, where stroking in each band would work it out again each time.
void strokeInBands(QPainter& p, const QPainterPath& path, const QPen& pen);

// Rects gathered into a few along x, for a repaint: each joins the others whose
// centre lies in the same `bin` points, then neighbours merge while there are
// more than `most`, or while a merge adds less area than `seam`.
std::vector<QRectF> clusterAlongX(const std::vector<QRectF>& rects, double bin, int most, double seam);
// What a particle layer's tick repaints, so gathered.
inline constexpr double particleBin = 24;
inline constexpr int particleClusters = 4;
inline constexpr double particleSeam = 1500;

// A theme's overlay over the padded bar: steps the environment's field once per
// frame (at most 60 a second, paused while the field is idle) and draws every
// particle, oldest first, on one canvas that reaches `headroom` points above
// the bar. It takes no pointer events.
struct ParticleLayer {
    // Draws one particle; the painter is the bar's "dockPanel" space, saved
    // and restored around each call.
    using Draw = std::function<void(QPainter&, const ParticleField::Particle&)>;
    // How far from its position a particle's drawing reaches, in points. With
    // it the canvas covers only the particles, so a tick repaints their area
    // rather than the whole bar's.
    using Reach = std::function<double(const ParticleField::Particle&)>;
    // Draws every particle, oldest first, in place of `draw`: a theme that
    // stamps kept pictures sets the painter up once for all of them. The
    // painter is saved and restored around the call.
    using DrawAll = std::function<void(QPainter&, const std::vector<ParticleField::Particle>&)>;
    double headroom = 80;
    Draw draw;
    Reach reach = {};
    DrawAll drawAll = {};

    ui::View view() const;
};
