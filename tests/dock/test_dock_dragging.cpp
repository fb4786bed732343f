// Dragging a tile inside the dock: who may drag, the floating icon's point,
// what release asks of the model, and settle and vanish completions that
// belong to their own drag.

#include "dock/DockDragging.h"
#include "model/DockArrangement.h"
#include "model/DockModel.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QTemporaryDir>

namespace {

// The path serves as both id and URL, so app("Mail") has the id /Applications/Mail.app and the
// tests can compare stored orders with item ids directly. Nothing is created on disk for it.
DockItem app(const QString& name)
{
    const QString path = QStringLiteral("/Applications/") + name + QStringLiteral(".app");
    return DockItem(path, DockItem::Kind::app(), name, QUrl::fromLocalFile(path));
}
DockItem folder(const QString& name)
{
    const QString path = QStringLiteral("/Users/me/") + name;
    return DockItem(path, DockItem::Kind::folder(), name, QUrl::fromLocalFile(path));
}

// Apps Finder Mail Notes at x 0, 44, 88 and others Documents, Pictures, Trash
// at 150, 194, 238 (40 wide, 4 apart), over a fresh simulated Mac. Animations apply
// their changes at once; completions wait until the test runs them.
struct DragFixture {
    // Members are destroyed in reverse order of declaration, so dragging goes first, before the
    // lists its callbacks read, the model it refers to, the simulated Mac and the directory. A new
    // member that the callbacks use belongs above dragging.
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac = std::make_unique<SimulatedMac>(dir.path());
    Platform platform = mac->platform();
    std::unique_ptr<DockModel> model = std::make_unique<DockModel>(platform);
    QList<DockItem> apps { app(QStringLiteral("Finder")), app(QStringLiteral("Mail")), app(QStringLiteral("Notes")) };
    QList<DockItem> recents;
    QList<DockItem> others { folder(QStringLiteral("Documents")), folder(QStringLiteral("Pictures")),
        DockItem(QStringLiteral("trash"), DockItem::Kind::trash(false), QStringLiteral("Trash"), std::nullopt) };
    // The sections callback copies this table each time it is called, so a test that removes an
    // entry changes what the dragging object sees next. Nothing lays the row out again after a
    // move: the frames stay at their starting places.
    QHash<QString, QRectF> frames;
    // Kept in the order the animations were started, which lets a test finish an older animation
    // with takeFirst() while a newer one is still waiting.
    QList<std::function<void()>> completions;
    std::unique_ptr<DockDragging> dragging;

    explicit DragFixture(bool fitsScreen = true)
    {
        model->setApps(apps);
        model->setOthers(others);
        model->setRecents(recents);
        for (int i = 0; i < apps.size(); ++i)
            frames.insert(apps[i].id, QRectF(44 * i, 0, 40, 40));
        for (int i = 0; i < others.size(); ++i)
            frames.insert(others[i].id, QRectF(150 + 44 * i, 0, 40, 40));
        // Both callbacks capture this, so the fixture has to stay at one address for as long as
        // dragging or a queued animation may call back into it.
        dragging = std::make_unique<DockDragging>(
            *model, fitsScreen,
            [this] {
                DockSections s;
                s.apps = apps;
                s.recents = recents;
                s.others = others;
                s.frames = frames;
                s.size = 40;
                s.gap = 4;
                return s;
            },
            [this](std::optional<ui::Animation>, const std::function<void()>& changes, std::function<void()> done) {
                // The changes run before the completion is queued, so right after a release a test
                // sees the final icon point while settling() is still set. An animation without a
                // completion adds nothing, which keeps the count of waiting completions exact.
                changes();
                if (done)
                    completions.append(std::move(done));
            });
    }

    void runCompletions()
    {
        // The list is copied and emptied before anything runs. A completion that starts another
        // animation then appends to the empty list, not to the one being walked, and its own
        // completion waits for the next call.
        const auto pending = completions;
        completions.clear();
        for (const auto& fn : pending)
            fn();
    }

