/*
 * Checks how the Dock's stored preferences become typed values: single settings, tile lists, URL
 * dictionaries and auto-hide timing, and also when DockPointer signals a change. The stored data
 * can hold anything, so many rows feed in a wrong type, a missing part or a number out of range
 * and expect a default, an absent value or a dropped entry. Tests of pure functions call them
 * directly, while those that need storage write keys through a ModelFixture and then load them.
 * The last test loads the seeded preferences as a whole.
 */
#include "ModelFixture.h"

#include "model/AutoHide.h"
#include "model/DockPointer.h"
#include "model/SystemDockPreferences.h"

#include "TestMain.h"
#include <QFileInfo>
#include <QSignalSpy>

#include <cmath>
#include <limits>

using Tile = SystemDockPreferences::Tile;

namespace {

// The trailing slash is part of the expected URL, since the rows compare whole URL strings.
const QString appPath = QStringLiteral("/Applications/Safari.app/");

QVariantMap fileTile(const QString& path, qint64 type = 15, const QString& label = QStringLiteral("Safari"))
{
    const QString string = type == 0 ? path : QUrl::fromLocalFile(path).toString();
    return dockTile(QStringLiteral("file-tile"),
        { { QStringLiteral("file-label"), label }, { QStringLiteral("file-data"), urlDictionary(string, type) } });
}

} // namespace

class TestSystemDockPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsWithoutDomain();
    void scalarKeys_data();
    void scalarKeys();
    void tileParsing_data();
    void tileParsing();
    void listsKeepOrderAndDropBadEntries();
    void listWithOneNonDictionaryIsEmpty_data();
    void listWithOneNonDictionaryIsEmpty();
    void urlDictionaries_data();
    void urlDictionaries();
    void autoHideTiming_data();
    void autoHideTiming();
    void timingReadsSavedDelayAndLiveModifier();
    void originalValue_data();
    void originalValue();
    void dockPointerNotifiesOnlyOnChange();
    void seededPreferences();
};

// Nothing has been stored, so these are the defaults that damaged values also fall back to.
// largeSize has no default and stays absent.
void TestSystemDockPreferences::defaultsWithoutDomain()
{
    ModelFixture f;
    const SystemDockPreferences p = SystemDockPreferences::load(f.platform.preferences);
    QVERIFY(p.persistentApps.isEmpty() && p.recentApps.isEmpty() && p.persistentOthers.isEmpty());
    QCOMPARE(p.tileSize, 48.0);
    QVERIFY(p.showRecents);
    QVERIFY(p.showsIndicators);
    QVERIFY(!p.magnification);
    QVERIFY(!p.minimizesIntoApp);
    QVERIFY(!p.autohide);
    QVERIFY(!p.largeSize);
}

// The expected column holds the value of the loaded field. An invalid QVariant there means that
// the field is absent, which can happen for largesize alone.
void TestSystemDockPreferences::scalarKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected"); // of the field the key feeds

    // Tile sizes are held between 16 and 128, so 8 is raised to 16 and 200 is lowered to 128.
    QTest::newRow("tilesize 8") << "tilesize" << QVariant(8) << QVariant(16.0);
    QTest::newRow("tilesize 200") << "tilesize" << QVariant(200.0) << QVariant(128.0);
    QTest::newRow("tilesize 64") << "tilesize" << QVariant(64) << QVariant(64.0);
    // Text is not converted to a number even if it looks like one, so the default of 48 applies
    // and not 64.
    QTest::newRow("tilesize string") << "tilesize" << QVariant("64") << QVariant(48.0);
    // NaN and infinity have to be caught before limiting the size: infinity would otherwise become
    // 128 instead of the default.
    QTest::newRow("tilesize NaN") << "tilesize" << QVariant(std::nan("")) << QVariant(48.0);
    QTest::newRow("tilesize infinity") << "tilesize" << QVariant(std::numeric_limits<double>::infinity())
                                       << QVariant(48.0);
    // Unlike tilesize, largesize is passed on as stored.
    QTest::newRow("largesize 300 unclamped") << "largesize" << QVariant(300) << QVariant(300.0);
    QTest::newRow("largesize NaN absent") << "largesize" << QVariant(std::nan("")) << QVariant();
    QTest::newRow("magnification 1") << "magnification" << QVariant(1) << QVariant(true);
    // A number stands for a Boolean only if it is 0 or 1. With 2 the default of the key applies,
    // here false.
    QTest::newRow("magnification 2 is no Boolean") << "magnification" << QVariant(2) << QVariant(false);
    QTest::newRow("show-recents false") << "show-recents" << QVariant(false) << QVariant(false);
    // The default for show-recents is true, so the ignored text "NO" leaves the recents shown.
    QTest::newRow("show-recents string") << "show-recents" << QVariant("NO") << QVariant(true);
    QTest::newRow("indicators 0") << "show-process-indicators" << QVariant(0) << QVariant(false);
    QTest::newRow("minimize-to-application") << "minimize-to-application" << QVariant(true) << QVariant(true);
    QTest::newRow("autohide") << "autohide" << QVariant(true) << QVariant(true);
}

