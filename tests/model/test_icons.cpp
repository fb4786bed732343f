/*
 * Checks which picture DockIcons gives a dock item, under what key it is cached, and when an icon
 * gives up its pixels and makes them again. A test that needs files builds an Icons fixture,
 * writes bundles, folders or manifests through it, hands a DockItem or URL to DockIcons, and
 * compares pixels, keys and cache size with what the fixture's icon source gives. DockIcons takes
 * paths as the Mac sees them, while QFile and QDir need the same path passed through host(). The
 * icon cache and its counters are static and outlast a test, so the cache is cleared at the start
 * and counters are compared as differences.
 */
#include "ModelFixture.h"

#include "model/DockIcons.h"
#include "platform/BundleFixture.h"
#include "platform/IconSource.h"

#include "TestMain.h"

namespace {

// Adds icon helpers to ModelFixture, whose `platform` and `mac` they use. Constructing it empties
// the static icon cache, so a test that counts entries must make its fixture first and can then
// count from zero.
struct Icons : ModelFixture {
    Icons() { DockIcons::clearCache(); }
    DockIcons::Sources sources() { return DockIcons::sources(platform); }
    QString home() const { return mac->places().homeFolder(); }
    QString steam() const { return home() + QStringLiteral("/Library/Application Support/Steam"); }
    // A path of the Mac below its "/", and where it is here.
    static QString at(const QString& relative) { return u'/' + relative; }
    QString host(const QString& macPath) const { return mac->hostPath(macPath); }

    // A game bundle without an icon under <library>/steamapps/common/<folder>.
    QString game(const QString& folder, const QString& manifestID)
    {
        // This is a Mac path, good for makeBundle and for the returned bundle path; the manifest
        // below is opened with QFile, so its path goes through host() first.
        const QString steamapps = at(QStringLiteral("Games/steamapps"));
        const QString bundle = makeBundle(*mac, steamapps + QStringLiteral("/common/") + folder,
            folder + QStringLiteral(".app"), QStringLiteral("com.example.game"));
        // The app id is in the manifest's file name as well as in its "appid" line, and
        // "installdir" holds the folder name that ties a bundle under common/ to this manifest.
        // The local QFile writes out and closes when the method returns, so a caller can look the
        // id up at once.
        QFile manifest(host(steamapps + QStringLiteral("/appmanifest_") + manifestID + QStringLiteral(".acf")));
        manifest.open(QIODevice::WriteOnly);
        manifest.write("\"AppState\"\n{\n\t\"appid\"\t\t\"" + manifestID.toUtf8() + "\"\n\t\"installdir\"\t\t\""
            + folder.toUtf8() + "\"\n}\n");
        return bundle;
    }
    void artwork(const QString& id, const QString& name, const QColor& colour)
    {
        const QString folder = host(steam() + QStringLiteral("/appcache/librarycache/") + id);
        // QImage::save does not create folders, so without this the artwork would silently be
        // missing.
        QDir().mkpath(folder);
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(colour);
        // The format is named outright, so the file is a real JPEG whatever the extension in
        // `name`; a row with an odd name therefore tests the name alone. Quality 100 keeps the
        // colour within what near() allows.
        image.save(folder + u'/' + name, "JPEG", 100);
    }
};

DockItem tile(const QString& id, DockItem::Kind kind, std::optional<QUrl> url)
{
    return DockItem(id, kind, id, std::move(url));
}

// Allows each channel to be off by up to 7, for JPEG loss, blending and rounding: red 220 matches
// 213 to 227. Alpha is not compared, so a fully transparent pixel, which is 0, counts as near
// black; tests of transparency use qAlpha instead.
bool near(QRgb a, const QColor& b)
{
    return std::abs(qRed(a) - b.red()) < 8 && std::abs(qGreen(a) - b.green()) < 8 && std::abs(qBlue(a) - b.blue()) < 8;
}

// Exactly 40 characters, 16 + 16 + 8. The artwork rows rest on this length: left(39) makes the
// name that is one too short.
const QString forty = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// A source whose every icon is one colour.
class PlainIcons : public IconSource {
public:
    explicit PlainIcons(QColor colour)
        : m_icon(256, 256, QImage::Format_ARGB32_Premultiplied)
    {
        m_icon.fill(colour);
    }
    QImage iconForFile(const QString&) const override { return m_icon; }
    QImage iconForContentType(ContentType) const override { return m_icon; }
    std::optional<QImage> namedImage(SystemImage) const override { return m_icon; }

private:
    QImage m_icon;
};

} // namespace

