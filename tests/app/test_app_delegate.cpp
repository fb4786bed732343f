// The delegate's launch over a simulated Mac: the panel placed and kept
// placed, the start-up effects re-applied once per change, the reserved area
// published, and the move-to-Applications alert.
#include "app/AppDelegate.h"
#include "app/DockPanel.h"
#include "platform/Accessibility.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/sim/SimPointerMonitor.h"
#include "platform/sim/SimulatedMac.h"
#include "windows/LoginItem.h"
#include "windows/SettingsWindowController.h"
#include "windows/WelcomeView.h"

#include "TestMain.h"
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The macOS Dock and Rectangle are left alone, so nothing is restarted.
struct Launched {
    // Members are destroyed in reverse order, so the delegate goes first, while the clock, the
    // pointer and the Mac it was built on still exist, and the folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac;
    SimPointerMonitor pointer;
    ui::ManualClock clock;
    std::unique_ptr<AppDelegate> delegate;

    explicit Launched(const QStringList& arguments = {}, const QString& bundlePath = QString())
    {
        mac = std::make_unique<SimulatedMac>(dir.path());
        mac->seedIfEmpty();
        mac->preferences().standard().setValue(QStringLiteral("manageSystemDock"), false);
        mac->preferences().standard().setValue(QStringLiteral("manageRectangle"), false);
        // An empty path leaves the simulated application's bundle path as it was.
        if (!bundlePath.isEmpty())
            mac->application().setBundlePath(bundlePath);
        // Room for a macOS Dock that reserves 60 points.
        mac->screens().setScreens({ ScreenGeometry { QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 815) } });
        delegate = std::make_unique<AppDelegate>(mac->platform(), pointer, clock, arguments);
        // Both hooks are replaced between construction and launch(), so that launch already finds
        // them: one starts nothing, the other hands back no updater.
        delegate->startUpdater = [](const Platform&) {};
        delegate->settingsUpdater = [] { return nullptr; };
        delegate->launch();
        settle();
    }
    // Work already queued runs before time moves; the second drain takes in what the passing
    // second brought.
    void settle()
    {
        clock.drain();
        clock.advance(1);
        clock.drain();
    }
    QRect panel() const { return delegate->panel->geometry(); }
};

} // namespace