// Stores one key, loads everything and then picks out the field that this key feeds.
void TestSystemDockPreferences::scalarKeys()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    ModelFixture f;
    f.dock().setValue(key, stored);
    const SystemDockPreferences p = SystemDockPreferences::load(f.platform.preferences);
    // Stays invalid for a key without a branch below, so a row with a new key fails until its
    // branch is added.
    QVariant got;
    if (key == u"tilesize")
        got = p.tileSize;
    else if (key == u"largesize")
        got = p.largeSize ? QVariant(*p.largeSize) : QVariant();
    else if (key == u"magnification")
        got = p.magnification;
    else if (key == u"show-recents")
        got = p.showRecents;
    else if (key == u"show-process-indicators")
        got = p.showsIndicators;
    else if (key == u"minimize-to-application")
        got = p.minimizesIntoApp;
    else if (key == u"autohide")
        got = p.autohide;
    QCOMPARE(got, expected);
}

// Rows that don't parse fill the remaining columns with placeholders, which the test does not
// read. In the other rows an empty url or label means that the tile has none.
void TestSystemDockPreferences::tileParsing_data()
{
    QTest::addColumn<QVariantMap>("dictionary");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("stack");
    QTest::addColumn<QVariant>("sortCode");
    QTest::addColumn<QVariant>("viewCode");

    const QString appURL = QUrl::fromLocalFile(appPath).toString();
    QTest::newRow("app by URL string") << fileTile(appPath) << true << int(Tile::Kind::app) << appURL << "Safari"
                                       << false << QVariant() << QVariant();
    // Stored as a plain path, but the result must equal that of the row above, so later code need
    // not care which form the Dock used.
    QTest::newRow("app by plain path") << fileTile(appPath, 0) << true << int(Tile::Kind::app) << appURL << "Safari"
                                       << false << QVariant() << QVariant();
    // The test for an app is case-sensitive at this stage: ".APP" makes a file tile, not an app
    // tile.
    QTest::newRow("capital extension is a file")
        << fileTile(QStringLiteral("/Applications/Old.APP")) << true << int(Tile::Kind::file)
        << QUrl::fromLocalFile(QStringLiteral("/Applications/Old.APP")).toString() << "Safari" << false << QVariant()
        << QVariant();
    QTest::newRow("document") << fileTile(QStringLiteral("/Users/u/Notes.txt")) << true << int(Tile::Kind::file)
                              << "file:///Users/u/Notes.txt"
                              << "Safari" << false << QVariant() << QVariant();
    // Without file-data there is no place to point to, so the whole tile is rejected even though
    // it has a label.
    QTest::newRow("file without file-data")
        << dockTile(QStringLiteral("file-tile"), { { QStringLiteral("file-label"), QStringLiteral("X") } }) << false
        << 0 << ""
        << "" << false << QVariant() << QVariant();

    // Folders and links carry their name under "label", where file tiles use "file-label".
    const QVariantMap folderData { { QStringLiteral("file-data"),
                                       urlDictionary(QStringLiteral("file:///Users/u/Downloads/")) },
        { QStringLiteral("label"), QStringLiteral("Downloads") } };
    // With displayas missing the folder is not a stack, so absent and 0 have to be told apart.
    QTest::newRow("folder without displayas") << dockTile(QStringLiteral("directory-tile"), folderData) << true
                                              << int(Tile::Kind::folder) << "file:///Users/u/Downloads/"
                                              << "Downloads" << false << QVariant() << QVariant();
    QVariantMap stackData = folderData;
    // Here 0 is the value that turns the stack on. The arrangement of 2 and the showas of 3 are
    // passed through as plain codes, without being translated into a sort order or view yet.
    stackData.insert(QStringLiteral("displayas"), 0);
    stackData.insert(QStringLiteral("arrangement"), 2);
    stackData.insert(QStringLiteral("showas"), 3);
    QTest::newRow("folder as stack") << dockTile(QStringLiteral("directory-tile"), stackData) << true
                                     << int(Tile::Kind::folder) << "file:///Users/u/Downloads/"
                                     << "Downloads" << true << QVariant(qint64(2)) << QVariant(qint64(3));
    QVariantMap notStack = folderData;
    // Any check for "displayas is present" or "is not zero" would get this row or the one above
    // wrong.
    notStack.insert(QStringLiteral("displayas"), 1);
    QTest::newRow("displayas 1 is no stack") << dockTile(QStringLiteral("directory-tile"), notStack) << true
                                             << int(Tile::Kind::folder) << "file:///Users/u/Downloads/"
                                             << "Downloads" << false << QVariant() << QVariant();

    QTest::newRow("link") << dockTile(QStringLiteral("url-tile"),
        { { QStringLiteral("label"), QStringLiteral("News") },
            { QStringLiteral("url"), urlDictionary(QStringLiteral("https://example.com/")) } })
                          << true << int(Tile::Kind::link) << "https://example.com/"
                          << "News" << false << QVariant() << QVariant();
    // Like a file without file-data: a link that leads nowhere is rejected.
    QTest::newRow("link without url") << dockTile(QStringLiteral("url-tile"), {}) << false << 0 << ""
                                      << "" << false << QVariant() << QVariant();
    // A spacer points to nothing, so it is accepted even without tile-data. The three spacer types
    // all become the same kind.
    QTest::newRow("spacer without data") << QVariantMap { { QStringLiteral("tile-type"),
        QStringLiteral("spacer-tile") } } << true
                                         << int(Tile::Kind::spacer) << ""
                                         << "" << false << QVariant() << QVariant();
    QTest::newRow("small spacer keeps label")
        << dockTile(QStringLiteral("small-spacer-tile"), { { QStringLiteral("label"), QStringLiteral("gap") } }) << true
        << int(Tile::Kind::spacer) << ""
        << "gap" << false << QVariant() << QVariant();
    QTest::newRow("flex spacer") << dockTile(QStringLiteral("flex-spacer-tile"), {}) << true << int(Tile::Kind::spacer)
                                 << ""
                                 << "" << false << QVariant() << QVariant();

    QVariantMap both = fileTile(appPath);
    // toMap() returns a copy, so the nested dictionary has to be edited separately and then put
    // back.
    QVariantMap bothData = both.value(QStringLiteral("tile-data")).toMap();
    bothData.insert(QStringLiteral("label"), QStringLiteral("Other"));
    both.insert(QStringLiteral("tile-data"), bothData);
    QTest::newRow("file-label wins over label")
        << both << true << int(Tile::Kind::app) << appURL << "Safari" << false << QVariant() << QVariant();
    QVariantMap numericLabel = fileTile(appPath);
    QVariantMap numericData = numericLabel.value(QStringLiteral("tile-data")).toMap();
    // A label of the wrong type counts as missing. The tile survives and the next key, "label",
    // supplies the name.
    numericData.insert(QStringLiteral("file-label"), 5);
    numericData.insert(QStringLiteral("label"), QStringLiteral("Fallback"));
    numericLabel.insert(QStringLiteral("tile-data"), numericData);
    QTest::newRow("non-string file-label falls back")
        << numericLabel << true << int(Tile::Kind::app) << appURL << "Fallback" << false << QVariant() << QVariant();
    // An unknown type, a missing type and a type that isn't text all lead to the same result, no
    // tile.
    QTest::newRow("unknown type") << dockTile(QStringLiteral("recents-tile"), {}) << false << 0 << ""
                                  << "" << false << QVariant() << QVariant();
    QTest::newRow("empty dictionary") << QVariantMap {} << false << 0 << ""
                                      << "" << false << QVariant() << QVariant();
    QTest::newRow("type not a string") << QVariantMap { { QStringLiteral("tile-type"), 3 } } << false << 0 << ""
                                       << "" << false << QVariant() << QVariant();
}

