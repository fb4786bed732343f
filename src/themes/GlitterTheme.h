#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "themes/ParticleField.h"

#include <QList>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class QPainter;

// The default look: a velvet bar sprinkled with fixed specks, icons that shed
// glints while hovered and burst into glitter when pressed, and glitter that
// settles on the bar.
class GlitterTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        QList<ui::Color> velvet; // the bar's gradient, top first; two colours
        QList<ui::Color> glitter; // specks, particles, accents; three or more
    };

    explicit GlitterTheme(Palette palette)
        : m_palette(std::move(palette))
    {
    }
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);
    static const QList<Palette>& palettes();
    static const QStringList& colorSetNames();
    const Palette& palette() const { return m_palette; }

    double hoverScale() const override { return 1.1; }
    double hoverLift() const override { return 0.08; }
    double overlayHeadroom() const override { return 2.0; }
    ui::Color patternColor() const override { return m_palette.glitter.first(); }
    ui::Color indicatorColor() const override { return m_palette.glitter.first(); }
    ui::View background(double iconSize) const override;
    // Its pieces are kept pictures already (the specks as the pixels they leave
    // on the velvet's): a layer of them would be made again whenever a
    // magnifying bar's width holds for a frame, and used once.
    bool backgroundMoves() const override { return true; }
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
    ui::View overlay(double iconSize) const override;

private:
    Palette m_palette;
};

// The tile's icon: sheds glints into the environment's particle field while
// hovered, bursts when pressed, and keeps the field's floor under itself.
struct GlitteringIcon {
    DockItem item;
    bool isHovered = false;
    int colorCount = 1;

    ui::View view() const;
};

// 60 particles thrown up from the centre of an icon's frame.
std::vector<ParticleField::Particle> glitterBurst(ui::Random& random, int colorCount, const QRectF& frame);
// One particle drifting down from along an icon's top edge.
ParticleField::Particle glitterGlint(ui::Random& random, int colorCount, const QRectF& frame);
// One particle as a dot, diamond or star, twinkling and fading in its last half second.
void drawGlitter(QPainter& p, const ParticleField::Particle& particle, const QList<ui::Color>& colors);
// Every particle so, oldest first: the same pixels, with the painter set to the
// device's pixels once for all the sprites.
void drawGlitterField(
    QPainter& p, const std::vector<ParticleField::Particle>& particles, const QList<ui::Color>& colors);
// The soft shadow a bar casts.
struct BarShadowStyle {
    ui::Color color;
    qreal radius = 0;
    qreal dx = 0;
    qreal dy = 0;
};

// A bar's shadow and its face in one picture, drawn once per height and widened
// along its middle: a bar whose width changes on every frame of a magnification
// draws nothing anew and is one copy a frame. `key` names the look, `ends` is
// how far in from either side it may differ from its middle, `faceMargin` how
// far the face reaches out of its frame; `face` draws into the bar's frame, and
// `fixed` over it at the bar's size, not widened (its own part of `key`).
ui::View ShadowedBar(quint64 key, qreal ends, const ui::Shape& outline, const BarShadowStyle& shadow, qreal faceMargin,
    std::function<void(QPainter&, const QRectF&)> face, std::function<void(QPainter&, QSizeF)> fixed = {});
// A rounded bar's shadow, fill and edge stroked inside it, as one such picture.
ui::View KeptBarFace(quint64 key, qreal cornerRadius, const ui::Paint& fill, const ui::Color& edge, qreal edgeWidth,
    const BarShadowStyle& shadow);

// The shadow of a capsule (a label's) laid behind it at its size: blurred once
// per height in the process and widened along its middle, so label after label
// in a sweep, each a view of its own, blurs nothing anew.
ui::View CapsuleShadow(const ui::Color& color, qreal radius, qreal dx = 0, qreal dy = 0);

// The bar's fixed specks: one in each cell of `glitterSpeckCell` points,
// counted out from the bar's centre, so widening the bar about its centre adds
// specks at its ends and moves none. With a corner radius, clipped to the
// bar's continuous rounded outline.
void drawGlitterSpecks(
    QPainter& p, QSizeF size, const QList<ui::Color>& colors, std::optional<double> cornerRadius = std::nullopt);
// Specks drawGlitterSpecks has cut by the outline (only one that crosses the
// outline, or all near the corners on a painter that turns or scales unevenly), for tests.
inline std::atomic<int> glitterSpeckClips { 0 };
inline constexpr double glitterSpeckCell = 9;
// Cells are numbered from this at the centre, so that their hashes stay positive.
inline constexpr qint64 glitterSpeckBase = qint64(1) << 24;
// The top-left corner of the speck of `cell` (0 starts at the centre, negative
// ones lie left of it) in a bar of `height` (whole points) whose centre is at `centre`.
QPointF glitterSpeck(qint64 cell, double centre, quint64 height);
