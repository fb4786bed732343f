// A change of the model runs again only the views that show it: one tile's
// badge, launch or name runs that tile's body alone; a new row runs the bar.

#include "DockViewFixture.h"

#include "TestMain.h"

#include <functional>

using namespace ui;

namespace {

// Counts, by tile id, how often a tile's body asked for its icon.
struct CountingTheme : ProbeTheme {
    // Shared because icon() is const: the pointer stays the same while the table behind it can
    // change, and the test reads the same table.
    std::shared_ptr<QHash<QString, int>> builds = std::make_shared<QHash<QString, int>>();
    ui::View icon(const DockItem& item, bool hovered) const override
    {
        // An id seen for the first time starts at 0, so the table also tells which tiles were ever
        // built.
        ++(*builds)[item.id];
        return ProbeTheme::icon(item, hovered);
    }
};

// Records every frame the icons report in the panel's space, from inside a
// view whose body runs again with the button's.
struct ReportingTheme : ProbeTheme {
    std::shared_ptr<QList<QRectF>> reports = std::make_shared<QList<QRectF>>();
    ui::View icon(const DockItem& item, bool hovered) const override
    {
        // The callback below keeps its own share of the list, so it doesn't depend on this theme
        // object staying alive.
        auto out = reports;
        const ui::View inner = ProbeTheme::icon(item, hovered);
        return ui::Component([out, inner](ui::Context&) {
            // Frames are measured from the panel's corner, so an icon inside the panel has no
            // negative x or y.
            return ui::ZStack(ui::align::center, { inner })
                .onGeometryChange(ui::CoordinateSpace::named(QStringLiteral("dockPanel")),
                    [out](const QRectF& r) { out->append(r); });
        });
    }
};

using Change = std::function<void(DockModel&)>;

// Gives the same three ids on every call, so a test can take a fresh list, alter one field and
// hand it to setApps as a change of one tile.
QList<DockItem> threeApps()
{
    return { DockViewFixture::app(QStringLiteral("App0")), DockViewFixture::app(QStringLiteral("App1")),
        DockViewFixture::app(QStringLiteral("App2")) };
}

} // namespace

// Lets a Change travel through the test table as a QVariant. It must stand outside the anonymous
// namespace and before the first column that uses the type.
Q_DECLARE_METATYPE(Change)