// Checks first whether the dictionary parses at all, since the fields exist only if it does.
void TestSystemDockPreferences::tileParsing()
{
    QFETCH(QVariantMap, dictionary);
    QFETCH(bool, parses);
    const auto tile = Tile::parse(dictionary);
    QCOMPARE(tile.has_value(), parses);
    // Leaves before the other columns are fetched, because the tile must not be dereferenced when
    // it is absent.
    if (!parses)
        return;
    QFETCH(int, kind);
    QFETCH(QString, url);
    QFETCH(QString, label);
    QFETCH(bool, stack);
    QFETCH(QVariant, sortCode);
    QFETCH(QVariant, viewCode);
    QCOMPARE(int(tile->kind), kind);
    QCOMPARE(tile->url ? tile->url->toString() : QString(), url);
    QCOMPARE(tile->label.value_or(QString()), label);
    // Tells a missing label from an empty one, which value_or() above would hide. A row therefore
    // can't describe a tile whose label is present but empty.
    QCOMPARE(tile->label.has_value(), !label.isEmpty());
    QCOMPARE(tile->showsAsStack, stack);
    // Absent codes become invalid QVariants, so that a missing code and a code of 0 compare as
    // different.
    QCOMPARE(tile->sortCode ? QVariant(*tile->sortCode) : QVariant(), sortCode);
    QCOMPARE(tile->viewCode ? QVariant(*tile->viewCode) : QVariant(), viewCode);
}

