/*
 * Exercises an Updater at three distances: over fakes whose results the test reports by hand, over
 * a simulated framework that reads a feed from a loopback HTTP server, and in a separate process
 * driven through control commands. The fake-based tests call noUpdateFound and updateCycleFinished
 * themselves, then read counters in the fakes and the answers the callback collected. Order
 * matters in them: noUpdateFound sets the verdict, and the end of the updateInformation cycle
 * turns that verdict into an answer. The two feed tests must keep the event loop running, since
 * the server lives in the test process.
 */
#include "platform/LoopbackHttpServer.h"
#include "platform/UpdateFixture.h"

#include "app/Updater.h"
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimApplicationObject.h"
#include "platform/sim/SimUpdateFramework.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/SystemApps.h"

#include "TestMain.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Counts the requests and reports nothing back, so a check stays pending until the test itself
// calls the updater's delegate methods.
class FakeUpdater : public SoftwareUpdater {
public:
    bool automatic = true;
    // Set only by the tests. Starting a probe doesn't raise it, which lets a second checkNow()
    // start another probe while the first callback still waits.
    bool underWay = false;
    int userChecks = 0;
    int backgroundChecks = 0;
    int probes = 0;

    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool checks) override { automatic = checks; }
    bool sessionInProgress() const override { return underWay; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void checkForUpdateInformation() override { ++probes; }
};

// Counts its checks apart from the probes in FakeUpdater, so a test can tell a check that opens
// the window from a silent one. It holds references only, so the framework that owns both the
// updater and the counter must outlive it.
class FakeController : public UpdaterController {
public:
    explicit FakeController(FakeUpdater& updater, int& checks)
        : m_updater(updater)
        , m_checks(checks)
    {
    }
    SoftwareUpdater& updater() override { return m_updater; }
    void checkForUpdates() override { ++m_checks; }

private:
    FakeUpdater& m_updater;
    int& m_checks;
};

// Owns the updater and the counters itself, so a test can set them before a controller exists and
// read them after the controller has been handed over.
class FakeFramework : public UpdateFramework {
public:
    FakeUpdater updater;
    int controllersMade = 0;
    int controllerChecks = 0;
    bool startedAtOnce = false;
    // Borrowed pointers, kept to compare with the Updater's address and never called through.
    UpdaterDelegate* updaterDelegate = nullptr;
    UserDriverDelegate* userDriverDelegate = nullptr;

    // Each call makes a new controller over the same FakeUpdater and the same counter, and
    // overwrites the recorded arguments. A second controller therefore shows up in controllersMade
    // alone.
    std::unique_ptr<UpdaterController> makeStandardController(
        bool startingUpdater, UpdaterDelegate* updater_, UserDriverDelegate* driver) override
    {
        ++controllersMade;
        startedAtOnce = startingUpdater;
        updaterDelegate = updater_;
        userDriverDelegate = driver;
        // This is the FakeUpdater member. The parameter's trailing underscore keeps it from hiding
        // that member.
        return std::make_unique<FakeController>(updater, controllerChecks);
    }
};

// Builds the error a check ends with when it offers nothing. An invalid variant leaves the key out
// altogether, which is a different case from a reason of 0.
UpdateError noUpdate(const QVariant& reason)
{
    UpdateError error;
    if (reason.isValid())
        error.userInfo.insert(UpdateError::noUpdateReasonKey, reason);
    return error;
}

// A started updater over a fake framework, in a simulated Mac.
struct Fixture {
    // The order of these members counts. The Mac needs the directory's path, the application needs
    // the Mac, and the updater needs the framework and the application. Destruction runs
    // backwards, so the updater goes first and the directory last.
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    SimApplicationObject app { mac.places(), mac.workspace() };
    FakeFramework framework;
    // The last argument tells the updater whether it is under a test run. With true, start() would
    // make no controller and the fakes would see nothing.
    Updater updater { framework, app, false };
    QList<bool> answers;

    Fixture() { updater.start(); }
    // The callback captures this fixture, so it may be called only while the fixture lives.
    // Appending, rather than storing one value, makes a second answer visible.
    std::function<void(bool)> record()
    {
        return [this](bool upToDate) { answers.append(upToDate); };
    }
};

} // namespace

