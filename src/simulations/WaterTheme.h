#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "ui/Color.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class WaterSimulation;

// The bar as a glass tank of water; the icons float on it.
class WaterTheme : public DockTheme {
public:
    // A colour set: the water's colours, its fill level and what the ambient layer adds.
    struct Style {
        QString name;
        double level = 0.32; // the rest line lies at (1 - level) x tank height from the top
        ui::Color deep;
        ui::Color shallow;
        ui::Color text;
        bool showsCreatures = false;
        bool showsSeaweed = true;

        // What the ambient layer's drawing depends on.
        QString id() const;
        bool operator==(const Style&) const = default;
    };

    static const QList<Style>& styles();
    static const QStringList& colorSetNames();

    explicit WaterTheme(Style style)
        : m_style(std::move(style))
    {
    }
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);
    const Style& style() const { return m_style; }

    double hoverScale() const override { return 1.12; }
    double hoverLift() const override { return 0.15; }
    double overlayHeadroom() const override { return 1.6; }
    ui::Color patternColor() const override { return ui::Color::white_; }
    ui::Color indicatorColor() const override { return ui::Color::white_; }
    ui::View background(double iconSize) const override;
    bool backgroundMoves() const override { return true; }
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
    ui::View overlay(double iconSize) const override;

private:
    Style m_style;
};

// The style every water view draws with; Lagoon outside the theme.
struct WaterStyleKey {
    using Value = WaterTheme::Style;
    static WaterTheme::Style defaultValue() { return WaterTheme::styles().front(); }
};

// The theme's views, each reading the simulation and the style from the environment.
enum class WaterLayer { back, front };
ui::View WaterTank(double cornerRadius);
// The surface cuts itself to a tank with these corners.
ui::View WaterSurface(WaterLayer layer, double cornerRadius);
ui::View WaterAmbientLayer(WaterLayer layer, double cornerRadius);
ui::View FloatingWaterIcon(const DockItem& item, bool isHovered);
ui::View DropletLayer(double headroom);

// The swell every water layer shares: seconds into its 12-second loop at a
// date, so the live surface and the ambient swell move as one.
double waterSwellPhase(const QDateTime& date);

// Where the tank's pointer wake stands between pointer events.
struct WaterWake {
    std::optional<double> lastPointerX;
    // A pointer location in window coordinates, given the tank's placement.
    void pointerMoved(std::optional<QPointF> location, const ViewPlacement& placement, WaterSimulation& water);
};

// Which way a press tips an icon: -1 at its left edge, 1 at its right edge.
double waterPressSide(std::optional<QPointF> pointer, const QRectF& windowFrame);
