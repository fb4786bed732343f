// The settings form: every control writes the model's key with the stored
// value the dock reads, and shows what the model holds, whoever changed it.
#include "WindowsFixture.h"
#include "windows/FormControls.h"
#include "windows/SettingsView.h"

#include "TestMain.h"
#include <QJsonValue>
#include <QPushButton>
#include <QSlider>

namespace {

// Reads the raw preference and not the model's view of it, so a test sees exactly what a control
// wrote, before any clamping or fallback on reading.
QVariant stored(WindowsFixture& f, const QString& key)
{
    return f.defaults().value(key);
}

} // namespace

// Drives the settings form from both ends. Most tests build a fixture and a SettingsView on its
// model, then either operate a control and read the model or the stored preference, or change the
// model and read the controls. Values stored before the model exists go in through the fixture's
// constructor. The form answers model changes at once, so these tests need no settle step, and the
// timed button follows the fixture's clock.
class TestSettingsForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row names a starting theme, a control by object name, the input to give it, and one key
    // with its expected value. A control that writes two keys, such as the hover picker, therefore
    // takes several rows.
    void controlsWriteTheModelsKeys_data()
    {
        QTest::addColumn<QString>("theme"); // current theme before the change
        QTest::addColumn<QString>("control"); // object name
        QTest::addColumn<int>("value"); // segment, slider position or 0/1
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        // Colour sets and options are stored per theme, in a map keyed by the theme's raw value;
        // this builds a map with one entry.
        const auto map = [](const QString& k, const QVariant& v) { return QVariant(QVariantMap { { k, v } }); };
        QTest::newRow("indicators off") << "glitter"
                                        << "showsIndicators" << 0 << "showsIndicators" << QVariant(false);
        QTest::newRow("marker per window") << "glitter"
                                           << "markerPerWindow" << 1 << "markerPerWindow" << QVariant(true);
        QTest::newRow("auto-hide") << "glitter"
                                   << "autoHides" << 1 << "autoHides" << QVariant(true);
        QTest::newRow("pattern dots") << "glitter"
                                      << "backgroundPattern" << 3 << "backgroundPattern" << QVariant("dots");
        QTest::newRow("pattern theme") << "glitter"
                                       << "backgroundPattern" << 0 << "backgroundPattern" << QVariant("themeDefault");
        QTest::newRow("hover lift: effect") << "glitter"
                                            << "hoverStyle" << 1 << "hoverEffect" << QVariant(true);
        // The run starts in the magnify style, so choosing lift has to switch magnification off as
        // well as the effect on. Otherwise both would be stored as on.
        QTest::newRow("hover lift: no magnifying") << "glitter"
                                                   << "hoverStyle" << 1 << "dockMagnification" << QVariant(false);
        // The style is already magnify when the segment is clicked, but its key has been removed,
        // and the click is expected to store it again.
        QTest::newRow("hover magnify") << "glitter"
                                       << "hoverStyle" << 2 << "dockMagnification" << QVariant(true);
        QTest::newRow("hover off: no lift") << "glitter"
                                            << "hoverStyle" << 0 << "hoverEffect" << QVariant(false);
        // The size slider counts tenths of a point.
        QTest::newRow("size below the least") << "glitter"
                                              << "sizeSlider" << 150 << "iconSize" << QVariant(20.0);
        QTest::newRow("size at the least") << "glitter"
                                           << "sizeSlider" << 200 << "iconSize" << QVariant(20.0);
        // Sizes are stored as whole points: 1276 is 127.6 and becomes 128. The halfway case 605
        // goes up to 61, and 604 goes down to 60.
        QTest::newRow("size 127.6 rounds up") << "glitter"
                                              << "sizeSlider" << 1276 << "iconSize" << QVariant(128.0);
        QTest::newRow("size 60.5 rounds away") << "glitter"
                                               << "sizeSlider" << 605 << "iconSize" << QVariant(61.0);
        QTest::newRow("size 60.4") << "glitter"
                                   << "sizeSlider" << 604 << "iconSize" << QVariant(60.0);
        // The magnified size counts hundredths.
        QTest::newRow("magnified 2.5") << "glitter"
                                       << "magnifiedSizeSlider" << 250 << "magnificationAmount" << QVariant(2.5);
        QTest::newRow("magnified 1.2") << "glitter"
                                       << "magnifiedSizeSlider" << 120 << "magnificationAmount" << QVariant(1.2);
        // The index is filed under the theme current at the time, giving { glitter: 2 }.
        QTest::newRow("colour set of glitter") << "glitter"
                                               << "colors" << 2 << "colorSets" << map("glitter", 2);
        QTest::newRow("colour set of live fire") << "liveFire"
                                                 << "colors" << 3 << "colorSets" << map("liveFire", 3);
        // Options nest one level deeper, theme and then option, and an option that is off is
        // stored as the number 0, not as false.
        QTest::newRow("water's seaweed off")
            << "water"
            << "option:seaweed" << 0 << "themeOptions" << map("water", QVariantMap { { "seaweed", 0 } });
        QTest::newRow("ascii's idle waves off")
            << "ascii"
            << "option:idleWaves" << 0 << "themeOptions" << map("ascii", QVariantMap { { "idleWaves", 0 } });
        // Theme buttons are plain push buttons, for which the value column is ignored: the button
        // itself says which theme is meant.
        QTest::newRow("theme water") << "glitter"
                                     << "theme:water" << 1 << "theme" << QVariant("water");
        QTest::newRow("theme live fire") << "glitter"
                                         << "theme:liveFire" << 1 << "theme" << QVariant("liveFire");
    }
    void controlsWriteTheModelsKeys()
    {
        QFETCH(QString, theme);
        QFETCH(QString, control);
        QFETCH(int, value);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        WindowsFixture f;
        // The theme is set before the view is built, because option controls such as the seaweed
        // toggle are looked up by name and belong to one theme.
        f.model->setTheme(*DockThemeID::fromRawValue(theme));
        f.model->setHoverStyle(HoverStyle::magnify);
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        view.resize(820, 780);
        view.show();
        // Removed after the setup has written its own values, so whatever is found under the key
        // at the end came from the control.
        f.defaults().remove(key);

        // Looked up as a plain QObject by name; the casts below then choose how to operate it.
        QObject* target = view.findChild<QObject*>(control);
        QVERIFY2(target, qPrintable(control));
        if (auto* segmented = qobject_cast<SegmentedControl*>(target)) {
            // A click on a segment, as the user makes it.
            QTest::mouseClick(segmented->segment(value), Qt::LeftButton);
        } else if (auto* slider = qobject_cast<QSlider*>(target)) {
            // Setting the value emits the slider's change signal before the call returns, so the
            // preference can be read straight afterwards.
            slider->setValue(value);
        } else if (auto* toggle = qobject_cast<Toggle*>(target)) {
            // A toggle that is already off, in a row that wants it off, is clicked on and then off
            // again; a single click would leave it on.
            if (toggle->isChecked() == bool(value))
                toggle->click(); // away and back, so the last click writes
            toggle->click();
            QCOMPARE(toggle->isChecked(), bool(value));
        } else if (auto* button = qobject_cast<QPushButton*>(target)) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QFAIL("unknown control");
        }
        // Compared as the property list would carry them: 2 and 2.0 alike.
        QCOMPARE(QJsonValue::fromVariant(stored(f, key)), QJsonValue::fromVariant(expected));
    }

    void themeRowsFollowTheTheme_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QStringList>("colors"); // empty: no "Colors" row
        QTest::addColumn<QStringList>("options"); // titles in order
        QTest::newRow("glitter") << "glitter" << QStringList { "Party", "Gold", "Rose" } << QStringList {};
        // With a single colour set there is nothing to choose, so the row is hidden just as for a
        // theme that has none.
        QTest::newRow("rocks, one colour set") << "rocks" << QStringList {} << QStringList {};
        QTest::newRow("glass, none") << "glass" << QStringList {} << QStringList {};
        QTest::newRow("water") << "water" << QStringList { "Lagoon", "Tropical", "Night" } << QStringList { "Seaweed" };
        QTest::newRow("ascii") << "ascii" << QStringList { "Green", "Amber", "Ice", "Rose" }
                               << QStringList { "Ember Trail", "Idle Waves" };
        QTest::newRow("lava") << "lava" << QStringList { "Magma", "Sulfur" } << QStringList { "Random Flows" };
        QTest::newRow("fps shares its accents")
            << "fps" << QStringList { "Amber", "Crimson", "Arctic", "Toxic" } << QStringList {};
    }
    void themeRowsFollowTheTheme()
    {
        QFETCH(QString, theme);
        QFETCH(QStringList, colors);
        QFETCH(QStringList, options);
        WindowsFixture f;
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        view.resize(820, 780);
        view.show();
        // Chosen in the grid: the rows below follow at once.
        QTest::mouseClick(view.themePicker()->button(*DockThemeID::fromRawValue(theme)), Qt::LeftButton);
        QCOMPARE(f.model->theme().rawValue(), theme);
        // The button has to show the selection as well as change the model.
        QVERIFY(view.themePicker()->button(f.model->theme())->isChecked());
        // The row object exists for all themes and is hidden when not needed. isVisibleTo asks
        // about the row's own state within the form, whether or not the window is on screen.
        QCOMPARE(view.colorSetRow()->isVisibleTo(&view), !colors.isEmpty());
        if (!colors.isEmpty())
            QCOMPARE(view.colorSetRow()->picker()->labels(), colors);
        QStringList titles;
        // Option rows come in two kinds: a segmented row gives its title itself, while a toggle
        // row keeps it in a label named rowTitle.
        for (QWidget* row : view.optionRows()) {
            if (auto* segmented = qobject_cast<SegmentedRow*>(row))
                titles << segmented->title();
            else
                titles << row->findChild<QLabel*>(QStringLiteral("rowTitle"))->text();
        }
        // Comparing whole lists checks the order of the rows and that none is left over from the
        // previous theme.
        QCOMPARE(titles, options);
        // Options default to 1: on.
        for (QWidget* row : view.optionRows())
            if (auto* toggle = row->findChild<Toggle*>())
                QVERIFY(toggle->isChecked());
    }

    // The title and picker share a line while they fit, else the picker goes below.
    void segmentedRowTakesTwoLinesWhenNarrow()
    {
        // Seven segments beside a long title make a row that fits in 900 but not in 300.
        SegmentedRow row(QStringLiteral("Background pattern"),
            { QStringLiteral("Theme"), QStringLiteral("None"), QStringLiteral("Grid"), QStringLiteral("Dots"),
                QStringLiteral("Stripes"), QStringLiteral("Checker"), QStringLiteral("Halftone") });
        row.resize(900, 40);
        row.show();
        QVERIFY(row.isOnOneLine());
        row.resize(300, 80);
        QVERIFY(!row.isOnOneLine());
        // A top edge well below zero shows that the picker really moved under the title and did
        // not just report another state.
        QVERIFY(row.picker()->geometry().top() > 10);
        // Widening again checks that the two-line layout is not a one-way change.
        row.resize(900, 40);
        QVERIFY(row.isOnOneLine());
    }

    void gridColumnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("one") << 150 << 1;
        // The boundary case: at 216 two columns fit with nothing to spare, so a strict comparison
        // in the column count would give one.
        QTest::newRow("exactly two") << 216 << 2;
        QTest::newRow("six") << 760 << 6;
    }
    void gridColumnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        WindowsFixture f;
        ThemePicker picker(*f.model);
        picker.resize(width, 200);
        // Qt holds back the resize event of a hidden widget until it is shown, so the columns are
        // read after this.
        picker.show();
        QCOMPARE(picker.columns(), columns);
    }

    void gridOffersTheVisibleThemesOnly()
    {
        WindowsFixture f;
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        // The search goes through all descendants of the picker, so any extra push button inside
        // it would change this count.
        QCOMPARE(view.themePicker()->findChildren<QPushButton*>().size(), 16);
        // The id exists but has no button, and the lookup gives null for it.
        QVERIFY(!view.themePicker()->button(DockThemeID::dogs));
        QVERIFY(!view.themePicker()->button(DockThemeID::cats));
        // The button shows a readable title, not the raw value liveFire that is stored.
        QCOMPARE(view.themePicker()->button(DockThemeID::liveFire)->text(), QStringLiteral("Live Fire"));
    }

    void changesMadeElsewhereShowInTheForm()
    {
        WindowsFixture f;
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        // The view is already built here, so the values below can reach it through the model's
        // change notices alone.
        f.model->setIconSize(72);
        f.model->setBackgroundPattern(BackgroundPattern::checker);
        f.model->setAutoHides(true);
        f.model->setColorSet(1, DockThemeID::glitter);
        QCOMPARE(view.sizeValue()->text(), QStringLiteral("72 pt"));
        // 72 points are 720 tenths on the slider.
        QCOMPARE(view.sizeSlider()->value(), 720);
        // Counting from 0, the patterns run theme, none, grid, dots, stripes, checker, which puts
        // checker at 5.
        QCOMPARE(view.patternPicker()->selectedIndex(), 5);
        QVERIFY(view.autoHideToggle()->isChecked());
        QCOMPARE(view.colorSetRow()->picker()->selectedIndex(), 1);
        f.model->setTheme(DockThemeID::water);
        // Water has a single option, so the rows are replaced when the theme changes elsewhere
        // too.
        QCOMPARE(view.optionRows().size(), 1);
    }

    void markerPerWindowKeepsItsValueWhileIndicatorsAreOff()
    {
        WindowsFixture f;
        f.model->setMarkerPerWindow(true);
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        view.show();
        QVERIFY(view.markerToggle()->isEnabled());
        // The indicators are on at the start, so one click turns them off.
        view.indicatorsToggle()->click();
        QVERIFY(!f.model->showsIndicators());
        QVERIFY(!view.markerToggle()->isEnabled());
        // The toggle is greyed out but keeps showing the stored choice, so it is still there when
        // the indicators return.
        QVERIFY(view.markerToggle()->isChecked());
        // A real mouse event, which Qt does not act on for a disabled button; the stored value
        // must survive it.
        QTest::mouseClick(view.markerToggle(), Qt::LeftButton);
        QVERIFY(f.model->markerPerWindow());
    }

    void magnifiedSizeShowsOnlyWhileMagnifying()
    {
        WindowsFixture f;
        f.model->setMagnificationAmount(2.0);
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        // Needed because isVisible is false for a child while its window is hidden, which would
        // make the first check fail.
        view.show();
        QTest::mouseClick(view.hoverPicker()->segment(2), Qt::LeftButton);
        QVERIFY(view.magnifiedRow()->isVisible());
        QTest::mouseClick(view.hoverPicker()->segment(1), Qt::LeftButton);
        QVERIFY(!view.magnifiedRow()->isVisible());
        QTest::mouseClick(view.hoverPicker()->segment(0), Qt::LeftButton);
        QVERIFY(!view.magnifiedRow()->isVisible());
        // Hiding the row leaves the amount alone, so going back to magnify brings back the same
        // size.
        QCOMPARE(f.model->magnificationAmount(), 2.0);
    }

    // The magnified text is size times amount with the fraction dropped, or Off when the amount is
    // barely above 1. The limit lies above 1.005 and no higher than 1.01: 48 x 1.01 = 48.48
    // already reads 48 pt.
    void rowTexts_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<QString>("magnifiedText");
        QTest::newRow("barely magnifying") << 48.0 << 1.005 << "48 pt"
                                           << "Off";
        QTest::newRow("magnifying") << 48.0 << 1.01 << "48 pt"
                                    << "48 pt";
        QTest::newRow("truncated") << 48.0 << 1.75 << "48 pt"
                                   << "84 pt";
        // 50 x 2.49 = 124.5; rounding would show 125 here, so this row tells truncation from
        // rounding.
        QTest::newRow("fraction truncated") << 50.0 << 2.49 << "50 pt"
                                            << "124 pt";
    }
    void rowTexts()
    {
        QFETCH(double, size);
        QFETCH(double, amount);
        QFETCH(QString, sizeText);
        QFETCH(QString, magnifiedText);
        WindowsFixture f;
        f.model->setIconSize(size);
        f.model->setMagnificationAmount(amount);
        f.model->setHoverStyle(HoverStyle::magnify);
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        QCOMPARE(view.sizeValue()->text(), sizeText);
        QCOMPARE(view.magnifiedValue()->text(), magnifiedText);
    }

    void narrowScreenShowsTheFittingSizeAndKeepsTheStoredOne()
    {
        WindowsFixture f(
            [](SimulatedMac& mac) { mac.screens().setScreens({ SimScreens::screen(QRectF(0, 0, 640, 480)) }); });
        f.model->setIconSize(120);
        // At 12 units of width for each point of tile size, 120 points would need 1440 on a screen
        // 640 wide.
        f.model->setWidthPerPoint(12); // as the live dock measures it
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        const double fitting = f.model->maxFittingIconSize();
        // Confirms that the screen really limits the size; otherwise the next check would compare
        // the stored size with itself.
        QVERIFY2(fitting < 120, qPrintable(QString::number(fitting)));
        // The shown size does not drop below 20, even if less than that would fit.
        QCOMPARE(view.sizeValue()->text(), SizeRow::text(std::max(20.0, fitting)));
        // The limit affects the display alone, so a wider screen can bring the chosen size back.
        QCOMPARE(f.model->iconSize(), 120.0);
    }

    void sameSizeAgainWritesNothing()
    {
        WindowsFixture f;
        f.model->setIconSize(61);
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        // With the key gone, any write would make it reappear, even one that stores the same
        // number.
        f.defaults().remove(QStringLiteral("iconSize"));
        view.sizeSlider()->setValue(608); // 60.8 rounds to the same 61
        QVERIFY(!f.defaults().hasValue(QStringLiteral("iconSize")));
        // 61.6 rounds to 62, a new size, which shows that the slider is connected and was silent
        // above for the right reason.
        view.sizeSlider()->setValue(616);
        QCOMPARE(stored(f, QStringLiteral("iconSize")).toDouble(), 62.0);
    }

    // Out-of-range and unknown stored values show as the model reads them.
    void badStoredValuesShowAsTheModelReadsThem()
    {
        // The lambda fills the preferences through the fixture's constructor, so the model meets
        // these values as if left by an earlier run.
        WindowsFixture f([](SimulatedMac& mac) {
            PreferenceDomain& d = mac.preferences().standard();
            d.setValue(QStringLiteral("iconSize"), 5000.0);
            d.setValue(QStringLiteral("theme"), QStringLiteral("holographic"));
            d.setValue(QStringLiteral("colorSets"),
                QVariantMap { { QStringLiteral("glitter"), qint64(99) }, { QStringLiteral("water"), qint64(-4) } });
            d.setValue(QStringLiteral("magnificationAmount"), -3.0);
            d.setValue(QStringLiteral("backgroundPattern"), QStringLiteral("plaid"));
            d.setValue(QStringLiteral("themeOptions"),
                QVariantMap { { QStringLiteral("water"), QVariantMap { { QStringLiteral("seaweed"), qint64(7) } } } });
        });
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        view.show();
        // An unknown theme name falls back to glitter. The explicit conversion gives both sides of
        // the comparison the same type.
        QCOMPARE(f.model->theme(), DockThemeID(DockThemeID::glitter));
        QVERIFY(view.themePicker()->button(DockThemeID::glitter)->isChecked());
        // The stored index 99 is beyond the last of glitter's sets and shows as the first.
        QCOMPARE(view.colorSetRow()->picker()->selectedIndex(), 0);
        // The expected text is derived from the model's own reading, so this checks that form and
        // model agree, without fixing the upper limit here.
        QCOMPARE(view.sizeValue()->text(),
            SizeRow::text(SizeRow::shownSize(f.model->iconSize(), f.model->maxFittingIconSize())));
        QCOMPARE(view.patternPicker()->selectedIndex(),
            int(BackgroundPattern::allCases().indexOf(f.model->backgroundPattern())));
        QTest::mouseClick(view.themePicker()->button(DockThemeID::water), Qt::LeftButton);
        // Switching to water brings its stored -4 into play, which also shows as the first set.
        QCOMPARE(view.colorSetRow()->picker()->selectedIndex(), 0);
        // The stored 7 is neither 0 nor 1, and the toggle shows it as on.
        QVERIFY(view.optionRows().first()->findChild<Toggle*>()->isChecked());
    }

    void checkNowReadsUpToDateForTwoAndAHalfSeconds()
    {
        WindowsFixture f;
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        CheckNowButton* button = view.checkNowButton();
        QCOMPARE(button->text(), QStringLiteral("Check Now"));
        button->click();
        // The fixture counts the request and keeps its answer open, so the button can be observed
        // while the check is still running.
        QCOMPARE(f.checks, 1);
        QVERIFY(button->isChecking());
        QVERIFY(!button->isEnabled());
        // Answers the open check with true, which the button reports as up to date; it stays
        // disabled while that text shows.
        f.pendingCheck(true);
        QCOMPARE(button->text(), QStringLiteral("Up to date"));
        QVERIFY(!button->isEnabled());
        f.clock.advance(2.4);
        QCOMPARE(button->text(), QStringLiteral("Up to date"));
        // 2.4 + 0.2 = 2.6 seconds, so the two steps bracket the 2.5 second limit without landing
        // exactly on it.
        f.clock.advance(0.2);
        QCOMPARE(button->text(), QStringLiteral("Check Now"));
        QVERIFY(button->isEnabled());
    }

    void checkNowWhileAnUpdateRunsIsEnabledAgainAtOnce()
    {
        WindowsFixture f;
        // Makes the fixture refuse to start a check. No answer will follow, so a button that
        // waited for one would stay disabled.
        f.checkStarts = false;
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        view.checkNowButton()->click();
        QCOMPARE(f.checks, 1);
        QVERIFY(view.checkNowButton()->isEnabled());
        QCOMPARE(view.checkNowButton()->text(), QStringLiteral("Check Now"));
    }

    void automaticChecksSwitchReachesTheUpdater()
    {
        WindowsFixture f;
        f.automaticChecks = true;
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        auto* toggle = view.findChild<Toggle*>(QStringLiteral("automaticChecks"));
        QVERIFY(toggle->isChecked());
        toggle->click();
        // The switch acts on the updater service, not on a key of the model, so the fixture's own
        // field is read.
        QCOMPARE(f.automaticChecks, std::optional<bool>(false));
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("version"))->text(), QStringLiteral("1.4.2"));
    }

    void systemDockNoteOnlyWhileItIsManaged()
    {
        WindowsFixture f;
        // A copy, so that one callback can be replaced below while the others stay as the fixture
        // made them.
        SettingsServices services = f.services();
        // The temporary view lives until the end of the full expression, long enough for the
        // returned pointer to be tested for null.
        QVERIFY(SettingsView(*f.model, f.pointer, services, f.clock).systemDockNote());
        services.isSystemDockManaged = [] { return false; };
        QVERIFY(!SettingsView(*f.model, f.pointer, services, f.clock).systemDockNote());
    }

    void websiteOpensInTheBrowser()
    {
        WindowsFixture f;
        SettingsView view(*f.model, f.pointer, f.services(), f.clock);
        auto* link = view.findChild<QLabel*>(QStringLiteral("website"));
        // Emits the label's signal directly, which avoids having to find the link's position
        // inside the text.
        Q_EMIT link->linkActivated(link->text());
        const auto requests = f.mac->fileOperations().requests();
        // Guards the next line, since last() must not be called on an empty list.
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.last().urls.first().scheme(), QStringLiteral("https"));
    }
};

VARNET_TEST_MAIN(TestSettingsForm)
#include "test_settings_form.moc"