// Qt Test calls each private slot, and one with a matching _data slot once per row. Every test
// builds its own fixture or simulated Mac, so no state passes from one row to the next.
class TestUpdater : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appVersion_data();
    void appVersion();
    void startsOnce();
    void staysIdleUnderATestRun();
    void automaticChecksFollowTheFramework();
    void noUpdateReasons_data();
    void noUpdateReasons();
    void checkNowWhileUnderWayAsksForTheWindow();
    void silentProbeUpToDateAnswersTrueOnce();
    void aNewCheckNowReplacesTheWaitingCallback();
    void silentProbeWithoutAnswerHandsOverToTheWindow_data();
    void silentProbeWithoutAnswerHandsOverToTheWindow();
    void otherChecksLeaveTheCallback_data();
    void otherChecksLeaveTheCallback();
    void showingAnUpdateMakesTheAppRegular();
    void closingTheUpdateReturnsToAccessory_data();
    void closingTheUpdateReturnsToAccessory();

    void checkNowOverTheFeed_data();
    void checkNowOverTheFeed();

    void runningDockOffersOnlyVerifiedUpdates_data();
    void runningDockOffersOnlyVerifiedUpdates();
};

void TestUpdater::appVersion_data()
{
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<QVariant>("shortVersion");
    QTest::addColumn<QString>("shown");
    QTest::newRow("string") << true << QVariant(QStringLiteral("1.4.2")) << "1.4.2";
    QTest::newRow("missing key") << true << QVariant() << "?";
    // QVariant would readily turn the number 3 into the text "3", so this row holds only if the
    // type is checked before the value is converted.
    QTest::newRow("not a string") << true << QVariant(qint64(3)) << "?";
    QTest::newRow("no bundle") << false << QVariant() << "?";
}

