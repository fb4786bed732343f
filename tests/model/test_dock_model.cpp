/*
 * Checks how DockModel reads, adopts, changes and stores its settings, color sets, theme options
 * and tile arrangement. A test builds a ModelFixture, puts the values it needs into the app's
 * defaults, the macOS Dock's domain or the simulated screens, and only then creates a DockModel,
 * because stored settings are read while the model is constructed. Results are checked on two
 * sides: what the model returns and what the store holds afterwards. Tests that set the
 * startedFromSystemDock mark beforehand skip the first-start adoption of Dock settings; the others
 * let it run.
 */
#include "ModelFixture.h"

#include "model/DockModel.h"
#include "platform/sim/SimScreens.h"

#include "TestMain.h"
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QSignalSpy>
#include <algorithm>

#include <cmath>
#include <limits>

namespace {

// Marks that a start has already happened. Set to true before the model is built, it stops the
// model from adopting the Dock's settings; on a first start the model sets it itself.
const QString started = QStringLiteral("startedFromSystemDock");

// Reads a setting by the name used in the data rows. The three enum settings are returned as their
// raw names, so a row can expect a plain string. Other names go through Qt's property system,
// where an unknown name gives an invalid QVariant and so fails the comparison.
QVariant read(const DockModel& model, const QString& name)
{
    if (name == u"theme")
        return model.theme().rawValue();
    if (name == u"backgroundPattern")
        return model.backgroundPattern().rawValue();
    if (name == u"hoverStyle")
        return model.hoverStyle().rawValue();
    return model.property(name.toLatin1().constData());
}

// Builds a tile whose id is also passed as the third argument. Without a url the tile carries
// none, which matters for keep(): it ignores an app tile that has no URL.
DockItem item(const QString& id, DockItem::Kind kind, std::optional<QUrl> url = std::nullopt)
{
    return DockItem(id, kind, id, std::move(url));
}

// Decodes the arrangement from the store rather than from the model, so it shows what was really
// saved. Missing and undecodable data both give an empty arrangement, so a test that expects an
// empty one must also check hasValue() to know whether anything was written.
DockArrangement storedArrangement(PreferenceDomain& defaults)
{
    const auto data = defaults.dataValue(QStringLiteral("arrangement"));
    return data ? DockArrangement::decode(*data).value_or(DockArrangement {}) : DockArrangement {};
}

} // namespace

// Qt Test runs the private slots as test functions and pairs a slot with the one of the same name
// plus _data, running it once per row. Q_OBJECT stands in a .cpp here, so the generated .moc has
// to be included at the end, after the class.
class TestDockModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsAtStart_data();
    void settingsAtStart();
    void startWritesNoSetting();
    void bothHoverEffectsNeverStartTogether();
    void colorSetsAtStart_data();
    void colorSetsAtStart();
    void themeOptionsAtStart_data();
    void themeOptionsAtStart();
    void firstStartAdoption_data();
    void firstStartAdoption();
    void adoptionHappensOnce();
    void setterRule_data();
    void setterRule();
    void notANumberAlwaysCountsAsChange();
    void enumSettersWriteRawNames();
    void optionsAndColorSets();
    void hoverStyle();
    void maxFittingIconSize_data();
    void maxFittingIconSize();
    void markerPerWindowOffEmptiesCounts();
    void canRemove_data();
    void canRemove();
    void removeAndKeep();
    void keepIgnoresOtherTiles();
    void keepAppsAndAddOthers();
    void symlinkedURLKeepsItsPath();
    void modelOfASeededMac();
};