// One entry that can't be understood must not cost the user the rest of the list. Of the four
// stored entries the unknown type is dropped, and the other three close up in their old order.
void TestSystemDockPreferences::listsKeepOrderAndDropBadEntries()
{
    ModelFixture f;
    f.dock().setValue(QStringLiteral("persistent-apps"),
        QVariantList { fileTile(QStringLiteral("/Applications/Mail.app"), 15, QStringLiteral("Mail")),
            dockTile(QStringLiteral("mystery-tile"), {}),
            QVariantMap { { QStringLiteral("tile-type"), QStringLiteral("spacer-tile") } },
            fileTile(QStringLiteral("/Applications/Notes.app"), 15, QStringLiteral("Notes")) });
    const QList<Tile> tiles = SystemDockPreferences::tiles(f.platform.preferences, QStringLiteral("persistent-apps"));
    QCOMPARE(tiles.size(), 3);
    QCOMPARE(tiles.at(0).label, QStringLiteral("Mail"));
    QCOMPARE(tiles.at(1).kind, Tile::Kind::spacer);
    QCOMPARE(tiles.at(2).label, QStringLiteral("Notes"));
    // load() has to give the same list as reading the key by itself, with every field of the tiles
    // compared through their equality.
    QCOMPARE(SystemDockPreferences::load(f.platform.preferences).persistentApps, tiles);
}

// Harsher than for an unknown tile type: if an element is not a dictionary at all, or the value is
// no array, the whole list counts as unreadable, including entries that are well formed.
void TestSystemDockPreferences::listWithOneNonDictionaryIsEmpty_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("one string among dictionaries") << QVariant(QVariantList { fileTile(appPath), QStringLiteral("x") });
    QTest::newRow("not an array") << QVariant(fileTile(appPath));
    QTest::newRow("a string") << QVariant(QStringLiteral("persistent"));
}