void TestUpdater::appVersion()
{
    QFETCH(bool, bundle);
    QFETCH(QVariant, shortVersion);
    QFETCH(QString, shown);
    Fixture f;
    if (bundle) {
        // The bundle's URL is a path inside the simulated Mac; hostPath gives the place in the
        // real file system where the test can write it.
        const QString path = f.mac.hostPath(f.app.bundleURL().toLocalFile());
        writeBundle(path, QStringLiteral("com.corvane.varnet"), {});
        QVariantMap info { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.corvane.varnet") } };
        if (shortVersion.isValid())
            info.insert(QStringLiteral("CFBundleShortVersionString"), shortVersion);
        // WriteOnly truncates the file, so the plist holds just what is in info. That way the
        // "missing key" row has no version left over from writeBundle.
        QFile plist(path + QStringLiteral("/Contents/Info.plist"));
        QVERIFY(plist.open(QIODevice::WriteOnly));
        // The file closes at the end of this block, which flushes the bytes before appVersion()
        // reads the bundle.
        plist.write(PlistFile::serialize(info));
    }
    QCOMPARE(f.updater.appVersion(), shown);
}

void TestUpdater::startsOnce()
{
    Fixture f;
    // The fixture has already started the updater, so this is the second call, and the count of
    // one controller shows that it changes nothing.
    f.updater.start();
    QCOMPARE(f.framework.controllersMade, 1);
    QVERIFY(f.framework.startedAtOnce);
    QCOMPARE(f.framework.updaterDelegate, static_cast<UpdaterDelegate*>(&f.updater));
    QCOMPARE(f.framework.userDriverDelegate, static_cast<UserDriverDelegate*>(&f.updater));
    QVERIFY(f.updater.allowsGentleReminders());
}

void TestUpdater::staysIdleUnderATestRun()
{
    // Built by hand because Fixture passes false for the test-run argument.
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    SimApplicationObject app(mac.places(), mac.workspace());
    FakeFramework framework;
    // The framework says yes, so the updater's no below can't come from here, and a
    // setAutomaticallyChecks(false) that reached the framework would be seen.
    framework.updater.automatic = true;
    Updater updater(framework, app, true);
    updater.start();
    QCOMPARE(framework.controllersMade, 0);
    QVERIFY(!updater.controller());
    QVERIFY(!updater.automaticallyChecks());
    updater.setAutomaticallyChecks(false);
    QVERIFY(framework.updater.automatic);
    bool called = false;
    // Without a controller the check is refused through the return value alone: no probe starts,
    // and the callback is dropped rather than answered with false.
    QVERIFY(!updater.checkNow([&](bool) { called = true; }));
    QCOMPARE(framework.updater.probes, 0);
    QVERIFY(!called);
}

void TestUpdater::automaticChecksFollowTheFramework()
{
    Fixture f;
    // Changed behind the updater's back. The next line passes only if the updater asks the
    // framework each time and keeps no copy of its own.
    f.framework.updater.automatic = false;
    QVERIFY(!f.updater.automaticallyChecks());
    f.updater.setAutomaticallyChecks(true);
    QVERIFY(f.framework.updater.automatic);
    QVERIFY(f.updater.automaticallyChecks());
}

// Reasons 1 and 2 alone mean up to date. With 0, 3, 4 or no reason at all there is also no update
// on offer, but that doesn't prove the installed version is current.
void TestUpdater::noUpdateReasons_data()
{
    QTest::addColumn<QVariant>("reason");
    QTest::addColumn<bool>("upToDate");
    QTest::newRow("unknown") << QVariant(0) << false;
    QTest::newRow("on the latest") << QVariant(1) << true;
    QTest::newRow("newer than the latest") << QVariant(2) << true;
    QTest::newRow("system too old") << QVariant(3) << false;
    QTest::newRow("system too new") << QVariant(4) << false;
    // The width and kind of the number don't matter: a 64-bit 2 and a real 1.0 count like their
    // int forms.
    QTest::newRow("as a long integer") << QVariant(qint64(2)) << true;
    QTest::newRow("as a real") << QVariant(1.0) << true;
    QTest::newRow("missing") << QVariant() << false;
    // Text "1" and the boolean true would both convert to 1 and read as "on the latest". They must
    // be turned down by type, before any conversion.
    QTest::newRow("text") << QVariant(QStringLiteral("1")) << false;
    QTest::newRow("boolean") << QVariant(true) << false;
}

void TestUpdater::noUpdateReasons()
{
    QFETCH(QVariant, reason);
    QFETCH(bool, upToDate);
    Fixture f;
    // Each report replaces the last verdict, either way.
    f.updater.noUpdateFound(noUpdate(upToDate ? 0 : 1));
    // The report before this one sets the opposite verdict. For reason 3 it was 1, giving true, so
    // the expected false appears only if this report clears it.
    f.updater.noUpdateFound(noUpdate(reason));
    QCOMPARE(f.updater.isUpToDate(), upToDate);
}

// With a session already running, checkNow() returns false and sends the request to the
// controller's window instead of starting a probe.
void TestUpdater::checkNowWhileUnderWayAsksForTheWindow()
{
    Fixture f;
    f.framework.updater.underWay = true;
    QVERIFY(!f.updater.checkNow(f.record()));
    QCOMPARE(f.framework.controllerChecks, 1);
    QCOMPARE(f.framework.updater.probes, 0);
    // The end of a probe would answer a callback that had been kept, so the empty list shows that
    // the refused one was not stored.
    f.updater.updateCycleFinished(UpdateCheckKind::updateInformation, std::nullopt);
    QVERIFY(f.answers.isEmpty());
}

void TestUpdater::silentProbeUpToDateAnswersTrueOnce()
{
    Fixture f;
    // Leaves a true verdict behind from an earlier check. Without it, the reset that checkNow()
    // makes could not be told from the initial state.
    f.updater.noUpdateFound(noUpdate(1));
    QVERIFY(f.updater.checkNow(f.record()));
    QVERIFY(!f.updater.isUpToDate()); // reset as the probe starts
    QCOMPARE(f.framework.updater.probes, 1);

    f.updater.noUpdateFound(noUpdate(2));
    // The cycle ends with an error here, yet the answer is still true: an up-to-date verdict wins
    // over the error that comes with finding no update.
    f.updater.updateCycleFinished(UpdateCheckKind::updateInformation, noUpdate(2));
    // The callback was used up by the cycle before, so a repeated end must not answer again or
    // open the window.
    f.updater.updateCycleFinished(UpdateCheckKind::updateInformation, std::nullopt);
    QCOMPARE(f.answers, QList<bool> { true });
    QCOMPARE(f.framework.controllerChecks, 0);
}

void TestUpdater::aNewCheckNowReplacesTheWaitingCallback()
{
    Fixture f;
    bool firstCalled = false;
    QVERIFY(f.updater.checkNow([&](bool) { firstCalled = true; }));
    // Accepted because the fake still reports no session under way. The first callback is then
    // dropped silently; it doesn't even get a false.
    QVERIFY(f.updater.checkNow(f.record()));
    f.updater.noUpdateFound(noUpdate(1));
    f.updater.updateCycleFinished(UpdateCheckKind::updateInformation, std::nullopt);
    QVERIFY(!firstCalled);
    QCOMPARE(f.answers, QList<bool> { true });
}

void TestUpdater::silentProbeWithoutAnswerHandsOverToTheWindow_data()
{
    QTest::addColumn<bool>("failed");
    QTest::newRow("update found") << false;
    QTest::newRow("probe failed") << true;
}

// Neither row calls noUpdateFound, so the verdict is still the false that checkNow() set. Both an
// end without error and a failed probe must then open the window's check once and answer false.
void TestUpdater::silentProbeWithoutAnswerHandsOverToTheWindow()
{
    QFETCH(bool, failed);
    Fixture f;
    QVERIFY(f.updater.checkNow(f.record()));
    std::optional<UpdateError> error;
    if (failed)
        error = UpdateError { UpdateError::Code::feedUnavailable, QStringLiteral("offline"), {} };
    f.updater.updateCycleFinished(UpdateCheckKind::updateInformation, error);
    QCOMPARE(f.framework.controllerChecks, 1);
    QCOMPARE(f.answers, QList<bool> { false });
}

void TestUpdater::otherChecksLeaveTheCallback_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("user-initiated") << int(UpdateCheckKind::updates);
    QTest::newRow("scheduled") << int(UpdateCheckKind::updatesInBackground);
}

