// The settings and welcome windows as they come and go: made once, brought
// back, and the application regular exactly while a titled one is open.
#include "WindowsFixture.h"
#include "platform/Preferences.h"
#include "windows/SettingsWindowController.h"
#include "windows/WelcomeView.h"
#include "windows/WindowPresentation.h"

#include "TestMain.h"
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>

namespace {

// Counts paints and layout requests of a window's widgets.
struct EventCounter : QObject {
    // The filter is meant to be installed on the application object, so it is offered the events
    // of every object and picks out those of one window itself.
    explicit EventCounter(QWidget* window)
        : m_window(window)
    {
    }
    // Counts an event when its receiver is the window or a widget inside it, since window() gives
    // the top-level widget for both. Widgets of other windows fail the comparison, and objects
    // that are no widgets, such as a QWindow, fail the cast.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == m_window) {
            // The comparison adds 0 or 1, so every other kind of event leaves both counts as they
            // were.
            paints += event->type() == QEvent::Paint;
            layouts += event->type() == QEvent::LayoutRequest;
        }
        // False passes the event on to its receiver; true would swallow the very paint being
        // counted.
        return false;
    }
    // Only compared by address and not owned.
    QWidget* m_window;
    int paints = 0;
    int layouts = 0;
};

// What the window system shows of the window: its buffer as last flushed.
QImage shown(QWidget* window)
{
    // Grabbing from the screen gives what was flushed, whereas QWidget::grab() would render the
    // widgets afresh and so could not tell that a buffer is gone. winId() makes a native window
    // where there is none, so call this only while the window has one.
    return window->screen()->grabWindow(window->winId()).toImage();
}

} // namespace

