/*
 * Turns URLs into tile ids and compares tiles, passing every id through canonical so that é as one
 * code point or as two gives one id.
 */
#include "model/DockItem.h"

#include "platform/FileOperations.h"

#include <QDir>
#include <QStringList>

namespace TileText {

QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool equal(const QString& a, const QString& b)
{
    // The exact comparison comes first, so identical strings skip both normalizations.
    return a == b || canonical(a) == canonical(b);
}

} // namespace TileText

QString DockItem::idFor(const QUrl& url, const FileOperations& files)
{
    if (url.isLocalFile()) {
        const QString path = QDir::cleanPath(url.toLocalFile());
        // Only an absolute path has its links resolved; a relative or empty one is just cleaned.
        return TileText::canonical(path.startsWith(u'/') ? files.resolvingSymlinks(path) : path);
    }
    return idForResolved(url);
}

QString DockItem::idFor(const QUrl& url, const QString& absoluteString, const FileOperations& files)
{
    // A file URL ignores the given text, so different spellings of one path share an id.
    if (url.isLocalFile() || absoluteString.isEmpty())
        return idFor(url, files);
    return TileText::canonical(absoluteString);
}

QString DockItem::idForResolved(const QUrl& url)
{
    if (url.isLocalFile())
        return TileText::canonical(QDir::cleanPath(url.toLocalFile()));
    return TileText::canonical(url.toString(QUrl::FullyEncoded));
}

bool DockItem::operator==(const DockItem& other) const
{
    return TileText::equal(id, other.id) && kind == other.kind && TileText::equal(name, other.name) && url == other.url
        && isRunning == other.isRunning && processID == other.processID && showsAsStack == other.showsAsStack
        && stackSort == other.stackSort && stackView == other.stackView && contentStamp == other.contentStamp;
}
