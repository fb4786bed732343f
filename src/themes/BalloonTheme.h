#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "themes/ParticleField.h"

#include <QRectF>
#include <QStringList>

#include <memory>
#include <vector>

// Icons as balloons over a sky: a breeze sways them every 30 s, a press
// inflates one until it pops with a puff of air and springs back.
class BalloonTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        std::vector<ui::Color> sky; // top first
        std::vector<ui::Color> confetti; // the first is the accent
        ui::Color divider;
        ui::Color air;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    explicit BalloonTheme(Palette palette)
        : palette(std::move(palette))
    {
    }

    double hoverScale() const override { return 1.06; }
    double hoverLift() const override { return 0.12; }
    double overlayHeadroom() const override { return 2.0; }
    ui::Color patternColor() const override { return palette.confetti.front(); }
    ui::Color indicatorColor() const override { return palette.confetti.front(); }
    ui::View background(double iconSize) const override;
    // Its bar is kept pictures already: a layer of them would be made again
    // whenever a magnifying bar's width holds for a frame, and used once.
    bool backgroundMoves() const override { return true; }
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
    ui::View overlay(double iconSize) const override;

    Palette palette;
};

// The 18 particles of a pop over an icon's frame: a ring, twelve streaks, five puffs.
std::vector<ParticleField::Particle> balloonPop(const QRectF& frame, ui::Random& random);
void drawBalloonAir(QPainter& p, const ParticleField::Particle& particle, const ui::Color& color);
ui::View BalloonIcon(const DockItem& item);

namespace Balloon {
struct Inflation {
    double scale = 1;
    double stretch = 1;
};
struct BreezeMotion {
    double sway = 0;
    double bob = 0;
};
Inflation inflationAt(double t); // t seconds into the inflation
BreezeMotion breezeAt(double t);
constexpr double inflationDuration = 1.43;
constexpr double breezeDuration = 3.6;
constexpr double popDelay = 0.85;
} // namespace Balloon