// Each test builds its own fixture and controllers, so no window state passes from one to the
// next. Time moves only where a test advances f.clock, and settle() comes before the checks that
// depend on deferred work.
class TestWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsWindowIsMadeOnceAndBroughtBack()
    {
        WindowsFixture f;
        SettingsWindowController settings(*f.model, f.services(), f.clock);
        // The constructor alone makes no window; the first show() does.
        QVERIFY(!settings.window());
        // Taken before the first show, so that the later check counts only what this controller
        // adds.
        const int observers = closeObserverCount();
        settings.show();
        QWidget* window = settings.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Dock Settings"));
        QCOMPARE(window->size(), QSize(820, 780));
        QVERIFY(isTitledWindow(window));
        QCOMPARE(f.mac->application().activationPolicy(), ActivationPolicy::regular);
        // Showing an open window again must neither replace it nor register a second close
        // observer, which is why the count below has risen by one after two shows.
        settings.show();
        QCOMPARE(settings.window(), window);
        QCOMPARE(closeObserverCount(), observers + 1);
        // Closing keeps the window, view and pointer for the next show.
        SettingsView* view = settings.view();
        // Closing only hides: the pointers taken before it are compared again after the next show,
        // so the window must not be deleted on close.
        window->close();
        QVERIFY(!window->isVisible());
        settings.show();
        QCOMPARE(settings.window(), window);
        QCOMPARE(settings.view(), view);
        QVERIFY(window->isVisible());
    }

    // A closed window lets go of its native window and buffer; shown again it
    // has them back, with the same widgets, size and place, and paints.
    void aClosedWindowLetsGoOfItsNativeWindow_data()
    {
        QTest::addColumn<bool>("settingsWindow");
        QTest::newRow("settings") << true;
        QTest::newRow("welcome") << false;
    }
    // The same steps run for either window: show, hide and show at once, close, then show again.
    // The native window is compared before and after, while the widgets must stay the same objects
    // throughout.
    void aClosedWindowLetsGoOfItsNativeWindow()
    {
        QFETCH(bool, settingsWindow);
        WindowsFixture f;
        SettingsWindowController settings(*f.model, f.services(), f.clock);
        WelcomeWindowController welcome(*f.platform, f.clock);
        auto show = [&] { settingsWindow ? settings.show() : welcome.show(); };
        show();
        // The cast is needed for holdsNativeWindow(), and gives null for a window of another
        // class, which the next check catches.
        auto* window = dynamic_cast<TitledWindow*>(settingsWindow ? settings.window() : welcome.window());
        QVERIFY(window);
        // The two views have different classes, so one arm is cast to QWidget* to give the
        // conditional a common type.
        QWidget* view = settingsWindow ? static_cast<QWidget*>(settings.view()) : welcome.view();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        f.settle();
        // Recorded once the window is exposed and settled, as the place it must come back to.
        const QRect geometry = window->geometry();
        QVERIFY(window->holdsNativeWindow() && window->windowHandle() && window->backingStore());

        // Hidden while shown again on the same turn: nothing is let go.
        window->hide();
        // No settle() between hide and show, so a release put off by the hide has to find the
        // window visible again and leave it alone.
        show();
        f.settle();
        QVERIFY(window->holdsNativeWindow() && window->isVisible());

        window->close();
        QVERIFY(window->holdsNativeWindow()); // not while it is closing
        // The release happens only once control is back in the event loop, so it shows after
        // settle() and not straight after close().
        f.settle();
        QVERIFY(!window->holdsNativeWindow());
        QVERIFY(!window->windowHandle());
        QVERIFY(!window->backingStore());

        // Installed only after the window was let go, so the paints counted belong to the second
        // showing alone.
        EventCounter counter(window);
        qApp->installEventFilter(&counter);
        show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        f.settle();
        qApp->removeEventFilter(&counter);
        QCOMPARE(settingsWindow ? settings.window() : welcome.window(), window);
        QCOMPARE(settingsWindow ? static_cast<QWidget*>(settings.view()) : welcome.view(), view);
        QVERIFY(window->holdsNativeWindow() && window->windowHandle() && window->backingStore());
        // The native window is a new one, so size and place must have been carried over from the
        // widget.
        QCOMPARE(window->geometry(), geometry);
        QVERIFY(view->isVisible());
        QVERIFY(counter.paints > 0);
        QCOMPARE(f.mac->application().activationPolicy(), ActivationPolicy::regular);
    }

    // Still for a while, a shown window lets go of its buffer's pixels; the
    // next paint, whatever asks for it, brings back the whole window as it was.
    void aStillWindowLetsGoOfItsPixels_data()
    {
        // The second column chooses what brings the pixels back: "expose" sends an event to the
        // native window, and the other value repaints a single button.
        QTest::addColumn<bool>("settingsWindow");
        QTest::addColumn<QString>("comeBack");
        QTest::newRow("settings, exposed") << true << "expose";
        QTest::newRow("welcome, exposed") << false << "expose";
        QTest::newRow("settings, one widget repaints") << true << "update";
        QTest::newRow("welcome, one widget repaints") << false << "update";
    }
    // Takes a picture of the settled window, lets the clock pass the limit, checks that the pixels
    // are gone, then wakes the window and compares a second picture with the first.
    void aStillWindowLetsGoOfItsPixels()
    {
        QFETCH(bool, settingsWindow);
        QFETCH(QString, comeBack);
        WindowsFixture f;
        SettingsWindowController settings(*f.model, f.services(), f.clock);
        WelcomeWindowController welcome(*f.platform, f.clock);
        settingsWindow ? settings.show() : welcome.show();
        auto* window = dynamic_cast<TitledWindow*>(settingsWindow ? settings.window() : welcome.window());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        f.settle();
        const QImage before = shown(window);
        // QImage counts device pixels and the widget logical ones, so this equality also expects a
        // device pixel ratio of 1.
        QCOMPARE(before.size(), window->size());
        QVERIFY(window->holdsPixels());

        // The first step stops 0.1 s short of stillSeconds and the second ends 0.1 s past it,
        // which pins the limit from both sides.
        f.clock.advance(TitledWindow::stillSeconds - 0.1);
        f.settle();
        QVERIFY(window->holdsPixels());
        f.clock.advance(0.2);
        f.settle();
        QVERIFY(!window->holdsPixels());
        // Unlike closing, stillness gives up the pixels alone: the window stays visible and keeps
        // its native window.
        QVERIFY(window->isVisible() && window->windowHandle());
        QVERIFY(shown(window).isNull());

        if (comeBack == "expose") {
            // Sent straight to the native window, as the window system would when the window needs
            // its contents again.
            QExposeEvent expose(QRegion(window->rect()));
            QCoreApplication::sendEvent(window->windowHandle(), &expose);
        } else {
            // Only the button's own area is asked for. With the old buffer gone, the rest of the
            // window must be painted as well, or the picture would differ outside the button.
            window->findChild<QPushButton*>()->update();
        }
        f.settle();
        QVERIFY(window->holdsPixels());
        const QImage after = shown(window);
        QCOMPARE(after.size(), before.size());
        // Compares the pixels themselves, so a part left blank fails even though the size is
        // right.
        QVERIFY(after == before);
    }

    // A window that paints, or is pointed at, now and then keeps its pixels;
    // once still it lets go of them, and then nothing of it waits on the clock.
    void aBusyWindowKeepsItsPixels_data()
    {
        QTest::addColumn<bool>("byInput");
        QTest::newRow("painting") << false;
        QTest::newRow("pointer moving") << true;
    }
    // Each round advances 0.6 of the limit. Two rounds make 1.2 limits, so without the activity in
    // between the pixels would be gone by the second round, and ten rounds cover six limits in
    // all.
    void aBusyWindowKeepsItsPixels()
    {
        QFETCH(bool, byInput);
        WindowsFixture f;
        WelcomeWindowController welcome(*f.platform, f.clock);
        welcome.show();
        auto* window = dynamic_cast<TitledWindow*>(welcome.window());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        f.settle();
        QPushButton* done = welcome.view()->doneButton();
        for (int i = 0; i < 10; ++i) {
            f.clock.advance(TitledWindow::stillSeconds * 0.6);
            // The pointer goes to a new x each round, from 10 to 19, so every move is a real
            // change of position.
            if (byInput)
                QTest::mouseMove(window->windowHandle(), QPoint(10 + i, 10));
            else
                done->update();
            f.settle();
            QVERIFY(window->holdsPixels());
        }
        // One whole limit with neither paint nor input, counted from the last round.
        f.clock.advance(TitledWindow::stillSeconds + 0.1);
        f.settle();
        QVERIFY(!window->holdsPixels());
        // Only the permissions poll is left.
        QCOMPARE(f.clock.pendingTimers(), 1);
        // The one timer left is the view's poll, which goes on while the window is shown, so the
        // wait for stillness must not start itself again after the pixels are gone.
        QVERIFY(welcome.view()->isPolling());
    }

    void showingAMinimisedWindowRestoresIt()
    {
        WindowsFixture f;
        SettingsWindowController settings(*f.model, f.services(), f.clock);
        settings.show();
        settings.window()->showMinimized();
        QVERIFY(settings.window()->isMinimized());
        // The window already exists and is minimised, so show() has to clear that state as well as
        // bring it forward.
        settings.show();
        QVERIFY(!settings.window()->isMinimized());
    }

    // Opens both windows and closes them one by one, then repeats with one. The policy has to
    // depend on whether some titled window is still open, not on which was closed last.
    void activationPolicyFollowsTheTitledWindows()
    {
        WindowsFixture f;
        ApplicationObject& app = f.mac->application();
        QCOMPARE(app.activationPolicy(), ActivationPolicy::accessory);
        SettingsWindowController settings(*f.model, f.services(), f.clock);
        WelcomeWindowController welcome(*f.platform, f.clock);
        // A borderless panel of ours never keeps the application regular.
        QWidget panel(nullptr, Qt::Window | Qt::FramelessWindowHint);
        // Stays shown to the end, so each return to accessory below happens with a visible
        // borderless window around.
        panel.show();
        QVERIFY(!isTitledWindow(&panel));

        settings.show();
        welcome.show();
        QCOMPARE(app.activationPolicy(), ActivationPolicy::regular);
        settings.window()->close();
        QCOMPARE(app.activationPolicy(), ActivationPolicy::regular); // the welcome window is still open
        welcome.window()->close();
        QCOMPARE(app.activationPolicy(), ActivationPolicy::accessory);

        settings.show();
        QCOMPARE(app.activationPolicy(), ActivationPolicy::regular);
        settings.window()->close();
        QCOMPARE(app.activationPolicy(), ActivationPolicy::accessory);
        // Closing again while already an accessory changes nothing else.
        settings.window()->close();
        QCOMPARE(app.activationPolicy(), ActivationPolicy::accessory);
        // There are three show() calls above and each must bring the application forward; the
        // lower bound leaves room for further activations.
        QVERIFY(f.mac->application().activationCount() >= 3);
    }

    // The rows fix this rule: showWelcome set to true wins over everything; otherwise the window
    // shows unless welcomed or askedToHide is true. A key set to false counts the same as one that
    // is not there.
    void welcomeRules_data()
    {
        QTest::addColumn<QVariant>("showWelcome");
        QTest::addColumn<QVariant>("welcomed");
        QTest::addColumn<QVariant>("askedToHide");
        QTest::addColumn<bool>("shows");
        // An invalid QVariant stands for a key that is not set, which is a different case from a
        // stored false.
        const QVariant none;
        QTest::newRow("fresh") << none << none << none << true;
        QTest::newRow("welcomed") << none << QVariant(true) << none << false;
        QTest::newRow("welcomed false") << none << QVariant(false) << none << true;
        QTest::newRow("show every start") << QVariant(true) << QVariant(true) << none << true;
        QTest::newRow("show every start, asked to hide") << QVariant(true) << none << QVariant(true) << true;
        QTest::newRow("asked to hide the Dock") << none << none << QVariant(true) << false;
        QTest::newRow("welcomed and asked") << none << QVariant(true) << QVariant(true) << false;
        QTest::newRow("showWelcome false") << QVariant(false) << none << none << true;
    }
    void welcomeRules()
    {
        QFETCH(QVariant, showWelcome);
        QFETCH(QVariant, welcomed);
        QFETCH(QVariant, askedToHide);
        QFETCH(bool, shows);
        WindowsFixture f;
        PreferenceDomain& d = f.defaults();
        // Columns without a valid value are skipped, so "fresh" writes none of the three keys and
        // "welcomed and asked" writes two.
        for (const auto& [key, value] : { std::pair { QStringLiteral("showWelcome"), showWelcome },
                 std::pair { QStringLiteral("welcomed"), welcomed },
                 std::pair { QStringLiteral("askedToHideSystemDock"), askedToHide } })
            if (value.isValid())
                d.setValue(key, value);
        // The decision needs only the domain, so no controller is made here.
        QCOMPARE(WelcomeWindowController::shouldShow(d), shows);
    }

    void welcomeWindowShowsTheTextsAndClosesWithReturn()
    {
        WindowsFixture f;
        WelcomeWindowController welcome(*f.platform, f.clock);
        welcome.show();
        QWidget* window = welcome.window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Welcome to Varnet"));
        QCOMPARE(window->width(), 520);
        QVERIFY(window->height() > 200);
        QCOMPARE(f.mac->application().activationPolicy(), ActivationPolicy::regular);
        // The key goes to the view and not to the button, so Return must work without a click or
        // focus given to Done first.
        QTest::keyClick(welcome.view(), Qt::Key_Return);
        QVERIFY(!window->isVisible());
        QCOMPARE(f.mac->application().activationPolicy(), ActivationPolicy::accessory);
        welcome.show();
        QCOMPARE(welcome.window(), window);
    }

    // No widget of either window uses a style sheet: one would bring Qt's
    // whole style-sheet engine into the dock, at every first start for the
    // welcome window, and for good once the settings have been open.
    void noWindowUsesAStyleSheet_data()
    {
        QTest::addColumn<bool>("settingsWindow");
        QTest::newRow("settings") << true;
        QTest::newRow("welcome") << false;
    }
    void noWindowUsesAStyleSheet()
    {
        QFETCH(bool, settingsWindow);
        WindowsFixture f;
        SettingsWindowController settings(*f.model, f.services(), f.clock);
        WelcomeWindowController welcome(*f.platform, f.clock);
        settingsWindow ? settings.show() : welcome.show();
        QWidget* window = settingsWindow ? settings.window() : welcome.window();
        const QList<QWidget*> widgets = window->findChildren<QWidget*>();
        // Guards the loop below, which would pass without checking anything if the window had no
        // children.
        QVERIFY(widgets.size() > 10);
        // The message gives the widget's class, as the check alone would not tell which of them
        // failed.
        for (const QWidget* widget : widgets)
            QVERIFY2(widget->styleSheet().isEmpty(), widget->metaObject()->className());
    }

    // "Done" is the window's default button, drawn by hand: the accent fill,
    // darker while pressed, white text, rounded corners showing the window.
    void welcomeDoneButtonLooksAndActsAsTheDefault_data()
    {
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("at rest") << false << QColor(0, 122, 255);
        QTest::newRow("pressed") << true << QColor(0, 98, 204);
    }
    // Grabs the button in the row's state and samples single pixels, then lets it go and clicks it
    // to see that the window closes.
    void welcomeDoneButtonLooksAndActsAsTheDefault()
    {
        QFETCH(bool, pressed);
        QFETCH(QColor, fill);
        WindowsFixture f;
        WelcomeWindowController welcome(*f.platform, f.clock);
        welcome.show();
        QPushButton* done = welcome.view()->doneButton();
        QVERIFY(done->isDefault());
        QCOMPARE(done->text(), QStringLiteral("Done"));
        QVERIFY(done->width() >= 96 && done->height() >= 32);

        // setDown() changes only how the button is drawn and emits no click, so the window stays
        // open while it is grabbed.
        done->setDown(pressed);
        const QImage image = done->grab().toImage();
        const int middle = image.height() / 2;
        // Both samples lie four pixels in from their edge at half height, past the rim and clear
        // of the title: in an image 96 wide these are x = 4 and x = 91.
        QCOMPARE(image.pixelColor(4, middle), fill);
        QCOMPARE(image.pixelColor(image.width() - 5, middle), fill);
        QVERIFY(image.pixelColor(0, 0).lightness() > 200); // the window shows in the rounded corner
        int white = 0;
        // Counts bright pixels along the middle row. The fills have a lightness of about 127 and
        // 102, well under 230, so only the white title can add to the count.
        for (int x = 0; x < image.width(); ++x)
            white += image.pixelColor(x, middle).lightness() > 230;
        QVERIFY(white > 3); // the title

        // Undone first, so that the click starts from rest and gives exactly one clicked signal.
        done->setDown(false);
        QSignalSpy clicked(done, &QPushButton::clicked);
        QTest::mouseClick(done, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QVERIFY(!welcome.window()->isVisible());
    }

    void welcomeRowsFollowThePermissionsLive()
    {
        WindowsFixture f;
        // Both permissions are refused before the window is made, so both buttons are there at
        // first.
        f.mac->accessibility().setTrusted(false);
        f.mac->setFullDiskAccess(false);
        WelcomeWindowController welcome(*f.platform, f.clock);
        welcome.show();
        WelcomeView* view = welcome.view();
        // The buttons are looked up by object name, so renaming them in the view makes these
        // pointers null.
        auto* allow = view->findChild<QPushButton*>(QStringLiteral("allowAccessibility"));
        auto* open = view->findChild<QPushButton*>(QStringLiteral("openFullDiskAccess"));
        QVERIFY(allow->isVisible() && open->isVisible());
        QCOMPARE(allow->text(), QStringLiteral("Allow…"));
        QCOMPARE(open->text(), QStringLiteral("Open Settings…"));

        allow->click();
        QCOMPARE(f.mac->accessibility().promptCount(), 1);
        open->click();
        QCOMPARE(f.mac->fileOperations().openedSettingsPanes(),
            QStringList { QStringLiteral("com.apple.preference.security?Privacy_AllFiles") });

        f.mac->accessibility().setTrusted(true);
        // Just over the one second between polls, so the view has had the chance to notice the
        // change.
        f.clock.advance(1.01);
        QVERIFY(view->hasAccessibility());
        QVERIFY(!allow->isVisible());
        // Granted separately, so each row has to follow its own permission.
        f.mac->setFullDiskAccess(true);
        f.clock.advance(1.01);
        QVERIFY(!open->isVisible());
        // It goes on while shown: a permission taken back shows too.
        QVERIFY(view->isPolling());
        f.mac->accessibility().setTrusted(false);
        f.clock.advance(1.01);
        QVERIFY(allow->isVisible());
        welcome.window()->close();
        // Closing must stop the poll, or a hidden window would go on asking every second.
        QVERIFY(!view->isPolling());
    }

    // The poll runs every second for as long as the window is shown; one that
    // finds nothing changed must not repaint or lay out anything.
    void aPollThatFindsNothingChangedRepaintsNothing()
    {
        WindowsFixture f;
        // Starts refused, so that a real change is left for the end of the test.
        f.mac->accessibility().setTrusted(false);
        WelcomeWindowController welcome(*f.platform, f.clock);
        welcome.show();
        QVERIFY(QTest::qWaitForWindowExposed(welcome.window()));
        // The first paints and layouts must be over before the counter goes in, or they would be
        // taken for the poll's.
        f.settle();
        EventCounter counter(welcome.window());
        qApp->installEventFilter(&counter);
        for (int i = 0; i < 5; ++i) {
            f.clock.advance(1.01);
            f.settle();
        }
        // Rules out that the zeros below come from a poll that had stopped.
        QVERIFY(welcome.view()->isPolling());
        QCOMPARE(counter.paints, 0);
        QCOMPARE(counter.layouts, 0);

        // A real change must paint, which also shows that the counter was able to see paints all
        // along.
        f.mac->accessibility().setTrusted(true);
        f.clock.advance(1.01);
        f.settle();
        QVERIFY(counter.paints > 0);
        qApp->removeEventFilter(&counter);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// here, after the class.
VARNET_TEST_MAIN(TestWindows)
#include "test_windows.moc"