// A row gives the app's own stored values, the Dock's values, the property to read and the
// expected result. The rows cover the order of sources: a usable own value first, then a legacy
// key or the Dock's value where there is one, then the built-in default.
void TestDockModel::settingsAtStart_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QVariantMap>("dock"); // the macOS Dock's domain
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    const QVariantMap none;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Values are QVariants, so a row can put a string or a number under a key that normally holds
    // another type.
    auto s = [](std::initializer_list<std::pair<QString, QVariant>> values) {
        QVariantMap m;
        for (const auto& [k, v] : values)
            m.insert(k, v);
        return m;
    };

    QTest::newRow("iconSize default is the Dock's") << none << none << "iconSize" << QVariant(48.0);
    // The Dock's size is used as it is when it only serves as the fallback. Adoption would round
    // it, so this row relies on the started mark being set.
    QTest::newRow("iconSize from Dock, unrounded")
        << none << s({ { "tilesize", 100.5 } }) << "iconSize" << QVariant(100.5);
    // The fallback is held to the same lower bound as a stored size: 16 becomes 20. The upper
    // bound is 128, as the next row shows with 200.
    QTest::newRow("iconSize from Dock 16 clamps") << none << s({ { "tilesize", 16 } }) << "iconSize" << QVariant(20.0);
    QTest::newRow("iconSize 200") << s({ { "iconSize", 200 } }) << none << "iconSize" << QVariant(128.0);
    QTest::newRow("iconSize 10") << s({ { "iconSize", 10.0 } }) << none << "iconSize" << QVariant(20.0);
    // A string is not accepted as a size, even if it spells a number. The stored "64" is passed
    // over and the Dock's 50 is used.
    QTest::newRow("iconSize string") << s({ { "iconSize", "64" } }) << s({ { "tilesize", 50 } }) << "iconSize"
                                     << QVariant(50.0);
    // NaN cannot be clamped into the range, so it counts as no value and the Dock's 50 takes over.
    // An infinite size is treated the same way and is not clamped to 128; with no Dock value it
    // ends at 48.
    QTest::newRow("iconSize NaN") << s({ { "iconSize", nan } }) << s({ { "tilesize", 50 } }) << "iconSize"
                                  << QVariant(50.0);
    QTest::newRow("iconSize infinite") << s({ { "iconSize", inf } }) << none << "iconSize" << QVariant(48.0);
    QTest::newRow("magnification default") << none << none << "magnification" << QVariant(false);
    // The number 1 is accepted as true. The key is dockMagnification, since the plain key
    // "magnification" in this store is the legacy name of the hover effect.
    QTest::newRow("magnification 1") << s({ { "dockMagnification", 1 } }) << none << "magnification" << QVariant(true);
    QTest::newRow("amount default") << none << none << "magnificationAmount" << QVariant(1.75);
    // The amount is limited to 1.0 through 2.5: 3 becomes 2.5 and 0.5 becomes 1.0. NaN falls back
    // to 1.75 instead of to a bound.
    QTest::newRow("amount 3") << s({ { "magnificationAmount", 3 } }) << none << "magnificationAmount" << QVariant(2.5);
    QTest::newRow("amount 0.5") << s({ { "magnificationAmount", 0.5 } }) << none << "magnificationAmount"
                                << QVariant(1.0);
    QTest::newRow("amount NaN") << s({ { "magnificationAmount", nan } }) << none << "magnificationAmount"
                                << QVariant(1.75);
    QTest::newRow("indicators default") << none << none << "showsIndicators" << QVariant(true);
    // The legacy indicatorStyle is a string. "off" gives false and "dots" gives true, and it is
    // consulted only if showsIndicators has no usable value.
    QTest::newRow("indicators legacy off")
        << s({ { "indicatorStyle", "off" } }) << none << "showsIndicators" << QVariant(false);
    QTest::newRow("indicators legacy dots")
        << s({ { "indicatorStyle", "dots" } }) << none << "showsIndicators" << QVariant(true);
    QTest::newRow("indicators beat legacy") << s({ { "showsIndicators", true }, { "indicatorStyle", "off" } }) << none
                                            << "showsIndicators" << QVariant(true);
    // A mistyped new value must not hide the legacy one. "NO" is not taken as a bool here, so the
    // legacy "off" decides.
    QTest::newRow("indicators mistyped, legacy off") << s({ { "showsIndicators", "NO" }, { "indicatorStyle", "off" } })
                                                     << none << "showsIndicators" << QVariant(false);
    QTest::newRow("hover default") << none << none << "hoverEffect" << QVariant(true);
    // Here "magnification" is the legacy key for hoverEffect and has nothing to do with the
    // property called magnification. A mistyped legacy value leaves the default of true.
    QTest::newRow("hover legacy false") << s({ { "magnification", false } }) << none << "hoverEffect"
                                        << QVariant(false);
    QTest::newRow("hover legacy mistyped")
        << s({ { "magnification", "no" } }) << none << "hoverEffect" << QVariant(true);
    QTest::newRow("hover beats legacy") << s({ { "hoverEffect", true }, { "magnification", false } }) << none
                                        << "hoverEffect" << QVariant(true);
    QTest::newRow("hoverStyle default lift") << none << none << "hoverStyle" << QVariant("lift");
    QTest::newRow("marker default") << none << none << "markerPerWindow" << QVariant(false);
    // autoHides is read leniently, so the string "YES" counts as true, while showsIndicators above
    // turns down the string "NO". The two ways of reading must not be swapped, or stored strings
    // change their meaning.
    QTest::newRow("autoHides lenient string") << s({ { "autoHides", "YES" } }) << none << "autoHides" << QVariant(true);
    QTest::newRow("autoHides default") << none << none << "autoHides" << QVariant(false);
    QTest::newRow("pattern default") << none << none << "backgroundPattern" << QVariant("themeDefault");
    QTest::newRow("pattern grid") << s({ { "backgroundPattern", "grid" } }) << none << "backgroundPattern"
                                  << QVariant("grid");
    // Raw names are matched with their case, so "Grid" is unknown and the default is used.
    QTest::newRow("pattern Grid") << s({ { "backgroundPattern", "Grid" } }) << none << "backgroundPattern"
                                  << QVariant("themeDefault");
    QTest::newRow("theme default") << none << none << "theme" << QVariant("glitter");
    QTest::newRow("theme water") << s({ { "theme", "water" } }) << none << "theme" << QVariant("water");
    // dogs and cats are known theme names, yet a start with either stored shows glitter. Other
    // data kept for them stays readable, as startWritesNoSetting checks for a color set.
    QTest::newRow("theme dogs hidden") << s({ { "theme", "dogs" } }) << none << "theme" << QVariant("glitter");
    QTest::newRow("theme cats hidden") << s({ { "theme", "cats" } }) << none << "theme" << QVariant("glitter");
    // An old theme name is mapped to its present one when read, whereas an unknown name or a value
    // of the wrong type gives glitter.
    QTest::newRow("theme legacy") << s({ { "theme", "fpsLiveFire" } }) << none << "theme" << QVariant("liveFire");
    QTest::newRow("theme unknown") << s({ { "theme", "vaporwave" } }) << none << "theme" << QVariant("glitter");
    QTest::newRow("theme mistyped") << s({ { "theme", 3 } }) << none << "theme" << QVariant("glitter");
    QTest::newRow("widthPerPoint default") << none << none << "widthPerPoint" << QVariant(0.0);
    QTest::newRow("widthPerPoint 12") << s({ { "widthPerPoint", 12.5 } }) << none << "widthPerPoint" << QVariant(12.5);
    // widthPerPoint is lenient too: the string "12" becomes 12.0, though iconSize refuses a
    // string. NaN still gives 0, the value for a width that has not been measured.
    QTest::newRow("widthPerPoint lenient")
        << s({ { "widthPerPoint", "12" } }) << none << "widthPerPoint" << QVariant(12.0);
    QTest::newRow("widthPerPoint NaN") << s({ { "widthPerPoint", nan } }) << none << "widthPerPoint" << QVariant(0.0);
}