// QtTest runs each private slot as a test, and runs a slot once per row where one of the same name
// ending in _data fills a table. The types given to addColumn must match those in QFETCH. As
// Q_OBJECT is used in a .cpp file, the .moc include at the end is needed to link.
class TestIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cacheKeys_data();
    void cacheKeys();
    void letterColours_data();
    void letterColours();
    void letterTile();
    void steamAppIDs_data();
    void steamAppIDs();
    void steamArtwork_data();
    void steamArtwork();
    void genericIcon();
    void aSourceMadeWhereOneWasIsNotTakenForIt();
    void anAppIconLetsGoOfItsPixelsAndReadsThemAgain();
    void everySystemIconLetsGoOfItsPixels_data();
    void everySystemIconLetsGoOfItsPixels();
    void stackIcons();
    void stackHoldsNoEntryIcon();
    void cacheSharing();
    void trashIsNotCached();
    void cacheIsBounded();
    void separateInstanceIconsDoNotOutliveTheirProcess();
    void windowImage();
};

void TestIcons::cacheKeys_data()
{
    QTest::addColumn<DockItem>("item");
    QTest::addColumn<QString>("key"); // empty: not cached
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/Users/u/Downloads"));
    const QUrl app = QUrl::fromLocalFile(QStringLiteral("/Applications/Maps.app"));
    DockItem stack = tile(QStringLiteral("/Users/u/Downloads"), DockItem::Kind::folder(), folder);
    // With showsAsStack set, the key has the stamp and the sort order after the path, so a change
    // in either asks for a new picture. The plain folder row has the same id and URL but gets the
    // bare path, so the two forms cannot be taken for each other.
    stack.showsAsStack = true;
    stack.contentStamp = 3;
    stack.stackSort = FolderSort::kind;
    QTest::newRow("stack") << stack << QStringLiteral("stack:/Users/u/Downloads#3#kind");
    QTest::newRow("plain folder") << tile(QStringLiteral("/Users/u/Downloads"), DockItem::Kind::folder(), folder)
                                  << QStringLiteral("/Users/u/Downloads");
    // The window's own id, window-5-9, is not in the key: the windows of one app share one
    // picture. The prefix keeps it apart from the app's own entry, whose key is the bare path.
    QTest::newRow("window") << tile(QStringLiteral("window-5-9"), DockItem::Kind::window(), app)
                            << QStringLiteral("window:/Applications/Maps.app");
    QTest::newRow("app") << tile(QStringLiteral("/Applications/Maps.app"), DockItem::Kind::app(), app)
                         << QStringLiteral("/Applications/Maps.app");
    // This item has a URL, so it is its kind that leaves it without a key, unlike the last row,
    // where the URL is missing.
    QTest::newRow("trash") << tile(QStringLiteral("trash"), DockItem::Kind::trash(true), folder) << QString();
    QTest::newRow("link") << tile(
        QStringLiteral("https://x.org/"), DockItem::Kind::link(), QUrl(QStringLiteral("https://x.org/")))
                          << QString();
    QTest::newRow("no url") << tile(QStringLiteral("/a"), DockItem::Kind::file(), std::nullopt) << QString();
}

void TestIcons::cacheKeys()
{
    QFETCH(DockItem, item);
    QFETCH(QString, key);
    // A missing key becomes an empty string here, which is how the table writes "not cached".
    QCOMPARE(DockIcons::cacheKey(item).value_or(QString()), key);
}

void TestIcons::letterColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index"); // blue, indigo, purple, pink, orange, teal, green
    // The index is the sum of the name's UTF-8 bytes modulo 7. For "abc" that is 97 + 98 + 99 =
    // 294 = 42 * 7, so 0; for "B" it is 66 = 63 + 3, so 3. An empty name sums to 0 and gets the
    // first colour.
    QTest::newRow("abc: 294") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("a: 97") << "a" << 6;
    QTest::newRow("B: 66") << "B" << 3;
    QTest::newRow("é: 195 + 169") << QStringLiteral("\u00e9") << 0; // bytes, not the code point 233 (233 % 7 = 2)
}