// Uses the raw list reader, so an empty result comes from the list itself and not from a default
// in load().
void TestSystemDockPreferences::listWithOneNonDictionaryIsEmpty()
{
    QFETCH(QVariant, stored);
    ModelFixture f;
    f.dock().setValue(QStringLiteral("persistent-others"), stored);
    QVERIFY(SystemDockPreferences::tiles(f.platform.preferences, QStringLiteral("persistent-others")).isEmpty());
}

// A URL dictionary holds a string and a type that says how to read it. Without a usable string
// there is no URL, and without a type the string is taken as a URL.
void TestSystemDockPreferences::urlDictionaries_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected"); // empty: no URL

    QTest::newRow("url string") << QVariant(urlDictionary(QStringLiteral("https://example.com/a")))
                                << "https://example.com/a";
    // The path becomes a file URL. The space is escaped inside the URL, but toString() shows it as
    // a space again.
    QTest::newRow("plain path") << QVariant(urlDictionary(QStringLiteral("/Users/u/My Files"), 0))
                                << "file:///Users/u/My Files";
    QTest::newRow("no type is a URL string")
        << QVariant(QVariantMap { { QStringLiteral("_CFURLString"), QStringLiteral("file:///tmp/x") } })
        << "file:///tmp/x";
    // A space is not allowed in a host name, so this string gives no URL rather than an invalid
    // one.
    QTest::newRow("string does not parse") << QVariant(urlDictionary(QStringLiteral("http://exa mple.com/"))) << "";
    QTest::newRow("no string") << QVariant(QVariantMap { { QStringLiteral("_CFURLStringType"), 15 } }) << "";
    QTest::newRow("string of another type") << QVariant(QVariantMap { { QStringLiteral("_CFURLString"), 4 } }) << "";
    QTest::newRow("not a dictionary") << QVariant(QStringLiteral("file:///tmp")) << "";
    QTest::newRow("absent") << QVariant() << "";
}

// The row's empty string and an absent result have to agree before the URL is looked at, so a URL
// that turns up unexpectedly fails as well.
void TestSystemDockPreferences::urlDictionaries()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    const auto url = SystemDockPreferences::url(value);
    QCOMPARE(url.has_value(), !expected.isEmpty());
    if (url)
        QCOMPARE(url->toString(), expected);
}

// The reveal delay is 0.24 s unless a usable one is stored, and the slide takes 0.5 s times the
// modifier. A delay of 5 is taken as it is, but 7 is too long and gives the default instead of
// being cut to a limit.
void TestSystemDockPreferences::autoHideTiming_data()
{
    QTest::addColumn<QVariant>("delay");
    QTest::addColumn<QVariant>("modifier");
    QTest::addColumn<double>("reveal");
    QTest::addColumn<double>("slide");

    const QVariant none;
    QTest::newRow("nothing") << none << none << 0.24 << 0.5;
    QTest::newRow("delay 0") << QVariant(0.0) << none << 0.0 << 0.5;
    QTest::newRow("delay 5") << QVariant(5.0) << none << 5.0 << 0.5;
    QTest::newRow("delay 7") << QVariant(7.0) << none << 0.24 << 0.5;
    QTest::newRow("delay negative") << QVariant(-1.0) << none << 0.24 << 0.5;
    QTest::newRow("delay NaN") << QVariant(std::nan("")) << none << 0.24 << 0.5;
    QTest::newRow("modifier 0") << none << QVariant(0.0) << 0.24 << 0.0;
    // 0.5 s times 2 gives 1.0 s.
    QTest::newRow("modifier 2") << none << QVariant(2.0) << 0.24 << 1.0;
    // A negative modifier is treated as 0, so the slide is instant. This differs from a negative
    // delay, which falls back to the default.
    QTest::newRow("modifier negative") << none << QVariant(-3.0) << 0.24 << 0.0;
    QTest::newRow("modifier NaN") << none << QVariant(std::nan("")) << 0.24 << 0.5;
    QTest::newRow("modifier infinite") << none << QVariant(std::numeric_limits<double>::infinity()) << 0.24 << 0.5;
}