// Covers a check of another kind ending while a probe's callback waits. It may set the verdict,
// but it must neither answer the callback nor open the window.
void TestUpdater::otherChecksLeaveTheCallback()
{
    QFETCH(int, kind);
    Fixture f;
    QVERIFY(f.updater.checkNow(f.record()));
    // A scheduled check that finds nothing still sets the verdict.
    f.updater.noUpdateFound(noUpdate(1));
    f.updater.updateCycleFinished(UpdateCheckKind(kind), std::nullopt);
    QVERIFY(f.answers.isEmpty());
    QVERIFY(f.updater.isUpToDate());
    QCOMPARE(f.framework.controllerChecks, 0);
    // The probe's own end still answers.
    f.updater.updateCycleFinished(UpdateCheckKind::updateInformation, std::nullopt);
    // No second verdict was reported, so this true is the one the other check left behind.
    QCOMPARE(f.answers, QList<bool> { true });
}

void TestUpdater::showingAnUpdateMakesTheAppRegular()
{
    Fixture f;
    QCOMPARE(f.app.activationPolicy(), ActivationPolicy::accessory);
    f.updater.willShowUpdate(AppcastItem {}, UpdateUserState {});
    QCOMPARE(f.app.activationPolicy(), ActivationPolicy::regular);
    QCOMPARE(f.app.activationCount(), 1);
    // The policy has nowhere further to go, but showing an update again must still bring the
    // application forward, hence the second activation.
    f.updater.willShowUpdate(AppcastItem {}, UpdateUserState {});
    QCOMPARE(f.app.activationPolicy(), ActivationPolicy::regular);
    QCOMPARE(f.app.activationCount(), 2);
}

void TestUpdater::closingTheUpdateReturnsToAccessory_data()
{
    QTest::addColumn<QString>("open");
    QTest::addColumn<ActivationPolicy>("after");
    QTest::newRow("nothing open") << "" << ActivationPolicy::accessory;
    QTest::newRow("settings window open") << "titled" << ActivationPolicy::regular;
    QTest::newRow("only the borderless panel") << "frameless" << ActivationPolicy::accessory;
    QTest::newRow("titled but hidden") << "hidden" << ActivationPolicy::accessory;
}