void TestIcons::letterColours()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    // The palette is read back through names whose index is known, in index order: "abc" gives 0,
    // "c" is 99 % 7 = 1, and so on to "h", 104 % 7 = 6. A change to how the index is worked out
    // must change these names too.
    static const QList<QColor> colours { DockIcons::letterColor(QStringLiteral("abc")),
        DockIcons::letterColor(QStringLiteral("c")), DockIcons::letterColor(QStringLiteral("d")),
        DockIcons::letterColor(QStringLiteral("e")), DockIcons::letterColor(QStringLiteral("f")),
        DockIcons::letterColor(QStringLiteral("g")),
        DockIcons::letterColor(QStringLiteral("h")) }; // bytes 99 ... 104: indices 1 ... 6
    // All seven must differ, or a wrong index could still give the expected colour and the
    // comparison below would prove nothing.
    QCOMPARE(QSet<QRgb>({ colours[0].rgb(), colours[1].rgb(), colours[2].rgb(), colours[3].rgb(), colours[4].rgb(),
                            colours[5].rgb(), colours[6].rgb() })
                 .size(),
        7);
    QCOMPARE(DockIcons::letterColor(name), colours.at(index));
    QCOMPARE(colours[0], QColor(0, 122, 255));
}

void TestIcons::letterTile()
{
    // An empty name gives the tile with no letter on it, so the centre pixel shows the ground
    // colour and the shape can be measured undisturbed.
    const QImage blank = DockIcons::letterIcon(QString()).render(256);
    const QColor blue = DockIcons::letterColor(QString());
    QVERIFY(near(blank.pixel(128, 128), blue));
    QCOMPARE(qAlpha(blank.pixel(8, 8)), 0); // outside the tile square
    QCOMPARE(qAlpha(blank.pixel(30, 30)), 0); // cut off by the continuous corner
    QVERIFY(near(blank.pixel(128, 30), blue)); // inside, along the top edge
    QCOMPARE(qAlpha(blank.pixel(128, 22)), 0); // the square starts at 24.96

    const QImage letter = DockIcons::letterIcon(QStringLiteral("abc")).render(256);
    // Counts the letter's pixels in the middle 136 by 136 square. Red and green are enough to tell
    // white from the ground, which is (0, 122, 255); blue is 255 in both and would tell nothing.
    int white = 0;
    for (int y = 60; y < 196; ++y)
        for (int x = 60; x < 196; ++x)
            white += qRed(letter.pixel(x, y)) > 240 && qGreen(letter.pixel(x, y)) > 240;
    QVERIFY2(white > 500, qPrintable(QString::number(white)));
    // Left of the letter but inside the tile, so the ground colour shows here even with a letter
    // drawn.
    QVERIFY(near(letter.pixel(40, 128), blue));
}

void TestIcons::steamAppIDs_data()
{
    QTest::addColumn<QString>("path"); // under the fixture, "/" for its root
    QTest::addColumn<QString>("id");
    QTest::newRow("game") << "/Games/steamapps/common/Rogue/Rogue.app"
                          << "4242";
    // Each of the next three rows breaks one condition on the path: a folder above "common", an
    // install folder below it, and "steamapps" as the name of its parent.
    QTest::newRow("common at the root") << "/common/Rogue/Rogue.app"
                                        << "";
    QTest::newRow("common last") << "/Games/steamapps/common"
                                 << "";
    QTest::newRow("no steamapps before") << "/Games/apps/common/Rogue/Rogue.app"
                                         << "";
    QTest::newRow("another install folder") << "/Games/steamapps/common/Other/Other.app"
                                            << "";
}

