#include "model/DockIcons.h"

#include "platform/FileOperations.h"
#include "platform/IconSource.h"
#include "platform/Places.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// --- IconImage -----------------------------------------------------------------

namespace {

int g_readsAgain = 0;

QImage premultiplied(const QImage& image)
{
    return image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

int IconImage::readsAgain()
{
    return g_readsAgain;
}

IconImage IconImage::fromImage(const QImage& image, Reader readAgain)
{
    IconImage out;
    if (image.isNull())
        return out;
    // Kept premultiplied, the form it is drawn and reduced in, so drawing it makes
    // no second full-size copy.
    static quint64 readable = 0;
    const QImage kept = premultiplied(image);
    // A bitmap read again is a new QImage each time; its key must not change.
    const quint64 key = readAgain ? (quint64(1) << 63) | ++readable : quint64(kept.cacheKey());
    out.m_shared
        = std::make_shared<const Shared>(Shared { kept, QSizeF(image.size()), {}, std::move(readAgain), key, true });
    return out;
}

IconImage IconImage::fromReader(QSizeF size, Reader read)
{
    IconImage out;
    if (!read || size.isEmpty())
        return out;
    static quint64 readable = 0;
    out.m_shared = std::make_shared<const Shared>(
        Shared { QImage(), size, {}, std::move(read), (quint64(1) << 62) | ++readable });
    return out;
}

IconImage IconImage::drawn(QSizeF size, Handler handler)
{
    IconImage out;
    out.m_shared = std::make_shared<const Shared>(Shared { QImage(), size, std::move(handler), {}, 0 });
    return out;
}

QSizeF IconImage::size() const
{
    return m_shared ? m_shared->size : QSizeF();
}

bool IconImage::isBitmap() const
{
    return m_shared && (!m_shared->image.isNull() || m_shared->readAgain);
}

bool IconImage::canReadAgain() const
{
    return m_shared && m_shared->readAgain;
}

QImage IconImage::bitmap() const
{
    if (!m_shared)
        return {};
    if (!m_shared->image.isNull() || !m_shared->readAgain)
        return m_shared->image;
    // Not held again: the reader keeps its copy only as long as it needs it.
    if (m_shared->read)
        ++g_readsAgain;
    m_shared->read = true;
    return premultiplied(m_shared->readAgain());
}

void IconImage::letGo() const
{
    if (m_shared && m_shared->readAgain && m_shared->image.isDetached())
        m_shared->image = QImage();
}

bool IconImage::holdsPixels() const
{
    return m_shared && !m_shared->image.isNull();
}

quint64 IconImage::key() const
{
    return m_shared ? m_shared->key : 0;
}

void IconImage::draw(QPainter& painter, const QRectF& target) const
{
    if (!m_shared || target.isEmpty())
        return;
    if (isBitmap()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, bitmap());
        painter.restore();
        return;
    }
    if (!m_shared->handler || m_shared->size.isEmpty())
        return;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / m_shared->size.width(), target.height() / m_shared->size.height());
    painter.setClipRect(QRectF(QPointF(), m_shared->size), Qt::IntersectClip);
    m_shared->handler(painter, QRectF(QPointF(), m_shared->size));
    painter.restore();
}

QImage IconImage::render(int pixels) const
{
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    return out;
}