    // Drags a tile by its centre to a point and releases it there.
    void dragTo(const DockItem& item, QPointF to)
    {
        // The grab is at the tile's centre, so the grab offset is zero and the icon's point equals
        // the pointer's. The item needs a frame here: without one the start would be the centre of
        // an empty rectangle, (0, 0).
        const QPointF start = frames.value(item.id).center();
        dragging->dragChanged(item, start + QPointF(6, 0), start);
        dragging->dragChanged(item, to, start);
        dragging->dragEnded(item);
    }
};

} // namespace

class TestDockDragging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whoMayDrag()
    {
        DragFixture f;
        QVERIFY(!f.dragging->canDrag(f.apps[0])); // the Finder's place
        QVERIFY(f.dragging->canDrag(f.apps[1]));
        QVERIFY(f.dragging->canDrag(f.others[0]));
        DockItem instance = app(QStringLiteral("Terminal"));
        instance.processID = 4242;
        // The list is changed after the dragging object was built; the callback hands over the new
        // one. The instance is refused although it is an app like Mail, which may be dragged: it
        // carries a process ID and sits among the recents.
        f.recents = { instance };
        QVERIFY(!f.dragging->canDrag(instance));

        DragFixture preview(false);
        QVERIFY(!preview.dragging->canDrag(preview.apps[1]));
    }

    void grabOffsetKeepsWhereTheIconWasGrabbed()
    {
        DragFixture f;
        // Mail's frame starts at x 44, so its centre is (64, 20). Grabbed at (54, 30), the offset
        // is (10, -10); with the pointer at (60, 30) the icon's point is (70, 20), so the icon
        // doesn't jump under the pointer.
        f.dragging->dragChanged(f.apps[1], QPointF(60, 30), QPointF(54, 30));
        QCOMPARE(f.dragging->dragPoint().grabOffset(), QSizeF(10, -10));
        QCOMPARE(f.dragging->dragPoint().location(), QPointF(70, 20));
        f.dragging->dragEnded(f.apps[1]);

        // Without a frame there is no centre to measure from, and the offset falls back to zero.
        f.frames.remove(f.apps[2].id);
        f.dragging->dragChanged(f.apps[2], QPointF(120, 30), QPointF(100, 25));
        QCOMPARE(f.dragging->dragPoint().grabOffset(), QSizeF(0, 0));
    }

    void moveWithinTheApps()
    {
        DragFixture f;
        // Notes has its centre at 108, so 140 lies past it and Mail lands at the end.
        f.dragTo(f.apps[1], QPointF(140, 20));
        QCOMPARE(f.model->arrangement().appOrder, (QStringList { f.apps[0].id, f.apps[2].id, f.apps[1].id }));
        // Loading the arrangement again from the defaults proves that the release stored the order
        // and didn't just change the model in memory.
        QCOMPARE(DockArrangement::load(f.model->defaults()).appOrder, f.model->arrangement().appOrder);
        QVERIFY(!f.dragging->drag());
        QCOMPARE(f.dragging->settling(), std::optional(f.apps[1]));
        // The icon flies to the tile's frame, then the tile shows again.
        QCOMPARE(f.dragging->dragPoint().location(), QPointF(64, 20));
        f.runCompletions();
        QVERIFY(!f.dragging->settling());
    }

    void moveWithoutLandingFrameShowsAtOnce()
    {
        DragFixture f;
        const DockItem mail = f.apps[1];
        f.dragging->dragChanged(mail, QPointF(70, 20), QPointF(64, 20));
        // The frame goes after the drag has begun but before the release, so there is no place to
        // fly to. The tile must not stay hidden waiting for a completion, hence settling() is
        // empty without running any.
        f.frames.remove(mail.id);
        f.dragging->dragEnded(mail);
        QVERIFY(!f.dragging->settling());
    }

    void otherMovedBeforeTheTrash()
    {
        DragFixture f;
        f.dragTo(f.others[0], QPointF(900, 20));
        QCOMPARE(f.model->arrangement().otherOrder, (QStringList { f.others[1].id, f.others[0].id }));
    }

    void liftedHighIsRemoved_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("removed");
        // The row's top is 0 and a tile is 40 high, so the limit is 0 - 0.6 * 40 = -24. The limit
        // itself still counts as a move.
        QTest::newRow("exactly 0.6 sizes above") << -24.0 << false;
        QTest::newRow("higher") << -30.0 << true;
    }
    void liftedHighIsRemoved()
    {
        QFETCH(double, y);
        QFETCH(bool, removed);
        DragFixture f;
        const DockItem docs = f.others[0];
        f.dragging->dragChanged(docs, QPointF(172, 20), QPointF(170, 20));
        f.dragging->dragChanged(docs, QPointF(170, y), QPointF(170, 20));
        QCOMPARE(f.dragging->drag()->isRemoving, removed);
        f.dragging->dragEnded(docs);
        QCOMPARE(f.model->arrangement().removed.contains(docs.id), removed);
        if (removed) {
            // The icon vanishes through the settling tile although the tile is gone.
            QCOMPARE(f.dragging->settling(), std::optional(docs));
            QVERIFY(f.dragging->dragPoint().isVanishing());
            f.runCompletions();
            QVERIFY(!f.dragging->settling());
            QVERIFY(!f.dragging->dragPoint().isVanishing());
        }
    }

    void aDragDuringAVanishKeepsItsOwnIcon()
    {
        DragFixture f;
        const DockItem docs = f.others[0];
        // One report is enough to begin the drag and put it into the removing state.
        f.dragging->dragChanged(docs, QPointF(170, -100), QPointF(170, 20));
        f.dragging->dragEnded(docs);
        QVERIFY(f.dragging->dragPoint().isVanishing());

        // A second drag starts before the 0.2 s vanish is over.
        const DockItem mail = f.apps[1];
        f.dragging->dragChanged(mail, QPointF(70, 20), QPointF(64, 20));
        QVERIFY(!f.dragging->dragPoint().isVanishing());
        QVERIFY(!f.dragging->settling());
        f.dragging->dragChanged(mail, QPointF(140, 20), QPointF(64, 20));
        f.dragging->dragEnded(mail);
        QCOMPARE(f.dragging->settling(), std::optional(mail));

        // The removal's completion comes first and leaves the move alone.
        const auto removal = f.completions.takeFirst();
        removal();
        QCOMPARE(f.dragging->settling(), std::optional(mail));
        f.runCompletions();
        QVERIFY(!f.dragging->settling());
    }

    void anEarlierSettleLeavesTheLaterOne()
    {
        DragFixture f;
        f.dragTo(f.apps[1], QPointF(140, 20));
        f.dragTo(f.others[0], QPointF(900, 20));
        QCOMPARE(f.dragging->settling(), std::optional(f.others[0]));
        f.completions.takeFirst()();
        QCOMPARE(f.dragging->settling(), std::optional(f.others[0]));
    }

    void releaseOfAnotherTileDoesNothing()
    {
        DragFixture f;
        // Mail is being dragged, so a release reported for Notes or for Documents must neither end
        // that drag nor store an order.
        f.dragging->dragChanged(f.apps[1], QPointF(140, 20), QPointF(64, 20));
        f.dragging->dragEnded(f.apps[2]);
        QVERIFY(f.dragging->drag());
        f.dragging->dragEnded(f.others[0]);
        QVERIFY(f.model->arrangement().appOrder.isEmpty());
    }

    void completionsAfterTheViewIsGone()
    {
        DragFixture f;
        f.dragTo(f.apps[1], QPointF(140, 20));
        f.dragging->dragChanged(f.others[0], QPointF(170, -100), QPointF(170, 20));
        f.dragging->dragEnded(f.others[0]);
        // One completion comes from a settling move and the other from a vanishing removal, so
        // both kinds are run after the object is destroyed.
        QCOMPARE(f.completions.size(), 2);
        f.dragging.reset();
        f.runCompletions(); // must not touch the gone view
    }
};

VARNET_TEST_GUILESS_MAIN(TestDockDragging)
#include "test_dock_dragging.moc"
