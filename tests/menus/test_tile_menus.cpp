// The tiles' menus as data: what each kind of tile offers, in what order,
// enabled and checked, with its alternates; with and without the macOS
// Dock's own menu, whose entries are read, split and pressed through
// accessibility.

#include "menus/AppWindows.h"
#include "menus/DockItemMenu.h"
#include "menus/MenuItems.h"
#include "menus/RecentDocuments.h"
#include "menus/SystemDockMenu.h"
#include "model/SeededMac.h"
#include "platform/sim/SeedMac.h"

#include "TestMain.h"
#include <QAction>
#include <QFile>
#include <QMenu>

namespace {

// A menu as lines: "---" a separator, "[T]" a header, "✓" checked, "(T)"
// disabled, "~" an Option-key alternate, "T>{...}" a submenu.
QStringList describe(const QMenu& menu)
{
    // Walks the actions in menu order and calls itself for each submenu, so a whole menu tree
    // becomes a flat list of strings and one QCOMPARE checks order, titles and states together.
    QStringList out;
    for (QAction* a : menu.actions()) {
        // Headers are looked for before separators, and both branches go on to the next action. A
        // header that is also a separator to Qt, as those made by QMenu::addSection() are, thus
        // gives its title in brackets and not "---".
        if (isSectionHeader(*a)) {
            out << u'[' + itemTitle(*a) + u']';
            continue;
        }
        if (a->isSeparator()) {
            out << QStringLiteral("---");
            continue;
        }
        // The visibility is kept so that it can be put back below. The menu is const here, but its
        // actions are shown for a moment, and without that a hidden alternate would come out in
        // brackets as if disabled.
        const bool hidden = !a->isVisible();
        if (hidden)
            a->setVisible(true); // a hidden item reads as disabled
        QString line = itemTitle(*a);
        if (!a->isEnabled())
            line = u'(' + line + u')';
        // The marks go on from the inside out: brackets, then the check mark, then the tilde. A
        // checked, disabled alternate named T would read "~✓(T)".
        if (a->isCheckable() && a->isChecked())
            line.prepend(QStringLiteral("\u2713"));
        if (isAlternate(*a))
            line.prepend(u'~');
        if (hidden)
            a->setVisible(false);
        // The children are joined into the parent's line, after its own marks: a submenu of two
        // entries gives "Options>{✓Keep in Dock, Show in Finder}", one string in the list and not
        // three.
        if (a->menu())
            line += QStringLiteral(">{") + describe(*a->menu()).join(QStringLiteral(", ")) + u'}';
        out << line;
    }
    return out;
}

struct MenuMac : SeededMac {
    // Null until start() is called, so tile(), ownMenu() and tileMenuOf() must come after it.
    // Being a member of the derived struct, it is destroyed before the mac and platform of
    // ModelFixture that it was built on.
    std::unique_ptr<DockModel> model;

    void start()
    {
        // Builds the model on the Mac as the scenario has left it, lets queued notifications
        // arrive and then rebuilds the tile lists, so that tile() can be asked straight away.
        model = std::make_unique<DockModel>(platform);
        settle();
        model->rebuildItems();
    }
    std::optional<DockItem> tile(const QString& name) const
    {
        // The first match by name wins, with kept apps before recents before others. The Trash is
        // not in these lists; tests take it from trashItem(). The result is a copy, so it does not
        // follow later changes in the model.
        for (const auto* list : { &model->apps(), &model->recents(), &model->others() })
            for (const DockItem& item : *list)
                if (item.name == name)
                    return item;
        return std::nullopt;
    }
    SimRunningApplicationPtr run(const QString& name, const QStringList& windows = {})
    {
        // Launches without windows of its own, so the titles given are the ones the application
        // has. They are opened in order, which leaves the first title rearmost, and settle()
        // delivers the notifications before the caller goes on.
        LaunchOptions options;
        options.windows = 0;
        const auto app = launch(name, options);
        for (const QString& title : windows)
            ws().openWindow(app->truePid(), title);
        settle();
        return app;
    }
    QStringList ownMenu(const QString& name)
    {
        // A missing tile comes back as a one-line list, so the comparison fails with the name in
        // its message and no empty optional is dereferenced.
        const auto item = tile(name);
        if (!item)
            return { QStringLiteral("no tile ") + name };
        QMenu menu;
        // This picks the builder by the kind of tile and passes no Dock menu to addAppItems(), so
        // what comes out is our own layout even though the simulated Dock could supply a menu.
        if (item->kind == DockItem::Kind::app())
            addAppItems(*item, *model, std::nullopt, menu);
        else
            addTileItems(*item, *model, menu);
        return describe(menu);
    }
    // Takes the finished menu from tileMenu(), where ownMenu() calls the builders directly.
    QStringList tileMenuOf(const DockItem& item) { return describe(*tileMenu(item, *model)); }
};

// The common tail of the expected menus of running applications. The Finder and the hidden
// application spell out theirs, because the Finder has no Quit pair and a hidden application
// offers Show in place of Hide.
const QStringList runningControls { QStringLiteral("Show All Windows"), QStringLiteral("Hide"),
    QStringLiteral("~Hide Others"), QStringLiteral("Quit"), QStringLiteral("~Force Quit") };

// Children are what make an entry a submenu for SystemDockMenu::split(); with the default it is a
// plain entry.
SystemDockMenu::Entry e(const QString& title, QList<SystemDockMenu::Entry> children = {})
{
    SystemDockMenu::Entry entry;
    entry.title = title;
    entry.children = std::move(children);
    return entry;
}

// The title stays empty, which is why a separator inside a list of titles shows up as "" in the
// expected rows of the split test.
SystemDockMenu::Entry sep()
{
    SystemDockMenu::Entry entry;
    entry.isEnabled = false;
    entry.isSeparator = true;
    return entry;
}

} // namespace

