#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "ui/Clock.h"
#include "ui/Random.h"
#include "ui/View.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QTransform>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// Kernels that burst from a tile's spout, fly up, bounce along the bar, lie
// still a while and vanish. Advanced in 1/120-s sub-steps by the popcorn
// layer; asleep (drawing nothing) on the next turn once nothing is left.
class PopcornSimulation : public QObject {
    Q_OBJECT
public:
    struct Puff {
        double dx, dy, r;
    };
    struct Piece {
        QPointF position;
        QPointF velocity;
        double angle = 0;
        double spin = 0;
        qreal size = 10;
        int shape = 0;
        double seed = 0;
        QSizeF stretch { 1, 1 };
        std::optional<double> restingSince;

        // The shape's puffs, jittered by the seed, in units of `size`.
        std::vector<Puff> puffs() const;
    };
    struct Flash {
        QPointF point;
        double time = 0;
    };
    struct Kernel {
        double time = 0;
        QPointF origin;
    };

    static constexpr double gravity = 1100;
    static constexpr int maxPieces = 90;
    static constexpr int maxSubsteps = 16;

    explicit PopcornSimulation(ui::Random& random, QObject* parent = nullptr);
    void setClock(ui::Clock& clock) { m_clock = &clock; }

    bool isActive() const { return m_isActive; }
    const std::vector<Piece>& pieces() const { return m_pieces; }
    const std::vector<Flash>& flashes() const { return m_flashes; }
    const std::vector<Kernel>& pending() const { return m_pending; }
    qreal width() const { return m_width; }
    qreal floor() const { return m_floor; }
    void setWidth(qreal w) { m_width = w; }
    void setFloor(qreal f) { m_floor = f; }
    std::optional<double> lastStep() const { return m_lastStep; }
    bool isSettling() const { return m_settling; }

    void pop(int count, QPointF origin, double now);
    void step(double now);

    std::vector<Piece>& piecesForTest() { return m_pieces; }

Q_SIGNALS:
    void isActiveChanged();

private:
    void substep(double now, double dt);
    void spawn(double now, QPointF origin);

    ui::Random* m_random;
    ui::Clock* m_clock = nullptr;
    bool m_isActive = false;
    std::vector<Piece> m_pieces;
    std::vector<Flash> m_flashes;
    std::vector<Kernel> m_pending;
    qreal m_width = 1;
    qreal m_floor = 60;
    std::optional<double> m_lastStep;
    bool m_settling = false;
    ui::Task m_settleTask;
};

// A glossy butter panel, tickets for names, and popcorn.
class PopcornTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        std::vector<ui::Color> panel; // top, bottom
        ui::Color rim;
        ui::Color ticket;
        ui::Color marker;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);
    static ui::Color popcornYellow();

    explicit PopcornTheme(Palette palette)
        : palette(std::move(palette))
    {
    }

    double hoverScale() const override { return 1.1; }
    double hoverLift() const override { return 0.08; }
    double overlayHeadroom() const override { return 2.2; }
    ui::Color patternColor() const override { return popcornYellow(); }
    ui::Color indicatorColor() const override { return palette.marker; }
    ui::View background(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
    ui::View overlay(double iconSize) const override;

    Palette palette;
};

ui::View ButterPanel(const PopcornTheme::Palette& palette, qreal cornerRadius);
ui::View PoppingIcon(const DockItem& item);
ui::View PopcornLayer(qreal headroom);

namespace Popcorn {
// A piece's fade: whole while it moves, fading over its last 0.8 s at rest.
double fade(const PopcornSimulation::Piece& piece, double now);
// The flash's six rays at an age, as (inner, outer) radius and opacity; none once over.
struct FlashLook {
    qreal inner, outer;
    double opacity;
};
std::optional<FlashLook> flashLook(double age);
void drawFlash(QPainter& p, const PopcornSimulation::Flash& flash, double age);
// Everything drawFlash reaches at `age`; empty once the flash is over.
QRectF flashReach(const PopcornSimulation::Flash& flash, double age);
void drawPiece(QPainter& p, const PopcornSimulation::Piece& piece, double fade);

// Draws pieces as drawPiece does, keeping the pixels of each piece at rest: a
// resting piece no longer moves, so it is drawn once into a picture of its own
// that later frames copy at the piece's fade (a fading piece then fades as one
// layer, where drawPiece fades each puff on its own).
class PieceSprites {
public:
    void draw(QPainter& p, const std::vector<PopcornSimulation::Piece>& pieces, double now);
    // Pieces drawn from a kept picture on the last draw, for tests.
    int lastCopied() const { return m_copied; }
    // What the flashes and pieces drawn at `now` change since the latest call,
    // as the rects each reaches: flashes that grow, pieces that move, fade,
    // come to rest, appear or leave.
    std::optional<std::vector<QRectF>> changedArea(const std::vector<PopcornSimulation::Flash>& flashes,
        const std::vector<PopcornSimulation::Piece>& pieces, double now);
    // Everything a piece's drawing reaches, with a point to spare.
    static QRectF reachOf(const PopcornSimulation::Piece& piece);

private:
    struct Sprite {
        QTransform device;
        QPointF position;
        double angle = 0;
        QImage image;
        QPoint origin;
        quint64 drawn = 0;
    };
    QHash<double, Sprite> m_sprites; // by the piece's seed
    quint64 m_draws = 0;
    int m_copied = 0;
    ui::PieceChanges m_changes;
};
} // namespace Popcorn