void TestIcons::steamAppIDs()
{
    QFETCH(QString, path);
    QFETCH(QString, id);
    Icons f;
    f.game(QStringLiteral("Rogue"), QStringLiteral("4242"));
    QDir().mkpath(f.host(Icons::at(QStringLiteral("Games/steamapps/common/Other"))));
    // A manifest that only mentions the folder elsewhere does not count.
    QFile other(f.host(Icons::at(QStringLiteral("Games/steamapps/appmanifest_7.acf"))));
    // This text has no "appid" line and puts one tab after "installdir", where game() writes two.
    // The row for Other expects no id from it.
    other.open(QIODevice::WriteOnly);
    other.write("\"name\"\t\t\"Other\"\n\"installdir\"\t\"Other\"\n");
    // `other` is still in scope during the lookup, so it must be closed here or its buffered text
    // might not be in the file yet.
    other.close();
    QCOMPARE(DockIcons::steamAppID(QUrl::fromLocalFile(path), f.mac->fileOperations()).value_or(QString()), id);
}

void TestIcons::steamArtwork_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("shown");
    QTest::newRow("40-character jpg") << forty + QStringLiteral(".jpg") << true;
    // The extension is matched by case, and the row below shows that the length of the name counts
    // too; in both the artwork exists but the letter tile is drawn.
    QTest::newRow("upper-case extension") << forty + QStringLiteral(".JPG") << false;
    QTest::newRow("39 characters") << forty.left(39) + QStringLiteral(".jpg") << false;
    QTest::newRow("no artwork") << QString() << false;
}

void TestIcons::steamArtwork()
{
    QFETCH(QString, file);
    QFETCH(bool, shown);
    Icons f;
    const QString bundle = f.game(QStringLiteral("Rogue"), QStringLiteral("4242"));
    const QColor red(220, 30, 30);
    if (!file.isEmpty())
        f.artwork(QStringLiteral("4242"), file, red);
    const IconImage icon = DockIcons::appIcon(QUrl::fromLocalFile(bundle), f.sources());
    const QImage image = icon.render(256);
    QCOMPARE(near(image.pixel(128, 128), red), shown);
    // The artwork is tiled once: what is kept is the tile at the canvas's size.
    if (shown)
        QCOMPARE(icon.bitmap(), image);
    QCOMPARE(qAlpha(image.pixel(8, 8)), 0); // clipped to the tile square either way
    if (!shown) {
        // Coloured by the name the file manager shows, which has no ".app".
        QVERIFY(near(image.pixel(40, 128), DockIcons::letterColor(QStringLiteral("Rogue"))));
        QVERIFY(!near(image.pixel(40, 128), DockIcons::letterColor(QStringLiteral("Rogue.app"))));
    }
}

void TestIcons::genericIcon()
{
    Icons f;
    const IconSource& icons = f.platform.icons;
    // The generic icon is recognised by comparing with what the same source gives for an
    // application bundle, so the source has to be passed along with the picture.
    QVERIFY(DockIcons::isGenericAppIcon(icons.iconForContentType(ContentType::applicationBundle), icons));
    const QString own = makeBundle(*f.mac, Icons::at(QStringLiteral("Applications")), QStringLiteral("Lamp.app"),
        QStringLiteral("com.example.lamp"), QColor(10, 200, 10));
    const QImage ownIcon = icons.iconForFile(own);
    QVERIFY(!DockIcons::isGenericAppIcon(ownIcon, icons));
    const IconImage shown = DockIcons::appIcon(QUrl::fromLocalFile(own), f.sources());
    QCOMPARE(shown.bitmap(), ownIcon);
    QVERIFY(!DockIcons::fingerprint(QImage()).value().isEmpty()); // an empty image renders transparent
}

void TestIcons::aSourceMadeWhereOneWasIsNotTakenForIt()
{
    // What is kept for a source (the generic icon's fingerprint) must not be
    // handed to another made later in the memory the first one left.
    DockIcons::clearCache();
    // Building both sources in one buffer gives them the same address for certain, which two heap
    // allocations would not. Placement new needs the alignment, and the destructors must be called
    // by hand.
    alignas(PlainIcons) unsigned char room[sizeof(PlainIcons)];
    auto* red = new (room) PlainIcons(Qt::red);
    // This QImage shares its pixels by reference count, so it stays valid after the source it came
    // from is destroyed and can be shown to the second one.
    const QImage redIcon = red->iconForContentType(ContentType::applicationBundle);
    QVERIFY(DockIcons::isGenericAppIcon(redIcon, *red));
    red->~PlainIcons();
    auto* blue = new (room) PlainIcons(Qt::blue);
    QVERIFY(DockIcons::isGenericAppIcon(blue->iconForContentType(ContentType::applicationBundle), *blue));
    // This fails if the red fingerprint is still remembered for this address.
    QVERIFY(!DockIcons::isGenericAppIcon(redIcon, *blue));
    blue->~PlainIcons();
}

