#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "dock/WallClockBeat.h"
#include "ui/Animation.h"

#include <QDateTime>
#include <QStringList>

#include <memory>
#include <vector>

// A patch of sky with a rope between two poles; every icon hangs from it on a
// peg, sways in a gust that crosses the dock every 30 s, flaps while the
// pointer rests on it and drops off the line when pressed.
class ClotheslineTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        std::vector<ui::Color> sky; // top, bottom
        ui::Color rope;
        ui::Color peg;
        ui::Color tag;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    explicit ClotheslineTheme(Palette palette)
        : palette(std::move(palette))
    {
    }

    double hoverScale() const override { return 1.0; }
    double hoverLift() const override { return 0; }
    ui::Color patternColor() const override { return palette.tag; }
    ui::Color indicatorColor() const override { return palette.tag; }
    // Drawn from kept pictures: a layer of it would be made again whenever a
    // magnifying sweep changes the bar's width, most frames of it.
    bool backgroundMoves() const override { return true; }
    ui::View background(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;

    // The flap of a hovered icon, in degrees, `elapsed` seconds into the hover.
    static double flapAngle(double elapsed);

    Palette palette;
};

ui::View Yard(const ClotheslineTheme::Palette& palette, qreal cornerRadius, qreal lineY);
ui::View Peg(const ui::Color& color);
ui::View Laundry(const DockItem& item, bool isHovered, const ui::Color& peg);

namespace Clothesline {

// Seconds from `now` (wall clock) to the next gust of an icon whose centre
// lies at `midX` points; gusts cross the dock from left to right.
double secondsToGust(double wallNow, double midX);

// The gusts of one icon: a beat every 30 s of the wall clock, later the
// further right the icon hangs.
using GustTimer = WallClockBeat;

// How a dropped icon moves: down, turned and faded.
struct DropMotion {
    double y = 0;
    double angle = 0;
    double opacity = 1;
};
// The drop's tracks for an icon of this height, turning to `turn` degrees as it falls.
std::vector<ui::KeyframeAnimator<DropMotion>::Track> dropTracks(double iconSize, double turn);
DropMotion dropAt(const DropMotion& from, double iconSize, double turn, double t);
double swayAt(double from, double t);
constexpr double swayDuration = 3.0;
constexpr double dropDuration = 1.28;

} // namespace Clothesline
