/*
 * Produces icons either by reading a bundle's own image or by painting simple shapes on a fixed
 * canvas. choose() sorts a path into a kind, and two routes start from that choice: iconForFile()
 * makes the image at once and keeps painted ones in a cache, while iconReaderForFile() returns a
 * function that makes it later without this object or its cache. The two routes have to treat each
 * kind alike, or a file would look different depending on how its icon was asked for.
 */
#include "platform/sim/SimIconSource.h"

#include "platform/Preferences.h"
#include "platform/sim/PlistFile.h"
#include "platform/sim/SimPlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// The shapes below use fixed coordinates on a canvas of this size, so changing the number alone
// would crop or shift them instead of scaling them.
constexpr int side = 256;

QImage canvas()
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the shapes leave much of the canvas uncovered.
    image.fill(Qt::transparent);
    return image;
}

// Painted from back to front. The tab and the back panel share one colour and overlap between y 68
// and 92, so they read as one piece, and the lighter front then covers most of it.
void drawFolder(QPainter& p)
{
    QPainterPath tab;
    tab.addRoundedRect(QRectF(24, 52, 92, 40), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x9a, 0xe0));
    p.drawPath(tab);
    QPainterPath back;
    back.addRoundedRect(QRectF(20, 68, 216, 150), 14, 14);
    p.drawPath(back);
    QLinearGradient front(0, 90, 0, 220);
    front.setColorAt(0, QColor(0x8c, 0xcb, 0xf8));
    front.setColorAt(1, QColor(0x5c, 0xae, 0xee));
    QPainterPath body;
    body.addRoundedRect(QRectF(20, 88, 216, 132), 14, 14);
    p.setBrush(front);
    p.drawPath(body);
    p.setPen(QPen(QColor(255, 255, 255, 90), 3));
    p.drawLine(QPointF(30, 98), QPointF(226, 98));
}

void drawDocument(QPainter& p, const QString& label)
{
    // The outline cuts the top right corner from (160, 20) to (204, 64); the fold painted later
    // fills the triangle below that cut.
    QPainterPath page;
    page.moveTo(52, 20);
    page.lineTo(160, 20);
    page.lineTo(204, 64);
    page.lineTo(204, 236);
    page.lineTo(52, 236);
    page.closeSubpath();
    p.setPen(QPen(QColor(0xb8, 0xb8, 0xb8), 3));
    p.setBrush(QColor(0xfb, 0xfb, 0xfb));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(160, 20);
    fold.lineTo(160, 64);
    fold.lineTo(204, 64);
    fold.closeSubpath();
    p.setBrush(QColor(0xdd, 0xdd, 0xdd));
    p.drawPath(fold);
    p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 6, Qt::SolidLine, Qt::RoundCap));
    // Lines of text at y 90, 112, 134, 156 and 178; the last one stops at x 140 like the end of a
    // paragraph.
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(72, 90 + 22 * i), QPointF(i == 4 ? 140 : 184, 90 + 22 * i));
    // The label sits below the last text line and is cut to four characters to fit the page:
    // "markdown" is shown as "MARK".
    if (!label.isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x70, 0x70, 0x70));
        p.drawText(QRectF(52, 190, 152, 40), Qt::AlignCenter, label.left(4).toUpper());
    }
}

void drawApplication(QPainter& p)
{
    QPainterPath tile;
    tile.addRoundedRect(QRectF(26, 26, 204, 204), 46, 46);
    QLinearGradient fill(0, 26, 0, 230);
    fill.setColorAt(0, QColor(0xe4, 0xe8, 0xee));
    fill.setColorAt(1, QColor(0xb4, 0xbc, 0xc8));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(tile);
    // The generic mark: a capital A built from a ruler, a pencil and a brush.
    p.setPen(QPen(QColor(0x3c, 0x64, 0xb4), 16, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(128, 62), QPointF(78, 194));
    p.drawLine(QPointF(128, 62), QPointF(178, 194));
    p.setPen(QPen(QColor(0x3c, 0x64, 0xb4), 12, Qt::SolidLine, Qt::RoundCap));
    // The bar ends on the two legs: at y 148 they have come 86 of their 132 units down, which puts
    // them about 33 to each side of x 128.
    p.drawLine(QPointF(96, 148), QPointF(160, 148));
}

void drawGlobe(QPainter& p)
{
    // The centre of the gradient lies up and left of the circle's own centre at (128, 128), which
    // makes the disc look lit from that side.
    QRadialGradient sphere(QPointF(108, 100), 140);
    sphere.setColorAt(0, QColor(0x9a, 0xd4, 0xff));
    sphere.setColorAt(1, QColor(0x1e, 0x6e, 0xd8));
    p.setPen(Qt::NoPen);
    p.setBrush(sphere);
    p.drawEllipse(QRectF(28, 28, 200, 200));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 170), 5));
    p.drawEllipse(QRectF(88, 28, 80, 200));
    p.drawLine(QPointF(128, 28), QPointF(128, 228));
    p.drawLine(QPointF(28, 128), QPointF(228, 128));
    p.drawLine(QPointF(44, 80), QPointF(212, 80));
    p.drawLine(QPointF(44, 176), QPointF(212, 176));
}