class TestTileUpdates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aChangeRunsOnlyTheTilesItShows_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("ranAgain"); // tile names; "*" for every tile
        QTest::addColumn<QString>("label"); // the accessible element afterwards
        QTest::addColumn<QString>("value");
        // Copied into the lambda below, because the change runs only after this function has
        // returned.
        const QString app1 = DockViewFixture::app(QStringLiteral("App1")).id;

        QTest::newRow("badge") << Change([app1](DockModel& m) {
            m.setBadges({ { app1, QStringLiteral("3") } });
        }) << QStringList { QStringLiteral("App1") }
                               << "App1"
                               << "3 new";
        QTest::newRow("launch") << Change([](DockModel& m) {
            QList<DockItem> apps = threeApps();
            apps[1].isRunning = true;
            m.setApps(apps);
        }) << QStringList { QStringLiteral("App1") }
                                << "App1"
                                << "running";
        QTest::newRow("new name") << Change([](DockModel& m) {
            QList<DockItem> apps = threeApps();
            apps[1].name = QStringLiteral("Post");
            m.setApps(apps);
        }) << QStringList { QStringLiteral("App1") }
                                  << "Post"
                                  << "";
        // The badge belongs to an id without a tile, so no body may run and App1 keeps an empty
        // value.
        QTest::newRow("badge of a tile not shown") << Change([](DockModel& m) {
            m.setBadges({ { QStringLiteral("/Applications/Gone.app"), "1" } });
        }) << QStringList {} << "App1"
                                                   << "";
        QTest::newRow("indicators off") << Change([](DockModel& m) { m.setShowsIndicators(false); })
                                        << QStringList { QStringLiteral("*") } << "App1"
                                        << "";
        // App3 has no count from before the change, so the counts cover the older tiles and the
        // label lookup proves that the new one appeared.
        QTest::newRow("a tile added") << Change([](DockModel& m) {
            QList<DockItem> apps = threeApps();
            apps.append(DockViewFixture::app(QStringLiteral("App3")));
            m.setApps(apps);
        }) << QStringList { QStringLiteral("*") }
                                      << "App3"
                                      << "";
    }
    void aChangeRunsOnlyTheTilesItShows()
    {
        QFETCH(Change, change);
        QFETCH(QStringList, ranAgain);
        QFETCH(QString, label);
        QFETCH(QString, value);
        DockViewFixture f;
        f.model->setApps(threeApps());
        f.model->setOthers({ DockViewFixture::file(QStringLiteral("file0")) });
        const auto theme = std::make_shared<CountingTheme>();
        f.show(theme);
        // A copy, since the theme goes on counting in the shared table.
        const QHash<QString, int> before = *theme->builds;
        // Three apps and one file, each built at least once by the first show.
        QCOMPARE(before.size(), 4);

        change(*f.model);
        f.settle();

        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            // Cuts the name out of the id: "/Applications/Gone.app" gives "Gone.app" after the
            // last slash and "Gone" before the first dot.
            const QString name = it.key().section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
            const bool expected = ranAgain.contains(QStringLiteral("*")) || ranAgain.contains(name);
            // The comparison works both ways: an expected tile must have run again, and any other
            // tile must have kept its count.
            QVERIFY2((theme->builds->value(it.key()) > it.value()) == expected, qPrintable(name));
            // A tile named in the row runs exactly once more. When every tile runs, more than once
            // is accepted.
            if (expected && !ranAgain.contains(QStringLiteral("*")))
                QCOMPARE(theme->builds->value(it.key()), it.value() + 1);
        }
        // Looked up after the change, so the renamed tile is found as "Post" and no longer as
        // App1.
        const auto element = test::element(f.h.host, label);
        QVERIFY(element);
        QCOMPARE(element->value, value);
    }

    void aTileRunAloneKeepsItsPlaceAndItsMarkers()
    {
        DockViewFixture f;
        f.model->setApps(threeApps());
        const auto theme = std::make_shared<CountingTheme>();
        f.show(theme);
        // The frame is copied before the launch, to be compared with the one after it.
        const QRectF place = *f.frameOf(QStringLiteral("icon:App1"));
        // Counts every body in the host, not only the icons, so a rerun of the bar would show in
        // the difference.
        const int bodies = f.h.host.bodyEvaluationCount();
        QList<DockItem> apps = threeApps();
        apps[1].isRunning = true;
        f.model->setApps(apps);
        f.settle();
        // The tile, its button's look and its icon ran again; the bar and the other tiles did not.
        QCOMPARE(f.h.host.bodyEvaluationCount() - bodies, 3);
        QCOMPARE(*f.frameOf(QStringLiteral("icon:App1")), place);
        const QImage image = f.h.grab();
        // The marker under the launched tile only: pure red, 4 points below the icon's bottom.
        const QPointF under(place.center().x(), place.bottom() + 0.04 * 48 + 2);
        QVERIFY(test::near(test::probe(image, under), QColor(255, 0, 0)));
        const QRectF other = *f.frameOf(QStringLiteral("icon:App0"));
        // App0 is probed at the same height under its own centre. It isn't running, so the red
        // must be missing there.
        QVERIFY(!test::near(test::probe(image, QPointF(other.center().x(), under.y())), QColor(255, 0, 0)));
    }

    // A press shows in the pressed tile alone, and so does the click that follows.
    void aPressAndAClickRunOnlyThePressedTile_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("running app") << true;
        QTest::newRow("app to launch") << false;
    }
    void aPressAndAClickRunOnlyThePressedTile()
    {
        QFETCH(bool, running);
        DockViewFixture f;
        QList<DockItem> apps = threeApps();
        apps[1].isRunning = running;
        f.model->setApps(apps);
        const auto theme = std::make_shared<CountingTheme>();
        f.show(theme);
        const QPointF at = f.frameOf(QStringLiteral("icon:App1"))->center();
        // The pointer arrives and the hover settles before the counts are taken, so only the press
        // and the click can add to them.
        f.h.move(at);
        f.settle();
        const int refreshes = f.h.host.refreshCount();
        const QHash<QString, int> before = *theme->builds;
        f.h.press(at);
        f.settle(0.1);
        // Compared while the button is still down. At 0.1 s the press is too short to be a hold,
        // so no menu interferes.
        QCOMPARE(f.h.host.refreshCount(), refreshes);
        f.h.release(at);
        f.settle();
        QCOMPARE(f.h.host.refreshCount(), refreshes);
        // Only the table entry of App1 may have grown, whether the click activates a running app
        // or launches one.
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            QVERIFY2((theme->builds->value(it.key()) > it.value()) == it.key().contains(QStringLiteral("App1")),
                qPrintable(it.key()));
    }

    // Pressed, the icon shrinks where it stands: it never reports an empty frame.
    void aPressedIconReportsOnlyRealFrames_data()
    {
        QTest::addColumn<bool>("magnify");
        QTest::newRow("magnifying") << true;
        QTest::newRow("hover lift") << false;
    }
    void aPressedIconReportsOnlyRealFrames()
    {
        QFETCH(bool, magnify);
        DockViewFixture f;
        f.model->setMagnification(magnify);
        // Exactly one of the two effects is on in each row, so the shrinking is tried on top of
        // either.
        f.model->setHoverEffect(!magnify);
        f.model->setApps(threeApps());
        const auto theme = std::make_shared<ReportingTheme>();
        f.show(theme);
        const QPointF at = f.frameOf(QStringLiteral("icon:App1"))->center();
        // The fixture's pointer and the host's input are separate, so both are told the same
        // place.
        f.pointer.setLocation(at);
        f.h.move(at);
        f.settle();
        // Drops the frames reported while the view appeared and the hover settled, so that those
        // from the press on are judged.
        theme->reports->clear();
        f.h.press(at);
        // Long enough for the pressed look to show, but under the 0.5 s at which a hold would open
        // the menu.
        f.settle(0.3);
        f.h.release(at);
        f.settle();
        // Released, the icon is drawn where it stands.
        QVERIFY(test::near(test::probe(f.h.grab(), at), QColor(0, 0, 255)));
        // isEmpty() is true as soon as the width or the height is zero or less, so a frame
        // collapsed in one direction fails too.
        for (const QRectF& r : *theme->reports)
            QVERIFY2(!r.isEmpty() && r.x() >= 0 && r.y() >= 0,
                qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    }
};

VARNET_TEST_MAIN(TestTileUpdates)
#include "test_tile_updates.moc"
