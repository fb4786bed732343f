// The tiles of a shown dock driven by real input events on an offscreen host.
#include "SeededDock.h"

#include "dock/DockSections.h"
#include "dock/DockTheme.h"
#include "dock/DockView.h"
#include "menus/RightClickMenu.h"
#include "model/DockArrangement.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/Platform.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/TestKit.h"

#include "platform/sim/SeedMac.h"
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include "TestMain.h"

namespace {

// The seeded dock, with the moves and lookups these tests make.
struct ShownDock : SeededDock {
    QString appID(const QString& name) const
    {
        const SeedMac::Application* app = SeedMac::applicationNamed(name);
        return DockItem::idFor(QUrl::fromLocalFile(app ? mac->places().hostPath(SeedMac::bundleMacPath(*app))
                                                       : mac->places().applicationsFolder() + u'/' + name + u".app"));
    }
    QPointF centreOf(const QString& id) const
    {
        const auto frame = h.host.frameOf(id);
        return frame ? frame->center() : QPointF(-1, -1);
    }
    // A minimized window of Notes, shown as a tile; its id.
    QString minimizedWindow()
    {
        LaunchOptions quiet;
        quiet.activates = false;
        const auto notes = mac->workspace().launch(
            QUrl::fromLocalFile(mac->places().hostPath(QStringLiteral("/System/Applications/Notes.app"))), quiet);
        if (!notes)
            return {};
        window = mac->workspace().openWindow(notes->processIdentifier(), QStringLiteral("Shopping"));
        mac->workspace().setWindowMinimized(window, true);
        settle();
        model->refreshMinimizedWindows(notes->processIdentifier());
        settle();
        for (const DockItem& item : model->others())
            if (item.kind == DockItem::Kind::window())
                return item.id;
        return {};
    }
    bool isMinimized() const
    {
        const auto w = mac->workspace().window(window);
        return w && w->minimized;
    }
    quint32 window = 0;
    // A press, a walk in small steps, and the release, as the pointer does it.
    void drag(QPointF from, QPointF to, int steps = 12)
    {
        h.press(from);
        for (int i = 1; i <= steps; ++i) {
            h.move(from + (to - from) * (double(i) / steps));
            h.step(0.02);
        }
        h.release(to);
        settle();
    }
    QStringList appIDs(const DockModel& m) const { return ids(m.apps()); }
    int running() const { return int(mac->workspace().runningApplications().size()); }
};

struct MenuSpy {
    QStringList titles;
    int shown = 0;
    MenuSpy()
    {
        RightClickMenu::MenuView::shownHook() = [this](QMenu& menu, QPoint) {
            ++shown;
            for (QAction* a : menu.actions())
                titles << a->text();
            menu.close();
        };
    }
    ~MenuSpy() { RightClickMenu::MenuView::shownHook() = {}; }
};

} // namespace

class TestTileInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clickLaunchesTheApp();
    void pressLooksPressedUntilTheRelease();
    void holdOpensTheMenuWithoutAClick();
    void secondaryClickOpensTheMenu_data();
    void secondaryClickOpensTheMenu();
    void dragReordersAndSavesTheArrangement();
    void dragOutRemovesTheTile();
    void fileDraggedOntoTheTrashEndsInIt_data();
    void fileDraggedOntoTheTrashEndsInIt();
    void fileDroppedOnAFolderGoesIntoIt();
};

void TestTileInput::clickLaunchesTheApp()
{
    ShownDock d;
    const QString mail = d.appID(QStringLiteral("Mail"));
    QVERIFY(d.h.host.frameOf(mail));
    const int before = d.running();
    d.h.click(d.centreOf(mail));
    d.settle(0.2);
    QCOMPARE(d.running(), before + 1);
    // A second click brings the same app forward: no second process.
    d.h.click(d.centreOf(mail));
    d.settle(0.2);
    QCOMPARE(d.running(), before + 1);
}

void TestTileInput::pressLooksPressedUntilTheRelease()
{
    ShownDock d;
    d.model->setShowsIndicators(false); // the click launches Mail
    const QPointF at = d.centreOf(d.appID(QStringLiteral("Mail")));
    d.h.move(at); // hovered, so only the press changes the look
    d.settle(1);
    const QImage rest = d.h.grab();
    d.h.press(at);
    d.settle(0.3);
    QVERIFY(d.h.grab() != rest); // drawn smaller while held
    d.h.release(at);
    d.settle(0.5);
    QCOMPARE(d.h.grab(), rest);
}

void TestTileInput::holdOpensTheMenuWithoutAClick()
{
    ShownDock d;
    const QString id = d.minimizedWindow();
    QVERIFY(!id.isEmpty());
    const QPointF at = d.centreOf(id);
    d.h.move(at); // hovered, so only the press changes the look
    d.settle(1);
    const QImage rest = d.h.grab();
    MenuSpy spy;
    d.h.press(at);
    d.h.step(0.45);
    QCOMPARE(spy.shown, 0);
    d.h.step(0.1);
    QCOMPARE(spy.shown, 1);
    QCOMPARE(spy.titles, QStringList { QStringLiteral("Open") });
    // The menu took the release: the tile is not left pressed, and the
    // release that follows is no click.
    d.settle(0.5);
    QCOMPARE(d.h.grab(), rest);
    d.h.release(at);
    d.settle(0.5);
    QVERIFY(d.isMinimized());
    QCOMPARE(spy.shown, 1);
}