namespace DockIcons {

namespace {

struct CacheEntry {
    IconImage image;
    QUrl owner; // the bundle of a separate instance's icon
    quint64 lastUse = 0;
};

QHash<QString, CacheEntry>& cache()
{
    static QHash<QString, CacheEntry> entries;
    return entries;
}

quint64 nextUse()
{
    static quint64 uses = 0;
    return ++uses;
}

// A stack's picture changes with its folder; only the newest is kept.
QString stackPrefix(const DockItem& item)
{
    return QStringLiteral("stack:%1#").arg(item.id);
}

// Apps come and go over a long run; the icons of those not used for longest
// make room, so the cache never grows without end.
void evictLeastRecentlyUsed(QHash<QString, CacheEntry>& entries)
{
    while (entries.size() > DockIcons::cacheLimit) {
        auto oldest = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        entries.erase(oldest);
    }
}

// The Trash's two pictures and a link's, which are not cached per tile: one
// handle each, so that their key holds across the views made of them. They
// hold no pixels, so nothing stays at full size beside what the views keep.
QHash<QPair<quint64, int>, IconImage>& systemPictures()
{
    static QHash<QPair<quint64, int>, IconImage> pictures;
    return pictures;
}

template <typename MakeReader> IconImage systemPicture(int which, const IconSource& icons, MakeReader makeReader)
{
    auto& pictures = systemPictures();
    const auto key = qMakePair(icons.identity(), which);
    if (const auto found = pictures.constFind(key); found != pictures.constEnd())
        return *found;
    IconImage made = IconImage::fromReader(QSizeF(canvas, canvas), makeReader());
    if (!made.isNull())
        pictures.insert(key, made);
    return made;
}

QString plainPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// The system colours the letter tiles take, in index order.
const QList<QColor>& letterColors()
{
    static const QList<QColor> colors {
        QColor(0, 122, 255), // blue
        QColor(88, 86, 214), // indigo
        QColor(175, 82, 222), // purple
        QColor(255, 45, 85), // pink
        QColor(255, 149, 0), // orange
        QColor(48, 176, 199), // teal
        QColor(52, 199, 89), // green
    };
    return colors;
}

QColor grey(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white), 1.0f);
}

} // namespace

Sources sources(const Platform& platform)
{
    return Sources { platform.icons,
        platform.places.homeFolder() + QStringLiteral("/Library/Application Support/Steam"), platform.fileOperations };
}

std::optional<QString> cacheKey(const DockItem& item)
{
    switch (item.kind.value()) {
    case DockItem::Kind::Case::trash:
    case DockItem::Kind::Case::link:
        return std::nullopt;
    default:
        break;
    }
    if (!item.url)
        return std::nullopt;
    if (item.kind == DockItem::Kind::folder() && item.showsAsStack)
        return QStringLiteral("stack:%1#%2#%3").arg(item.id).arg(item.contentStamp).arg(item.stackSort.rawValue());
    if (item.kind == DockItem::Kind::window())
        return QStringLiteral("window:") + plainPath(*item.url);
    return item.id;
}

IconImage icon(const DockItem& item, const Sources& sources)
{
    const IconSource& icons = sources.icons;
    if (item.kind.value() == DockItem::Kind::Case::trash) {
        const SystemImage which = item.kind.isFull() ? SystemImage::trashFull : SystemImage::trashEmpty;
        if (IconImage read = systemPicture(int(which), icons, [&] { return icons.namedImageReader(which); });
            !read.isNull())
            return read;
        const auto named = icons.namedImage(which);
        return IconImage::fromImage(named ? *named : icons.iconForContentType(ContentType::folder));
    }
    if (item.kind == DockItem::Kind::link()) {
        if (IconImage read
            = systemPicture(-1, icons, [&] { return icons.iconReaderForContentType(ContentType::internetLocation); });
            !read.isNull())
            return read;
        return IconImage::fromImage(icons.iconForContentType(ContentType::internetLocation));
    }
    const auto key = cacheKey(item);
    if (!key)
        return IconImage();

    auto& entries = cache();
    if (const auto found = entries.find(*key); found != entries.end()) {
        // A separate instance's entry counts only for the bundle it was made for.
        if (!item.processID || found->owner == *item.url) {
            found->lastUse = nextUse();
            return found->image;
        }
    }
    IconImage made;
    const bool stack = item.kind == DockItem::Kind::folder() && item.showsAsStack;
    if (stack)
        made = stackIcon(*item.url, item.stackSort, icons, sources.files);
    else if (item.kind == DockItem::Kind::window())
        made = windowIcon(appIcon(*item.url, sources));
    else if (item.kind == DockItem::Kind::app())
        made = appIcon(*item.url, sources);
    else if (auto read = icons.iconReaderForFile(plainPath(*item.url)))
        made = IconImage::fromReader(QSizeF(canvas, canvas), std::move(read));
    else
        made = IconImage::fromImage(icons.iconForFile(plainPath(*item.url)));
    if (stack) {
        const QString prefix = stackPrefix(item);
        for (auto it = entries.begin(); it != entries.end();)
            it = it.key().startsWith(prefix) ? entries.erase(it) : std::next(it);
    }
    entries.insert(*key, CacheEntry { made, item.processID ? *item.url : QUrl(), nextUse() });
    evictLeastRecentlyUsed(entries);
    return made;
}