void drawVolume(QPainter& p)
{
    QLinearGradient fill(0, 80, 0, 190);
    fill.setColorAt(0, QColor(0xee, 0xee, 0xee));
    fill.setColorAt(1, QColor(0xa8, 0xa8, 0xa8));
    QPainterPath box;
    box.addRoundedRect(QRectF(24, 84, 208, 100), 16, 16);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 3));
    p.setBrush(fill);
    p.drawPath(box);
    // The outline is switched off again so that the small light is a plain dot.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0xd2, 0x5a));
    p.drawEllipse(QRectF(192, 150, 16, 16));
}

void drawTrash(QPainter& p, bool full)
{
    QPainterPath bin;
    bin.moveTo(58, 64);
    bin.lineTo(198, 64);
    bin.lineTo(184, 236);
    bin.lineTo(72, 236);
    bin.closeSubpath();
    QLinearGradient fill(58, 0, 198, 0);
    fill.setColorAt(0, QColor(0xc8, 0xcc, 0xd2, 230));
    fill.setColorAt(0.5, QColor(0xf2, 0xf4, 0xf6, 230));
    fill.setColorAt(1, QColor(0xb8, 0xbc, 0xc4, 230));
    // The paper goes in before the bin. It rises above the rim at y 64, and its lower part shows
    // faintly through the bin's fill, which is not fully opaque.
    if (full) {
        p.setPen(QPen(QColor(0x90, 0x90, 0x90), 2));
        p.setBrush(QColor(0xfa, 0xfa, 0xf4));
        p.drawEllipse(QRectF(70, 26, 70, 56));
        p.setBrush(QColor(0xe8, 0xe4, 0xd8));
        p.drawEllipse(QRectF(118, 34, 66, 50));
    }
    p.setPen(QPen(QColor(0x8c, 0x92, 0x9c), 3));
    p.setBrush(fill);
    p.drawPath(bin);
    p.setPen(QPen(QColor(0x9c, 0xa2, 0xac), 2));
    for (int i = 1; i < 6; ++i) {
        // The ribs lean with the sides, because the top is 140 wide and the bottom 112. The middle
        // one, at t = 0.5, runs straight down from x 128 to x 128; the outer ones slant inwards.
        const double t = i / 6.0;
        p.drawLine(QPointF(58 + 140 * t, 64), QPointF(72 + 112 * t, 236));
    }
    p.setPen(QPen(QColor(0x8c, 0x92, 0x9c), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(50, 64), QPointF(206, 64));
}

template <typename Draw> QImage drawn(Draw draw)
{
    QImage image = canvas();
    {
        // The inner block ends the painter before the image is copied.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    // Drawn icons are kept; an image once painted into keeps its paint
    // engine, the copy does not.
    return image.copy();
}

// A PNG read by Qt's own reader only: left to guess, Qt loads every image
// format plugin to ask each whether it knows the file, and they stay loaded.
QImage readPng(const QString& path)
{
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return {};
    // Opened first: the reader peeks a file it could not open and warns.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QVariantMap infoPlistOf(const QString& bundlePath)
{
    const auto parsed = PlistFile::readFile(bundlePath + QStringLiteral("/Contents/Info.plist"));
    // A missing or unreadable list gives an empty map, so callers simply find no value for their
    // key.
    return parsed ? parsed->toMap() : QVariantMap();
}

// A bundle icon as every user gets it: premultiplied, 256 pixels square.
std::optional<QImage> iconIn(const QStringList& candidates)
{
    // The first candidate that can be read wins; the ones after it are not opened.
    for (const QString& candidate : candidates) {
        QImage image = readPng(candidate);
        // Files without the PNG extension, and those that do not read as PNG, go to Qt's general
        // loader, which works out the format itself.
        if (image.isNull())
            image = QImage(candidate);
        if (image.isNull())
            continue;
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The proportions are kept, so a 1024 by 1024 image fills the square while a 512 by 256
        // one comes out as 256 by 128.
        if (image.size() != QSize(side, side))
            image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    return std::nullopt;
}

} // namespace

QStringList SimIconSource::bundleIconFiles(const QString& bundlePath)
{
    const QString iconFile
        = PreferenceValue::asString(infoPlistOf(bundlePath).value(QStringLiteral("CFBundleIconFile")))
              .value_or(QString());
    // The name is joined to the Resources path below, and ".." in it could lead out of the bundle.
    // An empty list makes callers fall back to the generic icon.
    if (iconFile.isEmpty() || iconFile.contains(QStringLiteral("..")))
        return {};
    const QString resources = bundlePath + QStringLiteral("/Contents/Resources/");
    QStringList candidates { resources + iconFile };
    // "AppIcon" is tried as it stands, then as "AppIcon.png", then as "AppIcon.icns". A name that
    // has an extension is tried only as written.
    if (QFileInfo(iconFile).suffix().isEmpty())
        candidates << resources + iconFile + QStringLiteral(".png") << resources + iconFile + QStringLiteral(".icns");
    return candidates;
}

std::optional<QImage> SimIconSource::bundleIcon(const QString& bundlePath)
{
    return iconIn(bundleIconFiles(bundlePath));
}

// Returns the cached image for a key, painting it on first use. On a hit the painting function is
// not called, so the key must name everything the picture depends on. QImage shares its data
// between copies, so isDetached() is true for an entry that nobody outside holds; such entries go
// at the next call for a different key.
template <typename Draw> QImage SimIconSource::kept(const QString& key, Draw draw) const
{
    // Those only this cache still holds are no one's icon any more.
    for (auto it = m_drawn.begin(); it != m_drawn.end();)
        it = it.key() != key && it->isDetached() ? m_drawn.erase(it) : std::next(it);
    if (const auto it = m_drawn.constFind(key); it != m_drawn.constEnd())
        return *it;
    const QImage image = drawn(draw);
    m_drawn.insert(key, image);
    return image;
}

QImage SimIconSource::iconForContentType(ContentType type) const
{
    // The prefix keeps these keys apart from the "trash:" and "doc:" ones in the same cache.
    const QString key = QStringLiteral("type:%1").arg(int(type));
    switch (type) {
    case ContentType::folder:
        return kept(key, drawFolder);
    case ContentType::document:
        return kept(key, [](QPainter& p) { drawDocument(p, QString()); });
    case ContentType::applicationBundle:
        return kept(key, drawApplication);
    case ContentType::internetLocation:
        return kept(key, drawGlobe);
    case ContentType::volume:
        return kept(key, drawVolume);
    }
    return {};
}

std::optional<QImage> SimIconSource::namedImage(SystemImage which) const
{
    const bool full = which == SystemImage::trashFull;
    return kept(full ? QStringLiteral("trash:full") : QStringLiteral("trash:empty"),
        [full](QPainter& p) { drawTrash(p, full); });
}

QImage SimIconSource::documentIcon(const QString& extension) const
{
    if (extension.isEmpty())
        return iconForContentType(ContentType::document);
    // The extension is lowered for the key because the label is painted in capitals anyway: "txt"
    // and "TXT" share one picture.
    return kept(QStringLiteral("doc:") + extension.toLower(), [&](QPainter& p) { drawDocument(p, extension); });
}

SimIconSource::Choice SimIconSource::choose(const QString& path) const
{
    // Bundle URLs end in a slash; the bundle test reads the last component.
    const QString host = m_places.hostPath(path);
    const QFileInfo info(QDir::cleanPath(host));
    // A path that is missing or cannot be reached gets the blank page, without an extension even
    // if its name has one.
    if (host.isEmpty() || !info.exists())
        return { Choice::document, {}, {} };
    if (info.isDir()) {
        // Applications are recognised by extension before the places are compared. Only the
        // candidate files are listed here; reading them is left to the caller.
        if (info.suffix().compare(QStringLiteral("app"), Qt::CaseInsensitive) == 0)
            return { Choice::application, {}, bundleIconFiles(info.filePath()) };
        // Both sides of each comparison below are resolved, so a link to the Trash or to a volume
        // gets that place's icon.
        const auto canonicalOf
            = [&](const QString& macPath) { return QFileInfo(m_places.hostPath(macPath)).canonicalFilePath(); };
        const QString canonical = info.canonicalFilePath();
        if (canonical == canonicalOf(m_places.trashFolder())) {
            // Hidden and system entries count as contents. The two dot entries must be left out,
            // or the Trash would never look empty.
            const bool full = !QDir(host)
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                                   .isEmpty();
            return { full ? Choice::trashFull : Choice::trashEmpty, {}, {} };
        }
        // A volume is a direct child of the volumes folder, or the root itself; folders deeper
        // down are ordinary ones.
        if (QFileInfo(canonical).absolutePath() == canonicalOf(m_places.volumesFolder())
            || canonical == canonicalOf(m_places.rootFolder()))
            return { Choice::volume, {}, {} };
        return { Choice::folder, {}, {} };
    }
    const QString suffix = info.suffix().toLower();
    if (suffix == QStringLiteral("webloc") || suffix == QStringLiteral("inetloc"))
        return { Choice::internetLocation, {}, {} };
    return { Choice::document, suffix, {} };
}

QImage SimIconSource::iconForFile(const QString& path) const
{
    const Choice choice = choose(path);
    switch (choice.kind) {
    case Choice::application:
        // A bundle's own icon is read from disk on each call and does not enter the cache; only
        // the generic one that replaces it does.
        if (auto own = iconIn(choice.bundleIconFiles))
            return *own;
        return iconForContentType(ContentType::applicationBundle);
    case Choice::trashFull:
        // namedImage() returns an image for either state, so the optional is used without a test.
        return *namedImage(SystemImage::trashFull);
    case Choice::trashEmpty:
        return *namedImage(SystemImage::trashEmpty);
    case Choice::volume:
        return iconForContentType(ContentType::volume);
    case Choice::folder:
        return iconForContentType(ContentType::folder);
    case Choice::internetLocation:
        return iconForContentType(ContentType::internetLocation);
    case Choice::document:
        break;
    }
    return documentIcon(choice.extension);
}

// The returned functions call drawn() directly and capture nothing of this object, so each run
// paints a new image and leaves the cache untouched.
std::function<QImage()> SimIconSource::iconReaderForContentType(ContentType type) const
{
    switch (type) {
    case ContentType::folder:
        return [] { return drawn(drawFolder); };
    case ContentType::document:
        return [] { return drawn([](QPainter& p) { drawDocument(p, QString()); }); };
    case ContentType::applicationBundle:
        return [] { return drawn(drawApplication); };
    case ContentType::internetLocation:
        return [] { return drawn(drawGlobe); };
    case ContentType::volume:
        return [] { return drawn(drawVolume); };
    }
    return {};
}

std::function<QImage()> SimIconSource::namedImageReader(SystemImage which) const
{
    return [full = which == SystemImage::trashFull] { return drawn([full](QPainter& p) { drawTrash(p, full); }); };
}

std::function<QImage()> SimIconSource::iconReaderForFile(const QString& path) const
{
    // The same icon made again from what was chosen now; only host paths and
    // names are kept, as the reader may outlive this object.
    switch (Choice choice = choose(path); choice.kind) {
    case Choice::application:
        // The files are read when the reader runs. If none of them can be read by then, the
        // generic application icon is painted.
        return [files = std::move(choice.bundleIconFiles)] { return iconIn(files).value_or(drawn(drawApplication)); };
    case Choice::trashFull:
        // Whether the Trash is full is settled now; a reader run later still paints this state.
        return namedImageReader(SystemImage::trashFull);
    case Choice::trashEmpty:
        return namedImageReader(SystemImage::trashEmpty);
    case Choice::volume:
        return iconReaderForContentType(ContentType::volume);
    case Choice::folder:
        return iconReaderForContentType(ContentType::folder);
    case Choice::internetLocation:
        return iconReaderForContentType(ContentType::internetLocation);
    case Choice::document:
        // The outer function owns a copy of the extension. The inner one may refer to it, since
        // drawn() finishes with it before returning.
        return
            [extension = choice.extension] { return drawn([&extension](QPainter& p) { drawDocument(p, extension); }); };
    }
    return {};
}