// Both domains are filled before the model exists, as it reads them during construction. The
// started mark is set first so that adoption can't change the values under test.
void TestDockModel::settingsAtStart()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QVariantMap, dock);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    ModelFixture f;
    f.defaults().setValue(started, true);
    for (auto it = stored.begin(); it != stored.end(); ++it)
        f.defaults().setValue(it.key(), it.value());
    for (auto it = dock.begin(); it != dock.end(); ++it)
        f.dock().setValue(it.key(), it.value());
    DockModel model(f.platform);
    QCOMPARE(read(model, property), expected);
    // Transient state starts the same whatever is stored.
    QVERIFY(model.isShown());
    QVERIFY(!model.isOverFullScreenApp());
    QCOMPARE(model.slideDuration(), 0.5);
}

// Reading may clamp, replace or migrate a value, but the result must stay in memory. The stored
// values are chosen to need such handling: a size above the limit, a hidden theme, a mistyped
// amount and two legacy keys. Writing any corrected value back would destroy what the user had
// stored.
void TestDockModel::startWritesNoSetting()
{
    ModelFixture f;
    const QVariantMap stored { { started, true }, { QStringLiteral("iconSize"), 500 },
        { QStringLiteral("theme"), QStringLiteral("dogs") },
        { QStringLiteral("colorSets"), QVariantMap { { QStringLiteral("dogs"), 2 } } },
        { QStringLiteral("magnificationAmount"), QStringLiteral("big") },
        { QStringLiteral("indicatorStyle"), QStringLiteral("off") }, { QStringLiteral("magnification"), false } };
    for (auto it = stored.begin(); it != stored.end(); ++it)
        f.defaults().setValue(it.key(), it.value());
    DockModel model(f.platform);
    // The set of the hidden theme is kept in the map, though the theme itself is replaced by
    // glitter.
    QCOMPARE(model.colorSets().value(DockThemeID::dogs), 2);
    f.defaults().synchronize();
    // Comparing the whole map catches added keys as well as changed values.
    QCOMPARE(f.defaults().values(), stored);
}

// Magnification and the hover effect exclude each other. If both are stored as true, magnification
// wins and hoverEffect is turned off. Unlike the corrections in startWritesNoSetting, this one is
// also written to the store.
void TestDockModel::bothHoverEffectsNeverStartTogether()
{
    ModelFixture f;
    f.defaults().setValue(started, true);
    f.defaults().setValue(QStringLiteral("dockMagnification"), true);
    f.defaults().setValue(QStringLiteral("hoverEffect"), true);
    DockModel model(f.platform);
    QVERIFY(model.magnification());
    QVERIFY(!model.hoverEffect());
    QCOMPARE(f.defaults().value(QStringLiteral("hoverEffect")), QVariant(false));
    QCOMPARE(model.hoverStyle(), HoverStyle(HoverStyle::magnify));
}

// A row gives the stored colorSets value, the stored theme name, the number of entries the model
// should hold and the set it should report for brutal.
void TestDockModel::colorSetsAtStart_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("entries");
    QTest::addColumn<qint64>("brutalSet"); // colorSet(for: brutal)

    const QVariantMap good { { QStringLiteral("brutal"), 3 }, { QStringLiteral("water"), 1 } };
    QTest::newRow("good") << QVariant(good) << "brutal" << 2 << qint64(3);
    QVariantMap oneString = good;
    oneString.insert(QStringLiteral("rpg"), QStringLiteral("1"));
    // One value of the wrong type discards the whole dictionary, not just its own entry. The valid
    // brutal and water entries are lost with it, so the count is 0 and brutal reads 0.
    QTest::newRow("one string value") << QVariant(oneString) << "brutal" << 0 << qint64(0);
    QVariantMap unknownName = good;
    unknownName.insert(QStringLiteral("vaporwave"), 2);
    // An unknown theme name is milder than a mistyped value: only that entry goes, and the two
    // good ones remain.
    QTest::newRow("unknown theme dropped alone") << QVariant(unknownName) << "brutal" << 2 << qint64(3);
    QTest::newRow("not a dictionary") << QVariant(QVariantList { 1, 2 }) << "brutal" << 0 << qint64(0);
    // A legacy theme name also carries a color set. brutalMint stands for brutal with set 2, which
    // overrides the stored 3; water is untouched, so there are still two entries.
    QTest::newRow("legacy theme replaces its set in memory") << QVariant(good) << "brutalMint" << 2 << qint64(2);
    // With nothing stored, brutalCobalt creates the only entry, brutal with set 3.
    QTest::newRow("legacy theme adds its set") << QVariant() << "brutalCobalt" << 1 << qint64(3);
    // The map keeps the 9, hence one entry, but colorSet() checks the range when asked and answers
    // 0.
    QTest::newRow("out of range reads 0")
        << QVariant(QVariantMap { { QStringLiteral("brutal"), 9 } }) << "brutal" << 1 << qint64(0);
}

void TestDockModel::colorSetsAtStart()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, theme);
    QFETCH(int, entries);
    QFETCH(qint64, brutalSet);
    ModelFixture f;
    f.defaults().setValue(started, true);
    f.defaults().setValue(QStringLiteral("theme"), theme);
    // An invalid QVariant stands for "nothing stored". The key is then left out, and the later
    // comparison with the missing value still holds.
    if (stored.isValid())
        f.defaults().setValue(QStringLiteral("colorSets"), stored);
    DockModel model(f.platform);
    QCOMPARE(int(model.colorSets().size()), entries);
    QCOMPARE(model.colorSet(DockThemeID::brutal), brutalSet);
    // The migration lives in memory: the store keeps what it had.
    QCOMPARE(f.defaults().value(QStringLiteral("colorSets")), stored);
    QCOMPARE(f.defaults().value(QStringLiteral("theme")), QVariant(theme));
}