// Closing the update drops the application back to accessory unless a visible window with a title
// bar is still open. The frameless panel and a hidden window don't hold it at regular.
void TestUpdater::closingTheUpdateReturnsToAccessory()
{
    QFETCH(QString, open);
    QFETCH(ActivationPolicy, after);
    Fixture f;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Settings"));
    // The flags are set before show(), because changing them on a visible widget hides it again.
    if (open == QLatin1String("frameless"))
        window.setWindowFlags(Qt::FramelessWindowHint);
    if (!open.isEmpty() && open != QLatin1String("hidden"))
        window.show();
    // Shown first and then hidden, so that the window has really been created. One that was never
    // shown would test less.
    if (open == QLatin1String("hidden")) {
        window.show();
        window.hide();
    }
    // Raises the policy to regular first, so an accessory result below is a real step down and not
    // just the starting state.
    f.updater.willShowUpdate(AppcastItem {}, UpdateUserState {});
    f.updater.willFinishUpdateSession();
    QCOMPARE(f.app.activationPolicy(), after);
}

void TestUpdater::checkNowOverTheFeed_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("alerts");
    QTest::newRow("installed is newer than published") << "2.1" << true << QStringList {};
    QTest::newRow("installed is the latest") << "2.0" << true << QStringList {};
    QTest::newRow("an update is published") << "1.0" << false << QStringList { "Varnet 2.0 is available" };
}

void TestUpdater::checkNowOverTheFeed()
{
    QFETCH(QString, installed);
    QFETCH(bool, answer);
    QFETCH(QStringList, alerts);

    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    SimApplicationObject app(mac.places(), mac.workspace());
    writeBundle(mac.hostPath(app.bundleURL().toLocalFile()), QStringLiteral("com.corvane.varnet"), installed);
    LoopbackHttpServer server;
    TestSigningKey key;
    const QByteArray archive = updateArchive(QStringLiteral("2.0"));
    server.answer(QStringLiteral("/Varnet-2.0.tar"), archive);
    // The feed can be built only once the server exists, since it carries the server's own URL,
    // and only from the finished archive, since the signature covers its bytes.
    server.answer(QStringLiteral("/appcast.xml"),
        feedOf({ { "2.0", "2.0", server.url(QStringLiteral("/Varnet-2.0.tar")), key.sign(archive), {}, {} } }));
    mac.preferences().standard().setValue(
        SimSoftwareUpdater::feedURLKey, server.url(QStringLiteral("/appcast.xml")).toString());
    mac.preferences().standard().setValue(SimSoftwareUpdater::publicKeyKey, key.publicKey());
    // Keeps automatic checks off, so that the alerts and requests counted below come from
    // checkNow() alone.
    mac.preferences().standard().setValue(SimSoftwareUpdater::automaticChecksKey, false);

    SimUpdateFramework framework(mac.preferences().standard(), mac.places(), app, mac.alerts());
    Updater updater(framework, app, false);
    updater.start();
    QVERIFY(!updater.automaticallyChecks());
    // The reply is queued beforehand, because the alert comes up while the test sits in qWaitFor
    // and could not press a button.
    mac.alerts().answerNext(QStringLiteral("Later"));

    QList<bool> answers;
    QVERIFY(updater.checkNow([&](bool upToDate) { answers.append(upToDate); }));
    QVERIFY(QTest::qWaitFor([&] { return !answers.isEmpty(); }, 10000));
    // The hand-over to the window runs its own check to the end.
    QVERIFY(QTest::qWaitFor([&] { return !framework.lastUpdater()->sessionInProgress(); }, 10000));
    QCOMPARE(answers, QList<bool> { answer });
    QStringList shown;
    for (const Alert& alert : mac.alerts().shownAlerts())
        shown.append(alert.messageText);
    QCOMPARE(shown, alerts);
    // Only the offered update activates the application, once. By now its session has ended, so
    // the policy is accessory in every row.
    QCOMPARE(app.activationCount(), answer ? 0 : 1);
    QCOMPARE(app.activationPolicy(), ActivationPolicy::accessory);
    // The archive is never fetched: two rows have nothing to download, and in the third "Later"
    // declines it.
    QCOMPARE(server.requests(QStringLiteral("/Varnet-2.0.tar")), 0);
}

void TestUpdater::runningDockOffersOnlyVerifiedUpdates_data()
{
    QTest::addColumn<bool>("goodSignature");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("lastAlert");
    QTest::newRow("good signature") << true << "2.0"
                                    << "Varnet 2.0 is installed";
    QTest::newRow("bad signature") << false << "1.0"
                                   << "The update was refused";
}