void TestIcons::anAppIconLetsGoOfItsPixelsAndReadsThemAgain()
{
    // The cached icon of an app gives up its 256-px pixels once no one draws
    // from them, and reads them from the bundle when next asked.
    Icons f;
    const QString lamp = makeBundle(*f.mac, Icons::at(QStringLiteral("Applications")), QStringLiteral("Lamp.app"),
        QStringLiteral("com.example.lamp"), QColor(10, 200, 10));
    const DockItem item = tile(lamp, DockItem::Kind::app(), QUrl::fromLocalFile(lamp));
    const QImage own = f.platform.icons.iconForFile(lamp);
    const IconImage icon = DockIcons::icon(item, f.sources());
    QVERIFY(icon.holdsPixels());
    const quint64 key = icon.key();

    // bitmap() returns a QImage that shares the icon's pixels, so while `drawing` lives letGo()
    // must leave them in place. Only after it is reset does the same call drop them.
    QImage drawing = icon.bitmap(); // a user still drawing from it
    icon.letGo();
    QVERIFY(icon.holdsPixels());
    drawing = QImage();
    icon.letGo();
    QVERIFY(!icon.holdsPixels());
    // An icon made afresh would hold its pixels, as the first check showed, so finding none here
    // proves that the cache returned the same one.
    QVERIFY(!DockIcons::icon(item, f.sources()).holdsPixels()); // the cache's entry is that icon
    QVERIFY(icon.isBitmap());
    QCOMPARE(icon.bitmap(), own);
    QVERIFY(!icon.holdsPixels()); // a read is the reader's to keep
    // Key and size stay as they were with no pixels held, so whatever is kept under the key
    // remains valid.
    QCOMPARE(icon.key(), key);
    QCOMPARE(icon.size(), QSizeF(256, 256));

    // The icon file gone: the generic application icon, never nothing.
    QVERIFY(QFile::remove(f.host(lamp + QStringLiteral("/Contents/Resources/AppIcon.png"))));
    QCOMPARE(icon.bitmap(), f.platform.icons.iconForContentType(ContentType::applicationBundle));
}

void TestIcons::everySystemIconLetsGoOfItsPixels_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("document") << QStringLiteral("document");
    QTest::newRow("link") << QStringLiteral("link");
    QTest::newRow("full Trash") << QStringLiteral("trash full");
    QTest::newRow("empty Trash") << QStringLiteral("trash empty");
}

void TestIcons::everySystemIconLetsGoOfItsPixels()
{
    // Not only apps: a tile that keeps the sizes it draws holds no 256-px
    // picture of a folder, a document, a link or the Trash either. A read
    // gives the picture it showed, and every view of it finds the same key,
    // so none makes its reductions again.
    QFETCH(QString, kind);
    Icons f;
    const QString folder = Icons::at(QStringLiteral("Plain"));
    const QString note = Icons::at(QStringLiteral("notes.csv"));
    QDir().mkpath(f.host(folder));
    // The temporary QFile creates an empty file and closes it at the end of the statement; the
    // document only has to exist.
    QFile(f.host(note)).open(QIODevice::WriteOnly);
    const QUrl trash = QUrl::fromLocalFile(f.mac->places().trashFolder());
    DockItem item = tile(folder, DockItem::Kind::folder(), QUrl::fromLocalFile(folder));
    QImage shown = f.platform.icons.iconForFile(folder);
    if (kind == QStringLiteral("document")) {
        item = tile(note, DockItem::Kind::file(), QUrl::fromLocalFile(note));
        shown = f.platform.icons.iconForFile(note);
    } else if (kind == QStringLiteral("link")) {
        item = tile(QStringLiteral("https://example.com/"), DockItem::Kind::link(),
            QUrl(QStringLiteral("https://example.com/")));
        shown = f.platform.icons.iconForContentType(ContentType::internetLocation);
    } else if (kind.startsWith(QStringLiteral("trash"))) {
        const bool full = kind.endsWith(QStringLiteral("full"));
        item = tile(QStringLiteral("trash"), DockItem::Kind::trash(full), trash);
        shown = *f.platform.icons.namedImage(full ? SystemImage::trashFull : SystemImage::trashEmpty);
    }
    const IconImage icon = DockIcons::icon(item, f.sources());
    QVERIFY(icon.canReadAgain());
    const quint64 key = icon.key();
    QCOMPARE(icon.bitmap(), shown);
    // `shown` may share its pixels with the icon, and a picture still held elsewhere would keep
    // letGo() from dropping them.
    shown = QImage();
    icon.letGo();
    QVERIFY(!icon.holdsPixels());
    const int reads = IconImage::readsAgain();
    const QImage again = icon.bitmap();
    // Checked before the next line, whose own bitmap() call may read once more and move the
    // counter.
    QCOMPARE(IconImage::readsAgain(), reads + 1);
    QCOMPARE(again, DockIcons::icon(item, f.sources()).bitmap());
    QCOMPARE(icon.key(), key);
    QCOMPARE(DockIcons::icon(item, f.sources()).key(), key);
}

