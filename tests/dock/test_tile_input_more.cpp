// More of the shown dock driven by real Qt input events on an offscreen host
// with stepped time: files dragged in from outside (spring-loading, drops
// into the gap), a drag past a spacer, magnification after a drag, and the
// just-clicked mark.

#include "DockViewFixture.h"
#include "SeededDock.h"

#include "dock/TilePress.h"
#include "menus/RightClickMenu.h"
#include "model/DockArrangement.h"
#include "platform/Preferences.h"

#include "TestMain.h"
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>

namespace {

// Files dragged from another application, as the window system hands the
// drag to the host: enter, moves, then a drop or a leave.
struct OutsideDrag {
    ui::Host& host;
    QMimeData mime;
    bool entered = false;
    static constexpr Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;

    OutsideDrag(ui::Host& h, const QList<QUrl>& urls)
        : host(h)
    {
        mime.setUrls(urls);
    }
    // The action the host accepted, or IgnoreAction.
    Qt::DropAction moveTo(QPointF p)
    {
        if (!entered) {
            entered = true;
            QDragEnterEvent e(p.toPoint(), offered, &mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&host, &e);
            return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
        }
        QDragMoveEvent e(p.toPoint(), offered, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&host, &e);
        return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    }
    bool drop(QPointF p)
    {
        QDropEvent e(QPointF(p.toPoint()), offered, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&host, &e);
        return e.isAccepted();
    }
    void leave()
    {
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(&host, &e);
    }
};

// Set when an action's closure has been destroyed; read only through these
// globals, since the closure may be gone by then.
bool closureGone = false;
bool goneDuringCall = false;
TilePress* pressUnderTest = nullptr;
struct Sentinel {
    ~Sentinel() { closureGone = true; }
};
// What the dock does when a drag or click changes the model: the tile is
// rebuilt and hands its press machine new actions.
void rebuildTile()
{
    pressUnderTest->update(false, true, TilePress::Actions {});
    goneDuringCall = closureGone;
}

// Midway between two neighbouring tiles, at the height of their centres.
QPointF between(const QRectF& left, const QRectF& right)
{
    return QPointF((left.right() + right.left()) / 2, left.center().y());
}

} // namespace