IconImage appIcon(const QUrl& applicationURL, const Sources& sources)
{
    const QString path = plainPath(applicationURL);
    const QImage own = sources.icons.iconForFile(path);
    if (!isGenericAppIcon(own, sources.icons))
        return IconImage::fromImage(own, sources.icons.iconReaderForFile(path));
    if (const auto artwork = steamArtwork(applicationURL, sources.steamRoot, sources.files)) {
        const QImage art = QImage::fromData(sources.files.contents(artwork->toLocalFile()).value_or(QByteArray()));
        if (!art.isNull()) {
            // Drawn once into a tile of the canvas's size: the artwork (often many
            // times its pixels) is not kept, nor tiled again at each size drawn.
            const int side = int(canvas);
            QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
            tile.fill(Qt::transparent);
            {
                QPainter painter(&tile);
                drawTile([&art](QPainter& p, const QRectF& r) { p.drawImage(r, art); }, painter,
                    QRectF(0, 0, canvas, canvas));
            }
            // A painted image keeps its paint engine; the copy does not.
            return IconImage::fromImage(tile.copy());
        }
    }
    // The name a person sees, so "Rogue.app" is lettered and coloured as "Rogue".
    return letterIcon(sources.files.displayName(path));
}

QColor letterColor(const QString& name)
{
    unsigned sum = 0;
    for (const char byte : name.toUtf8())
        sum += static_cast<unsigned char>(byte);
    return letterColors().at(int(sum % 7));
}

IconImage letterIcon(const QString& name)
{
    const QColor color = letterColor(name);
    const QString letter = name.isEmpty()
        ? QString()
        : QString(name.at(0).isHighSurrogate() && name.size() > 1 ? name.left(2) : name.left(1)).toUpper();
    return IconImage::drawn(QSizeF(canvas, canvas), [color, letter](QPainter& painter, const QRectF& rect) {
        drawTile(
            [&](QPainter& p, const QRectF& r) {
                p.fillRect(r, color);
                if (letter.isEmpty())
                    return;
                QFont font;
                font.setWeight(QFont::DemiBold);
                font.setPixelSize(std::max(1, int(std::lround(0.6 * r.height()))));
                p.setFont(font);
                p.setPen(Qt::white);
                const QFontMetricsF metrics(font);
                const QRectF bounds = metrics.tightBoundingRect(letter);
                const QPointF origin(r.center().x() - bounds.width() / 2 - bounds.left(),
                    r.center().y() - bounds.height() / 2 - bounds.top());
                p.drawText(origin, letter);
            },
            painter, rect);
    });
}

QPainterPath continuousSquare(const QRectF& r, double radius)
{
    // Corners that run into the sides with continuous curvature: each starts
    // 1.528 radii from the corner, in three cubic pieces.
    static const double lead = 1.52866483;
    static const double curves[3][6] = { { 1.08849323, 0, 0.86840689, 0, 0.66993427, 0.06549600 },
        { 0.37282392, 0.16270304, 0.16270304, 0.37282392, 0.06549600, 0.66993427 },
        { 0, 0.86840689, 0, 1.08849323, 0, 1.52866483 } };
    radius = std::min(radius, std::min(r.width(), r.height()) / (2 * lead));
    const QPointF corners[4] = { r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft() };
    const QPointF along[4] = { { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } };
    auto at = [&](int i, double a, double b) {
        return corners[i] - a * radius * along[i] + b * radius * along[(i + 1) % 4];
    };
    QPainterPath path;
    path.moveTo(at(3, 0, lead));
    for (int i = 0; i < 4; ++i) {
        path.lineTo(at(i, lead, 0));
        for (const auto& c : curves)
            path.cubicTo(at(i, c[0], c[1]), at(i, c[2], c[3]), at(i, c[4], c[5]));
    }
    path.closeSubpath();
    return path;
}

