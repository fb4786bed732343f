#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "ui/Clock.h"
#include "ui/Random.h"
#include "ui/View.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QSet>
#include <QSizeF>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Tiles as heavy circles resting on a stone ledge, with loose pebbles among
// them. Advanced in fixed 1/120-s sub-steps by the views that draw it; asleep
// (and drawing nothing) one second after everything has come to rest.
class PhysicsWorld : public QObject {
    Q_OBJECT
public:
    struct Body {
        QPointF home;
        qreal radius = 0;
        QPointF offset;
        QPointF velocity;
        double angle = 0;
        double spin = 0;
    };
    struct Pebble {
        QPointF position;
        QPointF velocity;
        qreal radius = 0;
        double angle = 0;
        double shade = 0;
    };

    static constexpr double gravity = 1500;
    static constexpr double frameRate = 120;
    static constexpr int maxSubsteps = 8;

    explicit PhysicsWorld(ui::Random& random, QObject* parent = nullptr);

    // Time, for `wake` and the settle task: the views hand in their host's clock.
    void setClock(ui::Clock& clock) { m_clock = &clock; }

    bool isAwake() const { return m_isAwake; }
    const QHash<QString, Body>& bodies() const { return m_bodies; }
    const std::vector<Pebble>& pebbles() const { return m_pebbles; }
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size) { m_size = size; }
    qreal floorY() const { return m_floorY; }
    int pebbleCount() const { return m_pebbleCount; }
    std::optional<double> lastStep() const { return m_lastStep; }
    bool isSettling() const { return m_settling; }

    void place(const QString& id, QPointF home, qreal radius);
    // A tile that left the dock takes its body with it.
    void remove(const QString& id);
    void scatterPebbles();
    void setPebbleCount(int count);
    std::optional<Body> body(const QString& id) const;
    // Whether a body is off its rest by a visible amount; one at rest is drawn at home.
    bool isMoving(const QString& id) const { return m_moving.contains(id); }
    static bool isAtRest(const Body& body);
    // Calls `changed` whenever the body of `id` starts moving or comes to rest
    // (one watcher a body; the body's removal forgets it).
    void watchMotion(const QString& id, std::function<void()> changed);
    // Whether the last step moved a pebble by a visible amount.
    bool arePebblesMoving() const { return m_pebblesMoving; }
    void nudge(const QString& id);
    void bump(const QString& id);
    void wake();
    void sweep(QPointF point, QPointF velocity);
    void step(double now);

    // For tests: the world as a test sets it up.
    std::vector<Pebble>& pebblesForTest() { return m_pebbles; }
    QHash<QString, Body>& bodiesForTest() { return m_bodies; }

Q_SIGNALS:
    void isAwakeChanged();
    void arePebblesMovingChanged();

private:
    void setAwake(bool awake);
    void updateMoving();
    void setPebblesMoving(bool moving);
    void integrate(double dt);
    bool isQuiet() const;
    Pebble makePebble(int index);
    void collideBodies(Body& a, Body& b);
    void collidePebbles(Pebble& a, Pebble& b);
    void collideBodyPebble(Body& body, Pebble& pebble);
    void recomputeFloor();
    double now() const { return m_clock ? m_clock->now() : 0; }

    ui::Random* m_random;
    ui::Clock* m_clock = nullptr;
    bool m_isAwake = false;
    QHash<QString, Body> m_bodies;
    QSet<QString> m_moving;
    QHash<QString, std::function<void()>> m_motionWatchers;
    std::vector<Pebble> m_pebbles;
    bool m_pebblesMoving = false;
    QSizeF m_size;
    qreal m_floorY = 0;
    int m_pebbleCount = 34;
    std::optional<double> m_lastStep;
    bool m_settling = false;
    std::optional<double> m_quietSince;
    // What each pebble has covered, and where each body's offset stood, since the run of stillness began.
    std::vector<QRectF> m_quietPebbles;
    QHash<QString, QPointF> m_quietOffsets;
    ui::Task m_settleTask;
};

