#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "ui/Clock.h"
#include "ui/Random.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QStringList>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// Lava poured from vents above the icons: a particle fluid that falls, flows
// around the icons, cools and lands as crust on a row of 2-pt ground columns,
// which spreads while hot, cools, and sinks back into the ground. Advanced only
// by the lava layer's timeline; its two flags say whether that timeline runs.
class LavaFlow : public QObject {
    Q_OBJECT
public:
    struct Particle {
        QPointF position;
        QPointF velocity;
        double heat = 1;
        double grounded = 0;
        double size = 1;
        double crusting = 0;
    };
    struct Vent {
        QPointF origin;
        double until = 0;
        double rate = 0;
        double owed = 0;
    };
    struct Icon {
        QRectF frame;
        bool isRunning = false;
        const void* owner = nullptr; // the view that wrote it, so only it removes it
    };
    struct Obstacle {
        QRectF rect;
        qreal radius = 0;
    };

    static constexpr double gravity = 520;
    static constexpr double cellSize = 6;
    static constexpr int maxParticles = 320;
    static constexpr double distantPast = -std::numeric_limits<double>::infinity();

    explicit LavaFlow(ui::Random& random, QObject* parent = nullptr);
    void setClock(ui::Clock& clock) { m_clock = &clock; }

    bool isFlowing() const { return m_isFlowing; }
    bool isSettling() const { return m_isSettling; }
    bool randomFlows() const { return m_randomFlows; }
    // A change cancels the random eruptions; a change to true starts them anew.
    void setRandomFlows(bool on);

    void tick(double now);
    void step(double now, double dt);
    std::vector<Obstacle> obstacles() const;
    void resize(qreal width, qreal groundY);
    void erupt(QPointF at, double duration, double rate, double now);
    void setIcon(const QString& id, const QRectF& frame, bool isRunning, const void* owner = nullptr);
    // Drops the entry, unless another view has written it since.
    void removeIcon(const QString& id, const void* owner = nullptr);

    void emitParticles(double now, double dt);
    void deposit(const Particle& particle, double now);
    void settleGround(double now, double dt);
    void publish(double now);

    const std::vector<Particle>& particles() const { return m_particles; }
    const std::vector<qreal>& heights() const { return m_heights; }
    const std::vector<double>& heat() const { return m_heat; }
    const std::vector<double>& landedAt() const { return m_landedAt; }
    const std::vector<Vent>& vents() const { return m_vents; }
    const QHash<QString, Icon>& icons() const { return m_icons; }
    qreal groundY() const { return m_groundY; }
    qreal width() const { return m_width; }
    std::optional<double> lastStep() const { return m_lastStep; }
    bool hasWakeTask() const { return m_wakeTask.isPending(); }
    bool hasRandomTask() const { return m_randomTask.isPending(); }

    // For tests and benchmarks: the state as plain arrays.
    std::vector<Particle>& particlesForTest() { return m_particles; }
    std::vector<qreal>& heightsForTest() { return m_heights; }
    std::vector<double>& heatForTest() { return m_heat; }
    std::vector<double>& landedAtForTest() { return m_landedAt; }

Q_SIGNALS:
    void isFlowingChanged();
    void isSettlingChanged();
    void randomFlowsChanged();

private:
    struct Flags {
        bool flowing = false;
        bool settling = false;
    };
    Flags computeFlags(double now) const;
    void collectObstacles(std::vector<Obstacle>& out) const;
    void applyFlags();
    void startRandomFlows();
    void scheduleRandomFlow(quint64 generation);
    void randomFlow(quint64 generation);
    double clockNow() const;

