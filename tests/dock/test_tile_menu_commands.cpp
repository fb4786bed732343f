// Every kind of tile opens its menu in the shown dock, and a command that
// removes or rebuilds its own tile runs after the menu is gone, on live
// objects, with its effect in place.
#include "SeededDock.h"

#include "menus/MenuItems.h"
#include "menus/RightClickMenu.h"

#include "TestMain.h"
#include <QAction>
#include <QDir>
#include <QMenu>

namespace {

// Chooses the entry at `path` in each menu shown, as a click would.
struct Chooser {
    // Left empty, it makes the hook record the titles and close the menu without choosing
    // anything.
    QStringList path;
    // Gets one entry per menu shown, holding its top-level titles only, so its size is the number
    // of menus opened so far.
    QList<QStringList> shown;
    Chooser()
    {
        // The hook is static, so it serves every menu opened while this object lives. It holds
        // `this`, so the chooser must stay at one address, and a second one would take over the
        // hook.
        RightClickMenu::MenuView::shownHook() = [this](QMenu& menu, QPoint) {
            QStringList titles;
            for (QAction* a : menu.actions())
                titles << itemTitle(*a);
            shown << titles;
            QMenu* level = &menu;
            // With the path Options, Remove from Dock, the first round finds Options and steps
            // into its submenu, and the second finds the command and triggers it. A title with no
            // match, or an entry without a submenu, ends the walk early.
            for (qsizetype i = 0; i < path.size() && level; ++i) {
                QAction* found = nullptr;
                for (QAction* a : level->actions())
                    if (!a->isSeparator() && itemTitle(*a) == path[i])
                        found = a;
                if (!found)
                    break;
                if (i + 1 == path.size())
                    found->trigger();
                level = found->menu();
            }
            // The trigger above happens while the menu is still open, so the close comes second,
            // as it does for a real click.
            menu.close();
        };
    }
    // The hook must go before the object does, or the next menu would call into a dead chooser.
    ~Chooser() { RightClickMenu::MenuView::shownHook() = {}; }
};

} // namespace

class TestTileMenuCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindOfTileOpensItsMenu_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("first");
        for (const char* gesture : { "right", "control", "hold" }) {
            QTest::addRow("app, %s", gesture) << "Mail" << gesture << "Options";
            QTest::addRow("folder, %s", gesture) << "Documents" << gesture << "Sort by";
            QTest::addRow("link, %s", gesture) << "Example" << gesture << "Options";
            QTest::addRow("Trash, %s", gesture) << "Trash" << gesture << "Open";
        }
    }
    void everyKindOfTileOpensItsMenu()
    {
        QFETCH(QString, tile);
        QFETCH(QString, gesture);
        QFETCH(QString, first);
        SeededDock d;
        Chooser c;
        const QPointF at = d.frameNamed(tile).center();
        // An empty rectangle has its centre at (0, 0), so a tile without a frame stops here
        // instead of being pressed at the corner.
        QVERIFY(!at.isNull());
        if (gesture == "right") {
            d.h.press(at, Qt::RightButton);
            d.h.release(at, Qt::RightButton);
        } else if (gesture == "control") {
            // On macOS Qt reports the Control key as MetaModifier, so this is a Control-click with
            // the left button.
            d.h.press(at, Qt::LeftButton, Qt::MetaModifier);
            d.h.release(at, Qt::LeftButton, Qt::MetaModifier);
        } else {
            d.h.press(at);
            // The hold opens the menu after half a second, so 0.6 s is past it before the release.
            d.h.step(0.6);
            d.h.release(at);
        }
        d.settle(0.1);
        QCOMPARE(c.shown.size(), 1);
        QCOMPARE(c.shown.first().first(), first);
    }

    void destructiveCommands_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QStringList>("path");
        QTest::newRow("Remove from Dock") << "Documents" << QStringList { "Options", "Remove from Dock" };
        QTest::newRow("Empty Trash") << "Trash" << QStringList { "Empty Trash" };
        QTest::newRow("Keep in Dock off") << "Notes" << QStringList { "Options", "Keep in Dock" };
        QTest::newRow("Quit of a not-kept app") << "Maps" << QStringList { "Quit" };
    }
    void destructiveCommands()
    {
        QFETCH(QString, tile);
        QFETCH(QStringList, path);
        // Both apps run before the test starts. Notes is also kept, while Maps has a tile only
        // because it runs, so quitting it takes the tile away.
        SeededDock d([](SimulatedMac& mac) {
            LaunchOptions options;
            mac.workspace().launch(QStringLiteral("com.apple.Notes"), options);
            mac.workspace().launch(QStringLiteral("com.apple.Maps"), options);
        });
        // Queued before the menu opens, so the answer is there when the command asks for it.
        d.mac->alerts().answerNext(QStringLiteral("Empty Trash"));
        // Taken before the command runs, because the Notes row later looks for this id among the
        // kept ones.
        const QString id = d.idNamed(tile);
        QVERIFY(!id.isEmpty());
        Chooser c;
        c.path = path;
        const QPointF at = d.frameNamed(tile).center();
        d.h.press(at, Qt::RightButton);
        d.h.release(at, Qt::RightButton);
        d.settle();
        QCOMPARE(c.shown.size(), 1);
        if (tile == "Trash") {
            QVERIFY(QDir(d.mac->places().trashFolder()).isEmpty());
            QVERIFY(!d.model->trashItem().kind.isFull());
        } else if (tile == "Notes") {
            // Still running, so still shown, but no longer kept.
            QVERIFY(!d.model->keptIDs().contains(id));
        } else {
            // Documents was removed and Maps has quit, so neither name may have a tile left.
            QVERIFY(d.idNamed(tile).isEmpty());
        }
        // The dock goes on answering input after the rebuild.
        const QPointF mail = d.frameNamed(QStringLiteral("Mail")).center();
        d.h.move(mail);
        d.h.press(mail, Qt::RightButton);
        d.h.release(mail, Qt::RightButton);
        d.settle();
        // The chooser still holds the row's path, so a matching entry in Mail's menu would be
        // triggered too. Only the number of menus is compared.
        QCOMPARE(c.shown.size(), 2);
    }
};

VARNET_TEST_MAIN(TestTileMenuCommands)
#include "test_tile_menu_commands.moc"
