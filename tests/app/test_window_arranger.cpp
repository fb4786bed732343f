/*
 * Checks how a key shortcut tiles two windows side by side, first step by step and then from key
 * press to window frames. The table tests feed hand-made values to the static steps: modifiers,
 * key to side, window-list entries, choice of candidates and the split. The rest use Arranging, a
 * simulated desktop with two open windows and a published place. There a press reaches the tap,
 * handle() picks the candidates and passes them to onShortcut, and the arranger moves and raises
 * the windows. A press the shortcut acts on is swallowed, and others go on to the frontmost
 * application.
 */
#include "DesktopFixture.h"

#include "app/WindowArranger.h"
#include "platform/KeyTap.h"

#include "TestMain.h"
#include <QSignalSpy>

namespace {

using Window = ShortcutTap::Window;
using Side = WindowArrangement::Side;

constexpr quint64 controlShift = KeyEvent::controlFlag | KeyEvent::shiftFlag;
const QRectF mainScreen(0, 0, 1440, 900);
// The part of mainScreen that windows may fill, with y growing downwards: it starts 25 below the
// top and ends at 25 + 795 = 820, leaving 80 free at the bottom.
const QRectF room(0, 25, 1440, 795);

// The defaults make a single press with the shortcut's modifiers; a nonzero autorepeat stands for
// a key being held down.
KeyEvent key(qint64 code, quint64 flags = controlShift, qint64 autorepeat = 0)
{
    KeyEvent e;
    e.keyCode = code;
    e.flags = flags;
    e.autorepeat = autorepeat;
    return e;
}

// The defaults describe a window that passes the filter: layer 0, fully opaque, and a pid other
// than the 9 that candidates() gets as our own. A row then changes only the property it is about.
Window window(quint32 id, const QRectF& bounds, qint32 pid = 50, qint64 layer = 0, double alpha = 1)
{
    return Window { id, pid, bounds, layer, alpha };
}

// The arranger refers to parts of f, so it is declared after it and destroyed before it. It isn't
// started here, since some tests call handle() or arrange() without a tap.
struct Arranging {
    DesktopFixture f;
    WindowArranger arranger { f.mac.keyTap(), f.mac.windowServer(), f.ax(), f.ownPID() };
    quint32 safariWindow = 0, notesWindow = 0;

    Arranging()
    {
        // The shortcut does nothing until a room is published; the "no room published" row takes
        // it away again.
        arranger.shortcut().setPlace({ room, mainScreen });
        // Opened first, so the window opened after it lies in front. Tests rely on safariWindow
        // being the frontmost.
        notesWindow = f.ws().openWindow(f.notes->truePid(), QStringLiteral("Note"), QRectF(200, 200, 500, 400));
        safariWindow = f.ws().openWindow(f.safari->truePid(), QStringLiteral("Page"), QRectF(100, 100, 800, 600));
        f.settle();
    }

    // Presses a key through the simulated keyboard; whether it reached the
    // frontmost application.
    std::optional<bool> press(const KeyEvent& e)
    {
        // Stays empty if no result comes within 200 waits of 5 ms, about a second. An empty value
        // equals neither true nor false, so a lost key fails whichever result a test expects.
        std::optional<bool> delivered;
        f.mac.keyTap().press(e, [&](bool d) { delivered = d; });
        for (int i = 0; i < 200 && !delivered; ++i)
            QTest::qWait(5);
        f.settle();
        return delivered;
    }
};

} // namespace

// Lets these types travel through QVariant as test columns. The macro specialises a Qt template,
// so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<WindowArrangement::Side>)
Q_DECLARE_METATYPE(std::optional<ShortcutTap::Window>)
Q_DECLARE_METATYPE(KeyEvent)

