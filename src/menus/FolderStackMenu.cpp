/*
 * Builds the menu of a folder, as a list of items or as an icon grid, depending on the chosen view
 * and the number of entries. The first level is read at once, while each sub-folder gets an empty
 * submenu that reads its folder whenever it is about to open. Both go through the same filling
 * function, so the tree grows one level per opening and is not walked in advance. Handlers keep
 * references into the platform.
 */
#include "menus/FolderStackMenu.h"

#include "menus/FolderGridView.h"
#include "menus/MenuItems.h"
#include "menus/MenuStyle.h"
#include "platform/FileOperations.h"
#include "platform/IconSource.h"
#include "platform/Platform.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QWidgetAction>

#include <limits>

namespace {

// Fills the submenu of one sub-folder each time it is about to open. A child
// of the sub-folder's item, and the owner of the submenu, so all three go
// together.
class LazyFolder : public QObject {
public:
    LazyFolder(const QUrl& folder, FolderSort sort, Platform& platform, QAction* item)
        : QObject(item)
        , m_folder(folder)
        , m_sort(sort)
        , m_platform(platform)
        , m_menu(newMenu())
    {
        QObject::connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(*m_menu); });
        // An action does not take ownership of its menu, which is why m_menu has to hold it.
        item->setMenu(m_menu.get());
    }

    void menuNeedsUpdate(QMenu& menu) { fillFolderMenu(menu, m_folder, m_sort, m_platform); }

private:
    QUrl m_folder;
    FolderSort m_sort;
    Platform& m_platform;
    std::unique_ptr<QMenu> m_menu;
};

QIcon smallIcon(const QImage& image)
{
    QIcon icon;
    if (image.isNull())
        return icon;
    // Both pixmaps measure 16 points, the second with a ratio of 32 / 16 = 2, so sharper displays
    // have a suitable one to pick.
    for (int side : { 16, 32 }) {
        QPixmap pixmap = QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(side / 16.0);
        icon.addPixmap(pixmap);
    }
    return icon;
}

bool isSubFolder(const QString& path, const FileOperations& files)
{
    const FileAttributes info = files.attributes(path);
    // Links and packages are entries of their own, not folders to descend into.
    return info.isDirectory && !info.isSymbolicLink && !files.isPackage(path);
}

void addOpenInFinder(QMenu& menu, const QUrl& folder, FileOperations& files)
{
    menu.addSeparator();
    addMenuItem(menu, QStringLiteral("Open in Finder"), [&files, folder] { files.open(folder); });
}

} // namespace

bool usesGrid(FolderView view, qsizetype count)
{
    // Automatic shows 15 entries as a list and 16 as a grid. An empty folder never gets a grid,
    // even when asked for, so it ends up in the list with its "No Items" line.
    return (view == FolderView::grid && count >= 1) || (view == FolderView::automatic && count > 15);
}

void fillFolderMenu(QMenu& menu, const QUrl& folder, FolderSort sort, Platform& platform)
{
    // Without this a submenu opened twice would list its entries twice. Clearing also deletes the
    // old items, and with them the LazyFolder objects below them.
    menu.clear();
    FileOperations& files = platform.fileOperations;
    const QList<QUrl> entries = folderContents(folder, sort, folderMenuLimit, files);
    for (const QUrl& entry : entries) {
        const QString path = entry.toLocalFile();
        QAction* item = menuItem(
            files.displayName(path), [&files, entry] { files.open(entry); }, &menu);
        item->setIcon(smallIcon(platform.icons.iconForFile(path)));
        // Not stored anywhere, because the item is its parent and deletes it.
        if (isSubFolder(path, files))
            new LazyFolder(entry, sort, platform, item);
        menu.addAction(item);
    }
    if (entries.isEmpty())
        menu.addAction(QStringLiteral("No Items"))->setEnabled(false);
    addOpenInFinder(menu, folder, files);
}

std::unique_ptr<QMenu> folderStackMenu(const QUrl& url, FolderSort sort, FolderView view, Platform& platform)
{
    std::unique_ptr<QMenu> menu = newMenu();
    // A list does not depend on the count, so it skips the unlimited read below; fillFolderMenu
    // reads the folder itself.
    if (view == FolderView::list) {
        fillFolderMenu(*menu, url, sort, platform);
        return menu;
    }
    QList<QUrl> entries = folderContents(url, sort, std::numeric_limits<int>::max(), platform.fileOperations);
    if (!usesGrid(view, entries.size())) {
        fillFolderMenu(*menu, url, sort, platform);
        return menu;
    }
    // Trimmed only after usesGrid has seen the full count.
    if (entries.size() > folderMenuLimit)
        entries.resize(folderMenuLimit);

    FileOperations& files = platform.fileOperations;
    // Becomes null when the menu is destroyed, so the callback can test it. The grid's cells are
    // widgets and trigger no menu action, so the callback has to close the menu itself.
    const QPointer<QMenu> shown = menu.get();
    auto* gridItem = new QWidgetAction(menu.get());
    // The action takes ownership of the grid.
    gridItem->setDefaultWidget(new FolderGridView(
        entries,
        [shown, &files](const QUrl& entry) {
            // The menu goes away before the entry's window comes up.
            if (shown)
                shown->close();
            files.open(entry);
        },
        files, platform.icons));
    menu->addAction(gridItem);
    addOpenInFinder(*menu, url, files);
    return menu;
}