// Calls the rule with plain numbers, with no preferences involved.
void TestSystemDockPreferences::autoHideTiming()
{
    QFETCH(QVariant, delay);
    QFETCH(QVariant, modifier);
    QFETCH(double, reveal);
    QFETCH(double, slide);
    const auto t = AutoHide::timing(delay.isValid() ? std::optional<double>(delay.toDouble()) : std::nullopt,
        modifier.isValid() ? std::optional<double>(modifier.toDouble()) : std::nullopt);
    QCOMPARE(t.revealDelay, reveal);
    QCOMPARE(t.slideDuration, slide);
}

// The two numbers come from different places: the delay from what the user had before the Dock was
// hidden, the modifier from the Dock's current preferences.
void TestSystemDockPreferences::timingReadsSavedDelayAndLiveModifier()
{
    ModelFixture f;
    // While we hide the Dock its delay is ours (1000 s); the user's is saved.
    f.dock().setValue(QStringLiteral("autohide-delay"), 1000.0);
    f.dock().setValue(QStringLiteral("autohide-time-modifier"), 2.0);
    // Nothing is saved yet, so the 1000 s is read but rejected as too long, which gives 0.24. The
    // modifier of 2 doubles the slide to 1.0.
    QCOMPARE(SystemDockPreferences::autohideTiming(f.platform.preferences), (AutoHide::Timing { 0.24, 1.0 }));

    // With a saved value of 0 the delay is 0, whatever the Dock's own key says.
    f.defaults().setValue(
        QStringLiteral("systemDockOriginal"), QVariantMap { { QStringLiteral("autohide-delay"), 0.0 } });
    QCOMPARE(SystemDockPreferences::autohideTiming(f.platform.preferences), (AutoHide::Timing { 0.0, 1.0 }));

    // A change written by another process is seen.
    SimulatedMac other(f.dir.path());
    // Written through a second simulated Mac on the same directory, so it is seen only if the file
    // is read again. The slide is now 0.5 times 0.5, which is 0.25.
    other.preferences().domain(Preferences::systemDockDomain).setValue(QStringLiteral("autohide-time-modifier"), 0.5);
    QCOMPARE(SystemDockPreferences::autohideTiming(f.platform.preferences), (AutoHide::Timing { 0.0, 0.25 }));

    // Text is no modifier, so the slide goes back to its plain 0.5 s.
    f.dock().setValue(QStringLiteral("autohide-time-modifier"), QStringLiteral("fast"));
    QCOMPARE(SystemDockPreferences::autohideTiming(f.platform.preferences).slideDuration, 0.5);
}

// For a key that gets overridden while the Dock is hidden, the saved dictionary is the truth;
// other keys are read from the Dock's domain. If there is no usable dictionary, the domain answers
// for the overridden keys too.
void TestSystemDockPreferences::originalValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("saved"); // the systemDockOriginal value
    QTest::addColumn<QVariant>("expected");

    const QVariantMap saved { { QStringLiteral("autohide"), false },
        { QStringLiteral("orientation"), QStringLiteral("left") } };
    QTest::newRow("saved key") << "orientation" << QVariant(saved) << QVariant("left");
    // Missing from the saved dictionary means that the user never set it, so the answer is "no
    // value" and not the 1000 that is in the domain.
    QTest::newRow("managed key missing from saved") << "autohide-delay" << QVariant(saved) << QVariant();
    // tilesize is not among the overridden keys, so the dictionary is not asked. It is stored as
    // an int and comes back as a 64-bit number.
    QTest::newRow("unmanaged key reads the domain") << "tilesize" << QVariant(saved) << QVariant(qint64(36));
    QTest::newRow("nothing saved") << "orientation" << QVariant() << QVariant("right");
    QTest::newRow("saved is not a dictionary") << "autohide" << QVariant(QStringLiteral("x")) << QVariant(true);
}