class TestWindowArranger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Control and Shift must both be down, without Option or Command. Caps Lock, Fn and the
    // numeric-pad flag are ignored; macOS sets the last two on arrow keys by itself, so insisting
    // on an exact match would lose them.
    void modifierMask_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<bool>("shortcut");
        QTest::newRow("Control Shift") << controlShift << true;
        QTest::newRow("with Caps Lock") << (controlShift | KeyEvent::capsLockFlag) << true;
        QTest::newRow("with Fn and the numeric pad")
            << (controlShift | KeyEvent::functionFlag | KeyEvent::numericPadFlag) << true;
        QTest::newRow("with Option") << (controlShift | KeyEvent::optionFlag) << false;
        QTest::newRow("with Command") << (controlShift | KeyEvent::commandFlag) << false;
        QTest::newRow("Control only") << KeyEvent::controlFlag << false;
        QTest::newRow("Shift only") << KeyEvent::shiftFlag << false;
        QTest::newRow("none") << quint64(0) << false;
    }

    void modifierMask()
    {
        QFETCH(quint64, flags);
        QFETCH(bool, shortcut);
        QCOMPARE(ShortcutTap::isShortcutModifiers(flags), shortcut);
    }

    void keyTable_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<std::optional<Side>>("side");
        QTest::newRow("Left arrow") << qint64(123) << std::optional(Side::left);
        // With Fn held, a Mac keyboard sends Home for the Left arrow and End for the Right one, so
        // they map to the same sides.
        QTest::newRow("Home") << qint64(115) << std::optional(Side::left);
        QTest::newRow("Right arrow") << qint64(124) << std::optional(Side::right);
        QTest::newRow("End") << qint64(119) << std::optional(Side::right);
        QTest::newRow("Down arrow") << qint64(125) << std::optional<Side>();
        QTest::newRow("Up arrow") << qint64(126) << std::optional<Side>();
        // Code 0 is a real key, so it can't be used to mean "no key"; the empty optional does
        // that.
        QTest::newRow("A") << qint64(0) << std::optional<Side>();
    }

    void keyTable()
    {
        QFETCH(qint64, code);
        QFETCH(std::optional<Side>, side);
        QCOMPARE(ShortcutTap::sideForKey(code), side);
    }

    // Number, owner and bounds are required, and a wrong type counts as missing. Layer and alpha
    // are optional and fall back to 0 and 1, so an entry without them still describes an ordinary
    // opaque window.
    void windowListEntries_data()
    {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<std::optional<Window>>("window");
        const QVariantMap bounds = WindowInfo::dictionaryFromRect(QRectF(10, 20, 300, 200));
        const QVariantMap full { { WindowInfo::number, 120 }, { WindowInfo::ownerPID, 77 },
            { WindowInfo::bounds, bounds }, { WindowInfo::layer, 3 }, { WindowInfo::alpha, 0.5 } };
        const auto without = [&](const char* key) {
            QVariantMap m = full;
            m.remove(QString::fromLatin1(key));
            return m;
        };
        const auto with = [&](const char* key, const QVariant& v) {
            QVariantMap m = full;
            m.insert(QString::fromLatin1(key), v);
            return m;
        };
        const Window w { 120, 77, QRectF(10, 20, 300, 200), 3, 0.5 };
        QTest::newRow("complete") << full << std::optional(w);
        QTest::newRow("no number") << without(WindowInfo::number) << std::optional<Window>();
        QTest::newRow("number as text") << with(WindowInfo::number, QStringLiteral("120")) << std::optional<Window>();
        QTest::newRow("negative number") << with(WindowInfo::number, -1) << std::optional<Window>();
        // 2^32 is one past the largest quint32. Cut to 32 bits it would become 0 and pass for a
        // valid number.
        QTest::newRow("number beyond 32 bits") << with(WindowInfo::number, qint64(1) << 32) << std::optional<Window>();
        QTest::newRow("no owner") << without(WindowInfo::ownerPID) << std::optional<Window>();
        // The owner is a signed 32-bit value, so its limit is lower: 2^31 is already one too many
        // and would wrap to a negative pid.
        QTest::newRow("owner beyond 32 bits") << with(WindowInfo::ownerPID, qint64(1) << 31) << std::optional<Window>();
        QTest::newRow("no bounds") << without(WindowInfo::bounds) << std::optional<Window>();
        QTest::newRow("bounds not a dictionary") << with(WindowInfo::bounds, 5) << std::optional<Window>();
        Window layerless = w;
        layerless.layer = 0;
        QTest::newRow("no layer") << without(WindowInfo::layer) << std::optional(layerless);
        QTest::newRow("layer as text") << with(WindowInfo::layer, QStringLiteral("3")) << std::optional(layerless);
        Window opaque = w;
        opaque.alpha = 1.0;
        QTest::newRow("no alpha") << without(WindowInfo::alpha) << std::optional(opaque);
        QTest::newRow("alpha as text") << with(WindowInfo::alpha, QStringLiteral("0.5")) << std::optional(opaque);
    }

    void windowListEntries()
    {
        QFETCH(QVariantMap, entry);
        QFETCH(std::optional<Window>, window);
        QCOMPARE(Window::fromEntry(entry), window);
    }

    // The lists run from front to back, and the result keeps that order. The first window has a
    // special role: it can rule out the whole list, while an unsuitable one behind it is merely
    // left out.
    void candidates_data()
    {
        QTest::addColumn<QList<Window>>("windows");
        QTest::addColumn<QList<quint32>>("ids");
        const QRectF a(100, 100, 800, 600), b(300, 200, 600, 500);
        QTest::newRow("two plain windows") << QList { window(1, a), window(2, b, 51) } << QList<quint32> { 1, 2 };
        // Each of windows 3 to 7 fails one test: 99 wide, 99 high, alpha 0, layer 3, and pid 9,
        // which is our own. They stand in front of 1 and 2, so being skipped must not block the
        // rest.
        QTest::newRow("narrow, low, transparent, floating and our own skipped")
            << QList { window(3, QRectF(0, 0, 99, 500)), window(4, QRectF(0, 0, 500, 99)), window(5, a, 50, 0, 0),
                   window(6, a, 50, 3), window(7, a, 9), window(1, a), window(2, b, 51) }
            << QList<quint32> { 1, 2 };
        QTest::newRow("exactly 100 points counts")
            << QList { window(1, QRectF(0, 30, 100, 100)), window(2, b) } << QList<quint32> { 1, 2 };
        // Its height of 900 equals the screen's. It is only 700 wide, so height alone decides, and
        // windows 2 and 3 are not tiled behind it.
        QTest::newRow("a frontmost window as high as the screen blocks")
            << QList { window(1, QRectF(0, 0, 700, 900)), window(2, a), window(3, b) } << QList<quint32> {};
        // A window belongs to the screen that holds its centre. Here that is x = 1500 + 400 =
        // 1900, beyond the main screen's 1440.
        QTest::newRow("a frontmost window on another screen blocks")
            << QList { window(1, QRectF(1500, 100, 800, 600)), window(2, a), window(3, b) } << QList<quint32> {};
        QTest::newRow("others on another screen are left out")
            << QList { window(1, a), window(2, QRectF(1500, 100, 800, 600)), window(3, b) } << QList<quint32> { 1, 3 };
        // The centre is at x = 1040 + 400 = 1440, exactly the right edge. QRectF::contains would
        // count that edge as inside, so the test needs a stricter comparison.
        QTest::newRow("a centre on the screen's far edge is outside")
            << QList { window(1, a), window(2, QRectF(1040, 100, 800, 600)) } << QList<quint32> { 1 };
        QTest::newRow("nothing") << QList<Window> {} << QList<quint32> {};
    }

    void candidates()
    {
        QFETCH(QList<Window>, windows);
        QFETCH(QList<quint32>, ids);
        QList<quint32> found;
        for (const Window& w : ShortcutTap::candidates(windows, 9, mainScreen))
            found.append(w.id);
        QCOMPARE(found, ids);
    }

    // The left width is half the room, rounded to a whole number, and the right side takes the
    // rest, so no gap or overlap appears. 1439 / 2 = 719.5 gives 720 and 719. From -1000 with
    // width 1001, the left gets 501 and the right starts at -499. 1000.4 / 2 = 500.2 rounds down
    // to 500, and the fraction stays on the right.
    void splitRounding_data()
    {
        QTest::addColumn<QRectF>("room");
        QTest::addColumn<QRectF>("left");
        QTest::addColumn<QRectF>("right");
        QTest::newRow("odd width") << QRectF(0, 25, 1439, 795) << QRectF(0, 25, 720, 795) << QRectF(720, 25, 719, 795);
        QTest::newRow("even width") << QRectF(0, 25, 1440, 795) << QRectF(0, 25, 720, 795) << QRectF(720, 25, 720, 795);
        QTest::newRow("offset origin") << QRectF(-1000, 0, 1001, 700) << QRectF(-1000, 0, 501, 700)
                                       << QRectF(-499, 0, 500, 700);
        QTest::newRow("fractional width")
            << QRectF(0, 0, 1000.4, 100) << QRectF(0, 0, 500, 100) << QRectF(500, 0, 500.4, 100);
    }

    void splitRounding()
    {
        QFETCH(QRectF, room);
        QFETCH(QRectF, left);
        QFETCH(QRectF, right);
        const auto [l, r] = WindowArranger::halves(room);
        QCOMPARE(l, left);
        QCOMPARE(r, right);
    }

    void handlingKeys_data()
    {
        QTest::addColumn<KeyEvent>("event");
        QTest::addColumn<bool>("withRoom");
        QTest::addColumn<bool>("swallowed");
        QTest::addColumn<int>("calls");
        QTest::newRow("the shortcut") << key(123) << true << true << 1;
        QTest::newRow("no room published") << key(123) << false << false << 0;
        // Swallowing and acting are separate results: a repeat of the held shortcut must not tile
        // again, but it must not reach the frontmost application either.
        QTest::newRow("held: swallowed, not repeated") << key(123, controlShift, 1) << true << true << 0;
        QTest::newRow("another key") << key(125) << true << false << 0;
        QTest::newRow("with Option") << key(123, controlShift | KeyEvent::optionFlag) << true << false << 0;
    }

    void handlingKeys()
    {
        QFETCH(KeyEvent, event);
        QFETCH(bool, withRoom);
        QFETCH(bool, swallowed);
        QFETCH(int, calls);
        Arranging a;
        if (!withRoom)
            a.arranger.shortcut().setPlace({ std::nullopt, mainScreen });
        int called = 0;
        // With a handler of its own the test sees exactly what handle() passes on, and counts the
        // calls. A QCOMPARE that fails in here leaves only the lambda, but the failure is still
        // recorded.
        a.arranger.shortcut().onShortcut = [&](const QList<Window>& found, Side side, const QRectF& r) {
            ++called;
            QCOMPARE(found.size(), 2);
            QCOMPARE(found[0].id, a.safariWindow);
            QCOMPARE(side, Side::left);
            QCOMPARE(r, room);
        };
        QCOMPARE(a.arranger.shortcut().handle(event), swallowed);
        QCOMPARE(called, calls);
    }

    // The frontmost window takes the side the key names and the next one the other side, each 1440
    // / 2 = 720 wide.
    void theShortcutTilesTwoWindows_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QRectF>("front");
        QTest::addColumn<QRectF>("next");
        QTest::newRow("Left arrow") << qint64(123) << QRectF(0, 25, 720, 795) << QRectF(720, 25, 720, 795);
        QTest::newRow("End") << qint64(119) << QRectF(720, 25, 720, 795) << QRectF(0, 25, 720, 795);
    }

    void theShortcutTilesTwoWindows()
    {
        QFETCH(qint64, code);
        QFETCH(QRectF, front);
        QFETCH(QRectF, next);
        Arranging a;
        a.arranger.start();
        QVERIFY(a.arranger.shortcut().isStarted());
        // False means that the frontmost application did not get the key, because the tap
        // swallowed it.
        QCOMPARE(a.press(key(code)), std::optional<bool>(false));
        QTRY_COMPARE(a.f.frame(a.safariWindow), front);
        QCOMPARE(a.f.frame(a.notesWindow), next);
        // Both raised, the frontmost last, so it stays in front.
        QCOMPARE(a.f.ws().windows().first().number, a.safariWindow);
        QCOMPARE(a.f.ws().windows().at(1).number, a.notesWindow);
    }

    void withOneWindowTheKeyPassesThrough()
    {
        Arranging a;
        a.arranger.start();
        // Leaves a single candidate. Tiling needs two, so the shortcut must let the key through
        // and leave the remaining window where it is.
        a.f.ws().quit(a.f.notes->truePid());
        a.f.settle();
        QSignalSpy delivered(&a.f.mac.keyTap(), &SimKeyTap::keyDelivered);
        QCOMPARE(a.press(key(123)), std::optional<bool>(true));
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(a.f.frame(a.safariWindow), QRectF(100, 100, 800, 600));
        // Other keys pass as well.
        QCOMPARE(a.press(key(0, 0)), std::optional<bool>(true));
    }

    void aCandidateWithoutAStandardWindowIsSkipped()
    {
        Arranging a;
        const Window front = window(a.safariWindow, QRectF(100, 100, 800, 600), a.f.safari->truePid());
        // The pid is real but no window has the number 4242, so the lookup fails on the window and
        // not on the application.
        const Window gone = window(4242, QRectF(200, 200, 500, 400), a.f.notes->truePid());
        // Only one of the two can be moved, so nothing is: the front window isn't tiled on its
        // own.
        a.arranger.arrange({ front, gone }, Side::left, room);
        QCOMPARE(a.f.frame(a.safariWindow), QRectF(100, 100, 800, 600));
        // With a third that has one, the first two that do are tiled.
        const Window third = window(a.notesWindow, QRectF(200, 200, 500, 400), a.f.notes->truePid());
        a.arranger.arrange({ front, gone, third }, Side::left, room);
        QCOMPARE(a.f.frame(a.safariWindow), QRectF(0, 25, 720, 795));
        QCOMPARE(a.f.frame(a.notesWindow), QRectF(720, 25, 720, 795));
    }

    void theTapComesBackAfterTheSystemSwitchesItOff()
    {
        Arranging a;
        a.arranger.start();
        const quint64 port = a.arranger.shortcut().port();
        // macOS switches off a tap that answers too slowly and tells it so with an event of this
        // type. A tap that ignored the event would leave the shortcut dead.
        a.f.mac.keyTap().disableTap(port, KeyEvent::tapDisabledByTimeout);
        QTRY_VERIFY(a.f.mac.keyTap().isTapEnabled(port));
        // An enabled tap isn't proof enough, so a real press shows that events are handled again:
        // the key is swallowed and the front window goes to the right half.
        QCOMPARE(a.press(key(124)), std::optional<bool>(false));
        QTRY_COMPARE(a.f.frame(a.safariWindow), QRectF(720, 25, 720, 795));
    }

    void startsOnceAndOnlyWhenTrusted()
    {
        Arranging a;
        // Trust is taken away before start(), which must then create no tap at all, so that the
        // key passes through untouched.
        a.f.ax().setTrusted(false);
        a.arranger.start();
        QVERIFY(!a.arranger.shortcut().isStarted());
        QCOMPARE(a.f.mac.keyTap().liveTapCount(), 0);
        QCOMPARE(a.press(key(123)), std::optional<bool>(true));

        // A second desktop with the fixture's own trust setting. Two starts must leave one tap, or
        // each press would be handled twice.
        Arranging b;
        b.arranger.start();
        b.arranger.start();
        QCOMPARE(b.f.mac.keyTap().liveTapCount(), 1);
    }
};

VARNET_TEST_GUILESS_MAIN(TestWindowArranger)
#include "test_window_arranger.moc"
