#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"

#include <QPainterPath>

#include <QStringList>
#include <array>
#include <optional>

#include <memory>
#include <vector>

// The inventory bar of a role-playing game: a wooden panel in a metal frame
// with four rivets, dark slots whose rim glows under the pointer, jewelled
// separators, a wooden plaque for the label, and a sweep of light and three
// falling sparkles when an item is used.
class RPGTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        std::vector<ui::Color> metal; // light to dark, always top to bottom
        ui::Color text;
        ui::Color glow;
        std::vector<ui::Color> wood; // top to bottom
        ui::Color gem;
        ui::Color jewel;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    explicit RPGTheme(Palette palette)
        : palette(std::move(palette))
    {
    }

    double hoverScale() const override { return 1.08; }
    double hoverLift() const override { return 0.06; }
    ui::Color patternColor() const override { return palette.gem; }
    ui::Color indicatorColor() const override { return palette.gem; }
    // Drawn from kept pictures: a layer of it would be made again whenever a
    // magnifying sweep changes the bar's width, most frames of it.
    bool backgroundMoves() const override { return true; }
    ui::View background(double iconSize) const override;
    ui::Shape barShape(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;

    Palette palette;
};

ui::View RPGPanel(qreal cornerRadius, const RPGTheme::Palette& palette);
ui::View Rivet(const std::vector<ui::Color>& metal);
// The grain lines of a panel of this size, as the panel strokes them.
struct GrainLine {
    QPainterPath path;
    qreal width;
    ui::Color color;
};
std::vector<GrainLine> woodGrain(QSizeF size);
ui::View InventorySlot(const DockItem& item, bool isHovered, const RPGTheme::Palette& palette);
// Lays `picture`, a slot's floor and rim made for another size, over `r` in
// whole device pixels: its corners as they stand, its middle repeated, its
// sides stretched along; false where it cannot (turned, or too small for its corners).
bool drawSlotInPieces(QPainter& p, const QRectF& r, const QImage& picture);
// How many pictures of a slot's floor and rim have been made.
extern int rpgSlotPictures;

// One frame of the activation effect over a slot of this size, p from 0 to 1.
struct ActivationFrame {
    std::optional<QRectF> band; // absent once the sweep is over
    struct Sparkle {
        QPointF centre;
        qreal size;
        double opacity;
    };
    std::array<Sparkle, 3> sparkles;
};
ActivationFrame activationFrame(double progress, QSizeF size);
ui::View ActivationEffect(double progress, const RPGTheme::Palette& palette);
