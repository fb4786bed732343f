#pragma once

#include "model/DockItem.h"
#include "model/FolderSort.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class FileOperations;
class IconSource;
struct Platform;

// An icon drawn on demand at whatever size it is shown, so one image serves
// every tile size and magnification. Either a system image (a bitmap, drawn
// scaled) or a drawing handler over its own 256 x 256 canvas.
class IconImage {
public:
    using Handler = std::function<void(QPainter&, const QRectF&)>;
    using Reader = std::function<QImage()>;

    IconImage() = default;
    // A system image. With a way to read it again, its pixels may be let go
    // while no one draws from them; the reader must need nothing else alive.
    static IconImage fromImage(const QImage& image, Reader readAgain = {});
    // A system image of that size read only when drawn from, and held by no
    // one between reads.
    static IconImage fromReader(QSizeF size, Reader read);
    static IconImage drawn(QSizeF size, Handler handler);

    bool isNull() const { return !m_shared; }
    QSizeF size() const;
    // Whether it is a system image (held or read again when asked).
    bool isBitmap() const;
    // Whether its bitmap can be let go and read again.
    bool canReadAgain() const;
    // The bitmap of a system image (read again if it was let go); null for drawn ones.
    QImage bitmap() const;
    // Drops the bitmap's pixels when they can be read again and no one else
    // holds them.
    void letGo() const;
    // How many times a let-go bitmap has been read again in this process (the
    // first read of one made from a reader only is not counted).
    static int readsAgain();
    bool holdsPixels() const;
    // The same for every handle of one image and every read of it.
    quint64 key() const;
    // Draws into the rectangle (the image's own canvas mapped onto it).
    void draw(QPainter& painter, const QRectF& target) const;
    // Rendered into a square bitmap of that many pixels, transparent around.
    QImage render(int pixels) const;
    // Two handles of one image.
    bool isSameImage(const IconImage& other) const { return m_shared == other.m_shared; }

private:
    struct Shared {
        mutable QImage image;
        QSizeF size;
        Handler handler;
        Reader readAgain;
        quint64 key = 0;
        mutable bool read = false; // once read (or held from the start), a read is a read again
    };
    std::shared_ptr<const Shared> m_shared;
};

// The image a tile shows, with one process-wide cache.
namespace DockIcons {

inline constexpr double canvas = 256;

// Where the icons come from: the system's icons, Steam's folder
// (<home>/Library/Application Support/Steam), and the file manager's names
// for the letter tiles.
struct Sources {
    const IconSource& icons;
    QString steamRoot;
    const FileOperations& files;
};
Sources sources(const Platform& platform);

IconImage icon(const DockItem& item, const Sources& sources);
// The cache key of a tile; nothing for tiles that are not cached.
std::optional<QString> cacheKey(const DockItem& item);
IconImage appIcon(const QUrl& applicationURL, const Sources& sources);
// A stack's picture: a bitmap that may be let go once the view keeps its
// sizes, made again from the folder's entries when read again.
IconImage stackIcon(const QUrl& folder, FolderSort sort, const IconSource& icons, const FileOperations& files);
// How many stack pictures have been made in this process.
int stackPicturesMade();
IconImage letterIcon(const QString& name);
QColor letterColor(const QString& name);
IconImage windowIcon(const IconImage& appIcon);

bool isGenericAppIcon(const QImage& icon, const IconSource& icons);
std::optional<QByteArray> fingerprint(const QImage& icon);

std::optional<QString> steamAppID(const QUrl& applicationURL, const FileOperations& files);
std::optional<QUrl> steamArtwork(const QUrl& applicationURL, const QString& root, const FileOperations& files);

// The handlers of the drawn images.
void drawTile(const std::function<void(QPainter&, const QRectF&)>& action, QPainter& painter, const QRectF& canvas);
void drawWindow(const IconImage& appIcon, QPainter& painter, double side);
// The squircle of the tile drawing.
QPainterPath continuousSquare(const QRectF& square, double radius);

// Drops the cached icons of separate instances whose process is not among
// these, so a reused process id never shows another app's icon.
void forgetProcessesExcept(const QSet<qint32>& running);
// At most this many icons are kept, the least recently used going first.
inline constexpr int cacheLimit = 128;
int cacheSize();
void clearCache();

} // namespace DockIcons