// A row gives the stored themeOptions, the number of themes the model should hold and the value
// expected for embers. A stored 0 differs from the default of 1, so the result tells whether the
// stored value was used.
void TestDockModel::themeOptionsAtStart_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("themes");
    QTest::addColumn<qint64>("embers"); // ThemeOption::value of ascii "embers"

    const QVariantMap ascii { { QStringLiteral("embers"), 0 }, { QStringLiteral("idleWaves"), 1 } };
    QTest::newRow("good") << QVariant(QVariantMap { { QStringLiteral("ascii"), ascii } }) << 1 << qint64(0);
    QVariantMap bad = ascii;
    bad.insert(QStringLiteral("idleWaves"), QStringLiteral("on"));
    // Validation covers the whole nested dictionary. The "on" under water also throws away the
    // valid ascii entry, so no theme is left and embers returns to its default of 1.
    QTest::newRow("one mistyped inner value")
        << QVariant(QVariantMap { { QStringLiteral("ascii"), ascii }, { QStringLiteral("water"), bad } }) << 0
        << qint64(1);
    QTest::newRow("inner not a dictionary")
        << QVariant(QVariantMap { { QStringLiteral("ascii"), ascii }, { QStringLiteral("lava"), 1 } }) << 0
        << qint64(1);
    // As with color sets, an unknown theme name removes only its own entry.
    QTest::newRow("unknown theme dropped")
        << QVariant(QVariantMap { { QStringLiteral("ascii"), ascii }, { QStringLiteral("old"), ascii } }) << 1
        << qint64(0);
    QTest::newRow("nothing") << QVariant() << 0 << qint64(1);
}

void TestDockModel::themeOptionsAtStart()
{
    QFETCH(QVariant, stored);
    QFETCH(int, themes);
    QFETCH(qint64, embers);
    ModelFixture f;
    f.defaults().setValue(started, true);
    if (stored.isValid())
        f.defaults().setValue(QStringLiteral("themeOptions"), stored);
    DockModel model(f.platform);
    QCOMPARE(int(model.themeOptions().size()), themes);
    // options() returns the stored values together with the theme's option list.
    // ThemeOption::value() needs both, because the list supplies the default when no value is
    // stored.
    const auto [values, options] = model.options(DockThemeID::ascii);
    QCOMPARE(options.size(), 2);
    QCOMPARE(ThemeOption::value(QStringLiteral("embers"), values, options), embers);
}

// Rows hold the Dock's settings and what a first start makes of them. The amount is largesize
// divided by the icon size, limited to 1.0 through 2.5: 128 / 64 gives 2.0. Without largesize it
// stays 1.75.
void TestDockModel::firstStartAdoption_data()
{
    QTest::addColumn<QVariantMap>("dock");
    QTest::addColumn<double>("iconSize");
    QTest::addColumn<bool>("iconSizeWritten");
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("magnification");
    QTest::addColumn<bool>("indicators");
    QTest::addColumn<bool>("autoHides");

    auto d = [](std::initializer_list<std::pair<QString, QVariant>> values) {
        QVariantMap m;
        for (const auto& [k, v] : values)
            m.insert(k, v);
        return m;
    };
    // The start already read 64 as the fallback, so adoption changes nothing there.
    QTest::newRow("64 and 128") << d({ { "tilesize", 64 }, { "largesize", 128 } }) << 64.0 << false << 2.0 << false
                                << true << false;
    // The start has already clamped 16 to 20, and adoption arrives at the same 20, so nothing is
    // written.
    QTest::newRow("16") << d({ { "tilesize", 16 } }) << 20.0 << false << 1.75 << false << true << false;
    // The start reads 47.5 unrounded, then adoption rounds it to 48. That is a change, so the size
    // is stored.
    QTest::newRow("47.5 rounds up") << d({ { "tilesize", 47.5 } }) << 48.0 << true << 1.75 << false << true << false;
    QTest::newRow("48 unchanged is not written")
        << d({ { "tilesize", 48 } }) << 48.0 << false << 1.75 << false << true << false;
    QTest::newRow("no tilesize") << d({}) << 48.0 << false << 1.75 << false << true << false;
    // There is no tilesize, so the default of 48 is the divisor: 400 / 48 is about 8.3, which is
    // limited to 2.5.
    QTest::newRow("magnified, amount clamped")
        << d({ { "magnification", true }, { "largesize", 400 } }) << 48.0 << false << 2.5 << true << true << false;
    QTest::newRow("indicators off, autohide on") << d({ { "show-process-indicators", false }, { "autohide", true } })
                                                 << 48.0 << false << 1.75 << false << false << true;
}

// The started mark is left unset on purpose, and no iconSize is stored either, since either one
// would prevent adoption.
void TestDockModel::firstStartAdoption()
{
    QFETCH(QVariantMap, dock);
    QFETCH(double, iconSize);
    QFETCH(bool, iconSizeWritten);
    QFETCH(double, amount);
    QFETCH(bool, magnification);
    QFETCH(bool, indicators);
    QFETCH(bool, autoHides);
    ModelFixture f;
    for (auto it = dock.begin(); it != dock.end(); ++it)
        f.dock().setValue(it.key(), it.value());
    DockModel model(f.platform);
    QCOMPARE(model.iconSize(), iconSize);
    // Setters store a value even if it is unchanged, as setterRule checks. A missing key therefore
    // shows that adoption didn't call the setter for an equal size.
    QCOMPARE(f.defaults().hasValue(QStringLiteral("iconSize")), iconSizeWritten);
    QCOMPARE(model.magnificationAmount(), amount);
    // The amount is written only if the Dock has a largesize to derive it from.
    QCOMPARE(f.defaults().hasValue(QStringLiteral("magnificationAmount")), dock.contains(QStringLiteral("largesize")));
    QCOMPARE(model.magnification(), magnification);
    // Adoption sets the hover effect to the opposite of the Dock's magnification, which keeps the
    // two from being on together.
    QCOMPARE(model.hoverEffect(), !magnification);
    QCOMPARE(model.showsIndicators(), indicators);
    QCOMPARE(model.autoHides(), autoHides);
    // Adopted settings go through their setters, so they are stored.
    QCOMPARE(f.defaults().value(QStringLiteral("dockMagnification")), QVariant(magnification));
    QCOMPARE(f.defaults().value(QStringLiteral("hoverEffect")), QVariant(!magnification));
    QCOMPARE(f.defaults().value(QStringLiteral("showsIndicators")), QVariant(indicators));
    QCOMPARE(f.defaults().value(QStringLiteral("autoHides")), QVariant(autoHides));
    // Without this mark the next start would adopt again and overwrite what the user has changed
    // since.
    QCOMPARE(f.defaults().value(started), QVariant(true));
}