// Lets a list of entries be a column of test data, for addColumn() and QFETCH. The macro has to
// stand at global scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(QList<SystemDockMenu::Entry>)

class TestTileMenus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Our own layout, as without the Dock's menu.
    void applicationMenus_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("expected");
        // Groceries is the one window and so carries the check mark. Keep in Dock is checked
        // because the tile is kept; for an application that is not running the same place is taken
        // by Remove from Dock, without a check mark.
        QTest::newRow("running kept app")
            << "notes"
            << (QStringList { "\u2713Groceries", "---", "Options>{\u2713Keep in Dock, Show in Finder}", "---" }
                   + runningControls);
        QTest::newRow("running app not kept, with New Window")
            << "maps"
            << (QStringList {
                    "\u2713Directions", "---", "New Window", "---", "Options>{Keep in Dock, Show in Finder}", "---" }
                   + runningControls);
        QTest::newRow("kept app not running")
            << "mail" << QStringList { "Options>{Remove from Dock, Show in Finder}", "---", "Open" };
        // A separate instance cannot be kept, so its options hold Show in Finder and nothing else.
        QTest::newRow("separate instance")
            << "separate"
            << (QStringList { "\u2713Second", "---", "New Window", "---", "Options>{Show in Finder}", "---" }
                   + runningControls);
        QTest::newRow("the Finder") << "finder"
                                    << QStringList { "Options>{Show in Finder}", "---", "Show All Windows", "Hide",
                                           "~Hide Others" };
        // Documents come first, then the windows sorted by title without regard to case and with
        // numbers by value: b, A, c, Report 10, Report 2 become A, b, c, Report 2, Report 10.
        QTest::newRow("windows and recent documents")
            << "textedit"
            << (QStringList { "Garden Plan.txt", "Welcome.txt", "Trip Notes.md", "---", "A", "\u2713b", "c", "Report 2",
                    "Report 10", "---", "Options>{Keep in Dock, Show in Finder}", "---" }
                   + runningControls);
        QTest::newRow("all instances hidden")
            << "hidden"
            << (QStringList { "Options>{\u2713Keep in Dock, Show in Finder}", "---", "Show All Windows", "Show",
                   "~Hide Others", "Quit", "~Force Quit" });
    }
    void applicationMenus()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, expected);
        MenuMac m;
        QString name;
        std::optional<DockItem> separate;
        if (scenario == "notes") {
            m.run("Notes", { "Groceries" });
            name = "Notes";
        } else if (scenario == "maps") {
            m.run("Maps", { "Directions" });
            name = "Maps";
        } else if (scenario == "mail") {
            name = "Mail";
        } else if (scenario == "separate") {
            // The ordinary Terminal is started first, so the second launch really is another
            // instance beside it. The window goes to the second one, which is how the expected
            // menu shows whose windows are listed.
            LaunchOptions options;
            options.separateInstance = true;
            options.windows = 0;
            m.run("Terminal");
            const auto app = m.launch("Terminal", options);
            m.ws().openWindow(app->truePid(), "Second");
            settle();
            m.start();
            // The tile is recognised by its processID, since tile() goes by name and two tiles of
            // one application can share that. Apps and recents are both searched because the test
            // does not depend on which list holds it.
            for (const DockItem& item : m.model->apps() + m.model->recents())
                if (item.processID)
                    separate = item;
            QVERIFY(separate);
            QMenu menu;
            addAppItems(*separate, *m.model, std::nullopt, menu);
            QCOMPARE(describe(menu), expected);
            return;
        } else if (scenario == "finder") {
            name = "Finder";
        } else if (scenario == "textedit") {
            const auto app = m.run("TextEdit", { "b", "A", "c", "Report 10", "Report 2" });
            // b opened last, so it is the main window; c is minimised.
            for (const SimWindow& w : m.ws().windows(app->truePid()))
                if (w.title == "c")
                    m.ws().setWindowMinimized(w.number, true);
            m.ws().raiseWindow(m.ws().windows(app->truePid()).last().number);
            // Raising b last puts it in front, so the check mark must fall on it although it was
            // the first window opened and stands second in the sorted menu.
            for (const SimWindow& w : m.ws().windows(app->truePid()))
                if (w.title == "b")
                    m.ws().raiseWindow(w.number);
            name = "TextEdit";
        } else if (scenario == "hidden") {
            m.ws().hide(m.run("Notes")->truePid());
            name = "Notes";
        }
        // The model is started after the scenario has set up its windows, so the lists it builds
        // already include them. The separate-instance case has returned by now, having started the
        // model itself.
        m.start();
        QCOMPARE(m.ownMenu(name), expected);
    }

    void otherTileMenus_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("expected");
        // The three check marks match the three setters called in the test: Kind, Stack and Grid.
        // Each belongs to its own group under a header.
        QTest::newRow("folder: sort kind, stack, grid")
            << "folder"
            << QStringList { "[Sort by]", "Name", "Date Added", "Date Modified", "Date Created", "\u2713Kind", "---",
                   "[Display as]", "Folder", "\u2713Stack", "---", "[View content as]", "\u2713Grid", "List",
                   "Automatic", "---", "Options>{Remove from Dock, Show in Finder}", "---",
                   "Open \u201CDocuments\u201D" };
        QTest::newRow("file") << "file"
                              << QStringList { "Options>{Remove from Dock, Show in Finder}", "---",
                                     "Open \u201CNotes & Plans.txt\u201D" };
        // A web link has no file to show, so Show in Finder is missing from its options.
        QTest::newRow("web link") << "link"
                                  << QStringList { "Options>{Remove from Dock}", "---", "Open \u201CExample\u201D" };
        // A spacer gets no Options submenu. The quotes are empty because the item is built by hand
        // and its name is left unset.
        QTest::newRow("spacer") << "spacer" << QStringList { "---", "Open \u201C\u201D" };
        QTest::newRow("full Trash") << "full" << QStringList { "Open", "---", "Empty Trash" };
        QTest::newRow("empty Trash") << "empty" << QStringList { "Open", "---", "(Empty Trash)" };
    }
    void otherTileMenus()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, expected);
        MenuMac m;
        // The seeded Trash holds something, so the "full" row uses it as it stands. For the
        // "empty" row it is cleared before the model starts.
        if (scenario == "empty")
            m.emptyTrashFolder();
        m.start();
        DockItem item;
        if (scenario == "folder") {
            item = *m.tile("Documents");
            m.model->setStackSort(FolderSort::kind, item);
            m.model->setShowsAsStack(true, item);
            m.model->setStackView(FolderView::grid, item);
            // The setters change the model and not this copy, so the tile is fetched again; with
            // the old copy the menu would be built from the settings as they were before.
            item = *m.tile("Documents");
        } else if (scenario == "file") {
            const QString path = m.home() + "/Notes & Plans.txt";
            // QFile needs the path on this machine, while the model is given the path on the
            // simulated Mac; hostPath() leads from the second to the first. The file is there
            // before its tile is added.
            QFile f(m.mac->hostPath(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            m.model->addOthers({ QUrl::fromLocalFile(path) }, {});
            item = *m.tile("Notes & Plans.txt");
        } else if (scenario == "link") {
            item = *m.tile("Example");
        } else if (scenario == "spacer") {
            item.id = "spacer-1";
            item.kind = DockItem::Kind::spacer();
        } else {
            item = m.model->trashItem();
        }
        QMenu menu;
        addTileItems(item, *m.model, menu);
        QCOMPARE(describe(menu), expected);
    }

    void aWindowTileOpensOnly()
    {
        MenuMac m;
        m.start();
        // The tile is made by hand and no such window is opened in the simulated Mac, so the menu
        // has to follow from the item alone.
        DockItem window = TileWindows::windowItem(4200001, 77, "Draft", "Notes", m.appURL("Notes"));
        QCOMPARE(m.tileMenuOf(window), QStringList { "Open" });
    }

    // Without the permission the lists cannot be read, and no menu shows them.
    void recentDocumentsNeedFullDiskAccess()
    {
        MenuMac m;
        m.start();
        QVERIFY(canReadRecentDocuments(m.platform));
        QCOMPARE(recentDocumentURLs(*m.tile("TextEdit"), m.platform).size(), 3);
        // The permission is withdrawn and given back while the same model runs. The list must go
        // from three documents to none and back to three, so an earlier answer may not be kept and
        // reused.
        m.mac->setFullDiskAccess(false);
        QVERIFY(!canReadRecentDocuments(m.platform));
        QVERIFY(recentDocumentURLs(*m.tile("TextEdit"), m.platform).isEmpty());
        // With no documents and no windows the menu begins at Options: the groups above it take
        // their separators with them.
        QCOMPARE(m.ownMenu("TextEdit").first(), QStringLiteral("Options>{Keep in Dock, Show in Finder}"));
        m.mac->setFullDiskAccess(true);
        QCOMPARE(recentDocumentURLs(*m.tile("TextEdit"), m.platform).size(), 3);
    }

    // Lower-cased identifier first, sfl4 before sfl3 before sfl2, then the
    // identifier as it is; the first readable file is used.
    void recentDocumentListNames_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("used");
        // The case of the identifier outranks the extension: the lower-cased name wins with sfl2
        // although the other file has sfl4.
        QTest::newRow("lower-cased sfl2 before as-is sfl4")
            << QStringList { "com.apple.Notes.sfl4", "com.apple.notes.sfl2" } << "com.apple.notes.sfl2";
        QTest::newRow("sfl4 first") << QStringList { "com.apple.notes.sfl3", "com.apple.notes.sfl4" }
                                    << "com.apple.notes.sfl4";
        QTest::newRow("as-is when no lower-cased") << QStringList { "com.apple.Notes.sfl3" } << "com.apple.Notes.sfl3";
    }
    void recentDocumentListNames()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, used);
        MenuMac m;
        m.start();
        const QString folder = recentDocumentsFolder(m.mac->places());
        for (const QString& name : files) {
            // Each list names one document, called after the list itself, so the file name that
            // comes back tells which list was read. The document is also created, because entries
            // whose file is missing are skipped.
            const QString doc = m.home() + "/Documents/" + name + ".txt";
            QFile(m.mac->hostPath(doc)).open(QIODevice::WriteOnly);
            QFile f(m.mac->hostPath(folder + u'/' + name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(SeedMac::recentDocumentList({ doc }));
        }
        const QList<QUrl> urls = recentDocumentURLs(*m.tile("Notes"), m.platform);
        QCOMPARE(urls.size(), 1);
        QCOMPARE(urls.first().fileName(), used + ".txt");
    }

    // Ten that exist, from the top of the list; shown oldest first.
    void tenRecentDocumentsAtMost()
    {
        MenuMac m;
        QStringList paths;
        for (int i = 1; i <= 15; ++i) {
            paths << m.home() + QStringLiteral("/Documents/Doc %1.txt").arg(i);
            QFile f(m.mac->hostPath(paths.last()));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        SeedMac::writeRecentDocuments(m.mac->places(), "com.apple.Notes", paths);
        // Removes Doc 3, which lies within the first ten. Missing files must be skipped before
        // counting to ten: 1, 2 and 4 to 11 remain, shown in reverse from 11 down to 1. Counting
        // first would give nine.
        QFile::remove(m.mac->hostPath(paths[2]));
        m.start();
        QMenu menu;
        const QList<QAction*> items = recentDocumentItems(*m.tile("Notes"), *m.model, &menu);
        QStringList titles;
        for (QAction* a : items)
            titles << itemTitle(*a);
        QCOMPARE(titles,
            (QStringList { "Doc 11.txt", "Doc 10.txt", "Doc 9.txt", "Doc 8.txt", "Doc 7.txt", "Doc 6.txt", "Doc 5.txt",
                "Doc 4.txt", "Doc 2.txt", "Doc 1.txt" }));
        // The last item is the top of the list, Doc 1. Its tooltip holds the full path on the Mac,
        // where the title is just the file name.
        QCOMPARE(items.last()->toolTip(), paths[0]);
        // Choosing one opens it with the tile's application.
        runMenuItem(*items.last());
        const auto requests = m.mac->fileOperations().requests();
        QCOMPARE(requests.last().urls, QList<QUrl> { QUrl::fromLocalFile(paths[0]) });
        // The application is compared by identifier, as tiles are, and not by its URL.
        QCOMPARE(DockItem::idFor(requests.last().application, m.mac->fileOperations()), m.appID("Notes"));
    }

    void hostileRecentDocumentLists_data()
    {
        QTest::addColumn<int>("cut");
        // A positive number keeps that many bytes from the start; a negative one takes that many
        // off the end. So 40 leaves the first 40 bytes, and -1 leaves all but the last.
        for (int cut : { 1, 8, 40, 100, -33, -1 })
            QTest::newRow(qPrintable(QString::number(cut))) << cut;
    }
    void hostileRecentDocumentLists()
    {
        QFETCH(int, cut);
        MenuMac m;
        m.start();
        // The seeded list of TextEdit is damaged after the model has started. This works because
        // the list is read when recentDocumentURLs() is called.
        const QString list = recentDocumentsFolder(m.mac->places()) + "/com.apple.textedit.sfl3";
        QFile f(m.mac->hostPath(list));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray data = f.readAll();
        f.close();
        data.truncate(cut > 0 ? cut : data.size() + cut);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        // A damaged list must give no documents at all, not the few that might still be read from
        // the part that is left.
        QVERIFY(recentDocumentURLs(*m.tile("TextEdit"), m.platform).isEmpty());
    }

    void minimisedWindowsComeBackWhenChosen()
    {
        MenuMac m;
        const auto app = m.run("Notes", { "Groceries", "Recipes" });
        // windows() runs from front to back, so the last one is the window opened first,
        // Groceries. Its number is kept because its place in that list changes when it is raised.
        const quint32 groceries = m.ws().windows(app->truePid()).last().number;
        m.ws().setWindowMinimized(groceries, true);
        m.start();
        const QList<QAction*> items
            = windowItems(m.model->runningApplications(*m.tile("Notes")), *m.model, m.model.get());
        // Both windows are listed, the minimised one too, and sorted by title. The icon marks
        // Groceries as minimised, while the check mark goes to Recipes, the window in front.
        QCOMPARE(items.size(), 2);
        QCOMPARE(itemTitle(*items[0]), QStringLiteral("Groceries"));
        QVERIFY(!items[0]->icon().isNull());
        QVERIFY(items[1]->isChecked());
        runMenuItem(*items[0]);
        QVERIFY(!m.ws().window(groceries)->minimized);
        QCOMPARE(m.ws().windows().first().number, groceries);
        // The items have the model as their parent, not a menu, so they are deleted here; a
        // deleted QObject leaves its parent's list, so the model does not delete them again.
        qDeleteAll(items);
    }

    void newWindowIsLookedForAfterTheAppleMenu_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("found");
        QTest::newRow("Safari's File menu") << "Safari" << false << true;
        // A disabled New Window counts as none, so the menu would not offer an entry that does
        // nothing.
        QTest::newRow("disabled there") << "Safari" << true << false;
        QTest::newRow("after another entry") << "Mail" << false << true;
        QTest::newRow("none") << "Calculator" << false << false;
    }
    void newWindowIsLookedForAfterTheAppleMenu()
    {
        QFETCH(QString, app);
        QFETCH(bool, disabled);
        QFETCH(bool, found);
        MenuMac m;
        const auto running = m.run(app);
        if (disabled)
            m.mac->accessibility().setMenuBarItemEnabled(running->bundleIdentifier(), "New Window", false);
        const auto element = newWindowElement(running->truePid(), m.mac->accessibility());
        QCOMPARE(element.has_value(), found);
        if (found) {
            // Counting before and after the press shows that the element found is the one that
            // opens a window, whatever number was open at the start.
            const int before = int(m.ws().windows(running->truePid()).size());
            m.mac->accessibility().performAction(*element, AXAction::press);
            QCOMPARE(m.ws().windows(running->truePid()).size(), before + 1);
        }
    }

    void splitAroundTheLastSubmenu_data()
    {
        QTest::addColumn<QList<SystemDockMenu::Entry>>("entries");
        QTest::addColumn<QStringList>("above");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("below");
        // Separators next to the split are dropped, even two in a row, so above ends with B and
        // below starts with Show All Windows. The one inside the options is kept and appears as
        // "".
        QTest::newRow("windows, options, controls") << QList<SystemDockMenu::Entry> { e("A"), e("B"), sep(),
            e("Options", { e("Remove from Dock"), e("E"), sep(), e("Show in Finder") }), sep(), sep(),
            e("Show All Windows"), e("Hide"),
            e("Quit") } << QStringList { "A", "B" } << QStringList { "Remove from Dock", "E", "", "Show in Finder" }
                                                    << QStringList { "Show All Windows", "Hide", "Quit" };
        // Only the last submenu becomes the options. The earlier one stays above as an ordinary
        // entry, with its child x not listed among the titles.
        QTest::newRow("two submenus split at the second")
            << QList<SystemDockMenu::Entry> { e("First", { e("x") }), e("Options", { e("y") }), e("Quit") }
            << QStringList { "First" } << QStringList { "y" } << QStringList { "Quit" };
        QTest::newRow("nothing after") << QList<SystemDockMenu::Entry> { e("Options", { e("y") }), sep() }
                                       << QStringList {} << QStringList { "y" } << QStringList {};
    }
    void splitAroundTheLastSubmenu()
    {
        QFETCH(QList<SystemDockMenu::Entry>, entries);
        QFETCH(QStringList, above);
        QFETCH(QStringList, options);
        QFETCH(QStringList, below);
        const auto titles = [](const QList<SystemDockMenu::Entry>& list) {
            QStringList out;
            for (const auto& x : list)
                out << x.title;
            return out;
        };
        const auto s = SystemDockMenu::split(entries);
        QVERIFY(s);
        QCOMPARE(titles(s->above), above);
        QCOMPARE(titles(s->options), options);
        QCOMPARE(titles(s->below), below);
        // Without a submenu there is no place to split, and the result is empty instead of a
        // guess.
        QVERIFY(!SystemDockMenu::split({ e("A"), sep(), e("Quit") }));
    }

    // The Dock's menu read through accessibility: its entries, each kind of
    // entry, and the menu closed again.
    void theDocksMenuIsReadAndClosed()
    {
        MenuMac m;
        m.run("Safari", { "Untitled", "Untitled" });
        m.start();
        const auto dockMenu = systemDockMenu(*m.tile("Safari"), m.platform);
        QVERIFY(dockMenu);
        SimAccessibility& ax = m.mac->accessibility();
        // The menu had to be opened to be read. It must be closed by one cancel, with no entry
        // pressed along the way.
        QVERIFY(!ax.openDockMenu());
        QCOMPARE(ax.dockMenuCancels(), 1);
        QStringList above;
        // Written as title, "*" if checked, then the occurrence, which counts equal titles from 0.
        // The two windows give "Untitled*0" and "Untitled1", and that number is what later tells
        // them apart for a press.
        for (const auto& x : dockMenu->above)
            above << (x.isSeparator ? QString("---") : x.title + (x.isOn ? "*" : "") + QString::number(x.occurrence));
        QCOMPARE(above,
            (QStringList { "Meeting Agenda.txt0", "---", "Untitled*0", "Untitled1", "---", "New Window0",
                "New Private Window0" }));
        QStringList options;
        for (const auto& x : dockMenu->options)
            options << (x.isSeparator ? QString("---")
                    : x.isHeader      ? QString("[" + x.title + "]")
                                      : QString(x.title + (x.isOn ? "*" : "")));
        QCOMPARE(options,
            (QStringList { "Keep in Dock*", "Open at Login", "Show in Finder", "---", "[Assign To]", "All Desktops",
                "This Desktop", "None*" }));
        QStringList below;
        for (const auto& x : dockMenu->below)
            below << (x.isAlternate ? "~" : "") + x.title;
        QCOMPARE(below, (QStringList { "Show All Windows", "Hide", "~Hide Others", "Quit", "~Force Quit" }));
    }

    // The Dock's menu is the skeleton; our items stand in for the entries of
    // their titles, the rest press the Dock's.
    void theDocksMenuIsTheSkeleton()
    {
        MenuMac m;
        const auto safari = m.run("Safari", { "Untitled", "Untitled" });
        m.start();
        const DockItem item = *m.tile("Safari");
        QMenu menu;
        addAppItems(item, *m.model, systemDockMenu(item, m.platform), menu);
        QCOMPARE(describe(menu),
            (QStringList { "Meeting Agenda.txt", "---", "\u2713Untitled", "Untitled", "---", "New Window",
                 "New Private Window", "---",
                 "Options>{\u2713Keep in Dock, Open at Login, Show in Finder, ---, [Assign To], "
                 "All Desktops, This Desktop, \u2713None}",
                 "---" }
                + runningControls));

        // The second "Untitled" is the Dock's: it presses the second of the two.
        const quint32 second = m.ws().windows(safari->truePid()).last().number;
        // Positions count separators: 0 is the document, 1 a separator, 2 the checked Untitled and
        // 3 its namesake. By the same count Options is at 8.
        QAction* copy = menu.actions().at(3);
        QVERIFY(runMenuItem(*copy));
        SimAccessibility& ax = m.mac->accessibility();
        QCOMPARE(ax.dockMenuPresses(), QStringList { "Untitled" });
        // The recorded press gives just the title, which both windows share, so the window now in
        // front is what proves that the second one was pressed.
        QCOMPARE(m.ws().windows().first().number, second);

        // A copied options entry presses its path under the Dock's options.
        QMenu* options = menu.actions().at(8)->menu();
        QAction* login = options->actions().at(1);
        QCOMPARE(itemTitle(*login), QStringLiteral("Open at Login"));
        runMenuItem(*login);
        QCOMPARE(ax.dockMenuPresses().last(), QStringLiteral("Options/Open at Login"));
        QVERIFY(ax.openAtLogin().contains("com.apple.Safari"));
        QVERIFY(!ax.openDockMenu());
    }

    // Whenever nothing is pressed the Dock's menu is closed again.
    void aFailedPressClosesTheDocksMenu_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QStringList>("path");
        QTest::newRow("no such entry") << "Safari" << QStringList { "Options", "Nothing" };
        QTest::newRow("a second of a single") << "Safari" << QStringList { "Quit#1" };
        // The Trash has been emptied, so its entry is found but disabled. The other rows fail
        // earlier, while the path is being followed.
        QTest::newRow("the last entry refuses") << "Trash" << QStringList { "Empty Trash" };
        QTest::newRow("empty path") << "Safari" << QStringList {};
    }
    void aFailedPressClosesTheDocksMenu()
    {
        QFETCH(QString, tile);
        QFETCH(QStringList, path);
        MenuMac m;
        m.emptyTrashFolder();
        m.run("Safari");
        m.start();
        const DockItem item = tile == "Trash" ? m.model->trashItem() : *m.tile(tile);
        SystemDockMenu::Path steps;
        // A "#" separates title and occurrence: "Quit#1" becomes the step Quit with occurrence 1,
        // the second Quit in a menu that has one. Without it the occurrence is 0.
        for (const QString& s : path)
            steps.append(s.contains('#') ? SystemDockMenu::Step { s.section('#', 0, 0), s.section('#', 1).toInt() }
                                         : SystemDockMenu::Step { s, 0 });
        SimAccessibility& ax = m.mac->accessibility();
        SystemDockMenu::press(steps, item, m.platform);
        QVERIFY(!ax.openDockMenu());
        // One cancel is expected in every row, the empty path included, so the menu is opened and
        // closed even when there is nothing to press.
        QCOMPARE(ax.dockMenuCancels(), 1);
        QVERIFY(ax.dockMenuPresses().isEmpty());
        QVERIFY(m.ws().runningApplications("com.apple.Safari").size() == 1);
    }

    // No Dock menu for these; the menu is then laid out by itself.
    void noDockMenu_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("separate instance") << "separate";
        QTest::newRow("no URL") << "no url";
        QTest::newRow("the Dock's menus do not open") << "closed";
        QTest::newRow("no accessibility") << "untrusted";
    }
    void noDockMenu()
    {
        QFETCH(QString, scenario);
        MenuMac m;
        m.run("Safari", { "Page" });
        LaunchOptions options;
        options.separateInstance = true;
        const auto second = m.launch("Safari", options);
        settle();
        m.start();
        DockItem item = *m.tile("Safari");
        // These changes are made to a copy of the tile or to the simulated accessibility, so each
        // row takes away a single condition while Safari keeps running with its ordinary tile.
        if (scenario == "separate")
            item.processID = second->processIdentifier();
        else if (scenario == "no url")
            item.url.reset();
        else if (scenario == "closed")
            m.mac->accessibility().setDockMenusOpen(false);
        else
            m.mac->accessibility().setTrusted(false);
        QVERIFY(!systemDockMenu(item, m.platform));
        QVERIFY(!m.mac->accessibility().openDockMenu());
    }

    void theTrashTakesTheDocksTitle()
    {
        MenuMac m;
        m.start();
        QCOMPARE(SystemDockMenu::trashTitle(m.platform), QStringLiteral("Trash"));
        // Without the permission the Dock's wording cannot be read. The menu then builds the title
        // from "Empty " and the name of the Trash tile, so the entry is still there.
        m.mac->accessibility().setTrusted(false);
        QCOMPARE(SystemDockMenu::trashTitle(m.platform), std::nullopt);
        QCOMPARE(describe(*tileMenu(m.model->trashItem(), *m.model)).last(),
            QStringLiteral("Empty ") + m.model->trashItem().name);
    }

    void controlsActOnEveryInstance()
    {
        MenuMac m;
        const auto first = m.run("Terminal", { "One" });
        m.start();
        const DockItem item = *m.tile("Terminal");
        QMenu menu;
        const QList<QAction*> controls = appControlItems(item, m.model->runningApplications(item), *m.model, &menu);
        // Looks the controls up by title, so the test does not depend on their order or on which
        // of them are alternates.
        const auto titled = [&](const QString& t) { return itemsByTitle(controls).value(t); };
        runMenuItem(*titled("Hide"));
        QVERIFY(first->isHidden());
        // A hung application ignores Quit; Force Quit ends it.
        m.ws().setIgnoresQuit(first->truePid(), true);
        runMenuItem(*titled("Quit"));
        QVERIFY(!first->isTerminated());
        runMenuItem(*titled("Force Quit"));
        QVERIFY(first->isTerminated());
    }

    void showAllWindowsWakesTheDocksWindowsView()
    {
        MenuMac m;
        const auto maps = m.run("Maps", { "Directions" });
        m.start();
        const DockItem item = *m.tile("Maps");
        QMenu menu;
        QAction* all = itemsByTitle(appControlItems(item, m.model->runningApplications(item), *m.model, &menu))
                           .value("Show All Windows");
        QVERIFY(all);
        runMenuItem(*all);
        // The notification acts on the application in front, so it may not go out at once. The
        // wait below runs the event loop for up to two seconds until it has been sent.
        QVERIFY(m.mac->windowServer().dockNotifications().isEmpty()); // it waits for the activation
        QTRY_COMPARE_WITH_TIMEOUT(m.mac->windowServer().dockNotifications().size(), 1, 2000);
        const auto sent = m.mac->windowServer().dockNotifications().first();
        QCOMPARE(sent.name, QStringLiteral("com.apple.expose.front.awake"));
        QCOMPARE(sent.argument, 0);
        // The application that was in front at the moment of sending is recorded with the
        // notification; it must be Maps, which shows that the activation came first.
        QCOMPARE(sent.frontmost, maps->bundleIdentifier());

        // Without the Dock's function the entry is not offered.
        m.mac->windowServer().setDockNotificationAvailable(false);
        QVERIFY(!itemsByTitle(appControlItems(item, m.model->runningApplications(item), *m.model, &menu))
                     .contains("Show All Windows"));
    }

    void titlesKeepTheirAmpersands()
    {
        MenuMac m;
        m.run("Notes", { "R&D" });
        m.start();
        QMenu menu;
        QAction* item = addMenuItem(menu, "Salt & Pepper", [] {});
        // Qt takes a single "&" in an action's text as the mark of a shortcut letter, so it is
        // doubled on the way in and itemTitle() turns it back. Window titles such as "R&D" need
        // the same.
        QCOMPARE(item->text(), QStringLiteral("Salt && Pepper"));
        QCOMPARE(itemTitle(*item), QStringLiteral("Salt & Pepper"));
        QCOMPARE(m.ownMenu("Notes").first(), QStringLiteral("\u2713R&D"));
    }
};

VARNET_TEST_MAIN(TestTileMenus)
#include "test_tile_menus.moc"
