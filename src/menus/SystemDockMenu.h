#pragma once

#include "platform/Accessibility.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

struct DockItem;
struct Platform;
class QAction;
class QObject;

// What the macOS Dock, running hidden beneath us, offers our own menus: the
// entries of its tiles' menus and its Trash's title, reached through
// accessibility. Each read opens the Dock's menu and closes it again.
class FileOperations;

namespace SystemDockMenu {

struct Entry {
    QString title;
    bool isEnabled = true;
    bool isOn = false;
    bool isSeparator = false;
    bool isHeader = false;
    bool isAlternate = false;
    // How many siblings before it bear the same title: two windows called
    // "Untitled" are two entries, and a press must reach the right one.
    int occurrence = 0;
    QList<Entry> children;
    friend bool operator==(const Entry& a, const Entry& b);
};

// A Dock menu around its options submenu: the entries above it (trailing
// separators dropped), its children, and the entries below it (leading
// separators dropped).
struct Split {
    QList<Entry> above;
    QList<Entry> options;
    QList<Entry> below;
    bool operator==(const Split&) const = default;
};

// One step of a title path from the top of a Dock menu down to an entry.
struct Step {
    QString title;
    int occurrence = 0;
    bool operator==(const Step&) const = default;
};
using Path = QList<Step>;

// The title the copies of the options entries hang under, whatever the
// Dock calls its own.
inline const QString optionsTitle = QStringLiteral("Options");

std::optional<AXElement> dockItem(const std::function<bool(const AXElement&)>& where, Platform& platform);
// Whether the Dock's tile stands for the URL, links resolved on the Mac.
bool matches(const AXElement& tile, const QUrl& url, Accessibility& ax, const FileOperations& files);
bool isTrash(const AXElement& tile, Accessibility& ax);
// Opens the tile's menu in the Dock and waits up to 0.25 s for it.
std::optional<AXElement> showMenu(const AXElement& tile, Accessibility& ax);
QList<Entry> entries(const AXElement& menu, Accessibility& ax);
Entry entry(const AXElement& item, Accessibility& ax);
std::optional<Split> split(const QList<Entry>& entries);
// Presses that entry of the tile's Dock menu; the menu is closed whenever
// the press does not happen.
void press(const Path& path, const DockItem& item, Platform& platform);
std::optional<QString> trashTitle(Platform& platform);

} // namespace SystemDockMenu

// The Dock's menu of an application tile; nothing for a separate instance,
// a tile without a URL, during a test run, or when it cannot be read.
std::optional<SystemDockMenu::Split> systemDockMenu(const DockItem& item, Platform& platform);
// An item that presses the entry in the Dock (a header line for a header),
// with submenus for the entry's children. The parent owns it.
QAction* menuItem(const SystemDockMenu::Entry& entry, const SystemDockMenu::Path& path, const DockItem& item,
    Platform& platform, QObject* parent);
