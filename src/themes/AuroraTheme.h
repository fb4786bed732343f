#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"

#include <QStringList>

#include <memory>
#include <vector>

// A soft, still aurora: a 3 x 3 mesh of pastel colours under a white wash,
// with a glassy rim and a coloured glow; icons glow in the palette's colour.
class AuroraTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        std::vector<ui::Color> mesh; // nine vertex colours, row by row from the top left
        ui::Color text;
        ui::Color glow;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    explicit AuroraTheme(Palette palette)
        : palette(std::move(palette))
    {
    }

    double hoverScale() const override { return 1.18; }
    double hoverLift() const override { return 0.12; }
    ui::Color patternColor() const override { return ui::Color::white(1); }
    ui::Color indicatorColor() const override { return ui::Color::white(1); }
    // Drawn from kept pictures: a layer of it would be made again whenever a
    // magnifying sweep changes the bar's width, most frames of it.
    bool backgroundMoves() const override { return true; }
    ui::View background(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;

    Palette palette;
};

// The bar: the mesh, the wash, the rim and the glow.
ui::View AuroraBackground(double cornerRadius, const AuroraTheme::Palette& palette);
// The mesh under its wash at a bar's pixel size, opaque; kept for the last few sizes.
const QImage& auroraMeshPicture(const AuroraTheme::Palette& palette, QSize pixels);
// The kept one of these of the same height nearest in width, within `within` pixels; null if none.
const QImage* auroraNearMeshPicture(const AuroraTheme::Palette& palette, QSize pixels, int within);
// Draws `picture`, a mesh made for a bar a few pixels narrower or wider than
// the `columns` of this one, as drawRoundedBoard draws the one made for it,
// each column within one of its place there.
void drawNearMesh(QPainter& p, QSizeF size, qreal radius, const QImage& picture, int columns);
// How many times a mesh picture has been made for a width.
extern int auroraMeshStretches;
// The mesh's vertices in unit points of the bar, row by row; only the centre is moved.
const std::vector<QPointF>& auroraMeshPoints();
