#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"

#include <QPainterPath>
#include <QStringList>

#include <memory>
#include <vector>

// The head-up display of a shooter: a dark chamfered panel with scanlines,
// range ticks and accent corners, icons in target brackets. Armed (the
// "liveFire" id), a click on the bar or an icon shoots.
class FPSTheme : public DockTheme {
public:
    struct Accent {
        QString name;
        ui::Color color;
    };
    static const std::vector<Accent>& accents();
    static QStringList colorSetNames();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);
    static ui::Color hudPanelColor();

    FPSTheme(ui::Color accent, bool isArmed)
        : accent(accent)
        , isArmed(isArmed)
    {
    }

    double hoverScale() const override { return 1.06; }
    double hoverLift() const override { return 0; }
    ui::Color patternColor() const override { return accent; }
    ui::Color indicatorColor() const override { return accent; }
    ui::View background(double iconSize) const override;
    // Its bar is kept pictures already: a layer of them would be made again
    // whenever a magnifying bar's width holds for a frame, and used once.
    bool backgroundMoves() const override { return true; }
    ui::Shape barShape(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
    ui::View overlay(double iconSize) const override;

    ui::Color accent;
    bool isArmed;
};

namespace FPS {
// The outlines, for a rectangle and a cut (at most half the height).
QPainterPath chamferedRectangle(const QRectF& r, qreal cut);
QPainterPath chamferAccents(const QRectF& r, qreal cut);
QPainterPath targetBrackets(const QRectF& r);
// The ticks along the panel's bottom: their x and whether each is a full one.
std::vector<std::pair<qreal, bool>> rangeTicks(qreal width);
// How many pictures of target brackets have been made in this process.
int bracketPictureCount();
} // namespace FPS

ui::Shape ChamferedRectangle(qreal cut);
ui::View HUDPanel(qreal cut, const ui::Color& accent, bool isArmed);