    ui::Random* m_random;
    ui::Clock* m_clock = nullptr;
    bool m_isFlowing = false;
    bool m_isSettling = false;
    bool m_randomFlows = false;
    std::vector<Particle> m_particles;
    std::vector<qreal> m_heights;
    std::vector<double> m_heat;
    std::vector<double> m_landedAt;
    std::vector<Vent> m_vents;
    QHash<QString, Icon> m_icons;
    qreal m_groundY = 0;
    qreal m_width = 0;
    std::optional<double> m_lastStep;
    ui::Task m_flagTask;
    ui::Task m_wakeTask;
    ui::Task m_randomTask;
    quint64 m_randomGeneration = 0;

    // Scratch of one sub-step, kept to avoid allocating every frame.
    std::vector<int> m_bucketStart, m_bucketItems, m_pairStart, m_pairs, m_lowerStart, m_lower, m_cursor, m_fill;
    std::vector<int> m_sliceStart, m_sliceItems;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_cells;
    std::vector<QPointF> m_previous, m_bucketPositions;
    std::vector<quint8> m_touched, m_onGround;
    std::vector<Particle> m_deposits;
    std::vector<Obstacle> m_obstacles;
    std::vector<double> m_flow;
    std::vector<double> m_x, m_y, m_nearQ, m_nearX, m_nearY;
    std::vector<int> m_nearIndex;
};

class LavaTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        std::vector<ui::Color> bar; // top, bottom
        ui::Color ground;
        ui::Color hot;
        ui::Color molten;
        ui::Color cooling;
        ui::Color rock;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    LavaTheme(Palette palette, bool randomFlows)
        : palette(std::move(palette))
        , randomFlows(randomFlows)
    {
    }

    double hoverScale() const override { return 1.06; }
    double hoverLift() const override { return 0.04; }
    double overlayHeadroom() const override { return 1.0; }
    ui::Color patternColor() const override { return palette.molten; }
    ui::Color indicatorColor() const override { return palette.hot; }
    ui::View background(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
    ui::View overlay(double iconSize) const override;

    Palette palette;
    bool randomFlows = true;
};

ui::View VolcanoIcon(const DockItem& item, bool isHovered, const ui::Color& glow);
ui::View LavaLayer(const LavaTheme::Palette& palette, qreal groundInset, qreal headroom, bool randomFlows);

namespace Lava {
// The crust's colour at a heat from 0 (rock) to 1 (hot).
ui::Color heatColor(const LavaTheme::Palette& palette, double heat);
// The top centre of a frame inset by a tenth on every side: where lava leaves an icon.
QPointF ventPoint(const QRectF& frame);

struct BlobPass {
    ui::Color color;
    double threshold;
    double radius; // of the particle's disc
};
// The four passes (glow, body, core, crust) for one particle.
std::array<double, 4> passRadii(const LavaFlow::Particle& particle);
std::array<BlobPass, 4> passes(const LavaTheme::Palette& palette);

// The crust's picture at device pixels, kept while what it shows holds.
struct GroundPicture {
    QImage image;
    quint64 key = 0;
};

// Masks reused from frame to frame.
struct BlobScratch {
    std::array<std::vector<uchar>, 4> masks; // one per pass, at the group's size
    std::vector<uchar> shadow;
    QImage group;
    QImage scaled; // a run of the group at device pixels
    std::vector<QRect> runs, inked; // runs of tiles holding lava, and the box of what each holds
    std::vector<std::uint16_t> bodyTaps, shadowTaps;
    std::vector<uchar> row, rows; // the blur's padded lines
    std::vector<std::pair<int, int>> spans; // what each of `rows` may hold
    std::vector<std::uint16_t> acc;
    int blurs = 0;
    GroundPicture ground;
};
// `kept`, when given, is the picture of the last paint, made again only when the crust changed.
void drawGround(QPainter& p, const LavaTheme::Palette& palette, const std::vector<qreal>& heights,
    const std::vector<double>& heat, qreal groundY, GroundPicture* kept = nullptr);
// Blurred and thresholded discs at one pixel per point inside the particles' bounds.
void drawParticles(QPainter& p, const LavaTheme::Palette& palette, const std::vector<LavaFlow::Particle>& particles,
    BlobScratch& scratch);
} // namespace Lava
