// The menu host over a view: which presses open a menu, where it opens, the
// open/closed reports around it, the anchor, and closure-carrying items.

#include "menus/MenuItems.h"
#include "menus/MenuStyle.h"
#include "menus/RightClickMenu.h"
#include "model/SeededMac.h"
#include "ui/TestKit.h"
#include "ui/Toolkit.h"

#include "TestMain.h"
#include <QAction>
#include <QMenu>

using namespace ui;

namespace {

// A 48-point square at (100, 150) with the menu host over it; taps on the
// square are counted.
struct MenuFixture {
    test::Harness h { QSize(300, 260) };
    // One anchor is handed to every host that content() builds, which is how the tests get at the
    // live host view.
    std::shared_ptr<MenuAnchor> anchor = std::make_shared<MenuAnchor>();
    // Read only when content() runs. A test that changes this or withMenu has to call
    // setNeedsUpdate() and step before pressing.
    double rise = 0;
    bool withMenu = true;
    int taps = 0;
    // Counts calls of the menu builder, to show that a menu is made only when one is about to
    // open.
    int built = 0;
    // Every isOpen report in the order it came: true for opening, false for closing.
    QList<bool> opens;
    // What the hook saw of each menu while it was on screen.
    struct Seen {
        QPoint position;
        QStringList titles;
        bool anythingActive = false;
        // True if the latest report at that moment was "open", meaning it came before the menu
        // appeared and no "closed" had followed yet.
        bool openWhileShown = false;
    };
    QList<Seen> seen;
    std::function<void(QMenu&)> choose; // run on the shown menu before it closes

    MenuFixture()
    {
        // The hook is one slot shared by all host views, and this closure captures the fixture. So
        // only one fixture can be in use at a time, and the destructor has to clear the slot.
        RightClickMenu::MenuView::shownHook() = [this](QMenu& menu, QPoint position) {
            Seen s;
            s.position = position;
            // Texts are copied out because the menu and its actions do not outlast the press.
            for (QAction* a : menu.actions())
                s.titles.append(a->text());
            s.anythingActive = menu.activeAction() != nullptr;
            s.openWhileShown = !opens.isEmpty() && opens.last();
            seen.append(s);
            // Runs before close(), so an item triggered here is chosen while the menu is still up.
            if (choose)
                choose(menu);
            menu.close();
        };
        h.show([this] { return content(); });
        h.step(0.05);
    }
    ~MenuFixture() { RightClickMenu::MenuView::shownHook() = nullptr; }

    View content()
    {
        RightClickMenu host;
        host.anchor = anchor;
        host.rise = rise;
        host.isOpen = [this](bool open) { opens.append(open); };
        // Without this, makeMenu stays empty, which is the state noMenuBuilderShowsNothing()
        // needs.
        if (withMenu)
            host.makeMenu = [this] {
                ++built;
                auto menu = std::make_unique<QMenu>();
                addMenuItem(*menu, QStringLiteral("Open"), [] {});
                return menu;
            };
        // The host is laid over the tap gesture, so a tap is counted only if the host lets the
        // press through to the view below.
        View square = Rectangle()
                          .fill(Color::rgb(0.2, 0.4, 0.8, 1))
                          .frame(48, 48)
                          .onTapGesture([this](QPointF) { ++taps; })
                          .overlay(host.view());
        // position() places the centre: 100 + 48 / 2 = 124 and 150 + 48 / 2 = 174.
        return square.position(124, 174).frame(300, 260, align::topLeading);
    }

    // The menu is centred on x = 124, and its bottom edge lies 18 points above the square's top at
    // 150, higher still by rise. For an 80 by 30 menu at rest that gives x = 124 - 40 = 84 and y =
    // 150 - 18 - 30 = 102; a rise of 24 makes y 78. Rounding comes last, after the mapping to
    // screen coordinates.
    QPoint expectedPosition(QMenu& menu) const
    {
        const QSize s = menu.sizeHint();
        return h.host.mapToGlobal(QPointF(124 - s.width() / 2.0, 150 - rise - 18 - s.height())).toPoint();
    }
};

} // namespace