void TestSystemDockPreferences::originalValue()
{
    QFETCH(QString, key);
    QFETCH(QVariant, saved);
    QFETCH(QVariant, expected);
    ModelFixture f;
    // The stored values differ from the saved ones, "right" against "left" and true against false,
    // so the result shows which source was used.
    f.dock().setValue(QStringLiteral("orientation"), QStringLiteral("right"));
    f.dock().setValue(QStringLiteral("autohide"), true);
    f.dock().setValue(QStringLiteral("autohide-delay"), 1000.0);
    f.dock().setValue(QStringLiteral("tilesize"), 36);
    if (saved.isValid())
        f.defaults().setValue(QStringLiteral("systemDockOriginal"), saved);
    QCOMPARE(SystemDockPreferences::originalValue(f.platform.preferences, key), expected);
}

// The spies keep counting through the whole test, so each expected number is a running total.
void TestSystemDockPreferences::dockPointerNotifiesOnlyOnChange()
{
    DockPointer pointer;
    QSignalSpy moved(&pointer, &DockPointer::locationChanged);
    QSignalSpy control(&pointer, &DockPointer::isOverControlChanged);
    // The pointer starts without a location, so setting none again is not a change.
    pointer.setLocation(std::nullopt);
    QCOMPARE(moved.size(), 0);
    pointer.setLocation(QPointF(10, 20));
    pointer.setLocation(QPointF(10, 20));
    QCOMPARE(moved.size(), 1);
    // A move far below QPointF's fuzzy equality still counts.
    pointer.setLocation(QPointF(10, 20.0000000001));
    QCOMPARE(moved.size(), 2);
    // Losing the location counts as a change, just like moving.
    pointer.setLocation(std::nullopt);
    QCOMPARE(moved.size(), 3);
    // Already false at the start, so of these three calls just the first switch to true is
    // signalled.
    pointer.setIsOverControl(false);
    pointer.setIsOverControl(true);
    pointer.setIsOverControl(true);
    QCOMPARE(control.size(), 1);
}

// Checks that the seed is stored in a form the parser understands completely, down to the files
// its tiles point to.
void TestSystemDockPreferences::seededPreferences()
{
    ModelFixture f;
    // A ModelFixture starts without preferences, so the seed has to be written before anything is
    // loaded.
    QVERIFY(f.mac->seedIfEmpty());
    const SystemDockPreferences p = SystemDockPreferences::load(f.platform.preferences);
    QCOMPARE(p.persistentApps.size(), 8);
    for (const Tile& tile : p.persistentApps) {
        QCOMPARE(tile.kind, Tile::Kind::app);
        QVERIFY(tile.url && tile.url->isLocalFile());
        // The path is joined without a separator, so this also requires the stored app URL to end
        // in a slash.
        QVERIFY2(QFileInfo(tile.url->toLocalFile() + QStringLiteral("Contents/Info.plist")).exists(),
            qPrintable(tile.url->toString()));
        QVERIFY(tile.label && !tile.label->isEmpty());
    }
    // The last of the eight, which together with the size confirms that nothing was dropped from
    // the list.
    QCOMPARE(p.persistentApps.at(7).label, QStringLiteral("System Settings"));
    QCOMPARE(p.recentApps.size(), 2);
    // The Trash is not a stored tile, so there are three here, one fewer than the model shows.
    QCOMPARE(p.persistentOthers.size(), 3);
    const Tile& documents = p.persistentOthers.at(0);
    QCOMPARE(documents.kind, Tile::Kind::folder);
    QVERIFY(documents.showsAsStack);
    QCOMPARE(documents.url->toLocalFile(), f.platform.places.homeFolder() + QStringLiteral("/Documents/"));
    // Both codes must be present, though their values are left open here.
    QVERIFY(documents.sortCode && documents.viewCode);
    QCOMPARE(p.persistentOthers.at(1).label, QStringLiteral("Downloads"));
    QVERIFY(p.persistentOthers.at(1).showsAsStack);
    QCOMPARE(p.persistentOthers.at(2).kind, Tile::Kind::link);
    QCOMPARE(p.persistentOthers.at(2).url->scheme(), QStringLiteral("https"));
    QVERIFY(p.showRecents);
    QVERIFY(p.showsIndicators);
    QVERIFY(!p.autohide);
}

// The include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
VARNET_TEST_GUILESS_MAIN(TestSystemDockPreferences)
#include "test_system_dock_preferences.moc"
