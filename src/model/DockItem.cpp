#include "model/DockItem.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <climits>
#include <cstdlib>

namespace TileText {

QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool equal(const QString& a, const QString& b)
{
    return a == b || canonical(a) == canonical(b);
}

} // namespace TileText

namespace {

// realpath() of the longest prefix that exists, the rest appended as it is,
// the way a path to something not (yet) there still resolves its links.
QString resolvingSymlinks(const QString& cleanPath)
{
    QString head = cleanPath;
    QStringList tail;
    while (!head.isEmpty()) {
        char buffer[PATH_MAX];
        const QByteArray encoded = QFile::encodeName(head);
        if (::realpath(encoded.constData(), buffer)) {
            QString resolved = QFile::decodeName(buffer);
            for (auto it = tail.crbegin(); it != tail.crend(); ++it) {
                if (!resolved.endsWith(u'/'))
                    resolved += u'/';
                resolved += *it;
            }
            return resolved;
        }
        if (head == QLatin1String("/"))
            break;
        const qsizetype slash = head.lastIndexOf(u'/');
        if (slash < 0)
            break;
        tail.append(head.mid(slash + 1));
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
    return cleanPath;
}

} // namespace

QString DockItem::idFor(const QUrl& url)
{
    if (url.isLocalFile()) {
        QString path = QDir::cleanPath(url.toLocalFile());
        if (path.startsWith(u'/'))
            path = resolvingSymlinks(path);
        return TileText::canonical(path);
    }
    return TileText::canonical(url.toString(QUrl::FullyEncoded));
}

QString DockItem::idFor(const QUrl& url, const QString& absoluteString)
{
    if (url.isLocalFile() || absoluteString.isEmpty())
        return idFor(url);
    return TileText::canonical(absoluteString);
}

bool DockItem::operator==(const DockItem& other) const
{
    return TileText::equal(id, other.id) && kind == other.kind && TileText::equal(name, other.name) && url == other.url
        && isRunning == other.isRunning && processID == other.processID && showsAsStack == other.showsAsStack
        && stackSort == other.stackSort && stackView == other.stackView && contentStamp == other.contentStamp;
}
