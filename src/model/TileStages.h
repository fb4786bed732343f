#pragma once

#include "model/DockArrangement.h"
#include "model/SystemDockPreferences.h"

#include <QList>
#include <QUrl>

#include <functional>

// The stages of building the tile lists, as plain functions of what they read,
// so each can be checked without a Mac.
namespace TileStages {

using Tile = SystemDockPreferences::Tile;

// The kept applications: the Dock's own that the user did not remove, in the
// Dock's order, then those the user kept that the Dock does not have. `idOf`
// gives a URL's tile id.
QList<Tile> keptApps(
    const QList<Tile>& dockApps, const DockArrangement& arrangement, const std::function<QString(const QUrl&)>& idOf);

} // namespace TileStages
