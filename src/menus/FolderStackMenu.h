#pragma once

#include "model/FolderSort.h"

#include <QUrl>

#include <memory>

struct Platform;
class QMenu;

// At most this many entries are listed at each level of a stack.
constexpr int folderMenuLimit = 100;

// The menu a click on a folder tile shows: the folder's entries as menu items
// (sub-folders as submenus read when they open) or, for large folders or when
// asked, as an icon grid; always ending in "Open in Finder". Entries open
// through the workspace. The platform must outlive the menu.
std::unique_ptr<QMenu> folderStackMenu(const QUrl& url, FolderSort sort, FolderView view, Platform& platform);

// Empties the menu and lists the folder in it as items.
void fillFolderMenu(QMenu& menu, const QUrl& folder, FolderSort sort, Platform& platform);

// Whether a stack shown as `view` opens as a grid for a folder of `count` entries.
bool usesGrid(FolderView view, qsizetype count);
