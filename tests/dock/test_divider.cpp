// The divider's size candidates, its resize steps and its menu.

#include "dock/DockDivider.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QSignalSpy>
#include <QTemporaryDir>

// A model over a fresh simulated Mac with no view, as the divider's functions are static and can
// be called directly. Each member is built from the one above it, so their order must stay.
struct ModelHere {
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    Platform platform = mac.platform();
    DockModel model { platform };
};

class TestDivider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void candidates_data()
    {
        QTest::addColumn<double>("raw");
        QTest::addColumn<bool>("option");
        QTest::addColumn<double>("size");
        QTest::newRow("option 55") << 55.0 << true << 48.0;
        // 56 lies 8 away from both 48 and 64, and the smaller one wins. The same holds for 112,
        // which is 16 from 96 and from 128.
        QTest::newRow("option 56 ties to the smaller") << 56.0 << true << 48.0;
        QTest::newRow("option 57") << 57.0 << true << 64.0;
        QTest::newRow("option 26 ties to 20") << 26.0 << true << 20.0;
        QTest::newRow("option 112 ties to 96") << 112.0 << true << 96.0;
        QTest::newRow("option 5") << 5.0 << true << 20.0;
        QTest::newRow("option 200") << 200.0 << true << 128.0;
        // Without Option the size is rounded to a whole point, halves going up, and then held
        // between 20 and 128.
        QTest::newRow("47.5 rounds up") << 47.5 << false << 48.0;
        QTest::newRow("47.4 rounds down") << 47.4 << false << 47.0;
        QTest::newRow("clamped low") << 8.0 << false << 20.0;
        QTest::newRow("clamped high") << 148.0 << false << 128.0;
    }
    void candidates()
    {
        QFETCH(double, raw);
        QFETCH(bool, option);
        QFETCH(double, size);
        QCOMPARE(DockDivider::candidate(raw, option), size);
    }

    void dragSteps_data()
    {
        QTest::addColumn<double>("moveUp");
        // Each drag starts at 48. Down 40 would give 8, which is raised to 20, and up 100 would
        // give 148, which is cut to 128.
        QTest::addColumn<double>("size");
        QTest::newRow("up 10") << 10.0 << 58.0;
        QTest::newRow("down 40, clamped") << -40.0 << 20.0;
        QTest::newRow("up 100, clamped") << 100.0 << 128.0;
    }
    void dragSteps()
    {
        QFETCH(double, moveUp);
        QFETCH(double, size);
        ModelHere h;
        h.model.setIconSize(48);
        std::optional<DockDivider::DragStart> start;
        // The first call only fills in `start` with the position and the size shown at that
        // moment. It returns nothing to write. Later calls measure from that start, not from the
        // call before.
        QCOMPARE(DockDivider::resizeStep(start, 500, false, h.model), std::nullopt);
        QCOMPARE(start->iconSize, 48.0);
        // A larger position means further up, and one unit of movement is one point of size: from
        // 500 to 510 is 48 + 10 = 58.
        QCOMPARE(DockDivider::resizeStep(start, 500 + moveUp, false, h.model), std::optional<double>(size));
    }

    void pressWithoutMovingWritesNothing()
    {
        ModelHere h;
        // 120 stored while only 90 fits: the divider works from 90.
        h.model.setIconSize(120);
        h.model.setWidthPerPoint(1424 / 90.5); // (1440 - 16) / 90.5, floored
        QCOMPARE(h.model.maxFittingIconSize(), 90.0);
        QCOMPARE(DockDivider::shownSize(h.model), 90.0);
        std::optional<DockDivider::DragStart> start;
        QCOMPARE(DockDivider::resizeStep(start, 300, false, h.model), std::nullopt);
        // Option alone does not snap while the pointer has not moved. The standard size nearest to
        // 90 is 96, so snapping here would resize the dock on a mere press.
        QCOMPARE(DockDivider::resizeStep(start, 300, true, h.model), std::nullopt);
        // The drag remembers the shown 90, not the stored 120. Starting from 120 would make the
        // dock jump on the first movement.
        QCOMPARE(start->iconSize, 90.0);
        // Once it moves it works from 90: up 10 gives 100.
        QCOMPARE(DockDivider::resizeStep(start, 310, false, h.model), std::optional<double>(100));
        // Back at the start the drag still counts as moved and asks for 90.
        QCOMPARE(DockDivider::resizeStep(start, 300, false, h.model), std::optional<double>(90));
    }

    void unchangedSizeIsNotWritten()
    {
        ModelHere h;
        h.model.setIconSize(48);
        std::optional<DockDivider::DragStart> start;
        // This call sets the start at position 0 and size 48. The next one asks for 48 + 3 = 51,
        // which Option snaps back to 48.
        DockDivider::resizeStep(start, 0, true, h.model);
        // Option near 48 keeps 48: nothing to write.
        QCOMPARE(DockDivider::resizeStep(start, 3, true, h.model), std::nullopt);
    }

    void menu()
    {
        ModelHere h;
        h.model.setAutoHides(true);
        // This list is a snapshot taken while hiding is on. Its titles do not follow the model, so
        // the check after the first action asks for a new list.
        auto items = DockDivider::menuItems(h.model);
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0].title(), QStringLiteral("Turn Hiding Off"));
        QCOMPARE(items[1], DividerMenuItem::separator());
        QCOMPARE(items[2].title(), QStringLiteral("Dock Settings\u2026"));
        QCOMPARE(items[3].title(), QStringLiteral("Quit"));

        DockDivider::perform(items[0], h.model);
        QVERIFY(!h.model.autoHides());
        QCOMPARE(DockDivider::menuItems(h.model)[0].title(), QStringLiteral("Turn Hiding On"));
        // The entry's own flag is not consulted: it flips the current value.
        DockDivider::perform(DividerMenuItem::hiding(true), h.model);
        QVERIFY(h.model.autoHides());

        // The spy starts after both hiding changes, so its count covers only what the entries
        // below post.
        QSignalSpy posted(&h.mac.notifications(), &NotificationCenter::posted);
        DockDivider::perform(DividerMenuItem::settings(), h.model);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), QStringLiteral("openDockSettings"));

        int quits = 0;
        // Quitting goes through the callback passed in, so the test can count it without ending
        // the process.
        DockDivider::perform(DividerMenuItem::quit(), h.model, [&] { ++quits; });
        // A separator can be performed like any entry but does nothing: `quits` stays at 1.
        DockDivider::perform(DividerMenuItem::separator(), h.model, [&] { ++quits; });
        QCOMPARE(quits, 1);
        // Neither quit nor the separator posts a notification, so the settings request is still
        // the only one.
        QCOMPARE(posted.count(), 1);
    }
};

VARNET_TEST_MAIN(TestDivider)
#include "test_divider.moc"