void TestIcons::stackIcons()
{
    Icons f;
    const QString folder = Icons::at(QStringLiteral("Stack"));
    QDir().mkpath(f.host(folder));
    const FileOperations& files = f.mac->fileOperations();
    const IconImage empty
        = DockIcons::stackIcon(QUrl::fromLocalFile(folder), FolderSort::name, f.platform.icons, files);
    // With no entries to draw, a stack shows the folder's own icon.
    QCOMPARE(empty.bitmap(), f.platform.icons.iconForFile(folder));

    for (const char* name : { "a.txt", "b.pdf", ".hidden" }) {
        QFile file(f.host(folder + u'/' + QLatin1String(name)));
        file.open(QIODevice::WriteOnly);
    }
    const IconImage two = DockIcons::stackIcon(QUrl::fromLocalFile(folder), FolderSort::name, f.platform.icons, files);
    QVERIFY(two.canReadAgain());
    QCOMPARE(two.size(), QSizeF(256, 256));
    const QImage image = two.render(256);
    auto opaque = [](const QImage& im, int fromY, int toY) {
        int n = 0;
        for (int y = fromY; y < toY; ++y)
            for (int x = 0; x < im.width(); ++x)
                n += qAlpha(im.pixel(x, y)) > 0;
        return n;
    };
    // The first entry's square ends 10.24 above the bottom; nothing lies below it.
    QVERIFY(opaque(image, 0, 256) > 1000);
    // The square ends at 256 - 10.24 = 245.76, so rows 247 to 255 must be empty; the check starts
    // a row late to leave room for a soft edge.
    QCOMPARE(opaque(image, 247, 256), 0);

    // Let go, it is made again from the entries: the same picture, the same key.
    const int made = DockIcons::stackPicturesMade();
    const quint64 key = two.key();
    two.letGo();
    QVERIFY(!two.holdsPixels());
    QCOMPARE(two.render(256), image);
    QCOMPARE(DockIcons::stackPicturesMade(), made + 1);
    QCOMPARE(two.key(), key);

    QFile::remove(f.host(folder + QStringLiteral("/b.pdf")));
    const QImage one
        = DockIcons::stackIcon(QUrl::fromLocalFile(folder), FolderSort::name, f.platform.icons, files).render(256);
    QVERIFY(opaque(one, 0, 256) > 1000);
    QVERIFY(one != image); // the second, turned entry shows behind the first
}

// A stack's picture holds none of its entries' icons: the system lets go of an
// icon nobody holds, so asking again draws it anew.
void TestIcons::stackHoldsNoEntryIcon()
{
    Icons f;
    const QString folder = Icons::at(QStringLiteral("Stack"));
    QDir().mkpath(f.host(folder));
    for (const char* name : { "a.txt", "b.pdf" })
        QFile(f.host(folder + u'/' + QLatin1String(name))).open(QIODevice::WriteOnly);
    const QString pdf = folder + QStringLiteral("/b.pdf");
    // Only the number is kept; the image itself is released at once, or the test would be holding
    // the icon. A QImage's cacheKey is shared by its copies, while a picture drawn anew gets
    // another, so a changed key shows that nobody, the stack included, kept the old one.
    const qint64 drawn = f.platform.icons.iconForFile(pdf).cacheKey();
    const IconImage stack = DockIcons::stackIcon(
        QUrl::fromLocalFile(folder), FolderSort::name, f.platform.icons, f.mac->fileOperations());
    QFile(f.host(folder + QStringLiteral("/c.md"))).open(QIODevice::WriteOnly);
    f.platform.icons.iconForFile(folder + QStringLiteral("/c.md"));
    QVERIFY(f.platform.icons.iconForFile(pdf).cacheKey() != drawn);
    // The stack must still draw although the icons it was made from are gone.
    QVERIFY(stack.render(64).pixelColor(32, 40).alpha() > 0);
}