// Tests of the host view each build a MenuFixture. Those of item closures, Option and the drawn
// look work on bare menus, and the last one on a DockModel.
class TestRightClickMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pressesThatOpenTheMenu_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("plain left click reaches the view") << int(Qt::LeftButton) << 0 << false;
        QTest::newRow("Shift-click reaches the view") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << false;
        QTest::newRow("right click") << int(Qt::RightButton) << 0 << true;
        // On macOS, Qt reports the Control key as MetaModifier and Command as ControlModifier.
        QTest::newRow("Control-left click") << int(Qt::LeftButton) << int(Qt::MetaModifier) << true;
        QTest::newRow("Control-right click") << int(Qt::RightButton) << int(Qt::MetaModifier) << true;
    }
    void pressesThatOpenTheMenu()
    {
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        MenuFixture f;
        const QPointF centre(124, 174);
        f.h.press(centre, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
        // The release matters for the rows that must reach the view, since a tap needs both
        // halves. A menu opens on the press alone, as later tests show.
        f.h.release(centre, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
        f.h.step(0.05);
        QCOMPARE(f.seen.size(), opens ? 1 : 0);
        QCOMPARE(f.built, opens ? 1 : 0);
        // A press does one or the other: it opens a menu, or it counts as a tap.
        QCOMPARE(f.taps, opens ? 0 : 1);
        if (opens) {
            QCOMPARE(f.seen[0].titles, QStringList { QStringLiteral("Open") });
            // A menu opens with no row highlighted.
            QVERIFY(!f.seen[0].anythingActive);
        }
    }

    void hoverAndPressOutsideTheHost()
    {
        MenuFixture f;
        f.h.move(QPointF(124, 174));
        // The host covers x from 100 to 148 and y from 150 to 198, so (10, 10) lies well outside
        // it. The move before it shows that hovering opens nothing either.
        f.h.press(QPointF(10, 10), Qt::RightButton);
        f.h.step(0.05);
        QCOMPARE(f.seen.size(), 0);
    }

    void placeAboveTheView_data()
    {
        QTest::addColumn<double>("rise");
        QTest::newRow("at rest") << 0.0;
        // A 48-point tile magnified 1.5 times is 72 points high, so its top rises by 72 - 48 = 24.
        QTest::newRow("magnified 1.5 x 48") << 24.0;
    }
    void placeAboveTheView()
    {
        QFETCH(double, rise);
        MenuFixture f;
        f.rise = rise;
        f.h.host.setNeedsUpdate();
        f.h.step(0.05);
        f.h.press(QPointF(124, 174), Qt::RightButton);
        QCOMPARE(f.seen.size(), 1);
        // The menu that was shown is gone by now. One with the same single title has the same size
        // hint, which is all the expected position needs.
        QMenu menu;
        menu.addAction(QStringLiteral("Open"));
        QCOMPARE(f.seen[0].position, f.expectedPosition(menu));
    }

    void openReportsComeInPairs()
    {
        MenuFixture f;
        f.h.press(QPointF(124, 174), Qt::RightButton);
        f.h.press(QPointF(124, 174), Qt::LeftButton, Qt::MetaModifier);
        // No step comes between the presses and this check, so each press must have reported both
        // opening and closing by the time it returned.
        QCOMPARE(f.opens, (QList<bool> { true, false, true, false }));
        QVERIFY(f.seen[0].openWhileShown);
        QVERIFY(f.seen[1].openWhileShown);
    }

    void noMenuBuilderShowsNothing()
    {
        MenuFixture f;
        f.withMenu = false;
        f.h.host.setNeedsUpdate();
        f.h.step(0.05);
        f.h.press(QPointF(124, 174), Qt::RightButton);
        QVERIFY(f.seen.isEmpty());
        // With nothing to show, not even an opening is reported, so a listener is never left
        // waiting for the matching close.
        QVERIFY(f.opens.isEmpty());
        QCOMPARE(f.taps, 0);
    }

    void anchorReachesTheHostWhileItLives()
    {
        MenuFixture f;
        {
            // lock() returns an owning pointer. The inner braces drop it before the host is
            // replaced; held any longer, it would keep the view alive and expired() would be
            // false.
            const auto view = f.anchor->view.lock();
            QVERIFY(view);
            QVERIFY(view->makeMenu);
            // A long press opens the same menu through the anchor.
            view->press();
            QCOMPARE(f.seen.size(), 1);
            QCOMPARE(f.opens, (QList<bool> { true, false }));
        }
        // The anchor's link is weak: once the host is gone, nothing is reached.
        f.h.show([] { return Rectangle().fill(Color::clear); });
        f.h.step(0.05);
        QVERIFY(f.anchor->view.expired());
    }

    void alternatesDoNotWidenThePlacement()
    {
        MenuFixture f;
        QMenu plain;
        plain.addAction(QStringLiteral("Hide"));
        plain.addAction(QStringLiteral("Quit"));
        QMenu withAlternates;
        withAlternates.addAction(QStringLiteral("Hide"));
        QAction* wide = withAlternates.addAction(QStringLiteral("Hide Others and Every Window Everywhere At Once"));
        withAlternates.addAction(QStringLiteral("Quit"));
        // Makes sure the long title really widens the menu; otherwise the comparison after it
        // would prove nothing.
        QVERIFY(withAlternates.sizeHint().width() > plain.sizeHint().width());
        setAlternate(*wide, true);
        QCOMPARE(menuSizeWithoutAlternates(withAlternates), plain.sizeHint());
        // Measuring must leave the alternate as visible as it found it.
        QVERIFY(wide->isVisible());

        const auto view = f.anchor->view.lock();
        // The menu is centred over the tile, so its x depends on the width used. Equal values show
        // that the alternate's width was left out.
        QCOMPARE(view->popUpPosition(withAlternates).x(), view->popUpPosition(plain).x());
    }

    // Option going down and up while the menu is open swaps the alternates
    // in and out; the menu keeps the place its plain width gave it.
    void optionSwapsTheAlternatesWhileOpen()
    {
        std::unique_ptr<QMenu> menu = newMenu();
        QAction* hide = addMenuItem(*menu, QStringLiteral("Hide"), [] {});
        QAction* others = addMenuItem(*menu, QStringLiteral("Hide Others"), [] {});
        QAction* quit = addMenuItem(*menu, QStringLiteral("Quit"), [] {});
        QAction* force = addMenuItem(*menu, QStringLiteral("Force Quit and Lose Everything Unsaved"), [] {});
        // Alternates start hidden, which is how the menu looks while Option is up.
        for (QAction* a : { others, force }) {
            setAlternate(*a, true);
            a->setVisible(false);
        }
        const QSize plain = menuSizeWithoutAlternates(*menu);
        menu->popup(QPoint(200, 200));
        QTRY_VERIFY(menu->isVisible());
        const QPoint at = menu->pos();
        // Qt's Alt key is Option on a Mac.
        QTest::keyPress(menu.get(), Qt::Key_Alt, Qt::AltModifier);
        QVERIFY(others->isVisible() && force->isVisible());
        QVERIFY(!hide->isVisible() && !quit->isVisible());
        // The long title is visible now and the plain rows are hidden, yet the measured size must
        // stay that of the plain rows.
        QCOMPARE(menuSizeWithoutAlternates(*menu), plain);
        QCOMPARE(menu->pos(), at);
        // Sent without AltModifier, because Option no longer counts as held once it is released.
        QTest::keyRelease(menu.get(), Qt::Key_Alt);
        QVERIFY(hide->isVisible() && quit->isVisible());
        QVERIFY(!others->isVisible() && !force->isVisible());
        menu->close();
    }

    // The one look of every menu: a rounded panel (its corners clear), rows
    // highlighted in the accent colour, check marks drawn, headers and inset
    // separators.
    void menusLookLikeTheMacs()
    {
        std::unique_ptr<QMenu> menu = newMenu();
        // The order of adding fixes the indices used below: the header is action 0, "Name" is 1,
        // the separator 2 and "Quit" 3.
        menu->addAction(sectionHeader(QStringLiteral("Sort by"), menu.get()));
        QAction* name = addMenuItem(*menu, QStringLiteral("Name"), [] {});
        name->setCheckable(true);
        name->setChecked(true);
        menu->addSeparator();
        QAction* quit = addMenuItem(*menu, QStringLiteral("Quit"), [] {});
        menu->popup(QPoint(100, 100));
        QTRY_VERIFY(menu->isVisible());
        // Highlights the row as hovering would, so its accent colour is in the grabbed image.
        menu->setActiveAction(quit);
        const QImage image = menu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The image is in device pixels and the menu's geometry in logical ones, hence the scaling
        // of every sampled point but the corner. At a ratio of 2, (100, 50) is read at (200, 100).
        const qreal dpr = image.devicePixelRatio();
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // outside the rounded corner
        const QPoint middle(menu->width() / 2, menu->height() / 2);
        QVERIFY(qAlpha(image.pixel(middle * dpr)) > 200);
        const QRect quitRow = menu->actionGeometry(quit);
        // Sampled 30 points in from the right edge, to stay clear of the title, whose pixels would
        // not have the plain accent colour.
        const QColor row = image.pixelColor(QPoint(quitRow.right() - 30, quitRow.center().y()) * dpr);
        QCOMPARE(row, MenuStyle::accentColor());
        // The header is shorter than a row; the separator thinner still.
        QCOMPARE(menu->actionGeometry(menu->actions().at(0)).height(), MenuStyle::headerHeight);
        QCOMPARE(menu->actionGeometry(menu->actions().at(2)).height(), MenuStyle::separatorHeight);
        // The check mark is ink in the check column of its row.
        const QRect nameRow = menu->actionGeometry(name);
        // Counts dark samples in the check column, one per logical point. "Name" is not the
        // highlighted row, so the check mark is what darkens them.
        int ink = 0;
        for (int x = nameRow.left(); x < nameRow.left() + MenuStyle::checkColumn; ++x)
            for (int y = nameRow.top(); y <= nameRow.bottom(); ++y)
                ink += qGray(image.pixel(QPoint(x, y) * dpr)) < 100 ? 1 : 0;
        QVERIFY(ink > 4);
        menu->close();
    }

    // With no screen and nobody to choose, a menu closes at once instead of
    // holding the dock in its loop.
    void aHeadlessMenuIsOverAtOnce()
    {
        MenuFixture f;
        RightClickMenu::MenuView::shownHook() = nullptr;
        const auto view = f.anchor->view.lock();
        // press() still reports that it opened a menu, and the open and closed reports still come
        // as a pair.
        QVERIFY(view->press());
        QCOMPARE(f.opens, (QList<bool> { true, false }));
    }

    void closureItems()
    {
        int runs = 0;
        QMenu menu;
        QAction* item = addMenuItem(menu, QStringLiteral("Open"), [&runs] { ++runs; });
        QVERIFY(item->shortcut().isEmpty());
        // The menu is the item's parent, so deleting the menu deletes the item as well.
        QCOMPARE(item->parent(), &menu);
        item->trigger();
        QCOMPARE(runs, 1);
        item->trigger();
        // The closure is kept after the first run and runs again on each trigger.
        QCOMPARE(runs, 2);

        // The command goes with its item.
        QPointer<MenuAction> action = item->findChild<MenuAction*>();
        // The MenuAction is a child of the item, so deleting the item destroys it along with the
        // closure it carries.
        QVERIFY(action);
        delete item;
        QVERIFY(!action);
    }

    void choosingAnItemFromAShownMenu()
    {
        MenuFixture f;
        int chosen = 0;
        f.withMenu = false;
        f.h.host.setNeedsUpdate();
        f.h.step(0.05);
        const auto view = f.anchor->view.lock();
        // Set directly on the live host view, after the update that dropped the fixture's own
        // builder.
        view->makeMenu = [&chosen] {
            auto menu = std::make_unique<QMenu>();
            addMenuItem(*menu, QStringLiteral("Open"), [&chosen] { ++chosen; });
            return menu;
        };
        f.choose = [](QMenu& menu) { menu.actions().first()->trigger(); };
        view->press();
        // The choice runs once the menu has closed and its caller returned.
        QCOMPARE(chosen, 0);
        // Delivers the queued choice. In closureItems(), where no menu was showing, the same
        // trigger() ran its closure at once.
        QCoreApplication::processEvents();
        QCOMPARE(chosen, 1);
        QCOMPARE(f.opens, (QList<bool> { true, false }));
    }

    void openRestoresAWindowTile()
    {
        SeededMac mac;
        DockModel model(mac.platform);
        // Launched with no windows, so the "Draft" window opened next is the only one that can
        // turn into a tile.
        const auto notes = mac.launch(QStringLiteral("Notes"), [] {
            LaunchOptions o;
            o.windows = 0;
            return o;
        }());
        const quint32 window = mac.ws().openWindow(notes->processIdentifier(), QStringLiteral("Draft"));
        settle();
        mac.ws().setWindowMinimized(window, true);
        // The model has to be told to look again before the minimized window appears among its
        // other items.
        model.refreshMinimizedWindows(notes->processIdentifier());
        const auto tile = std::find_if(model.others().begin(), model.others().end(),
            [](const DockItem& i) { return i.kind == DockItem::Kind::window(); });
        QVERIFY(tile != model.others().end());
        openItem(*tile, model);
        // The window is looked up again by its number, so this reads its present state.
        QVERIFY(!mac.ws().window(window)->minimized);
    }
};

VARNET_TEST_MAIN(TestRightClickMenu)
#include "test_right_click_menu.moc"
