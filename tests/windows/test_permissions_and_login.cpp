// The permission section of the settings, the login item and its row, and
// what the simulated Mac offers them.
#include "WindowsFixture.h"
#include "windows/FormControls.h"
#include "windows/LoginItem.h"
#include "windows/Permissions.h"
#include "windows/SettingsView.h"

#include "TestMain.h"
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>

// Each test builds its own WindowsFixture, so permissions, login state and defaults never carry
// over from one test or data row to the next. Widgets are declared after the fixture they refer to
// and so are destroyed before it.
class TestPermissionsAndLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The same platform object is asked before and after each switch, so the answer has to follow
    // the Mac's present state and can't be remembered from the first call.
    void fullDiskAccessGuardsTheRecentDocuments()
    {
        WindowsFixture f;
        QVERIFY(Permissions::canReadRecentDocuments(*f.platform));
        f.mac->setFullDiskAccess(false);
        QVERIFY(!Permissions::canReadRecentDocuments(*f.platform));
        // Other folders stay readable.
        QVERIFY(f.platform->fileOperations.contentsOfDirectory(
            f.mac->places().homeFolder() + QStringLiteral("/Documents")));
        f.mac->setFullDiskAccess(true);
        QVERIFY(Permissions::canReadRecentDocuments(*f.platform));
    }

    void bothGrantedPollsNothing()
    {
        WindowsFixture f;
        // A fresh fixture has both permissions granted, so showing the section finds nothing to
        // wait for and starts no timer.
        AppMenuAccessSection section(*f.platform, f.clock);
        section.show();
        QVERIFY(section.showsWindows() && section.showsRecents());
        QVERIFY(!section.isPolling());
    }

    void missingPermissionsArePolledUntilGranted()
    {
        WindowsFixture f;
        f.mac->accessibility().setTrusted(false);
        f.mac->setFullDiskAccess(false);
        AppMenuAccessSection section(*f.platform, f.clock);
        section.show();
        // The buttons are found by object name. Renaming one in the section makes findChild return
        // null, and the test then crashes on the next line instead of failing with a message.
        auto* allowWindows = section.findChild<QPushButton*>(QStringLiteral("allowAccessibility"));
        auto* allowRecents = section.findChild<QPushButton*>(QStringLiteral("allowFullDiskAccess"));
        QVERIFY(allowWindows->isVisible() && allowRecents->isVisible());
        QVERIFY(section.isPolling());

        // The click only raises the prompt. Trust stays off until the test grants it below, which
        // is what lets the polling be observed.
        allowWindows->click();
        QCOMPARE(f.mac->accessibility().promptCount(), 1);
        allowRecents->click();
        QCOMPARE(f.mac->fileOperations().openedSettingsPanes().last(),
            QStringLiteral("com.apple.preference.security?Privacy_AllFiles"));

        f.mac->accessibility().setTrusted(true);
        // The section polls about once a second on the stepped clock. At 0.9 s the grant is not
        // yet noticed; at 0.9 + 0.2 = 1.1 s the first poll has passed and it is.
        f.clock.advance(0.9);
        QVERIFY(!section.showsWindows());
        f.clock.advance(0.2);
        QVERIFY(section.showsWindows());
        QVERIFY(!allowWindows->isVisible());
        // One permission is still missing, so the polling goes on.
        QVERIFY(section.isPolling());
        f.mac->setFullDiskAccess(true);
        // Slightly over a full second, so a poll falls inside this step whether the period is
        // counted from the last poll or from the last advance.
        f.clock.advance(1.01);
        QVERIFY(section.showsRecents());
        QVERIFY(!section.isPolling());

        // Taken back and noticed (the application became active): polling again.
        f.mac->setFullDiskAccess(false);
        // Polling stopped once both were granted, so nothing would notice the loss by itself;
        // refresh has to be called to look again and restart it.
        section.refresh();
        QVERIFY(section.isPolling());
        // Hiding stops the polling even though a permission is still missing.
        section.hide();
        QVERIFY(!section.isPolling());
    }

    // The columns registered and setUpAfter are separate because the two can differ: the set-up
    // key records that the first start was dealt with, not that the app was registered.
    void firstStartRegistration_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<bool>("testRun");
        QTest::addColumn<bool>("setUpBefore");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("setUpAfter");
        QTest::newRow("from Applications") << "/Applications/Varnet.app" << false << false << true << true;
        QTest::newRow("already set up") << "/Applications/Varnet.app" << false << true << false << true;
        // From a disk image or a translocated path nothing is registered and the key stays unset,
        // so a later start from Applications still counts as the first one and registers.
        QTest::newRow("from a disk image") << "/Volumes/Varnet/Varnet.app" << false << false << false << false;
        QTest::newRow("translocated") << "/private/var/folders/x/AppTranslocation/1234/d/Varnet.app" << false << false
                                      << false << false;
        // A test run marks the set-up as done without registering anything.
        QTest::newRow("under a test run") << "/Applications/Varnet.app" << true << false << false << true;
    }
    void firstStartRegistration()
    {
        QFETCH(QString, bundle);
        QFETCH(bool, testRun);
        QFETCH(bool, setUpBefore);
        QFETCH(bool, registered);
        QFETCH(bool, setUpAfter);
        WindowsFixture f;
        // The key alone must hold registration back: in this row the login item is off, yet the
        // count has to stay 0.
        if (setUpBefore)
            f.defaults().setValue(LoginItem::setUpKey, true);
        LoginItem::setUpIfNeeded(f.defaults(), bundle, testRun, f.platform->loginItems);
        QCOMPARE(f.mac->loginItems().registrationCount(), registered ? 1 : 0);
        QCOMPARE(LoginItem::state(f.platform->loginItems), registered ? LoginItem::State::on : LoginItem::State::off);
        QCOMPARE(f.defaults().boolForKey(LoginItem::setUpKey), setUpAfter);
    }

    void switchedOffStaysOffAtTheNextStart()
    {
        WindowsFixture f;
        LoginItem::setUpIfNeeded(
            f.defaults(), QStringLiteral("/Applications/Varnet.app"), false, f.platform->loginItems);
        // Switching off leaves the set-up key in place, and that is what the second start goes by.
        // Without it, the item would be registered again against the user's choice.
        QVERIFY(LoginItem::setEnabled(f.platform->loginItems, false));
        LoginItem::setUpIfNeeded(
            f.defaults(), QStringLiteral("/Applications/Varnet.app"), false, f.platform->loginItems);
        QCOMPARE(LoginItem::state(f.platform->loginItems), LoginItem::State::off);
        // The count is of registrations made, so 1 means the first start registered and the second
        // did not.
        QCOMPARE(f.mac->loginItems().registrationCount(), 1);
    }

    void aFailedFirstRegistrationIsNotRetried()
    {
        WindowsFixture f;
        f.mac->loginItems().setFailure(QStringLiteral("Operation not permitted"));
        LoginItem::setUpIfNeeded(
            f.defaults(), QStringLiteral("/Applications/Varnet.app"), false, f.platform->loginItems);
        // The key is set even though registration failed, which puts later starts on the same path
        // as the "already set up" row above.
        QVERIFY(f.defaults().boolForKey(LoginItem::setUpKey));
        QCOMPARE(LoginItem::state(f.platform->loginItems), LoginItem::State::off);
    }

    void rowShowsTheThreeStates_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("toggleOn");
        QTest::addColumn<bool>("hint");
        QTest::newRow("off") << "off" << false << false;
        QTest::newRow("on") << "on" << true << false;
        // An item waiting for approval is registered already, so the toggle shows on, and the hint
        // with its button is what tells it apart from a plain on.
        QTest::newRow("needs approval") << "needs-approval" << true << true;
    }
    void rowShowsTheThreeStates()
    {
        QFETCH(QString, status);
        QFETCH(bool, toggleOn);
        QFETCH(bool, hint);
        WindowsFixture f;
        SimLoginItems& items = f.mac->loginItems();
        // Off is simply the state before any registration. For the others the approval flag is set
        // before registering, and both happen before the row is built, so the row must read the
        // state at its start.
        if (status != u"off") {
            items.setRequiresApproval(status == u"needs-approval");
            QVERIFY(items.registerApp());
        }
        LoginItemRow row(*f.platform);
        row.show();
        QCOMPARE(row.toggle()->isChecked(), toggleOn);
        auto* open = row.findChild<QPushButton*>(QStringLiteral("openLoginItems"));
        QCOMPARE(open->isVisible(), hint);
        QVERIFY(!row.error());
        if (hint) {
            open->click();
            QCOMPARE(f.mac->fileOperations().openedSettingsPanes().last(), SimLoginItems::settingsPane);
            // Switching off unregisters, and the hint goes.
            row.toggle()->click();
            QCOMPARE(row.state(), LoginItem::State::off);
            QVERIFY(!open->isVisible());
        }
    }

    void aFailedChangeShowsItsErrorUntilTheNextOne()
    {
        WindowsFixture f;
        SimLoginItems& items = f.mac->loginItems();
        LoginItemRow row(*f.platform);
        row.show();
        // The failure is set after the row is built, so the row starts off and without an error,
        // and the click is what meets it.
        items.setFailure(QStringLiteral("Operation not permitted"));
        row.toggle()->click();
        // The toggle falls back to off, since it shows the login item's real state and not what
        // was clicked.
        QVERIFY(!row.toggle()->isChecked());
        QCOMPARE(row.error(), std::optional<QString>(QStringLiteral("Operation not permitted")));
        auto* text = row.findChild<QLabel*>(QStringLiteral("loginItemError"));
        QVERIFY(text->isVisible());
        QCOMPARE(text->text(), QStringLiteral("Operation not permitted"));
        QCOMPARE(text->palette().color(QPalette::WindowText).red(), 215);
        // The simulated failure lasts until it is cleared. The next click then succeeds, which
        // both turns the toggle on and takes the old error away.
        items.setFailure(std::nullopt);
        row.toggle()->click();
        QVERIFY(row.toggle()->isChecked());
        QVERIFY(!row.error());
        QVERIFY(!text->isVisible());
    }

    // The control verbs change the same simulated state that the windows read, so each switch is
    // checked on the Mac itself as well as in the reply.
    void controlVerbsSwitchWhatTheWindowsRead()
    {
        WindowsFixture f;
        ControlServer& control = f.mac->control();
        QVERIFY(
            control.dispatch(QStringLiteral("permission"), { QStringLiteral("accessibility"), QStringLiteral("off") })
                .ok);
        QVERIFY(!f.mac->accessibility().isTrusted());
        QVERIFY(
            control
                .dispatch(QStringLiteral("permission"), { QStringLiteral("full-disk-access"), QStringLiteral("off") })
                .ok);
        QVERIFY(!f.mac->hasFullDiskAccess());
        // Without arguments the verb changes nothing and reports each permission's state by name.
        const auto states = control.dispatch(QStringLiteral("permission"), {}).result.toObject();
        QCOMPARE(states.value(QStringLiteral("accessibility")).toBool(), false);
        QCOMPARE(states.value(QStringLiteral("full-disk-access")).toBool(), false);
        // An unknown permission is refused, and so is a known one with a value other than on or
        // off.
        QVERIFY(!control.dispatch(QStringLiteral("permission"), { QStringLiteral("camera"), QStringLiteral("on") }).ok);
        QVERIFY(
            !control
                 .dispatch(QStringLiteral("permission"), { QStringLiteral("accessibility"), QStringLiteral("maybe") })
                 .ok);

        QCOMPARE(control.dispatch(QStringLiteral("login-item"), { QStringLiteral("needs-approval") }).ok, true);
        // The reply carries the status after the change, so on here also shows that the earlier
        // needs-approval has been replaced.
        QCOMPARE(control.dispatch(QStringLiteral("login-item"), { QStringLiteral("on") })
                     .result.toObject()
                     .value(QStringLiteral("status"))
                     .toString(),
            QStringLiteral("on"));
        // Arming the failure succeeds in itself; it is the next change that fails, with the given
        // text as its error.
        QVERIFY(control.dispatch(QStringLiteral("login-item"), { QStringLiteral("fail"), QStringLiteral("Nope") }).ok);
        const auto failed = control.dispatch(QStringLiteral("login-item"), { QStringLiteral("off") });
        QVERIFY(!failed.ok);
        QCOMPARE(failed.error, QStringLiteral("Nope"));

        // The picture's path is the Mac's.
        const auto picture = control.dispatch(QStringLiteral("desktop-picture"), {}).result.toObject();
        // The path is one inside the simulated Mac, so it must go through hostPath before the
        // host's file system can find the file.
        const QString path = picture.value(QStringLiteral("path")).toString();
        QVERIFY2(path.startsWith(QStringLiteral("/System/Library/")), qPrintable(path));
        QVERIFY(QFileInfo(f.mac->hostPath(path)).isFile());
        // This verb only reports, so an argument is refused.
        QVERIFY(!control.dispatch(QStringLiteral("desktop-picture"), { QStringLiteral("x") }).ok);
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
VARNET_TEST_MAIN(TestPermissionsAndLogin)
#include "test_permissions_and_login.moc"
