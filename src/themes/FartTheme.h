#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "themes/ParticleField.h"

#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <memory>
#include <vector>

// A soft pastel bar in a handwritten style; a pressed icon squashes like a
// cushion and lets out gas puffs and wavy stink lines that drift up and fade.
class FartTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        std::vector<ui::Color> bar; // top first
        ui::Color gas;
        ui::Color text;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    explicit FartTheme(Palette palette)
        : palette(std::move(palette))
    {
    }

    double hoverScale() const override { return 1.08; }
    double hoverLift() const override { return 0.05; }
    double overlayHeadroom() const override { return 1.8; }
    ui::Color patternColor() const override { return palette.gas; }
    ui::Color indicatorColor() const override { return palette.text; }
    ui::View background(double iconSize) const override;
    // Its bar is kept pictures already: a layer of them would be made again
    // whenever a magnifying bar's width holds for a frame, and used once.
    bool backgroundMoves() const override { return true; }
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
    ui::View overlay(double iconSize) const override;

    static void drawGas(QPainter& p, const ParticleField::Particle& particle, const ui::Color& gas);

    Palette palette;
};

// Eight puffs out of one side of an icon (side +1 right, -1 left) and three stink lines.
std::vector<ParticleField::Particle> puffBurst(const QRectF& frame, int side, ui::Random& random);
ui::View FartingIcon(const DockItem& item);

namespace Fart {
// The squash and stretch, t seconds into it: width and height factors.
QSizeF squashAt(double t);
constexpr double squashDuration = 0.57;
} // namespace Fart