void drawTile(const std::function<void(QPainter&, const QRectF&)>& action, QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = 0.805 * std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.setClipPath(continuousSquare(square, 0.225 * side), Qt::IntersectClip);
    action(painter, rect.adjusted(0.0975 * canvas, 0.0975 * canvas, -0.0975 * canvas, -0.0975 * canvas));
    painter.restore();
}

namespace {

int stackPictures = 0;

// The stack's entries, first on top, turned a little apart, in one picture.
QImage stackPicture(const QList<QImage>& images)
{
    ++stackPictures;
    const int side = int(canvas);
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        static const double angles[3] = { 0, 5, -4 };
        for (int i = int(std::min<qsizetype>(images.size(), 3)) - 1; i >= 0; --i) {
            const double s = (0.86 - 0.04 * i) * canvas;
            const double x = (canvas - s) / 2 + 0.03 * canvas * i;
            const double yUp = 0.04 * canvas + 0.05 * canvas * i;
            // Laid out with y growing upwards; painted with it growing down.
            const QRectF square(x, canvas - yUp - s, s, s);
            painter.save();
            painter.translate(square.center());
            painter.rotate(-angles[i]); // counter-clockwise on screen
            painter.drawImage(QRectF(-s / 2, -s / 2, s, s), images.at(i));
            painter.restore();
        }
    }
    // A painted image keeps its paint engine; the copy does not.
    return picture.copy();
}

} // namespace

IconImage stackIcon(const QUrl& folder, FolderSort sort, const IconSource& icons, const FileOperations& files)
{
    const QList<QUrl> entries = folderContents(folder, sort, 3, files);
    if (entries.isEmpty())
        return IconImage::fromImage(icons.iconForFile(plainPath(folder)));
    QList<std::function<QImage()>> readers;
    for (const QUrl& entry : entries)
        readers.append(icons.iconReaderForFile(plainPath(entry)));
    const bool readable = std::all_of(readers.cbegin(), readers.cend(), [](const auto& read) { return bool(read); });
    // Read rather than asked for when they can be: an icon the source shares
    // stays with it for as long as it is held, which for these is only the
    // drawing below.
    QList<QImage> images;
    for (qsizetype i = 0; i < entries.size(); ++i)
        images.append(readable ? readers.at(i)() : icons.iconForFile(plainPath(entries.at(i))));
    // Drawn once into one picture: keeping the entries' own icons would hold
    // three full-size images per stack. A bitmap, so the view keeps it at the
    // sizes it draws (and the one above) and lets go of the 256-pixel picture;
    // it is made again from the entries only for a larger draw.
    const QImage picture = stackPicture(images);
    images.clear();
    if (!readable)
        return IconImage::fromImage(picture);
    return IconImage::fromImage(picture, [readers] {
        QList<QImage> again;
        for (const auto& read : readers)
            again.append(read());
        return stackPicture(again);
    });
}

void drawWindow(const IconImage& appIcon, QPainter& painter, double side)
{
    const double S = side;
    const QRectF window(0.08 * S, 0.16 * S, 0.84 * S, 0.64 * S);
    QPainterPath outline;
    outline.addRoundedRect(window, 0.05 * S, 0.05 * S);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, grey(0.98));

    painter.save();
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.fillRect(QRectF(window.left(), window.top(), window.width(), 0.1 * S), grey(0.88));
    painter.restore();

    static const QColor lights[3] = { QColor(255, 59, 48), QColor(255, 204, 0), QColor(40, 205, 65) };
    const double offsets[3] = { 0.04, 0.095, 0.15 };
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(lights[i]);
        painter.drawEllipse(QRectF(window.left() + offsets[i] * S, window.top() + 0.03 * S, 0.04 * S, 0.04 * S));
    }

    QPen pen(grey(0.7));
    pen.setWidthF(0.008 * S);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    appIcon.draw(painter, QRectF(0.5 * S, 0.5 * S, 0.46 * S, 0.46 * S));
    painter.restore();
}