void TestIcons::cacheSharing()
{
    Icons f;
    const QString folder = Icons::at(QStringLiteral("Stack"));
    QDir().mkpath(f.host(folder));
    QFile(f.host(folder + QStringLiteral("/a.txt"))).open(QIODevice::WriteOnly);
    const QUrl url = QUrl::fromLocalFile(folder);
    DockItem stack = tile(folder, DockItem::Kind::folder(), url);
    stack.showsAsStack = true;
    const IconImage first = DockIcons::icon(stack, f.sources());
    QVERIFY(DockIcons::icon(stack, f.sources()).isSameImage(first));
    stack.stackSort = FolderSort::kind;
    QVERIFY(!DockIcons::icon(stack, f.sources()).isSameImage(first));
    stack.stackSort = FolderSort::dateAdded;
    stack.contentStamp = 1;
    QVERIFY(!DockIcons::icon(stack, f.sources()).isSameImage(first));
    // A stack keeps only its newest picture, however often its folder changes.
    QCOMPARE(DockIcons::cacheSize(), 1);

    const QUrl maps = QUrl::fromLocalFile(makeBundle(*f.mac, Icons::at(QStringLiteral("Applications")),
        QStringLiteral("Maps.app"), QStringLiteral("com.apple.Maps")));
    const IconImage app = DockIcons::icon(tile(maps.toLocalFile(), DockItem::Kind::app(), maps), f.sources());
    // The item is built a second time, so the match comes from its key and not from being the same
    // object.
    QVERIFY(DockIcons::icon(tile(maps.toLocalFile(), DockItem::Kind::app(), maps), f.sources()).isSameImage(app));
}

void TestIcons::cacheIsBounded()
{
    // Apps launched and quit over a long run leave no icon behind for ever; what
    // is in use now stays, however many came and went.
    Icons f;
    const QUrl maps = QUrl::fromLocalFile(makeBundle(*f.mac, Icons::at(QStringLiteral("Applications")),
        QStringLiteral("Maps.app"), QStringLiteral("com.apple.Maps")));
    const DockItem kept = tile(maps.toLocalFile(), DockItem::Kind::app(), maps);
    const IconImage keptIcon = DockIcons::icon(kept, f.sources());
    // Three times the limit in distinct paths forces entries out many times over. The kept app
    // went in first, so dropping by age of insertion would lose it; asking for it in each round is
    // what must keep it.
    for (int i = 0; i < 3 * DockIcons::cacheLimit; ++i) {
        const QString path = QStringLiteral("/Users/user/Documents/gone-%1.txt").arg(i);
        DockIcons::icon(tile(path, DockItem::Kind::file(), QUrl::fromLocalFile(path)), f.sources());
        QVERIFY(DockIcons::icon(kept, f.sources()).isSameImage(keptIcon));
    }
    QCOMPARE(DockIcons::cacheSize(), DockIcons::cacheLimit);
}

void TestIcons::trashIsNotCached()
{
    Icons f;
    const QUrl trash = QUrl::fromLocalFile(f.mac->places().trashFolder());
    const IconImage full
        = DockIcons::icon(tile(QStringLiteral("trash"), DockItem::Kind::trash(true), trash), f.sources());
    const IconImage empty
        = DockIcons::icon(tile(QStringLiteral("trash"), DockItem::Kind::trash(false), trash), f.sources());
    QCOMPARE(full.bitmap(), *f.platform.icons.namedImage(SystemImage::trashFull));
    QCOMPARE(empty.bitmap(), *f.platform.icons.namedImage(SystemImage::trashEmpty));
    // Without a URL a file has no icon at all: the result is null, and it leaves no entry behind
    // either.
    QVERIFY(DockIcons::icon(tile(QStringLiteral("x"), DockItem::Kind::file(), std::nullopt), f.sources()).isNull());
    QCOMPARE(DockIcons::cacheSize(), 0);
}