// Qt Test runs each private slot as a test. Each builds its own simulated Mac in its own temporary
// folder, so preferences and windows do not carry over from one to the next.
class TestAppDelegate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void launchPlacesThePanelAboveALeftAloneDock()
    {
        Launched l;
        QVERIFY(l.delegate->panel);
        QVERIFY(l.delegate->contentSize.height() > 0);
        QCOMPARE(l.panel().left(), 0);
        QCOMPARE(l.panel().width(), 1440);
        // Top plus height, because QRect::bottom() is one less than that sum. The visible frame
        // starts at 25 and is 815 high: 25 + 815 = 840, which leaves the lowest 60 of the screen's
        // 900 points free.
        QCOMPARE(l.panel().top() + l.panel().height(), 840); // the visible frame's bottom
        QVERIFY(l.delegate->panel->isVisible());
        // The pointer has not moved yet; the panel takes mouse events only once it is over the
        // bar.
        QVERIFY(l.delegate->panel->ignoresMouseEvents());
        QCOMPARE(l.delegate->settingsRequests(), 0);
        // The fitter learns where the bar's top is, in screen space.
        QVERIFY(l.delegate->windowFitter);
        // barRect is relative to the panel and counts downward, while dockTop counts up from the
        // screen's bottom edge. With a panel top at 640 and a bar 120 below it, this would give
        // 900 - 760 = 140.
        const double barTop = 900 - (l.panel().top() + l.delegate->tracker.barRect.top());
        QCOMPARE(l.delegate->windowFitter->dockTop, std::optional<double>(barTop));
    }

    void screenChangesReplaceThePanel()
    {
        Launched l;
        // Nothing is reserved at the bottom of this screen, so the panel must end at the full
        // 1080.
        l.mac->screens().setScreens({ SimScreens::screen(QRectF(0, 0, 1920, 1080)) });
        l.settle();
        QCOMPARE(l.panel().width(), 1920);
        QCOMPARE(l.panel().top() + l.panel().height(), 1080);
    }

    void aMovedPanelSnapsBack()
    {
        Launched l;
        const QRect placed = l.panel();
        // Moves the widget directly, without the delegate being asked; settle() then gives it the
        // turns it may need to put the panel back.
        l.delegate->panel->move(100, 100);
        l.settle();
        QCOMPARE(l.panel(), placed);
    }

    void theWindowServerKnowsThePanelAndNoOneElseMovesIt()
    {
        Launched l;
        const quint32 number = l.delegate->panel->windowNumber();
        QVERIFY(number != 0);
        // Looks the window up afresh at each call. A window the workspace does not know becomes a
        // default SimWindow, so the comparisons fail instead of reading an empty optional.
        const auto window = [&] { return l.mac->workspace().window(number).value_or(SimWindow()); };
        const qint32 own = l.mac->workspace().currentApplication()->processIdentifier();
        QCOMPARE(window().pid, own);
        QCOMPARE(window().frame, QRectF(l.panel()));

        l.mac->screens().setScreens({ SimScreens::screen(QRectF(0, 0, 1920, 1080)) });
        l.settle();
        QCOMPARE(window().frame, QRectF(l.panel()));

        // A window manager asks through accessibility, and is refused.
        const AXElement element(AXElement::Kind::window, own, number);
        SimAccessibility& ax = l.mac->accessibility();
        QCOMPARE(ax.setAttributeValue(element, QString::fromLatin1(AXAttribute::position), QPointF(100, 100)),
            AXError::cannotComplete);
        QCOMPARE(ax.setAttributeValue(element, QString::fromLatin1(AXAttribute::size), QSizeF(300, 300)),
            AXError::cannotComplete);
        // An error code alone would not show that the frame was left alone, so it is read again.
        QCOMPARE(window().frame, QRectF(l.panel()));
        // The comparison above would also hold if panel and window had both changed together; the
        // width rules that out.
        QCOMPARE(l.panel().width(), 1920);
    }

    void aSpaceTransitionFadesThePanelOutAndBackIn()
    {
        Launched l;
        // With this duration the transition stays under way until finishTransition() is called, so
        // the test can look at the panel in the middle of it.
        l.mac->spaces().setTransitionDuration(-1);
        const auto safari = l.mac->workspace().launch(QStringLiteral("com.apple.Safari"));
        QVERIFY(safari);
        const quint32 movie
            = l.mac->workspace().openWindow(safari->truePid(), QStringLiteral("Movie"), QRectF(100, 100, 800, 600));
        // Finer than settle(), which moves a whole second: Qt's event loop turns first, to let the
        // simulated Mac's notices in, then the clock moves by just the time asked for.
        const auto turn = [&](double seconds) {
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
            l.clock.advance(seconds);
            l.clock.drain();
        };
        turn(1);
        QCOMPARE(l.delegate->panel->windowOpacity(), 1.0);

        QVERIFY(l.mac->spaces().enterFullScreen(movie));
        turn(0.05);
        QCOMPARE(l.delegate->panel->windowOpacity(), 0.0);
        l.mac->spaces().finishTransition();
        // Sixty turns of 0.01 s give the panel 0.6 s to fade back in, in small steps as frames
        // would come.
        for (int i = 0; i < 60; ++i)
            turn(0.01);
        QVERIFY(l.delegate->model.isOverFullScreenApp());
        QCOMPARE(l.delegate->panel->windowOpacity(), 1.0);
    }

    void startUpEffectsRunAgainOncePerChange()
    {
        Launched l;
        QCOMPARE(l.delegate->startUpEffectRuns(), 1);
        // A burst of changes before the next turn is one re-run.
        l.delegate->model.setAutoHides(true);
        // The three changes end in true, unlike the state at launch. One run for each would make 1
        // + 3 = 4; the count must be 2.
        l.delegate->model.setAutoHides(false);
        l.delegate->model.setAutoHides(true);
        l.settle();
        QCOMPARE(l.delegate->startUpEffectRuns(), 2);
        QCOMPARE(l.delegate->windowFitter->dockTop, std::nullopt); // auto-hiding reserves nothing

        // While auto-hiding, full-screen changes do not re-apply.
        l.delegate->model.setOverFullScreenApp(true);
        l.settle();
        QCOMPARE(l.delegate->startUpEffectRuns(), 2);
        // Both changes come before the next settle(), so together they add one run: 2 + 1 = 3.
        l.delegate->model.setOverFullScreenApp(false);
        l.delegate->model.setAutoHides(false);
        l.settle();
        QCOMPARE(l.delegate->startUpEffectRuns(), 3);
        QVERIFY(l.delegate->windowFitter->dockTop.has_value());

        // Staying up, entering full screen does.
        l.delegate->model.setOverFullScreenApp(true);
        l.settle();
        QCOMPARE(l.delegate->startUpEffectRuns(), 4);
        QCOMPARE(l.delegate->windowFitter->dockTop, std::nullopt);
    }

    void pointerMovesReachTheTracker()
    {
        Launched l;
        const QRect panel = l.panel();
        // Relative to the panel, so the panel's corner is added to get the screen position the
        // pointer monitor deals in.
        const QRectF bar = l.delegate->tracker.barRect;
        // Tracked on the next turn, once for all the moves the turn brought.
        l.pointer.moveTo(QPointF(panel.left() + bar.center().x(), panel.top() + bar.center().y()));
        l.clock.drain();
        QVERIFY(!l.delegate->panel->ignoresMouseEvents());
        QVERIFY(l.delegate->pointer.location().has_value());
        // Near the top left of the screen, far from the bar at the bottom: the panel must give up
        // the mouse and the location must be cleared.
        l.pointer.moveTo(QPointF(10, 10));
        l.clock.drain();
        QVERIFY(l.delegate->panel->ignoresMouseEvents());
        QCOMPARE(l.delegate->pointer.location(), std::nullopt);
    }

    // A magnifying sweep widens the bar every frame; the panel spans the
    // screen and what is reserved hangs on the bar's top, so neither is
    // worked out again until that changes.
    void aMagnifyingSweepPlacesAndReservesNothing()
    {
        Launched l;
        l.delegate->model.setMagnification(true);
        l.settle();
        // Taken after settling, so these describe the bar at rest with magnification on but no
        // pointer over it.
        const QRect panel = l.panel();
        const QRectF bar = l.delegate->tracker.barRect;
        const std::optional<double> reserved = l.delegate->windowFitter->dockTop;
        QVERIFY(reserved.has_value());
        l.delegate->windowFitter->dockTop = -1; // stays, unless worked out again
        // The path runs in steps of 8 from just inside the bar's left edge to its centre. It uses
        // the copy taken at rest, so it does not shift while the live bar widens.
        for (double x = bar.left() + 4; x < bar.center().x(); x += 8) {
            l.pointer.moveTo(QPointF(panel.left() + x, panel.top() + bar.center().y()));
            // One frame's time for each move, so the bar is worked out along the way and not just
            // at the end.
            l.clock.advance(ui::FrameClock::interval);
        }
        // Shows that the sweep did magnify; with a bar that stayed still, the two checks below
        // would pass without proving anything.
        QVERIFY(l.delegate->tracker.barRect.width() > bar.width());
        QCOMPARE(l.panel(), panel);
        QCOMPARE(l.delegate->windowFitter->dockTop, std::optional<double>(-1));
        // A bar of another height reserves again.
        l.pointer.moveTo(QPointF(10, 10));
        l.delegate->model.setIconSize(64);
        l.settle();
        // Compared with the value from before the sweep, not with the -1 put in its place: larger
        // icons must raise the bar's top.
        QVERIFY(l.delegate->windowFitter->dockTop.has_value() && *l.delegate->windowFitter->dockTop > *reserved);
    }

    void settingsArgumentAsksForTheSettingsWindow()
    {
        // The program's name comes first, as in argv.
        Launched l({ QStringLiteral("varnet"), QStringLiteral("--settings") });
        QCOMPARE(l.delegate->settingsRequests(), 1);
        // The call is itself a request, the second one counted below.
        QVERIFY(!l.delegate->applicationShouldHandleReopen());
        QCOMPARE(l.delegate->settingsRequests(), 2);
    }

    void openDockSettingsNotificationAsksForTheSettingsWindow()
    {
        Launched l;
        QCOMPARE(l.delegate->settingsRequests(), 0);
        l.mac->notifications().post(QStringLiteral("somethingElse"));
        QCOMPARE(l.delegate->settingsRequests(), 0);
        l.mac->notifications().post(QStringLiteral("openDockSettings"));
        l.mac->notifications().post(QStringLiteral("openDockSettings"));
        // Counted without a settle(), and one for each post: unlike the start-up effects, requests
        // are not gathered into one.
        QCOMPARE(l.delegate->settingsRequests(), 2);
    }

    void firstStartWelcomesOnceAndRegistersTheLoginItem()
    {
        Launched l;
        PreferenceDomain& defaults = l.mac->preferences().standard();
        QVERIFY(l.delegate->welcome);
        QWidget* window = l.delegate->welcome->window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Welcome to Varnet"));
        QCOMPARE(defaults.boolValue(QStringLiteral("welcomed")), std::optional<bool>(true));
        QCOMPARE(defaults.boolValue(QStringLiteral("loginItemSetUp")), std::optional<bool>(true));
        QCOMPARE(LoginItem::state(l.mac->loginItems()), LoginItem::State::on);
        QCOMPARE(l.mac->application().activationPolicy(), ActivationPolicy::regular);

        // Toggling auto-hide re-applies the start-up effects; the window stays the one made.
        window->close();
        l.delegate->model.setAutoHides(true);
        l.settle();
        QVERIFY(!window->isVisible());

        // The next start over the same Mac shows nothing and registers nothing again.
        l.mac->loginItems().unregisterApp();
        // Reset first: the assignment alone would build the new delegate while the old one was
        // still alive on the same Mac.
        l.delegate.reset();
        l.delegate = std::make_unique<AppDelegate>(l.mac->platform(), l.pointer, l.clock);
        // The hooks belong to the delegate, so the new one needs them set again before its launch.
        l.delegate->startUpdater = [](const Platform&) {};
        l.delegate->settingsUpdater = [] { return nullptr; };
        l.delegate->launch();
        l.settle();
        // The temporary folder and the Mac are the same, so the welcomed preference from the first
        // start still holds.
        QVERIFY(!l.delegate->welcome);
        QCOMPARE(LoginItem::state(l.mac->loginItems()), LoginItem::State::off);
    }

    void showWelcomeAsksForItAtEveryStart()
    {
        Launched l;
        l.delegate->welcome->window()->close();
        l.mac->preferences().standard().setValue(QStringLiteral("showWelcome"), true);
        // The changed setting makes the start-up effects run again, which stands for another start
        // here. Without showWelcome the same change leaves a closed welcome window closed, as the
        // test before this one checks.
        l.delegate->model.setAutoHides(true);
        l.settle();
        QVERIFY(l.delegate->welcome->window()->isVisible());
    }

    void settingsWindowIsTheOneWindowEveryRequestBringsForward()
    {
        Launched l({ QStringLiteral("varnet"), QStringLiteral("--settings") });
        QVERIFY(l.delegate->settings);
        QWidget* window = l.delegate->settings->window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Dock Settings"));
        QCOMPARE(window->width(), 820);
        window->close();
        l.mac->notifications().post(QStringLiteral("openDockSettings"));
        // The same widget, not one that looks like it: closing only hides it, and the next request
        // shows it again.
        QCOMPARE(l.delegate->settings->window(), window);
        QVERIFY(window->isVisible());
        // The window's own pointer; the live dock's stays as it was.
        l.delegate->settings->pointer().setLocation(QPointF(10, 10));
        QCOMPARE(l.delegate->pointer.location(), std::nullopt);
    }

    void moveToApplicationsAlert_data()
    {
        // QFETCH and QTEST find the columns by these names. An empty answer means that no alert is
        // expected; the last two columns say whether one alert and one request to quit must come.
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("alerts");
        QTest::addColumn<bool>("quits");
        QTest::newRow("installed") << "/Applications/Varnet.app"
                                   << "" << false << false;
        QTest::newRow("from a disk image, kept") << "/Volumes/Varnet/Varnet.app"
                                                 << "Keep Using It Here" << true << false;
        QTest::newRow("from a disk image, quit") << "/Volumes/Varnet/Varnet.app"
                                                 << "Quit" << true << true;
    }
    // Does without Launched, whose constructor already settles: the alert must be looked for
    // between launch() and the first turn, and the answer and the spy must be in place before
    // launch.
    void moveToApplicationsAlert()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, answer);
        QTemporaryDir dir;
        SimulatedMac mac(dir.path());
        mac.preferences().standard().setValue(QStringLiteral("manageSystemDock"), false);
        mac.preferences().standard().setValue(QStringLiteral("manageRectangle"), false);
        mac.application().setBundlePath(bundle);
        if (!answer.isEmpty())
            mac.alerts().answerNext(answer);
        SimPointerMonitor pointer;
        ui::ManualClock clock;
        AppDelegate delegate(mac.platform(), pointer, clock);
        delegate.startUpdater = [](const Platform&) {};
        delegate.settingsUpdater = [] { return nullptr; };
        // Connected before launch(), so that no request to quit is missed.
        QSignalSpy quit(&delegate, &AppDelegate::terminateRequested);
        delegate.launch();
        QCOMPARE(mac.alerts().shownAlerts().size(), 0); // not during launch
        clock.drain();
        QTEST(mac.alerts().shownAlerts().size() == 1, "alerts");
        // The installed row has no alert, and first() must not be called on an empty list.
        if (!mac.alerts().shownAlerts().isEmpty()) {
            const Alert alert = mac.alerts().shownAlerts().first();
            QCOMPARE(alert.messageText, QStringLiteral("Move Varnet to Applications"));
            QCOMPARE(alert.buttons, (QStringList { QStringLiteral("Quit"), QStringLiteral("Keep Using It Here") }));
        }
        QTEST(quit.size() == 1, "quits");
    }
};

// The moc file is included below because a class with Q_OBJECT defined in a .cpp needs its
// generated code in the same file.
VARNET_TEST_MAIN(TestAppDelegate)
#include "test_app_delegate.moc"