// Adoption must run on the first start only, or later changes in the Dock would replace the app's
// own settings.
void TestDockModel::adoptionHappensOnce()
{
    ModelFixture f;
    f.dock().setValue(QStringLiteral("autohide"), true);
    {
        // The inner scope destroys the first model before the store is edited and the second one
        // is built.
        DockModel first(f.platform);
        QVERIFY(first.autoHides());
    }
    // With the stored value gone, only a second adoption could make autoHides true again. This
    // check is the telling one: an icon size of 90 would look the same whether adopted or read as
    // the fallback.
    f.defaults().remove(QStringLiteral("autoHides"));
    f.dock().setValue(QStringLiteral("tilesize"), 90);
    DockModel second(f.platform);
    QVERIFY(!second.autoHides());
    QCOMPARE(second.iconSize(), 90.0); // read as the fallback, not adopted
    QVERIFY(!f.defaults().hasValue(QStringLiteral("iconSize")));

    // A stored iconSize alone also means no first start.
    ModelFixture g;
    g.defaults().setValue(QStringLiteral("iconSize"), 40);
    g.dock().setValue(QStringLiteral("autohide"), true);
    DockModel third(g.platform);
    QVERIFY(!third.autoHides());
    // Although adoption was skipped, the mark is still set, so later starts no longer depend on
    // iconSize being there.
    QCOMPARE(g.defaults().value(started), QVariant(true));
}

// Property names and store keys are listed apart because they can differ, as for magnification. An
// empty key marks transient state that must not reach the store. "other" has to differ from the
// value at start, or no change signal would come.
void TestDockModel::setterRule_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("other");

    QTest::newRow("iconSize") << "iconSize"
                              << "iconSize" << QVariant(60.0);
    QTest::newRow("magnification") << "magnification"
                                   << "dockMagnification" << QVariant(true);
    QTest::newRow("magnificationAmount") << "magnificationAmount"
                                         << "magnificationAmount" << QVariant(2.0);
    QTest::newRow("showsIndicators") << "showsIndicators"
                                     << "showsIndicators" << QVariant(false);
    QTest::newRow("autoHides") << "autoHides"
                               << "autoHides" << QVariant(true);
    QTest::newRow("markerPerWindow") << "markerPerWindow"
                                     << "markerPerWindow" << QVariant(true);
    QTest::newRow("hoverEffect") << "hoverEffect"
                                 << "hoverEffect" << QVariant(false);
    QTest::newRow("widthPerPoint") << "widthPerPoint"
                                   << "widthPerPoint" << QVariant(11.0);
    QTest::newRow("isShown") << "isShown"
                             << "" << QVariant(false);
    QTest::newRow("slideDuration") << "slideDuration"
                                   << "" << QVariant(0.15);
}

// The rule for setters: store the value on every call, but notify only on a real change. Going
// through the meta-object lets one test cover all the rows, including finding the right notify
// signal.
void TestDockModel::setterRule()
{
    QFETCH(QString, property);
    QFETCH(QString, key);
    QFETCH(QVariant, other);
    ModelFixture f;
    f.defaults().setValue(started, true);
    DockModel model(f.platform);
    const QMetaProperty meta = model.metaObject()->property(model.metaObject()->indexOfProperty(property.toLatin1()));
    QVERIFY(meta.isValid() && meta.hasNotifySignal());
    QSignalSpy spy(&model, meta.notifySignal());

    const QVariant current = meta.read(&model);
    // Removing the key first makes sure that a value found after the write was put there by the
    // setter.
    if (!key.isEmpty())
        f.defaults().remove(key);
    QVERIFY(meta.write(&model, current));
    QCOMPARE(spy.size(), 0);
    if (!key.isEmpty())
        QCOMPARE(f.defaults().value(key), current); // written though unchanged

    QVERIFY(meta.write(&model, other));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(meta.read(&model), other);
    if (!key.isEmpty())
        QCOMPARE(f.defaults().value(key), other);
    else
        QVERIFY(f.defaults().values().keys() == QStringList { started });
}

// NaN is unequal to itself, so a comparison with the old value reports a change each time. The
// second call is the one that shows it; the first already changes the duration from 0.5.
void TestDockModel::notANumberAlwaysCountsAsChange()
{
    ModelFixture f;
    DockModel model(f.platform);
    QSignalSpy spy(&model, &DockModel::slideDurationChanged);
    model.setSlideDuration(std::nan(""));
    model.setSlideDuration(std::nan(""));
    QCOMPARE(spy.size(), 2);
}