// Runs the whole path in a separate process: it prepares a simulated Mac on disk, starts the
// program on it, asks for an update check and polls the state until the outcome alert is up.
void TestUpdater::runningDockOffersOnlyVerifiedUpdates()
{
    QFETCH(bool, goodSignature);
    QFETCH(QString, installed);
    QFETCH(QString, lastAlert);

    QTemporaryDir dir;
    LoopbackHttpServer server;
    TestSigningKey key;
    // Signs the archive in the bad row. The settings hold only the public half of key, so that
    // signature can't match.
    TestSigningKey other;
    const QByteArray archive = updateArchive(QStringLiteral("2.0"));
    server.answer(QStringLiteral("/Varnet-2.0.tar"), archive);
    server.answer(QStringLiteral("/appcast.xml"),
        feedOf({ { "2.0", "2.0", server.url(QStringLiteral("/Varnet-2.0.tar")),
            (goodSignature ? key : other).sign(archive), {}, {} } }));
    {
        // The scope ends this SimulatedMac before the program starts, so the two don't work on the
        // same root at once.
        SimulatedMac mac(dir.path());
        mac.seedIfEmpty();
        writeBundle(mac.hostPath(mac.application().bundleURL().toLocalFile()), QStringLiteral("com.corvane.varnet"),
            QStringLiteral("1.0"));
        PreferenceDomain& settings = mac.preferences().standard();
        settings.setValue(SimSoftwareUpdater::feedURLKey, server.url(QStringLiteral("/appcast.xml")).toString());
        settings.setValue(SimSoftwareUpdater::publicKeyKey, key.publicKey());
        settings.setValue(SimSoftwareUpdater::automaticChecksKey, false);
    }

    QProcess varnet;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARNET_MAC_ROOT"), dir.path());
    varnet.setProcessEnvironment(env);
    varnet.start(SimulatedMac::binDir() + QStringLiteral("/varnet"), {});
    QVERIFY(varnet.waitForStarted(5000));
    const auto send = [&](const QString& verb, const QStringList& args = {}) {
        return ControlClient::send(dir.path(), verb, args, 2000);
    };
    QVERIFY(QTest::qWaitFor([&] { return send(QStringLiteral("ping")).connected; }, 10000));
    // Qt's network library comes with the first download, not before.
    const auto loadsNetwork = [&] {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(varnet.processId()));
        return maps.open(QIODevice::ReadOnly) ? std::optional(maps.readAll().contains("libQt6Network")) : std::nullopt;
    };
    QCOMPARE(loadsNetwork().value_or(false), false);

    // The two arguments answer the alerts in turn: "Install" takes the offer and "OK" closes the
    // message about the outcome.
    const auto check = send(QStringLiteral("update-check"), { QStringLiteral("Install"), QStringLiteral("OK") });
    QVERIFY2(check.reply.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(check.reply).toJson()));
    QJsonObject state;
    // The feed and the file are served from this process: keep its loop turning.
    QVERIFY(QTest::qWaitFor(
        [&] {
            state = send(QStringLiteral("update-state")).reply.value(QStringLiteral("result")).toObject();
            // An idle session alone isn't enough, as the first poll may come before the check has
            // begun. Two alerts mean that the offer and its outcome have both been shown.
            return state.value(QStringLiteral("alerts")).toArray().size() >= 2
                && !state.value(QStringLiteral("sessionInProgress")).toBool();
        },
        15000));
    const QJsonArray alerts = state.value(QStringLiteral("alerts")).toArray();
    QCOMPARE(alerts.first().toObject().value(QStringLiteral("message")).toString(),
        QStringLiteral("Varnet 2.0 is available"));
    QCOMPARE(alerts.last().toObject().value(QStringLiteral("message")).toString(), lastAlert);
    QCOMPARE(state.value(QStringLiteral("installedVersion")).toString(), installed);
    // One download in both rows: the signature is checked against the fetched bytes, so a refused
    // update is fetched too.
    QCOMPARE(server.requests(QStringLiteral("/Varnet-2.0.tar")), 1);
    QCOMPARE(loadsNetwork().value_or(true), true);

    varnet.terminate();
    QVERIFY(varnet.waitForFinished(5000));
    // The macOS Dock's restore runs to its end before the root goes.
    static_cast<void>(QTest::qWaitFor([&] { return SystemApps::dockLaunches(dir.path()).size() >= 2; }, 5000));
}

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included after it,
// below.
VARNET_TEST_MAIN(TestUpdater)
#include "test_updater.moc"