class TestTileInputMore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Seconds over the Documents folder while the pointer wiggles, then where it goes.
    void springLoadingOpensTheFolder_data()
    {
        QTest::addColumn<double>("hover");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("opens");
        QTest::newRow("a second opens it once") << 1.0 << "stay" << 1;
        QTest::newRow("moving off before a second") << 0.9 << "off" << 0;
        QTest::newRow("leaving the dock before a second") << 0.9 << "leave" << 0;
    }
    void springLoadingOpensTheFolder()
    {
        QFETCH(double, hover);
        QFETCH(QString, then);
        QFETCH(int, opens);
        SeededDock d;
        const QString id = d.idNamed(QStringLiteral("Documents"));
        const DockItem* folder = nullptr;
        for (const DockItem& item : d.model->others())
            if (item.id == id)
                folder = &item;
        QVERIFY(folder && folder->url);
        const QUrl url = *folder->url;
        const QPointF at = d.frameNamed(QStringLiteral("Documents")).center();
        OutsideDrag drag(d.h.host, { d.newFile(QStringLiteral("note.txt")) });
        const int steps = int(std::round(hover / 0.1));
        for (int i = 0; i < steps; ++i) {
            QCOMPARE(drag.moveTo(at + QPointF(i % 3, 0)), Qt::MoveAction);
            d.h.step(0.1);
        }
        if (then == QLatin1String("off")) {
            // Past the next folder: an insertion gap, no folder.
            QCOMPARE(drag.moveTo(
                         between(d.frameNamed(QStringLiteral("Downloads")), d.frameNamed(QStringLiteral("Example")))),
                Qt::CopyAction);
        } else if (then == QLatin1String("leave")) {
            drag.leave();
        } else {
            drag.moveTo(at);
        }
        d.h.step(3);
        QCOMPARE(d.opened(url), opens);
        // However long the pointer stays, the folder opens once per visit.
        if (then == QLatin1String("stay")) {
            for (int i = 0; i < 20; ++i) {
                drag.moveTo(at);
                d.h.step(0.1);
            }
            QCOMPARE(d.opened(url), 1);
        }
        drag.leave();
    }

    // Files held still in the gap between two tiles: the gap that opens stays
    // open through later updates at the same place, and the drop lands there.
    void dropLandsInTheGap_data()
    {
        QTest::addColumn<bool>("application");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("an application between two apps") << true << "Mail"
                                                         << "Calendar";
        QTest::newRow("a document between two folders") << false << "Documents"
                                                        << "Downloads";
    }
    void dropLandsInTheGap()
    {
        QFETCH(bool, application);
        QFETCH(QString, left);
        QFETCH(QString, right);
        SeededDock d;
        const QUrl url = application ? QUrl::fromLocalFile(QStringLiteral("/System/Applications/Calculator.app"))
                                     : d.newFile(QStringLiteral("note.txt"));
        const QString added = DockItem::idFor(url, d.mac->fileOperations());
        auto list = [&]() -> const QList<DockItem>& { return application ? d.model->apps() : d.model->others(); };
        QStringList expected = SeededDock::ids(list());
        const qsizetype index = expected.indexOf(d.idNamed(right));
        QVERIFY(index > 0);
        expected.insert(index, added);

        // Every whole point across the space between the two tiles.
        const QRectF l = d.frameNamed(left), r = d.frameNamed(right);
        for (int x = int(std::ceil(l.right())); x <= int(std::floor(r.left())); ++x) {
            const QPointF at(x, l.center().y());
            OutsideDrag drag(d.h.host, { url });
            QList<std::optional<QRectF>> gaps;
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(drag.moveTo(at), Qt::CopyAction);
                d.h.step(0.05);
                gaps.append(d.h.host.frameOf(QStringLiteral("drag-gap")));
            }
            QVERIFY2(gaps.first(), qPrintable(QStringLiteral("x = %1: no gap").arg(x)));
            for (int i = 1; i < gaps.size(); ++i)
                QVERIFY2(gaps[i] == gaps.first(),
                    qPrintable(QStringLiteral("x = %1: update %2 moved the gap").arg(x).arg(i)));
            drag.leave();
            d.settle(0.5);
        }

        OutsideDrag drag(d.h.host, { url });
        const QPointF at = between(l, r);
        for (int i = 0; i < 3; ++i) {
            drag.moveTo(at);
            d.h.step(0.05);
        }
        QVERIFY(drag.drop(at));
        d.settle();
        QCOMPARE(SeededDock::ids(list()), expected);
        const DockArrangement stored = DockArrangement::load(d.model->defaults());
        expected.removeAll(QStringLiteral("trash"));
        QCOMPARE(application ? stored.appOrder : stored.otherOrder, expected);
        // A model built afresh from the stored preferences shows the same place.
        DockModel again(d.platform);
        QCOMPARE(SeededDock::ids(application ? again.apps() : again.others()).indexOf(added), index);
    }

    void tileDraggedRightAfterASpacerLandsThere()
    {
        SeededDock d([](SimulatedMac& mac) {
            PreferenceDomain& dock = mac.preferences().domain(Preferences::systemDockDomain);
            QVariantList others = dock.value(QStringLiteral("persistent-others")).toList();
            others.insert(1,
                QVariantMap { { QStringLiteral("tile-type"), QStringLiteral("spacer-tile") },
                    { QStringLiteral("tile-data"), QVariantMap {} } });
            dock.setValue(QStringLiteral("persistent-others"), others);
        });
        const QList<DockItem> before = d.model->others();
        QVERIFY(before.size() >= 5);
        QCOMPARE(before[1].kind, DockItem::Kind::spacer());
        const QString moved = d.idNamed(QStringLiteral("Example"));
        QCOMPARE(before[3].id, moved);

        // Onto the left half of the tile after the spacer.
        const QPointF from = d.frameNamed(QStringLiteral("Example")).center();
        const QRectF next = d.frameNamed(QStringLiteral("Downloads"));
        const QPointF to(next.left() + 0.4 * next.width(), next.center().y());
        d.h.press(from);
        for (int i = 1; i <= 12; ++i) {
            d.h.move(from + (to - from) * (i / 12.0));
            d.h.step(0.02);
        }
        d.h.release(to);
        d.settle();

        QStringList expected = SeededDock::ids(before);
        expected.move(3, 2);
        QCOMPARE(SeededDock::ids(d.model->others()), expected);
        expected.removeAll(QStringLiteral("trash"));
        QCOMPARE(DockArrangement::load(d.model->defaults()).otherOrder, expected);
    }

    // Once a dragged tile has settled in its new place, the bar magnifies
    // under the pointer again.
    void magnifiesAgainOnceADraggedTileHasSettled()
    {
        SeededDock d;
        d.model->setMagnification(true);
        d.settle();
        const QList<DockItem> before = d.model->apps();
        QVERIFY(before.size() >= 4);
        // The second app, dragged onto the fourth; the pointer goes with it, as in the panel.
        const QPointF from = d.h.host.frameOf(before[1].id).value_or(QRectF()).center();
        const QPointF to(d.h.host.frameOf(before[3].id).value_or(QRectF()).right() - 4, from.y());
        d.h.press(from);
        for (int i = 1; i <= 12; ++i) {
            const QPointF at = from + (to - from) * (i / 12.0);
            d.h.move(at);
            d.pointer.setLocation(at);
            d.h.step(0.02);
        }
        d.h.release(to);
        d.pointer.setLocation(std::nullopt);
        d.settle();
        QVERIFY(SeededDock::ids(d.model->apps()) != SeededDock::ids(before));

        const QString under = d.model->apps()[0].id;
        const QRectF rest = d.h.host.frameOf(under).value_or(QRectF());
        d.pointer.setLocation(rest.center());
        d.settle();
        QVERIFY(d.h.host.frameOf(under).value_or(QRectF()).width() > rest.width() + 4);
    }

    // A press marks the icon as just clicked until 10 s after the latest
    // press; a secondary click is no press.
    void justClickedForTenSeconds_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("keys");
        QTest::addColumn<bool>("fitsScreen");
        QTest::addColumn<bool>("marks");
        QTest::newRow("left press") << Qt::LeftButton << Qt::KeyboardModifiers {} << true << true;
        QTest::newRow("in the preview") << Qt::LeftButton << Qt::KeyboardModifiers {} << false << true;
        QTest::newRow("right press") << Qt::RightButton << Qt::KeyboardModifiers {} << true << false;
        QTest::newRow("control-left press")
            << Qt::LeftButton << Qt::KeyboardModifiers { Qt::MetaModifier } << true << false;
    }
    void justClickedForTenSeconds()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, keys);
        QFETCH(bool, fitsScreen);
        QFETCH(bool, marks);
        // A right or Control press opens the tile's menu; close it at once.
        RightClickMenu::MenuView::shownHook() = [](QMenu& menu, QPoint) { menu.close(); };
        const auto unhook = qScopeGuard([] { RightClickMenu::MenuView::shownHook() = {}; });
        DockViewFixture f;
        f.tiles(3, 1);
        auto theme = std::make_shared<ProbeTheme>();
        f.show(theme, fitsScreen);
        const QString id = QStringLiteral("/Applications/App1.app");
        const QPointF at = f.frameOf(id)->center();
        auto mark = [&] { return theme->justClicked->value(id); };
        QCOMPARE(mark(), false);
        auto press = [&] {
            f.h.press(at, button, keys);
            f.h.release(at, button, keys);
            f.h.clock.drain();
        };
        press();
        QCOMPARE(mark(), marks);
        f.h.step(6);
        QCOMPARE(mark(), marks);
        press();
        f.h.step(9.9);
        QCOMPARE(mark(), marks); // 15.9 s after the first press
        f.h.step(0.2);
        QCOMPARE(mark(), false);
        // The neighbours never were.
        QCOMPARE(theme->justClicked->value(QStringLiteral("/Applications/App0.app")), false);
        QCOMPARE(theme->justClicked->value(QStringLiteral("/Applications/App2.app")), false);
    }

    // A drag or click that rebuilds its tile replaces the press machine's
    // actions while one of them runs; the running one must stay alive.
    void actionOutlivesTheRebuildItCauses_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("drag moved") << "drag";
        QTest::newRow("drag ended") << "drop";
        QTest::newRow("click") << "click";
        QTest::newRow("folder stack") << "stack";
    }
    void actionOutlivesTheRebuildItCauses()
    {
        QFETCH(QString, action);
        ui::ManualClock clock;
        TilePress::Actions a;
        const auto sentinel = [] { return std::make_shared<Sentinel>(); };
        if (action == QLatin1String("drag"))
            a.onDrag = [s = sentinel()](QPointF, QPointF) { rebuildTile(); };
        else if (action == QLatin1String("drop"))
            a.onDrop = [s = sentinel()] { rebuildTile(); };
        else if (action == QLatin1String("click"))
            a.click = [s = sentinel()](ModifierFlags) { rebuildTile(); };
        else {
            a.opensFolderMenu = [](ModifierFlags) { return true; };
            a.popFolderMenu = [s = sentinel()] { rebuildTile(); };
        }
        TilePress press(clock, false, true, a);
        a = {}; // the press machine holds the only copy
        pressUnderTest = &press;
        closureGone = false;
        goneDuringCall = true;
        if (action == QLatin1String("drag"))
            press.dragChanged(QPointF(10, 0), QPointF(0, 0));
        else if (action == QLatin1String("drop"))
            press.dragEnded();
        else
            press.tap();
        pressUnderTest = nullptr;
        QVERIFY(!goneDuringCall);
        QVERIFY(closureGone); // and released once it has returned
    }

    // The settings preview shows a window tile but offers no menu for it.
    void previewOpensNoMenu_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("keys");
        QTest::addColumn<double>("hold");
        QTest::newRow("right click") << Qt::RightButton << Qt::KeyboardModifiers {} << 0.0;
        QTest::newRow("control click") << Qt::LeftButton << Qt::KeyboardModifiers { Qt::MetaModifier } << 0.0;
        QTest::newRow("hold") << Qt::LeftButton << Qt::KeyboardModifiers {} << 0.8;
    }
    void previewOpensNoMenu()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, keys);
        QFETCH(double, hold);
        DockViewFixture f;
        f.tiles(2, 1);
        const DockItem window(
            QStringLiteral("window-77-1"), DockItem::Kind::window(), QStringLiteral("Shopping"), std::nullopt);
        f.model->setOthers(f.model->others() + QList<DockItem> { window });
        f.show(std::make_shared<ProbeTheme>(), false);
        const QPointF at = f.frameOf(window.id)->center();
        int shown = 0;
        RightClickMenu::MenuView::shownHook() = [&](QMenu& menu, QPoint) {
            ++shown;
            menu.close();
        };
        f.h.press(at, button, keys);
        f.h.step(hold);
        f.h.release(at, button, keys);
        f.settle(0.5);
        RightClickMenu::MenuView::shownHook() = {};
        QCOMPARE(shown, 0);
    }
};

VARNET_TEST_MAIN(TestTileInputMore)
#include "test_tile_input_more.moc"