// Enum settings follow setterRule as well and are stored under their raw names. They need a test
// of their own because they are not compared as plain property values.
void TestDockModel::enumSettersWriteRawNames()
{
    ModelFixture f;
    DockModel model(f.platform);
    QSignalSpy themes(&model, &DockModel::themeChanged);
    QSignalSpy patterns(&model, &DockModel::backgroundPatternChanged);
    // glitter is already the current theme, so there is no signal, yet the name is stored.
    model.setTheme(DockThemeID::glitter);
    QCOMPARE(themes.size(), 0);
    QCOMPARE(f.defaults().value(QStringLiteral("theme")), QVariant(QStringLiteral("glitter")));
    model.setTheme(DockThemeID::liveFire);
    QCOMPARE(themes.size(), 1);
    QCOMPARE(f.defaults().value(QStringLiteral("theme")), QVariant(QStringLiteral("liveFire")));
    model.setBackgroundPattern(BackgroundPattern::halftone);
    model.setBackgroundPattern(BackgroundPattern::halftone);
    QCOMPARE(patterns.size(), 1);
    QCOMPARE(f.defaults().value(QStringLiteral("backgroundPattern")), QVariant(QStringLiteral("halftone")));

    // A second model on the same platform shows that the written names can be read back.
    DockModel again(f.platform);
    QCOMPARE(again.theme(), DockThemeID(DockThemeID::liveFire));
    QCOMPARE(again.backgroundPattern(), BackgroundPattern(BackgroundPattern::halftone));
}

// Unlike the plain setters, setOption() and setColorSet() notify even if the value stays the same,
// so code reacting to these signals can't assume that something changed.
void TestDockModel::optionsAndColorSets()
{
    ModelFixture f;
    DockModel model(f.platform);
    QSignalSpy options(&model, &DockModel::themeOptionsChanged);
    QSignalSpy sets(&model, &DockModel::colorSetsChanged);

    model.setOption(QStringLiteral("dogs"), 2, DockThemeID::dogs);
    model.setOption(QStringLiteral("dogs"), 2, DockThemeID::dogs);
    QCOMPARE(options.size(), 2); // always notifies
    // The stored form is nested: theme name, then option id, then number. The theme and the option
    // are both called dogs here.
    const QVariantMap stored { { QStringLiteral("dogs"), QVariantMap { { QStringLiteral("dogs"), qint64(2) } } } };
    QCOMPARE(f.defaults().value(QStringLiteral("themeOptions")), QVariant(stored));
    const auto [values, list] = model.options(DockThemeID::dogs);
    QCOMPARE(values.value(QStringLiteral("dogs")), 2);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.first().choices, (QStringList { "2", "4", "6" }));
    // naps was never set, so its value comes from the default in the option list.
    QCOMPARE(ThemeOption::value(QStringLiteral("naps"), values, list), 1);
    QVERIFY(model.options(DockThemeID::glitter).second.isEmpty());
    QVERIFY(model.options(DockThemeID::glitter).first.isEmpty());

    // setColorSet() stores numbers outside the range unchanged. 99 stays in the map while
    // colorSet() answers 0, and -1 further down also reads as 0. Code that needs a usable set must
    // ask colorSet(), not the map.
    model.setColorSet(99, DockThemeID::aurora);
    model.setColorSet(99, DockThemeID::aurora);
    QCOMPARE(sets.size(), 2);
    QCOMPARE(model.colorSets().value(DockThemeID::aurora), 99);
    QCOMPARE(model.colorSet(DockThemeID::aurora), 0);
    model.setColorSet(2, DockThemeID::aurora);
    QCOMPARE(model.colorSet(DockThemeID::aurora), 2);
    QCOMPARE(f.defaults().value(QStringLiteral("colorSets")),
        QVariant(QVariantMap { { QStringLiteral("aurora"), qint64(2) } }));
    model.setColorSet(-1, DockThemeID::aurora);
    QCOMPARE(model.colorSet(DockThemeID::aurora), 0);

    DockModel again(f.platform);
    QCOMPARE(again.options(DockThemeID::dogs).first, values);
}

// hoverStyle is a view of two settings: magnify means magnification on and hoverEffect off, lift
// the reverse, and off clears both. setHoverStyle() must therefore always set the pair.
void TestDockModel::hoverStyle()
{
    ModelFixture f;
    f.defaults().setValue(started, true);
    DockModel model(f.platform);
    QCOMPARE(model.hoverStyle(), HoverStyle(HoverStyle::lift));
    model.setHoverStyle(HoverStyle::magnify);
    QVERIFY(model.magnification());
    QVERIFY(!model.hoverEffect());
    model.setHoverStyle(HoverStyle::off);
    QVERIFY(!model.magnification());
    QVERIFY(!model.hoverEffect());
    QCOMPARE(model.hoverStyle(), HoverStyle(HoverStyle::off));
    model.setHoverStyle(HoverStyle::lift);
    QCOMPARE(model.hoverStyle(), HoverStyle(HoverStyle::lift));
    QCOMPARE(f.defaults().value(QStringLiteral("hoverEffect")), QVariant(true));
}

// Rows give the width per point of icon size, the screen width and the largest icon that fits. The
// finite results agree with width / points - 2: 1440 / 12 - 2 = 118 and 1280 / 10 - 2 = 126. The
// row without a screen agrees with a width of 1440: 1440 / 10 - 2 = 142.
void TestDockModel::maxFittingIconSize_data()
{
    QTest::addColumn<double>("widthPerPoint");
    QTest::addColumn<double>("screenWidth"); // 0: no screen
    QTest::addColumn<double>("expected");

    const double inf = std::numeric_limits<double>::infinity();
    // Infinity means "no limit". It is the answer for zero, negative and NaN widths, none of which
    // can serve as a divisor.
    QTest::newRow("unmeasured") << 0.0 << 1440.0 << inf;
    QTest::newRow("negative") << -3.0 << 1440.0 << inf;
    QTest::newRow("NaN") << std::nan("") << 1440.0 << inf;
    QTest::newRow("12 on 1440") << 12.0 << 1440.0 << 118.0;
    QTest::newRow("10 on 1280") << 10.0 << 1280.0 << 126.0;
    QTest::newRow("10 without a screen") << 10.0 << 0.0 << 142.0;
}

