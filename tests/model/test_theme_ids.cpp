/*
 * Checks that the names of themes, background patterns and hover styles survive the trip between
 * text and value, and that old theme names and stored option values resolve to what the tables
 * here expect. Qt Test runs the private slots; where a slot has a partner ending in _data, the
 * partner fills a table first and the slot then runs once per row, reading its cells with QFETCH.
 * The slots share no state, so each can run alone.
 */
#include "model/DockThemeID.h"

#include "TestMain.h"

// The slots are found by name through the meta-object, so a table slot must keep its test's name
// plus _data. The names and types given to addColumn must also match the QFETCH lines of that
// test.
class TestThemeIDs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawNamesRoundTrip();
    void parsing_data();
    void parsing();
    void hiddenAndVisible();
    void colorSetNames();
    void migrate_data();
    void migrate();
    void optionValue_data();
    void optionValue();
    void patternsAndHoverStyles_data();
    void patternsAndHoverStyles();
};

void TestThemeIDs::rawNamesRoundTrip()
{
    // Order counts as much as spelling: the last comparison is list against list, so a theme that
    // is added, dropped or moved fails here until this list follows.
    const QStringList expected { "glitter", "water", "rocks", "ascii", "aurora", "brutal", "y2k", "rpg", "fps",
        "liveFire", "popcorn", "dogs", "cats", "balloon", "clothesline", "lava", "fart", "glass" };
    QStringList got;
    for (DockThemeID id : DockThemeID::allCases()) {
        got.append(id.rawValue());
        QCOMPARE(DockThemeID::fromRawValue(id.rawValue()), id);
    }
    QCOMPARE(got, expected);
    QCOMPARE(DockThemeID(DockThemeID::liveFire).title(), QStringLiteral("Live Fire"));
    QCOMPARE(DockThemeID(DockThemeID::ascii).title(), QStringLiteral("ASCII"));
}

// Matching is exact: neither case nor a trailing blank is forgiven, and a title is no substitute
// for the raw name. An old name such as waterSplash gives no value here, though migrate accepts
// it.
void TestThemeIDs::parsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");

    QTest::newRow("glitter") << "glitter" << true;
    QTest::newRow("liveFire") << "liveFire" << true;
    QTest::newRow("title") << "Glitter" << false;
    QTest::newRow("trailing blank") << "glitter " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("legacy name") << "waterSplash" << false;
}

void TestThemeIDs::parsing()
{
    QFETCH(QString, text);
    QFETCH(bool, parses);
    QCOMPARE(DockThemeID::fromRawValue(text).has_value(), parses);
}

// Leaving out dogs and cats takes 18 themes to 16 and closes the gap they leave. Popcorn has index
// 10 in both lists, while balloon moves from 13 to 11.
void TestThemeIDs::hiddenAndVisible()
{
    // The extra parentheses keep the comma inside the braces from being read as one between macro
    // arguments.
    QCOMPARE(DockThemeID::hidden(), (QSet<DockThemeID> { DockThemeID::dogs, DockThemeID::cats }));
    const QList<DockThemeID>& visible = DockThemeID::visible();
    QCOMPARE(visible.size(), 16);
    QVERIFY(!visible.contains(DockThemeID::dogs));
    QVERIFY(!visible.contains(DockThemeID::cats));
    QCOMPARE(visible.first(), DockThemeID(DockThemeID::glitter));
    QCOMPARE(visible.last(), DockThemeID(DockThemeID::glass));
    QCOMPARE(visible.at(10), DockThemeID(DockThemeID::popcorn));
    QCOMPARE(visible.at(11), DockThemeID(DockThemeID::balloon));
}

void TestThemeIDs::colorSetNames()
{
    QVERIFY(DockThemeID(DockThemeID::glass).colorSetNames().isEmpty());
    QCOMPARE(DockThemeID(DockThemeID::fps).colorSetNames(), DockThemeID(DockThemeID::liveFire).colorSetNames());
    QCOMPARE(DockThemeID(DockThemeID::fps).colorSetNames(), (QStringList { "Amber", "Crimson", "Arctic", "Toxic" }));
    QCOMPARE(DockThemeID(DockThemeID::brutal).colorSetNames().size(), 5);
    QCOMPARE(DockThemeID(DockThemeID::rocks).colorSetNames(), QStringList { "Granite" });
    QCOMPARE(DockThemeID(DockThemeID::cats).colorSetNames(), (QStringList { "Garden", "Home", "Rooftop" }));
    // Glass is the one theme allowed to have no colour sets; the message names the theme that
    // breaks the rule.
    for (DockThemeID id : DockThemeID::allCases())
        if (id != DockThemeID::glass)
            QVERIFY2(!id.colorSetNames().isEmpty(), qPrintable(id.rawValue()));
}

