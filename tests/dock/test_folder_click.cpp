// A click on a folder tile of a shown dock opens the folder's stack menu above
// the tile instead of the folder; a Command-click does not.
#include "SeededDock.h"

#include "dock/DockView.h"
#include "menus/RightClickMenu.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/Platform.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/TestKit.h"

#include "TestMain.h"
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// Clicks a seeded folder tile with different modifier keys and checks which result follows: a
// stack menu, or a reveal request to the simulated file operations. The fixture readies the folder
// and installs a hook in the menu code, which records every popped menu and closes it. The test
// sends a press and a release, lets the dock settle, then reads those records and the request
// counts. The hook lives outside the fixture but points into it, so it must be removed when the
// fixture dies.
struct FolderDock : SeededDock {
    std::optional<DockItem> folder;

    struct Shown {
        QStringList titles;
        QPoint position;
    };
    QList<Shown> shown;

    // If the seed holds several folders with a URL, the last one is used; with none, folder stays
    // empty and the test stops at its first check.
    FolderDock()
    {
        for (const DockItem& item : model->others())
            if (item.kind == DockItem::Kind::folder() && item.url)
                folder = item;
        if (folder) {
            QFile f(folder->url->toLocalFile() + QStringLiteral("/stacked.txt"));
            f.open(QIODevice::WriteOnly);
            model->setStackView(FolderView::list, *folder);
            // Settling lets the rebuild finish, because the copy held in folder predates the new
            // view and is fetched again by id below.
            settle();
            // The tile as the rebuild made it, with its stored view.
            for (const DockItem& item : model->others())
                if (item.id == folder->id)
                    folder = item;
        }
        RightClickMenu::MenuView::shownHook() = [this](QMenu& menu, QPoint position) {
            Shown s { {}, position };
            // A separator has an empty text and is recorded too, so the list keeps the menu's full
            // order.
            for (QAction* a : menu.actions())
                s.titles << a->text();
            shown.append(s);
            menu.close();
        };
    }
    // The hook captured this fixture; left in place, a menu popped in a later data row would write
    // into a destroyed object.
    ~FolderDock() { RightClickMenu::MenuView::shownHook() = {}; }

    // Counts a request only if its list is exactly this folder, so one naming further URLs is left
    // out. The folder must be set, as it is dereferenced here.
    int requests(SimFileOperations::Request::Kind kind) const
    {
        int n = 0;
        for (const auto& r : mac->fileOperations().requests())
            if (r.kind == kind && r.urls == QList<QUrl> { *folder->url })
                ++n;
        return n;
    }
};

} // namespace

class TestFolderClick : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clickPopsTheStackMenu_data();
    void clickPopsTheStackMenu();
};

void TestFolderClick::clickPopsTheStackMenu_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("keys");
    QTest::addColumn<bool>("stack");
    QTest::newRow("plain") << Qt::KeyboardModifiers() << true;
    QTest::newRow("shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    // On macOS Qt reports the Command key as ControlModifier.
    QTest::newRow("command") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
}

void TestFolderClick::clickPopsTheStackMenu()
{
    QFETCH(Qt::KeyboardModifiers, keys);
    QFETCH(bool, stack);
    FolderDock d;
    QVERIFY(d.folder);
    const auto frame = d.h.host.frameOf(d.folder->id);
    QVERIFY(frame);
    d.h.press(frame->center(), Qt::LeftButton, keys);
    d.h.release(frame->center(), Qt::LeftButton, keys);
    d.settle(0.2);
    if (!stack) {
        // A Command-click shows the folder in the Finder instead.
        QCOMPARE(d.shown.size(), 0);
        QCOMPARE(d.requests(SimFileOperations::Request::Kind::reveal), 1);
        return;
    }
    QCOMPARE(d.shown.size(), 1);
    const QStringList titles = d.shown.first().titles;
    QVERIFY2(titles.contains(QStringLiteral("stacked.txt")), qPrintable(titles.join(u',')));
    // The empty string is the separator before the closing entry.
    QCOMPARE(titles.mid(titles.size() - 2), (QStringList { QString(), QStringLiteral("Open in Finder") }));
    // Above the tile, and the folder itself was not opened.
    QVERIFY(d.shown.first().position.y() < d.h.host.mapToGlobal(frame->topLeft()).y());
    QCOMPARE(d.requests(SimFileOperations::Request::Kind::open), 0);
}

VARNET_TEST_MAIN(TestFolderClick)
#include "test_folder_click.moc"
