#pragma once

#include "dock/DockTheme.h"
#include "model/DockItem.h"
#include "ui/View.h"

#include <functional>
#include <memory>
#include <optional>

class DockModel;
class Magnifier;
struct TileScaleReading;
class TileChanges;
class TilePress;

// One tile in the bar: the theme's icon with its badge and running markers,
// the name above it while hovered, the hover lift or the magnified scale.
struct DockItemView {
    DockItem item;
    double size = 48;
    DockModel* model = nullptr;
    std::shared_ptr<const DockTheme> theme;
    std::shared_ptr<Magnifier> magnifier;
    // Where the tile reads its item, badge and markers, and whose signal runs
    // this tile alone again; without it the tile shows `item` as given.
    std::shared_ptr<TileChanges> changes;
    // The tile's frame in "dockDrag" whenever it changes.
    std::function<void(const QRectF&)> onFrame;
    bool isDropTarget = false;
    // In-dock dragging: whether the tile may be dragged, each movement
    // (location and start in "dockDrag"), and the release.
    std::function<bool(const DockItem&)> canDrag;
    std::function<void(const DockItem&, QPointF, QPointF)> onDrag;
    std::function<void(const DockItem&)> onDrop;

    ui::View view() const;

    // What a screen reader says of the tile beside its name: "running",
    // the badge, a number badge read as that many new items.
    static QString accessibilityStatus(bool isRunning, const QString& badge);

private:
    ui::View body(ui::Context& ctx) const;
    ui::View spacer() const;
    // What the tile's press does: clicks, menus and drags of `shown`.
    std::shared_ptr<TilePress> press(ui::Context& ctx, const DockItem& shown) const;
    ui::View icon(const DockItem& shown, bool isHovered, bool justClicked, const std::optional<QString>& badge,
        const std::shared_ptr<TileScaleReading>& scale) const;
    ui::View markers(const DockItem& shown) const;
    ui::View label(const DockItem& shown, const std::shared_ptr<TileScaleReading>& scale) const;
};

// The red count badge at an icon's top-right corner; grows with the icon.
ui::View DockBadge(const QString& text, double iconSize);
// The badge's side: never under 14 points.
double badgeSide(double iconSize);