void TestDockModel::maxFittingIconSize()
{
    QFETCH(double, widthPerPoint);
    QFETCH(double, screenWidth);
    QFETCH(double, expected);
    ModelFixture f;
    // The second screen is much wider, so the expected values hold only if the first one is used;
    // 3000 / 12 - 2 would give 248 instead of 118.
    if (screenWidth > 0)
        f.mac->screens().setScreens({ SimScreens::screen(QRectF(0, 0, screenWidth, 800)),
            SimScreens::screen(QRectF(screenWidth, 0, 3000, 2000), 0) });
    else
        f.mac->screens().setScreens({});
    DockModel model(f.platform);
    model.setWidthPerPoint(widthPerPoint);
    QCOMPARE(model.maxFittingIconSize(), expected);
}

// Window counts are of use only while the per-window markers are on, so turning these off empties
// the counts and notifies once.
void TestDockModel::markerPerWindowOffEmptiesCounts()
{
    ModelFixture f;
    DockModel model(f.platform);
    model.setMarkerPerWindow(true);
    model.setWindowCounts({ { QStringLiteral("/Applications/Mail.app"), 3 } });
    // The spy is created after the counts are filled, so it sees only the signal from clearing
    // them.
    QSignalSpy spy(&model, &DockModel::windowCountsChanged);
    model.setMarkerPerWindow(false);
    QVERIFY(model.windowCounts().isEmpty());
    QCOMPARE(spy.size(), 1);
}

// Apps, folders, files and links can be removed. Spacers, windows and the trash can't, nor can the
// first app tile or a separate instance.
void TestDockModel::canRemove_data()
{
    QTest::addColumn<DockItem>("tile");
    QTest::addColumn<bool>("removable");

    const QUrl finder = QUrl::fromLocalFile(QStringLiteral("/System/Library/CoreServices/Finder.app"));
    QTest::newRow("first app tile") << item(QStringLiteral("/Finder.app"), DockItem::Kind::app(), finder) << false;
    QTest::newRow("other app tile") << item(QStringLiteral("/Mail.app"), DockItem::Kind::app()) << true;
    DockItem separate = item(QStringLiteral("pid-42"), DockItem::Kind::app());
    // The process ID sets this tile apart from an ordinary app tile, which would be removable.
    separate.processID = 42;
    QTest::newRow("separate instance") << separate << false;
    QTest::newRow("folder") << item(QStringLiteral("/Users/u/Downloads"), DockItem::Kind::folder()) << true;
    QTest::newRow("file") << item(QStringLiteral("/Users/u/a.txt"), DockItem::Kind::file()) << true;
    QTest::newRow("link") << item(QStringLiteral("https://example.com/"), DockItem::Kind::link()) << true;
    QTest::newRow("spacer") << item(QStringLiteral("spacer-0"), DockItem::Kind::spacer()) << false;
    QTest::newRow("window") << item(QStringLiteral("window-1-2"), DockItem::Kind::window()) << false;
    QTest::newRow("trash") << item(QStringLiteral("trash"), DockItem::Kind::trash(true)) << false;
}

void TestDockModel::canRemove()
{
    QFETCH(DockItem, tile);
    QFETCH(bool, removable);
    ModelFixture f;
    DockModel model(f.platform);
    // The same Finder id is removable while the model has no apps. It is refused only once
    // setApps() has made it the first app, so an empty app list must be handled too.
    QVERIFY(model.canRemove(item(QStringLiteral("/Finder.app"), DockItem::Kind::app()))); // no apps yet
    model.setApps({ item(QStringLiteral("/Finder.app"), DockItem::Kind::app()),
        item(QStringLiteral("/Mail.app"), DockItem::Kind::app()) });
    QCOMPARE(model.canRemove(tile), removable);
}

// remove() and keep() are opposites that both save the arrangement. The checks read the store
// after each call, so a change made only in memory would be noticed.
void TestDockModel::removeAndKeep()
{
    ModelFixture f;
    DockModel model(f.platform);
    const QUrl mailURL = QUrl::fromLocalFile(QStringLiteral("/Applications/Mail.app"));
    const DockItem mail = item(QStringLiteral("/Applications/Mail.app"), DockItem::Kind::app(), mailURL);
    // The id is put in twice, and into the other order and the kept map as well, so that remove()
    // has to clear every occurrence and not stop at the first.
    model.arrangement().appOrder = { mail.id, QStringLiteral("/B.app"), mail.id };
    model.arrangement().otherOrder = { mail.id };
    model.arrangement().kept.insert(mail.id, mail.id);

    model.remove(mail);
    DockArrangement saved = storedArrangement(f.defaults());
    QCOMPARE(saved, model.arrangement());
    QVERIFY(saved.removed.contains(mail.id));
    QVERIFY(!saved.kept.contains(mail.id));
    QCOMPARE(saved.appOrder, QStringList { QStringLiteral("/B.app") });
    QVERIFY(saved.otherOrder.isEmpty());

    // Without an order, keep() lifts the removal and records the path but leaves appOrder alone.
    // The app is not put back into the order by itself.
    model.keep(mail);
    saved = storedArrangement(f.defaults());
    QVERIFY(!saved.removed.contains(mail.id));
    QCOMPARE(saved.kept.value(mail.id), QStringLiteral("/Applications/Mail.app"));
    QCOMPARE(saved.appOrder, QStringList { QStringLiteral("/B.app") });

    // An order passed to keep() replaces the old one as a whole, so /B.app disappears from it.
    model.keep(mail, QStringList { mail.id });
    QCOMPARE(storedArrangement(f.defaults()).appOrder, QStringList { mail.id });

    // An id in neither order nor kept is still recorded.
    model.remove(item(QStringLiteral("/Users/u/stray.txt"), DockItem::Kind::file()));
    QVERIFY(storedArrangement(f.defaults()).removed.contains(QStringLiteral("/Users/u/stray.txt")));
}

