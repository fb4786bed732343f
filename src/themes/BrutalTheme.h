#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"

#include <QStringList>

#include <memory>
#include <vector>

// Neo-brutalist print: flat saturated boxes, thick black borders, hard offset
// shadows, an optional printed pattern and a heavy monospaced label.
class BrutalTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        ui::Color bar;
        ui::Color label;
        ui::Color ink; // icon tiles and shadows, separator, the user's pattern, running marker
        BackgroundPattern pattern; // the palette's own print
        ui::Color patternInk;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    BrutalTheme(qint64 colorSet, bool showsOwnPattern);

    double hoverScale() const override { return 1.06; }
    double hoverLift() const override { return 0.08; }
    ui::Animation hoverAnimation() const override { return ui::Animation::spring(0.1, 0.85, 0); }
    ui::Color patternColor() const override { return palette.ink; }
    ui::Color indicatorColor() const override { return palette.ink; }
    // Drawn from kept pictures: a layer of it would be made again whenever a
    // magnifying sweep changes the bar's width, most frames of it.
    bool backgroundMoves() const override { return true; }
    ui::View background(double iconSize) const override;
    ui::Shape barShape(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;

    Palette palette;
    bool showsOwnPattern;
};

// A flat box with a hard shadow `shadow` points to the lower right, an optional
// print clipped to it and a 2.5-point black border inside its edge.
ui::View BrutalBox(
    const ui::Color& fill, qreal cornerRadius, qreal shadow, BackgroundPattern pattern, const ui::Color& patternInk);
