#pragma once

#include "dock/DockTheme.h"
#include "model/DockItem.h"
#include "ui/View.h"

#include <functional>
#include <memory>

class DockModel;
class Magnifier;

// One tile in the bar: the theme's icon with its badge and running markers,
// the name above it while hovered, the hover lift or the magnified scale.
struct DockItemView {
    DockItem item;
    double size = 48;
    DockModel* model = nullptr;
    std::shared_ptr<const DockTheme> theme;
    std::shared_ptr<Magnifier> magnifier;
    // The tile's frame in "dockDrag" whenever it changes.
    std::function<void(const QRectF&)> onFrame;
    bool isDropTarget = false;
    // In-dock dragging: whether this tile may be dragged, each movement
    // (location and start in "dockDrag"), and the release.
    bool canDrag = false;
    std::function<void(QPointF, QPointF)> onDrag;
    std::function<void()> onDrop;

    ui::View view() const;

    // What a screen reader says of the tile beside its name: "running",
    // the badge, a number badge read as that many new items.
    static QString accessibilityStatus(bool isRunning, const QString& badge);
};

// The red count badge at an icon's top-right corner; grows with the icon.
ui::View DockBadge(const QString& text, double iconSize);
// The badge's side: never under 14 points.
double badgeSide(double iconSize);