// keep() records only app tiles that have a URL. The folder fails on its kind and the second tile
// on its missing URL; in both cases nothing may change or be saved.
void TestDockModel::keepIgnoresOtherTiles()
{
    ModelFixture f;
    DockModel model(f.platform);
    model.keep(item(QStringLiteral("/Users/u/Downloads"), DockItem::Kind::folder(),
        QUrl::fromLocalFile(QStringLiteral("/Users/u/Downloads"))));
    model.keep(item(QStringLiteral("/Applications/Gone.app"), DockItem::Kind::app()));
    QCOMPARE(model.arrangement(), DockArrangement());
    QVERIFY(!f.defaults().hasValue(QStringLiteral("arrangement")));
}

void TestDockModel::keepAppsAndAddOthers()
{
    ModelFixture f;
    DockModel model(f.platform);
    model.arrangement().appOrder = { QStringLiteral("/old.app") };
    // An empty list of apps is still a valid call: it empties the order and saves.
    model.keepApps({}, {});
    QVERIFY(storedArrangement(f.defaults()).appOrder.isEmpty());
    // storedArrangement() also returns an empty result if nothing was saved, so the presence of
    // the key has to be checked separately.
    QVERIFY(f.defaults().hasValue(QStringLiteral("arrangement")));

    // The URL ends in a slash. The id used as the key in kept has none, while the recorded path
    // keeps it, so the two must not be taken for the same string.
    const QUrl notes = QUrl::fromLocalFile(QStringLiteral("/Applications/Notes.app/"));
    // Removing the app first gives keepApps() an entry in removed that it has to delete.
    model.remove(item(QStringLiteral("/Applications/Notes.app"), DockItem::Kind::app()));
    model.keepApps({ notes }, { QStringLiteral("/Applications/Notes.app") });
    DockArrangement saved = storedArrangement(f.defaults());
    QVERIFY(saved.removed.isEmpty());
    QCOMPARE(saved.kept.value(QStringLiteral("/Applications/Notes.app")), QStringLiteral("/Applications/Notes.app/"));
    QCOMPARE(saved.appOrder, QStringList { QStringLiteral("/Applications/Notes.app") });

    const QUrl report = QUrl::fromLocalFile(QStringLiteral("/Users/u/Report.pdf"));
    // The order passed in may name tiles besides the added ones, here the trash; it is stored as
    // given, while only the report goes into addedOthers.
    model.addOthers({ report }, { QStringLiteral("/Users/u/Report.pdf"), QStringLiteral("trash") });
    saved = storedArrangement(f.defaults());
    QCOMPARE(saved.addedOthers.value(QStringLiteral("/Users/u/Report.pdf")), QStringLiteral("/Users/u/Report.pdf"));
    QCOMPARE(saved.otherOrder, (QStringList { QStringLiteral("/Users/u/Report.pdf"), QStringLiteral("trash") }));
}

// An app reached through a symlink is identified by its resolved path, so it matches the same app
// reached directly, but the path the user chose is what gets recorded.
void TestDockModel::symlinkedURLKeepsItsPath()
{
    ModelFixture f;
    // The temporary directory may itself lie behind a symlink, as it commonly does on macOS.
    // Without its canonical path the expected key would not match the resolved one.
    const QString real = QFileInfo(f.dir.path()).canonicalFilePath();
    // The target has to exist on disk, since a link to a missing path can't be resolved to a
    // canonical one.
    QVERIFY(QDir().mkpath(real + QStringLiteral("/Applications/Maps.app")));
    QVERIFY(QFile::link(real + QStringLiteral("/Applications"), real + QStringLiteral("/Apps")));
    const QString viaLink = real + QStringLiteral("/Apps/Maps.app");
    DockModel model(f.platform);
    model.keepApps({ QUrl::fromLocalFile(viaLink) }, {});
    const DockArrangement saved = storedArrangement(f.defaults());
    QCOMPARE(saved.kept.keys(), QStringList { real + QStringLiteral("/Applications/Maps.app") });
    QCOMPARE(saved.kept.first(), viaLink);
}

// Runs a first start against the simulated Mac's own seeded Dock settings instead of hand-picked
// ones. Expected values are computed from the seeded domain, so the test doesn't repeat its
// numbers.
void TestDockModel::modelOfASeededMac()
{
    ModelFixture f;
    QVERIFY(f.mac->seedIfEmpty());
    PreferenceDomain& dock = f.dock();
    const double tileSize = dock.numberValue(QStringLiteral("tilesize")).value();
    const double largeSize = dock.numberValue(QStringLiteral("largesize")).value();
    QVERIFY(tileSize != 48); // so adoption is seen, not the defaults

    DockModel model(f.platform);
    QCOMPARE(model.iconSize(), tileSize);
    QCOMPARE(model.magnification(), dock.boolValue(QStringLiteral("magnification")).value());
    QCOMPARE(model.hoverEffect(), !model.magnification());
    // The same rule as in firstStartAdoption_data: large size over tile size, limited to 1.0
    // through 2.5.
    QCOMPARE(model.magnificationAmount(), std::clamp(largeSize / tileSize, 1.0, 2.5));
    QCOMPARE(model.showsIndicators(), dock.boolValue(QStringLiteral("show-process-indicators")).value());
    QVERIFY(!model.autoHides());
    QCOMPARE(f.defaults().value(started), QVariant(true));
    QCOMPARE(f.defaults().value(QStringLiteral("magnificationAmount")), QVariant(model.magnificationAmount()));
}

VARNET_TEST_GUILESS_MAIN(TestDockModel)
#include "test_dock_model.moc"
