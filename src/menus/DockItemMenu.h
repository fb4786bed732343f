#pragma once

#include "menus/SystemDockMenu.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct DockItem;
struct Platform;
class DockModel;
class QAction;
class QMenu;
class QObject;

// An application tile's menu: its documents and windows, an "Options"
// submenu, and the application's controls. The macOS Dock's own menu for the
// application, when there is one, is the skeleton: its entries in its order,
// each shown by our item of the same title or copied to press the Dock's.
void addAppItems(
    const DockItem& item, DockModel& model, const std::optional<SystemDockMenu::Split>& dockMenu, QMenu& menu);
// Show All Windows, Hide or Show, Hide Others, Quit, Force Quit for running
// instances; "Open" when there are none. The parent owns them.
QList<QAction*> appControlItems(
    const DockItem& item, const QList<RunningApplicationPtr>& running, DockModel& model, QObject* parent);
// Each title to the first item bearing it.
QHash<QString, QAction*> itemsByTitle(const QList<QAction*>& items);
// The enabled "New Window" of the process's menu bar, searched after the
// Apple menu in order; nothing when the first one found is disabled.
std::optional<AXElement> newWindowElement(qint32 pid, Accessibility& ax);

// The menu of a folder, file, link, spacer or the Trash.
void addTileItems(const DockItem& item, DockModel& model, QMenu& menu);

// A tile's menu as a right-click, a Control-click or a hold opens it.
std::unique_ptr<QMenu> tileMenu(const DockItem& item, DockModel& model);