void TestThemeIDs::migrate_data()
{
    QTest::addColumn<QString>("legacy");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<qint64>("colorSet");

    QTest::newRow("fpsLiveFire") << "fpsLiveFire" << true << "liveFire" << qint64(1);
    QTest::newRow("brutalPaper") << "brutalPaper" << true << "brutal" << qint64(0);
    // The colour set is an index from zero: brutal has five sets, so 4 is its last.
    QTest::newRow("brutalTangerine") << "brutalTangerine" << true << "brutal" << qint64(4);
    QTest::newRow("asciiIce") << "asciiIce" << true << "ascii" << qint64(2);
    QTest::newRow("waterSplash") << "waterSplash" << true << "water" << qint64(1);
    // Retired themes still count as known; they land on glitter with colour set 0 instead of
    // giving no value.
    QTest::newRow("retired popArt") << "popArt" << true << "glitter" << qint64(0);
    QTest::newRow("retired ukiyoe") << "ukiyoe" << true << "glitter" << qint64(0);
    // A name already in use is not a legacy one, so it gives no value. The last two cells of such
    // rows are fillers that are never compared.
    QTest::newRow("current name") << "water" << false << "" << qint64(0);
    QTest::newRow("empty") << "" << false << "" << qint64(0);
    QTest::newRow("case differs") << "FPSLiveFire" << false << "" << qint64(0);
}

void TestThemeIDs::migrate()
{
    QFETCH(QString, legacy);
    QFETCH(bool, known);
    QFETCH(QString, theme);
    QFETCH(qint64, colorSet);
    const auto got = DockThemeID::migrate(legacy);
    // A failed QCOMPARE leaves the slot, so got is read below only when it holds a value.
    QCOMPARE(got.has_value(), known);
    if (known) {
        QCOMPARE(got->first.rawValue(), theme);
        QCOMPARE(got->second, colorSet);
    }
}

void TestThemeIDs::optionValue_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<ThemeOptionValues>("stored");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("stored wins, even out of range") << "embers" << ThemeOptionValues { { "embers", 5 } } << qint64(5);
    QTest::newRow("stored zero") << "embers" << ThemeOptionValues { { "embers", 0 } } << qint64(0);
    QTest::newRow("default") << "embers" << ThemeOptionValues {} << qint64(1);
    QTest::newRow("first of two with one id") << "count" << ThemeOptionValues {} << qint64(7);
    QTest::newRow("unknown id") << "nothing" << ThemeOptionValues { { "embers", 3 } } << qint64(0);
}

void TestThemeIDs::optionValue()
{
    QFETCH(QString, id);
    QFETCH(ThemeOptionValues, stored);
    QFETCH(qint64, expected);
    // The first "count" has a default of 7 beside a list of two strings, so the row expecting 7
    // shows that a default is not clamped to that list. The second, with 9, must lose to it.
    const QList<ThemeOption> options {
        { QStringLiteral("embers"), QStringLiteral("Ember Trail"), std::nullopt, 1 },
        { QStringLiteral("count"), QStringLiteral("Count"), QStringList { "2", "4" }, 7 },
        { QStringLiteral("count"), QStringLiteral("Count again"), std::nullopt, 9 },
    };
    QCOMPARE(ThemeOption::value(id, stored, options), expected);
}

// Each text goes to both parsers, so a row also shows that a pattern's name is not taken for a
// hover style, or the reverse.
void TestThemeIDs::patternsAndHoverStyles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isPattern");
    QTest::addColumn<bool>("isHoverStyle");

    QTest::newRow("grid") << "grid" << true << false;
    QTest::newRow("themeDefault") << "themeDefault" << true << false;
    QTest::newRow("halftone") << "halftone" << true << false;
    QTest::newRow("Grid") << "Grid" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("waves") << "waves" << false << false;
    QTest::newRow("magnify") << "magnify" << false << true;
    QTest::newRow("off") << "off" << false << true;
    QTest::newRow("Lift") << "Lift" << false << false;
}

void TestThemeIDs::patternsAndHoverStyles()
{
    QFETCH(QString, text);
    QFETCH(bool, isPattern);
    QFETCH(bool, isHoverStyle);
    const auto pattern = BackgroundPattern::fromRawValue(text);
    QCOMPARE(pattern.has_value(), isPattern);
    if (pattern)
        QCOMPARE(pattern->rawValue(), text);
    const auto style = HoverStyle::fromRawValue(text);
    QCOMPARE(style.has_value(), isHoverStyle);
    if (style)
        QCOMPARE(style->rawValue(), text);
    // Independent of the row, this pins the number of patterns; a new one means raising it.
    QCOMPARE(BackgroundPattern::allCases().size(), 7);
}

// The class is declared in a source file, so the .moc include below has to bring in its
// meta-object code; without it the test does not link.
VARNET_TEST_GUILESS_MAIN(TestThemeIDs)
#include "test_theme_ids.moc"
