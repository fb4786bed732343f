#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"

#include <QRectF>
#include <QStringList>

#include <memory>
#include <vector>

// The glossy style of around 2000: a holographic bubble with a white gloss
// across its upper half and a white rim; icons float on a coloured shadow.
class Y2KTheme : public DockTheme {
public:
    struct Palette {
        QString name;
        std::vector<ui::Color> sheen; // six, in order around the holographic gradient
        ui::Color pink;
        ui::Color purple;
    };
    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    explicit Y2KTheme(Palette palette)
        : palette(std::move(palette))
    {
    }

    double hoverScale() const override { return 1.2; }
    double hoverLift() const override { return 0.12; }
    ui::Color patternColor() const override { return palette.pink; }
    ui::Color indicatorColor() const override { return palette.pink; }
    ui::View background(double iconSize) const override;
    // Its bar is kept pictures already: a layer of them would be made again
    // whenever a magnifying bar's width holds for a frame, and used once.
    bool backgroundMoves() const override { return true; }
    ui::Shape barShape(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;

    Palette palette;
};

// The sheen around a full turn, its first colour again at the end so the seam matches.
ui::ConicGradient holographic(const Y2KTheme::Palette& palette);

// The gloss highlight over a bubble of this size: its rectangle and corner radius.
struct Y2KGloss {
    QRectF rect;
    qreal cornerRadius;
};
Y2KGloss y2kGloss(QSizeF bubble, qreal cornerRadius);

ui::View Y2KBubble(qreal cornerRadius, const Y2KTheme::Palette& palette);
