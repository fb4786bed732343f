/*
 * Finds the documents an application opened recently by reading the list file kept under its
 * bundle identifier, and turns them into menu items. recentDocumentURLs decodes the archive,
 * resolves each bookmark and keeps the files that still exist. recentDocumentItems builds on that
 * result and reverses it for the menu. Anything missing or malformed on the way gives an empty
 * list or a skipped entry, not an error.
 */
#include "menus/RecentDocuments.h"

#include "menus/MenuItems.h"
#include "model/DockItem.h"
#include "model/DockModel.h"
#include "platform/FileOperations.h"
#include "platform/IconSource.h"
#include "platform/KeyedArchive.h"
#include "platform/Places.h"
#include "platform/Platform.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

namespace {

constexpr qsizetype maxDocuments = 10;

// Holds 16 and 32 pixel versions with pixel ratios 1 and 2, so both measure 16 points and the
// sharper one serves high-density screens. A null image gives a null icon.
QIcon smallIcon(const QImage& image)
{
    QIcon icon;
    if (image.isNull())
        return icon;
    for (int side : { 16, 32 }) {
        QPixmap pixmap = QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(side / 16.0);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QString recentDocumentsFolder(const Places& places)
{
    return places.homeFolder() + u'/' + QLatin1String(recentDocumentListsPath);
}

QList<QUrl> recentDocumentURLs(const DockItem& item, Platform& platform)
{
    if (!item.url)
        return {};
    const auto bundle = platform.workspace.bundleInfo(*item.url);
    if (!bundle || bundle->bundleIdentifier.isEmpty())
        return {};
    FileOperations& files = platform.fileOperations;
    const QString folder = recentDocumentsFolder(platform.places);
    std::optional<QByteArray> data;
    // The first file that can be read wins and lists are not merged. The lower-case identifier is
    // tried with all three extensions before the identifier as written.
    for (const QString& id : { bundle->bundleIdentifier.toLower(), bundle->bundleIdentifier }) {
        for (const char* extension : { "sfl4", "sfl3", "sfl2" }) {
            if (!data)
                data = files.contents(folder + u'/' + id + u'.' + QLatin1String(extension));
        }
    }
    if (!data)
        return {};
    const auto root = KeyedArchive::unarchive(*data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant items = root->toMap().value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList)
        return {};
    QList<QUrl> urls;
    for (const QVariant& entry : items.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant bookmark = entry.toMap().value(QStringLiteral("Bookmark"));
        if (bookmark.typeId() != QMetaType::QByteArray)
            continue;
        const auto url = files.resolveBookmark(bookmark.toByteArray());
        if (!url || !url->isLocalFile() || !files.attributes(url->toLocalFile()).exists)
            continue;
        urls.append(*url);
        // The limit counts documents that passed the checks, not entries read: with 14 entries of
        // which 5 are gone, the result is 9.
        if (urls.size() == maxDocuments)
            break;
    }
    return urls;
}

QList<QAction*> recentDocumentItems(const DockItem& item, DockModel& model, QObject* parent)
{
    Platform& platform = model.platform();
    const QList<QUrl> urls = recentDocumentURLs(item, platform);
    if (urls.isEmpty())
        return {};
    // A non-empty list means item.url is set, since recentDocumentURLs returns nothing without it.
    const QUrl application = model.resolvedApplicationURL(*item.url);
    FileOperations* files = &platform.fileOperations;
    QList<QAction*> out;
    for (auto it = urls.crbegin(); it != urls.crend(); ++it) {
        const QUrl document = *it;
        const QString path = document.toLocalFile();
        // The closure copies both URLs but keeps a plain pointer to the file operations, so the
        // platform must outlive the items.
        QAction* action = menuItem(
            files->displayName(path), [files, document, application] { files->open({ document }, application); },
            parent);
        action->setIcon(smallIcon(platform.icons.iconForFile(path)));
        action->setToolTip(path);
        out.append(action);
    }
    return out;
}

bool canReadRecentDocuments(Platform& platform)
{
    // Only whether a listing came back counts, so a readable but empty folder gives true.
    return platform.fileOperations.contentsOfDirectory(recentDocumentsFolder(platform.places)).has_value();
}