void TestIcons::separateInstanceIconsDoNotOutliveTheirProcess()
{
    Icons f;
    const QString apps = Icons::at(QStringLiteral("Applications"));
    const QUrl green
        = QUrl::fromLocalFile(makeBundle(*f.mac, apps, QStringLiteral("Green.app"), QStringLiteral("g"), Qt::green));
    const QUrl blue
        = QUrl::fromLocalFile(makeBundle(*f.mac, apps, QStringLiteral("Blue.app"), QStringLiteral("b"), Qt::blue));
    // An item with a process id of its own goes into the cache for that process, and
    // forgetProcessesExcept() clears it out by that id.
    DockItem instance = tile(QStringLiteral("pid-4200100"), DockItem::Kind::app(), green);
    instance.processID = 4200100;
    const IconImage greenIcon = DockIcons::icon(instance, f.sources());
    QVERIFY(near(greenIcon.render(64).pixel(32, 32), Qt::green));

    // The id is reused by another app: its own icon, not the cached one.
    DockItem reused = instance;
    // Id and process id stay the same and only the URL changes, so an entry looked up by process
    // alone would wrongly give the green icon.
    reused.url = blue;
    QVERIFY(near(DockIcons::icon(reused, f.sources()).render(64).pixel(32, 32), Qt::blue));

    // The set names the processes still running: an empty one drops the entry, and the second
    // call, which lists 4200100, must leave it.
    DockIcons::forgetProcessesExcept({});
    QCOMPARE(DockIcons::cacheSize(), 0);
    DockIcons::icon(instance, f.sources());
    DockIcons::forgetProcessesExcept({ 4200100 });
    QCOMPARE(DockIcons::cacheSize(), 1);
}

void TestIcons::windowImage()
{
    Icons f;
    const QUrl app = QUrl::fromLocalFile(makeBundle(*f.mac, Icons::at(QStringLiteral("Applications")),
        QStringLiteral("Red.app"), QStringLiteral("r"), QColor(200, 0, 0)));
    const IconImage one
        = DockIcons::icon(tile(QStringLiteral("window-1-1"), DockItem::Kind::window(), app), f.sources());
    const IconImage two
        = DockIcons::icon(tile(QStringLiteral("window-1-2"), DockItem::Kind::window(), app), f.sources());
    // Two windows of one app share one picture, as their cache key has the app's path and not the
    // window's id.
    QVERIFY(one.isSameImage(two));
    const QImage image = one.render(256);
    // The window's top edge is at 0.16 * 256 = 40.96, so row 20 lies well above it.
    QCOMPARE(qAlpha(image.pixel(128, 20)), 0); // above the window
    QVERIFY(near(image.pixel(60, 120), QColor::fromRgbF(0.98f, 0.98f, 0.98f))); // window body
    QVERIFY(near(image.pixel(200, 200), QColor(200, 0, 0))); // the app icon over the lower right
    // The red button: its box starts 0.04 in from the window's left edge at 0.08 and 0.03 down
    // from the top at 0.16. Five pixels further in gives 35.72 and 53.64, so pixel (35, 53),
    // inside the dot.
    QVERIFY(near(image.pixel(int(0.08 * 256 + 0.04 * 256 + 5), int(0.16 * 256 + 0.03 * 256 + 5)), QColor(255, 59, 48)));

    // Neither the picture nor the app's icon inside it is held once let go: a
    // read makes both again, the same picture under the same key.
    QVERIFY(one.canReadAgain());
    const quint64 key = one.key();
    one.letGo();
    QVERIFY(!one.holdsPixels());
    const int reads = IconImage::readsAgain();
    QCOMPARE(one.bitmap(), image);
    // Two reads, one for the window picture and one for the app icon drawn into it, which shows
    // that the inner icon was let go as well.
    QCOMPARE(IconImage::readsAgain(), reads + 2);
    QCOMPARE(one.key(), key);
}

VARNET_TEST_MAIN(TestIcons)
#include "test_icons.moc"