IconImage windowIcon(const IconImage& appIcon)
{
    // A bitmap, as a stack's picture is: the view keeps it at its sizes, and
    // neither it nor the app's icon inside is held at full size beside them.
    auto render = [appIcon] {
        const int side = int(canvas);
        QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            drawWindow(appIcon, painter, canvas);
        }
        appIcon.letGo();
        // A painted image keeps its paint engine; the copy does not.
        return picture.copy();
    };
    return IconImage::fromImage(render(), render);
}

std::optional<QByteArray> fingerprint(const QImage& icon)
{
    QImage bitmap(32, 32, QImage::Format_ARGB32);
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!icon.isNull())
            painter.drawImage(QRectF(0, 0, 32, 32), icon);
    }
    return QByteArray(reinterpret_cast<const char*>(bitmap.constBits()), qsizetype(bitmap.sizeInBytes()));
}

namespace {

// The generic application icon's fingerprint, per source: asked for once,
// the 256-px icon the source shares is not held on for the comparisons.
QHash<quint64, std::optional<QByteArray>>& genericFingerprints()
{
    static QHash<quint64, std::optional<QByteArray>> prints;
    return prints;
}

} // namespace

bool isGenericAppIcon(const QImage& icon, const IconSource& icons)
{
    auto& prints = genericFingerprints();
    auto found = prints.find(icons.identity());
    if (found == prints.end()) {
        const auto read = icons.iconReaderForContentType(ContentType::applicationBundle);
        found = prints.insert(
            icons.identity(), fingerprint(read ? read() : icons.iconForContentType(ContentType::applicationBundle)));
    }
    return fingerprint(icon) == *found;
}

std::optional<QString> steamAppID(const QUrl& applicationURL, const FileOperations& files)
{
    const QStringList components = QDir::cleanPath(plainPath(applicationURL)).split(u'/', Qt::SkipEmptyParts);
    const qsizetype common = components.lastIndexOf(QStringLiteral("common"));
    if (common <= 0 || common + 1 >= components.size() || components.at(common - 1) != u"steamapps")
        return std::nullopt;
    const QString game = components.at(common + 1);
    const QString steamapps = u'/' + components.mid(0, common).join(u'/');
    const QString needle = QStringLiteral("\"installdir\"\t\t\"") + game + u'"';
    for (const QString& name : files.contentsOfDirectory(steamapps).value_or(QStringList())) {
        if (!name.startsWith(QLatin1String("appmanifest_")) || !name.endsWith(QLatin1String(".acf")))
            continue;
        const auto bytes = files.contents(steamapps + u'/' + name);
        if (!bytes)
            continue;
        const QString text = QString::fromUtf8(*bytes);
        if (text.contains(needle)) {
            QString id = name;
            id.chop(4);
            return id.mid(int(qstrlen("appmanifest_")));
        }
    }
    return std::nullopt;
}

std::optional<QUrl> steamArtwork(const QUrl& applicationURL, const QString& root, const FileOperations& files)
{
    const auto id = steamAppID(applicationURL, files);
    if (!id)
        return std::nullopt;
    const QString folder = root + QStringLiteral("/appcache/librarycache/") + *id;
    for (const QString& name : files.contentsOfDirectory(folder).value_or(QStringList())) {
        const FileAttributes info = files.attributes(folder + u'/' + name);
        if (name.size() == 44 && name.endsWith(QLatin1String(".jpg")) && info.exists && !info.isDirectory)
            return QUrl::fromLocalFile(folder + u'/' + name);
    }
    return std::nullopt;
}

void forgetProcessesExcept(const QSet<qint32>& running)
{
    auto& entries = cache();
    for (auto it = entries.begin(); it != entries.end();) {
        if (it.key().startsWith(QLatin1String("pid-"))) {
            bool ok = false;
            const qint32 pid = it.key().mid(4).toInt(&ok);
            if (!ok || !running.contains(pid)) {
                it = entries.erase(it);
                continue;
            }
        }
        ++it;
    }
}

int stackPicturesMade()
{
    return stackPictures;
}

int cacheSize()
{
    return int(cache().size());
}

void clearCache()
{
    cache().clear();
    systemPictures().clear();
    genericFingerprints().clear();
}

} // namespace DockIcons