void TestTileInput::secondaryClickOpensTheMenu_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("keys");
    QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers {};
    QTest::newRow("control-left") << Qt::LeftButton << Qt::KeyboardModifiers { Qt::MetaModifier };
}

void TestTileInput::secondaryClickOpensTheMenu()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, keys);
    ShownDock d;
    const QString id = d.minimizedWindow();
    const QPointF at = d.centreOf(id);
    MenuSpy spy;
    d.h.press(at, button, keys);
    d.h.release(at, button, keys);
    d.settle(0.2);
    QCOMPARE(spy.titles, QStringList { QStringLiteral("Open") });
    // Only the menu: the window is still minimized.
    QVERIFY(d.isMinimized());
}

void TestTileInput::dragReordersAndSavesTheArrangement()
{
    ShownDock d;
    const QStringList before = d.appIDs(*d.model);
    QVERIFY(before.size() >= 4);
    const QString moved = before.at(1);
    // Past the fourth tile's centre: it lands after it.
    const QPointF from = d.centreOf(moved);
    const QPointF to = d.centreOf(before.at(3)) + QPointF(10, 0);
    const int launched = d.running();
    d.drag(from, to);
    QStringList expected = before;
    expected.move(1, 3);
    QCOMPARE(d.appIDs(*d.model), expected);
    QCOMPARE(DockArrangement::load(d.model->defaults()).appOrder.mid(0, 4), expected.mid(0, 4));
    // A drag is no click.
    QCOMPARE(d.running(), launched);
    // A model built afresh from the stored preferences has the same order.
    DockModel again(d.platform);
    QCOMPARE(d.appIDs(again), expected);
}

void TestTileInput::dragOutRemovesTheTile()
{
    ShownDock d;
    const QStringList before = d.appIDs(*d.model);
    const QString gone = before.at(2);
    const QPointF from = d.centreOf(gone);
    // Straight up, well over 0.6 tile sizes above the bar.
    d.drag(from, from - QPointF(0, 120));
    QVERIFY(!d.appIDs(*d.model).contains(gone));
    QVERIFY(!d.h.host.frameOf(gone));
    d.model->rebuildItems();
    QVERIFY(!d.appIDs(*d.model).contains(gone));
    DockModel again(d.platform);
    QVERIFY(!d.appIDs(again).contains(gone));
}

void TestTileInput::fileDraggedOntoTheTrashEndsInIt_data()
{
    QTest::addColumn<bool>("fromAbove");
    QTest::newRow("along the row") << false;
    QTest::newRow("down from above") << true;
}

void TestTileInput::fileDraggedOntoTheTrashEndsInIt()
{
    QFETCH(bool, fromAbove);
    ShownDock d;
    const QUrl file = d.newFile(QStringLiteral("old.txt"));
    const QList<QUrl> urls { file };
    const QRectF trash = d.frameNamed(QStringLiteral("Trash"));
    QVERIFY(!trash.isEmpty());
    // As a person drags: in small steps towards the Trash as it is drawn at
    // each moment, the dock answering every step.
    QPointF at = fromAbove ? QPointF(trash.center().x(), trash.top() - 20) : trash.center() - QPointF(300, 0);
    for (int i = 0; i < 400; ++i) {
        const QPointF aim = d.frameNamed(QStringLiteral("Trash")).center();
        const QPointF left = aim - at;
        if (std::hypot(left.x(), left.y()) < 0.5)
            break;
        at += left * std::min(1.0, 4 / std::hypot(left.x(), left.y()));
        d.h.dragFilesTo(at, urls);
        d.h.step(0.02);
    }
    d.settle(0.5);
    const QPointF end = at;
    QVERIFY(d.frameNamed(QStringLiteral("Trash")).contains(end));
    QVERIFY(d.h.dropFilesAt(end, urls));
    d.settle();
    const QString landed = d.mac->places().trashFolder() + QStringLiteral("/old.txt");
    QTRY_VERIFY2(QFile::exists(landed), qPrintable(landed));
    QVERIFY(!QFile::exists(file.toLocalFile()));
    // And no tile was added for it.
    for (const DockItem& item : d.model->others())
        QVERIFY(item.id != DockItem::idFor(file));
}

void TestTileInput::fileDroppedOnAFolderGoesIntoIt()
{
    ShownDock d;
    std::optional<DockItem> folder;
    for (const DockItem& item : d.model->others())
        if (item.kind == DockItem::Kind::folder() && item.url)
            folder = item;
    QVERIFY(folder);
    const QString source = d.mac->places().homeFolder() + QStringLiteral("/note.txt");
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    const QList<QUrl> urls { QUrl::fromLocalFile(source) };
    const QPointF at = d.centreOf(folder->id);
    QVERIFY(d.h.dragFilesTo(at, urls));
    d.h.step(0.3);
    QVERIFY(d.h.dropFilesAt(at, urls));
    d.settle();
    const QString landed = folder->url->toLocalFile() + QStringLiteral("/note.txt");
    QVERIFY2(QFile::exists(landed), qPrintable(landed));
    QFile f(landed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("hello"));
}

VARNET_TEST_MAIN(TestTileInput)
#include "test_tile_input.moc"