// The one colour set of the rocks theme.
class RocksTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        ui::Color stone;
        ui::Color stoneDark;
        ui::Color text;
        ui::Color marker;
        struct Tint {
            double red = 1, green = 1, blue = 1;
        } pebble;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    explicit RocksTheme(Palette palette)
        : palette(std::move(palette))
    {
    }

    double hoverScale() const override { return 1.0; }
    double hoverLift() const override { return 0; }
    ui::Color patternColor() const override { return palette.marker; }
    ui::Color indicatorColor() const override { return palette.marker; }
    ui::View background(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
    ui::View overlay(double iconSize) const override;

    Palette palette;
};

ui::View Ledge(qreal cornerRadius, const RocksTheme::Palette& palette, int pebbleCount);
ui::View PhysicalIcon(const DockItem& item, bool isHovered);
ui::View PebbleLayer(const RocksTheme::Palette::Tint& tint);

namespace Rocks {

// The ledge's speckle for a size: light dots (one in three) and dark ones.
struct Speckle {
    std::vector<QPointF> light;
    std::vector<QPointF> dark;
};
Speckle speckle(QSizeF size);
// The speckle dots of a ledge filling `r` (points), unclipped or clipped to its
// outline; its stone and rim, the same all along the middle; and the whole ledge.
void drawSpeckle(QPainter& p, const QRectF& r);
void drawLedgeSpeckle(QPainter& p, const QRectF& r, qreal cornerRadius);

// A speckle drawn on whole device pixels: the top left `size` of `image`,
// whose top left goes to `origin`.
struct SpecklePicture {
    QImage image;
    QSize size;
    QPoint origin;
    std::vector<QRect> dots; // the pixels each dot reached
    void draw(QPainter& p, QPoint at) const;
};

// The ledge's speckle as drawLedgeSpeckle draws it, laid on whole pixels and
// kept as pictures of the dots of the last few sizes: a magnifying sweep swings
// the ledge between widths of a few whole points. Only the right end is cut
// anew for each width.
class KeptSpeckle {
public:
    explicit KeptSpeckle(int kept = 3)
        : m_kept(std::max(1, kept))
    {
    }
    void draw(QPainter& p, const QRectF& r, qreal cornerRadius);
    // Whether the last draw made a picture, for tests.
    bool drewAnew() const { return m_drewAnew; }

private:
    struct Key {
        qint64 columns = 0, rows = 0, dots = 0, height = 0;
        QPointF scale;
        qreal cornerRadius = 0;
        bool operator==(const Key& o) const;
    };
    struct Entry {
        Key key;
        SpecklePicture picture;
        quint64 used = 0;
    };
    int m_kept;
    std::vector<Entry> m_entries;
    Entry m_passing;
    QImage m_end; // the right end, cut
    quint64 m_uses = 0;
    bool m_drewAnew = false;
};
void drawSlab(QPainter& p, const QRectF& r, qreal cornerRadius, const RocksTheme::Palette& palette);
void drawRim(QPainter& p, const QRectF& r, qreal cornerRadius);
void drawLedge(QPainter& p, const QRectF& r, qreal cornerRadius, const RocksTheme::Palette& palette);

// Turns pointer samples over the ledge into strokes; the chain breaks when the
// pointer leaves, so coming back never strokes from the old point.
class StrokeTracker {
public:
    // A stroke's point and velocity, or none (a first sample, or outside).
    std::optional<std::pair<QPointF, QPointF>> sample(
        std::optional<QPointF> location, const ViewPlacement& placement, double now);

private:
    std::optional<std::pair<QPointF, double>> m_last;
};

// How one pebble is drawn, always the same for the same shade and radius.
struct PebbleLook {
    QPainterPath outline; // about the pebble's centre, unrotated
    ui::Color base;
    std::vector<std::pair<QPointF, qreal>> grains; // centre (unrotated, about the centre) and radius
    std::vector<bool> lightGrains;
};
PebbleLook pebbleLook(const PhysicsWorld::Pebble& pebble, const RocksTheme::Palette::Tint& tint);
void drawPebble(QPainter& p, const PhysicsWorld::Pebble& pebble, const RocksTheme::Palette::Tint& tint);

// Draws the pebbles as drawPebble does, keeping each still pebble's pixels: a
// pebble found where it lay on the frame before (to within a fiftieth of a
// pixel; a resting pebble still creeps) is drawn once more into a picture of
// its own, which later frames copy while it stays there. A moving pebble is
// stamped from pictures of its last few turns and places, to within a
// sixteenth of a pixel of its outline and an eighth of its place.
class PebbleSprites {
public:
    // `frame` tells the frame being painted: the parts of one frame's paint
    // draw each pebble as the first part did, so a moving pebble is not taken
    // for a still one there. Without it every draw is a frame of its own.
    void draw(QPainter& p, const std::vector<PhysicsWorld::Pebble>& pebbles, const RocksTheme::Palette::Tint& tint,
        std::optional<double> frame = std::nullopt);
    // Still pebbles drawn from a kept picture, and moving ones drawn anew, on the last draw, for tests.
    int lastCopied() const { return m_copied; }
    // Whether the latest draw stamped pebble `i` anew: still now, its next draw
    // copies its kept picture, which may differ from the stamp by a few levels.
    bool wasStamped(size_t i) const { return i < m_sprites.size() && m_sprites[i].stamped; }
    // What pebbles draw changed since the latest call, as the rects each reaches:
    // where pebbles moved from and to, appeared or left, and those whose latest
    // draw will be replaced by their kept picture.
    std::optional<std::vector<QRectF>> changedArea(const std::vector<PhysicsWorld::Pebble>& pebbles);
    // Everything a pebble's drawing reaches, with a point to spare.
    static QRectF reach(const PhysicsWorld::Pebble& pebble);
    int lastDrawnAnew() const { return m_drawnAnew; }

private:
    // A pebble's look, worked out once: its outline, its colours.
    struct Look {
        qreal radius = -1;
        double shade = -1;
        RocksTheme::Palette::Tint tint;
        QPainterPath outline;
        QColor light, base, dark;
        std::vector<std::pair<QPointF, qreal>> grains;
        std::vector<bool> lightGrains;
        std::array<QRgb, 256> ramp {}; // the stone's light, from upper left to lower right
    };
    // Paints a pebble of `look` turned by `angle` with its centre at `centre`
    // (pixels of `image`), at a scale of (sx, sy) pixels a point.
    static void renderStamp(QImage& image, const Look& look, double angle, QPointF centre, double sx, double sy);
    struct Stamp {
        qint64 turn = 0;
        int phaseX = 0, phaseY = 0;
        double sx = 0, sy = 0;
        QImage image;
        QPoint offset; // of its top left from the pixel the pebble's centre lies in
        quint64 used = 0;
    };
    const Look& lookFor(size_t index, const PhysicsWorld::Pebble& pebble, const RocksTheme::Palette::Tint& tint);
    void stamp(QPainter& p, size_t index, const PhysicsWorld::Pebble& pebble, const RocksTheme::Palette::Tint& tint,
        const QTransform& device);
    std::vector<Look> m_looks;
    std::vector<std::vector<Stamp>> m_stamps;
    quint64 m_uses = 0;
    int m_drawnAnew = 0;

    struct Key {
        double x = 0, y = 0, radius = 0, angle = 0, shade = 0, sx = 0, sy = 0;
        RocksTheme::Palette::Tint tint;
        // Whether a picture made for `o` still shows this pebble to within a fiftieth of a pixel.
        bool shows(const Key& o) const;
    };
    struct Sprite {
        Key key;
        QImage image;
        QPoint origin; // device pixel of the picture's top left
        bool stamped = false; // on the frame last painted
    };
    std::vector<Sprite> m_sprites;
    std::optional<double> m_frame;
    ui::PieceChanges m_changes;
    int m_copied = 0;
};

} // namespace Rocks
