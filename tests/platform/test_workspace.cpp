/*
 * Checks a simulated Mac's workspace against application bundles written into a temporary folder:
 * what runs, what is installed, and how launching, opening, hiding, activating and ending
 * applications changes that. Each test body builds its own fixture, which writes the bundles,
 * creates the simulator over their folder and then connects to the workspace's signals. State is
 * compared straight after a call, while the signals gather as text in one list and are waited for,
 * because they come on a later turn of the event loop. Several tests also read the simulated
 * process table, which has to agree with the workspace.
 */
#include "BundleFixture.h"

#include "platform/ProcessInfo.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QTemporaryDir>
#include <QUuid>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh simulated Mac with a few bundles, recording the notifications.
struct Mac {
    // Declared before mac, so it is destroyed after it and the folder outlives the simulator built
    // on it.
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac;
    QStringList events; // "launched Safari", ...
    // Bundle paths without a trailing slash. The workspace hands out bundle URLs that end in one,
    // so the tests append it before comparing.
    QString safari, notes, terminal;

    // The four bundles are on disk before the simulator is constructed over the folder. Tests may
    // still add bundles afterwards, as localizedName does, and launch them.
    Mac()
    {
        const QString apps = dir.path() + QStringLiteral("/Applications");
        makeBundle(dir.path() + QStringLiteral("/System/Library/CoreServices"), QStringLiteral("Finder.app"),
            QStringLiteral("com.apple.finder"));
        safari = makeBundle(apps, QStringLiteral("Safari.app"), QStringLiteral("com.apple.Safari"), Qt::blue);
        notes = makeBundle(apps, QStringLiteral("Notes.app"), QStringLiteral("com.apple.Notes"), Qt::yellow);
        terminal = makeBundle(
            apps + QStringLiteral("/Utilities"), QStringLiteral("Terminal.app"), QStringLiteral("com.apple.Terminal"));
        mac = std::make_unique<SimulatedMac>(dir.path());
        Workspace& ws = mac->workspace();
        // Builds one slot for each signal. The slot keeps the bare pointer it is given, so what
        // has to be a string literal or live as long; it also keeps this, so the fixture must stay
        // where it was built.
        const auto record = [this](const char* what) {
            return [this, what](const RunningApplicationPtr& app) {
                events.append(QString::fromLatin1(what) + u' ' + app->localizedName());
            };
        };
        // Connected after construction, so whatever was emitted while the simulator was being
        // built is not recorded, but an emission put off to a later turn is. The workspace is also
        // the context object, which ends the connections along with it.
        QObject::connect(&ws, &Workspace::applicationLaunched, &ws, record("launched"));
        QObject::connect(&ws, &Workspace::applicationTerminated, &ws, record("terminated"));
        QObject::connect(&ws, &Workspace::applicationActivated, &ws, record("activated"));
        QObject::connect(&ws, &Workspace::applicationDeactivated, &ws, record("deactivated"));
        QObject::connect(&ws, &Workspace::applicationHidden, &ws, record("hidden"));
        QObject::connect(&ws, &Workspace::applicationUnhidden, &ws, record("unhidden"));
    }
    SimWorkspace& ws() { return mac->workspace(); }
    QUrl url(const QString& path) const { return QUrl::fromLocalFile(path); }
    // Runs several rounds because handling one event may post another. It does not wait for time
    // to pass, so tests that need a certain outcome use the QTRY macros instead.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// Reads the job name from the environment in the simulated process table, not from the application
// object. The result is empty when the variable is not set.
QString serviceName(SimulatedMac& mac, qint32 pid)
{
    return ProcessInfo::environment(mac.processTable(), pid).value(QStringLiteral("XPC_SERVICE_NAME"));
}

// For example, "application.com.apple.Terminal.42" gives "42". A UUID holds no dots and so comes
// back whole. An empty name splits into an empty list, on which last() must not be called.
QString lastPiece(const QString& name)
{
    const QStringList pieces = name.split(u'.', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot named before the suffix, which then runs once for each row, here with a new Mac every time.
class TestWorkspace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithWhatEveryMacRuns()
    {
        Mac m;
        const auto dock = m.ws().systemDock();
        QVERIFY(dock);
        QCOMPARE(dock->activationPolicy(), ActivationPolicy::accessory);
        const auto front = m.ws().frontmostApplication();
        QVERIFY(front);
        QCOMPARE(front->bundleIdentifier(), QStringLiteral("com.apple.finder"));
        QCOMPARE(front->activationPolicy(), ActivationPolicy::regular);
        const auto own = m.ws().currentApplication();
        QCOMPARE(own->processIdentifier(), qint32(::getpid()));
        QCOMPARE(own->activationPolicy(), ActivationPolicy::accessory);
        // The Dock, Finder and this test process. Other tests rely on the same starting count of
        // 3.
        QCOMPARE(m.ws().runningApplications().size(), 3);
        // Without these turns a late notification would go unnoticed and the check for an empty
        // list would prove nothing.
        m.settle();
        QVERIFY2(m.events.isEmpty(), qPrintable(m.events.join(u'\n')));
    }

    void installedApplications()
    {
        Mac m;
        // A plain folder without a bundle's contents: it must add nothing to the list, and
        // bundleInfo must give nullopt for it below.
        QDir().mkpath(m.dir.path() + QStringLiteral("/Applications/Docs"));
        // A helper inside a bundle is not an installed application.
        makeBundle(m.safari + QStringLiteral("/Contents/Helpers"), QStringLiteral("Helper.app"),
            QStringLiteral("com.apple.Safari.helper"));
        QStringList ids;
        for (const InstalledApplication& app : m.ws().installedApplications())
            ids.append(app.bundleIdentifier);
        // Makes the comparison independent of the order of the scan. The sort is case-sensitive,
        // so com.apple.finder comes after the capitalised names.
        ids.sort();
        QCOMPARE(
            ids, (QStringList { "com.apple.Notes", "com.apple.Safari", "com.apple.Terminal", "com.apple.finder" }));
        // The identifier is deliberately in lower case while the bundle says com.apple.Terminal:
        // the lookup must ignore case. The bundle also lies one folder deeper, in Utilities.
        QCOMPARE(m.ws().urlForApplication(QStringLiteral("com.apple.terminal")).toLocalFile(), m.terminal + u'/');
        QVERIFY(m.ws().urlForApplication(QStringLiteral("com.example.none")).isEmpty());

        const auto info = m.ws().bundleInfo(m.url(m.safari));
        QVERIFY(info);
        QCOMPARE(info->bundleIdentifier, QStringLiteral("com.apple.Safari"));
        QCOMPARE(info->executableURL().toLocalFile(), m.safari + QStringLiteral("/Contents/MacOS/Safari"));
        QCOMPARE(m.ws().bundleInfo(m.url(m.dir.path() + QStringLiteral("/Applications/Docs"))), std::nullopt);
    }

    void isApplication_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QUrl>("web");
        QTest::addColumn<int>("expected"); // -1: cannot be read
        QTest::newRow("bundle") << "Applications/Safari.app" << QUrl() << 1;
        QTest::newRow("folder") << "Applications" << QUrl() << 0;
        QTest::newRow("file in bundle") << "Applications/Safari.app/Contents/Info.plist" << QUrl() << 0;
        QTest::newRow("missing") << "Applications/Gone.app" << QUrl() << -1;
        QTest::newRow("web") << "" << QUrl(QStringLiteral("https://example.com/a.app")) << -1;
    }
    void isApplication()
    {
        QFETCH(QString, relative);
        QFETCH(QUrl, web);
        QFETCH(int, expected);
        Mac m;
        // The web row leaves relative empty and is used as it stands; the other rows name a path
        // below the temporary folder.
        const QUrl url = web.isEmpty() ? m.url(m.dir.path() + u'/' + relative) : web;
        const auto answer = m.ws().isApplication(url);
        // Folds the three possible answers into one number: no value becomes -1, false 0 and true
        // 1. A folder that exists is a clear no, whereas a missing path is no answer at all.
        QCOMPARE(answer.has_value() ? int(*answer) : -1, expected);
    }

    void launchIsAnnouncedOnALaterTurn()
    {
        Mac m;
        const auto app = m.ws().launch(m.url(m.safari));
        QVERIFY(app);
        QCOMPARE(app->localizedName(), QStringLiteral("Safari"));
        QCOMPARE(app->bundleURL().toLocalFile(), m.safari + u'/');
        QCOMPARE(app->executableURL().toLocalFile(), m.safari + QStringLiteral("/Contents/MacOS/Safari"));
        // The new state must be visible as soon as launch returns. No event loop turn has run
        // since, so the list of events is still empty.
        QVERIFY(m.ws().runningApplications().contains(RunningApplicationPtr(app)));
        QVERIFY(app->isActive());
        QVERIFY(m.events.isEmpty());
        // The whole list is compared, so the order counts: the launch comes first, then the old
        // front application steps back before the new one is activated.
        QTRY_COMPARE(m.events, (QStringList { "launched Safari", "deactivated Finder", "activated Safari" }));
        QCOMPARE(m.ws().windows(app->truePid()).size(), 1);
        QCOMPARE(m.ws().windows(app->truePid()).first().title, QStringLiteral("Safari"));
        // Its process lies in the bundle.
        QCOMPARE(ProcessInfo::executablePath(m.mac->processTable(), app->processIdentifier()),
            app->executableURL().toLocalFile());
    }

    void openingARunningApplicationBringsItForward()
    {
        Mac m;
        QList<RunningApplicationPtr> completed;
        // A failing QVERIFY leaves only this lambda. The application is then not appended, so the
        // wait for two completions fails as well.
        const auto done = [&](RunningApplicationPtr app, const QString& error) {
            QVERIFY(error.isEmpty());
            completed.append(app);
        };
        m.ws().openApplication(m.url(m.notes), {}, done);
        // Asks for Finder in front between the two opens; Notes must nevertheless be in front at
        // the end.
        m.ws().activate(m.ws().finder()->truePid());
        // Another spelling of the same bundle is the same application.
        m.ws().openApplication(m.url(m.dir.path() + QStringLiteral("/Applications/./Notes.app/")), {}, done);
        QTRY_COMPARE(completed.size(), 2);
        // Compares the shared pointers, so both opens must deliver the very same object and not
        // merely equal data.
        QCOMPARE(completed[0], completed[1]);
        QCOMPARE(m.events.count(QStringLiteral("launched Notes")), 1);
        QCOMPARE(m.ws().frontmostApplication(), completed[0]);
        QCOMPARE(m.ws().runningApplications(QStringLiteral("com.apple.Notes")).size(), 1);
    }

    void separateInstancesRunUnderTheirOwnJob()
    {
        Mac m;
        const auto first = m.ws().launch(m.url(m.terminal));
        OpenConfiguration separate;
        separate.createsNewApplicationInstance = true;
        RunningApplicationPtr second;
        m.ws().openApplication(
            m.url(m.terminal), separate, [&](RunningApplicationPtr app, const QString&) { second = app; });
        QTRY_VERIFY(second);
        QVERIFY(second != RunningApplicationPtr(first));
        QVERIFY(second->processIdentifier() != first->processIdentifier());
        QCOMPARE(m.ws().runningApplications(QStringLiteral("com.apple.Terminal")).size(), 2);

        // A normal launch's job ends in a number, a separate one's in a UUID.
        const QString normal = serviceName(*m.mac, first->processIdentifier());
        const QString own = serviceName(*m.mac, second->processIdentifier());
        QVERIFY(normal.startsWith(QStringLiteral("application.com.apple.Terminal.")));
        // QUuid::fromString gives a null UUID for text that is not one, which is how a normal job
        // name is told from a separate instance's.
        QVERIFY(QUuid::fromString(lastPiece(normal)).isNull());
        QVERIFY(own.startsWith(QStringLiteral("application.com.apple.Terminal.")));
        QVERIFY(!QUuid::fromString(lastPiece(own)).isNull());
        QVERIFY(std::static_pointer_cast<SimRunningApplication>(second)->isSeparateInstance());
    }

    void openingSomethingThatIsNoApplicationFails_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("folder") << "Applications/Utilities";
        QTest::newRow("bundle without Info.plist") << "Applications/Broken.app";
        QTest::newRow("corrupt Info.plist") << "Applications/Corrupt.app";
        QTest::newRow("missing") << "Applications/Gone.app";
    }
    void openingSomethingThatIsNoApplicationFails()
    {
        QFETCH(QString, relative);
        Mac m;
        // Both damaged bundles are made for every row, though a row opens at most one of them.
        QDir().mkpath(m.dir.path() + QStringLiteral("/Applications/Broken.app/Contents"));
        QDir().mkpath(m.dir.path() + QStringLiteral("/Applications/Corrupt.app/Contents"));
        QFile corrupt(m.dir.path() + QStringLiteral("/Applications/Corrupt.app/Contents/Info.plist"));
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        // The text breaks off inside a key element, so it is not well-formed XML.
        corrupt.write("<?xml version=\"1.0\"?><plist><dict><key>CFBundle");
        corrupt.close();
        bool called = false;
        QString error;
        m.ws().openApplication(
            m.url(m.dir.path() + u'/' + relative), {}, [&](RunningApplicationPtr app, const QString& why) {
                // Set before the check, because a failing QVERIFY returns from the lambda and the
                // wait below would then run into its timeout too.
                called = true;
                QVERIFY(!app);
                error = why;
            });
        QTRY_VERIFY(called);
        QVERIFY(!error.isEmpty());
        // Still the three from the start: a failed open must leave no process behind.
        QCOMPARE(m.ws().runningApplications().size(), 3);
    }

    void hidingPassesTheFrontToTheLastActiveApplication()
    {
        Mac m;
        // The order of the launches sets the order of activity: Finder, Safari, Notes. When Notes
        // hides, Safari is therefore next in line, not Finder.
        const auto safari = m.ws().launch(m.url(m.safari));
        const auto notes = m.ws().launch(m.url(m.notes));
        QCOMPARE(m.ws().frontmostApplication(), RunningApplicationPtr(notes));
        // Lets the launch notifications arrive before the list is cleared; otherwise they would
        // mix with those of hiding.
        m.settle();
        m.events.clear();

        QVERIFY(notes->hide());
        QVERIFY(notes->isHidden());
        QCOMPARE(m.ws().frontmostApplication(), RunningApplicationPtr(safari));
        // A copy taken while Notes is hidden. The same copy is asked about again after the
        // activation and must then count as on screen, so the answer has to follow the workspace's
        // present state.
        const SimWindow window = m.ws().windows(notes->truePid()).first();
        QVERIFY(!m.ws().isOnScreen(window));
        QTRY_COMPARE(m.events, (QStringList { "hidden Notes", "deactivated Notes", "activated Safari" }));

        // Bringing a hidden application forward shows it again.
        m.events.clear();
        QVERIFY(notes->activate());
        QVERIFY(!notes->isHidden());
        QVERIFY(m.ws().isOnScreen(window));
        QTRY_COMPARE(m.events, (QStringList { "unhidden Notes", "deactivated Safari", "activated Notes" }));

        // Background processes can be neither hidden nor brought forward.
        LaunchOptions background;
        // Sets the policy for this launch only; the Terminal bundle itself does not ask to run in
        // the background.
        background.policy = ActivationPolicy::prohibited;
        background.separateInstance = true;
        const auto agent = m.ws().launch(m.url(m.terminal), background);
        QVERIFY(!agent->hide());
        QVERIFY(!agent->activate());
    }

    void terminating()
    {
        Mac m;
        const auto safari = m.ws().launch(m.url(m.safari));
        // Kept so that the lookups by id below can show that windows, workspace and process table
        // have all let go of it.
        const qint32 pid = safari->processIdentifier();
        m.settle();
        m.events.clear();
        QVERIFY(safari->terminate());
        QVERIFY(safari->isTerminated());
        QVERIFY(!m.ws().runningApplications().contains(RunningApplicationPtr(safari)));
        QVERIFY(!m.ws().runningApplication(pid));
        QVERIFY(m.ws().windows(pid).isEmpty());
        QCOMPARE(ProcessInfo::executablePath(m.mac->processTable(), pid), std::nullopt);
        QCOMPARE(m.ws().frontmostApplication(), RunningApplicationPtr(m.ws().finder()));
        // The end is announced before the change of front, so a listener hears "deactivated" for
        // an application that has already terminated.
        QTRY_COMPARE(m.events, (QStringList { "terminated Safari", "deactivated Safari", "activated Finder" }));
        // A handle of an ended process does nothing.
        QVERIFY(!safari->terminate());
        QVERIFY(!safari->activate());
        QVERIFY(!safari->hide());

        // The current application is the test process itself, so terminate has to refuse and leave
        // it running.
        QVERIFY(!m.ws().currentApplication()->terminate());
        QVERIFY(!m.ws().currentApplication()->isTerminated());

        // launchd starts the macOS Dock again at once.
        const auto dock = m.ws().systemDock();
        QVERIFY(dock->terminate());
        // Asked for without an event loop turn in between: the replacement must already be there,
        // as a new process with another id.
        const auto again = m.ws().systemDock();
        QVERIFY(again);
        QVERIFY(again->processIdentifier() != dock->processIdentifier());
    }

    void localizedName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bundle name") << "Calc.app" << QVariantMap { { "CFBundleName", "Calculator" } } << "Calculator";
        QTest::newRow("display name first")
            << "Calc.app" << QVariantMap { { "CFBundleName", "Calc" }, { "CFBundleDisplayName", "Calculator" } }
            << "Calculator";
        // An empty CFBundleName counts as no name, so the file name is used. "My.app Tools.app"
        // loses only its last ".app" and becomes "My.app Tools".
        QTest::newRow("file name, only a trailing .app removed")
            << "My.app Tools.app" << QVariantMap { { "CFBundleName", "" } } << "My.app Tools";
    }
    void localizedName()
    {
        QFETCH(QString, fileName);
        QFETCH(QVariantMap, info);
        QFETCH(QString, expected);
        Mac m;
        const QString path = makeBundle(
            m.dir.path() + QStringLiteral("/Applications"), fileName, QStringLiteral("com.example.x"), QColor(), info);
        const auto app = m.ws().launch(m.url(path));
        QVERIFY(app);
        QCOMPARE(app->localizedName(), expected);
    }

    void activationPolicyFromTheBundle()
    {
        Mac m;
        // LSUIElement alone must make it an accessory; the launch is given no options that set a
        // policy.
        const QString agent = makeBundle(m.dir.path() + QStringLiteral("/Applications"), QStringLiteral("Agent.app"),
            QStringLiteral("com.example.agent"), QColor(), { { QStringLiteral("LSUIElement"), true } });
        const auto app = m.ws().launch(m.url(agent));
        QCOMPARE(app->activationPolicy(), ActivationPolicy::accessory);
    }

    void anApplicationThatCannotTellItsProcessID()
    {
        Mac m;
        LaunchOptions options;
        // The application then reports -1 as its id, while truePid still gives the one in the
        // process table.
        options.reportsProcessID = false;
        const auto app = m.ws().launch(m.url(m.notes), options);
        QCOMPARE(app->processIdentifier(), -1);
        // The kernel still knows it, under its bundle's executable.
        QCOMPARE(
            ProcessInfo::executablePath(m.mac->processTable(), app->truePid()), app->executableURL().toLocalFile());
        QCOMPARE(m.ws().runningApplication(app->truePid()), RunningApplicationPtr(app));
        // -1 stands for an unknown id and must not match an application that reports it.
        QVERIFY(!m.ws().runningApplication(-1));
    }

    void aFreedProcessIDCanBeGivenAgain()
    {
        Mac m;
        const auto notes = m.ws().launch(m.url(m.notes));
        const qint32 pid = notes->processIdentifier();
        LaunchOptions reuse;
        // A wish, not a guarantee. While Notes holds the id, Safari gets another; once Notes has
        // ended, Terminal gets exactly this one.
        reuse.pid = pid;
        // Taken: the next free id instead.
        const auto other = m.ws().launch(m.url(m.safari), reuse);
        QVERIFY(other->processIdentifier() != pid);
        QVERIFY(notes->terminate());
        const auto again = m.ws().launch(m.url(m.terminal), reuse);
        QCOMPARE(again->processIdentifier(), pid);
        // Both lookups must lead to the new owner, with nothing left over from Notes under the
        // same id.
        QCOMPARE(m.ws().runningApplication(pid)->bundleIdentifier(), QStringLiteral("com.apple.Terminal"));
        QCOMPARE(ProcessInfo::executablePath(m.mac->processTable(), pid), again->executableURL().toLocalFile());
    }

    // Info.plist files that would hang or crash a naive reader are skipped.
    void hostileInfoPlistsAreSkipped()
    {
        Mac m;
        const QString apps = m.dir.path() + QStringLiteral("/Applications");
        // Creates the bundle's folder and returns the path of its Info.plist without creating that
        // file. It is called twice for Pipe.app, which is fine because mkpath succeeds on an
        // existing folder.
        const auto contents = [&](const QString& name) -> QString {
            const QString folder = apps + u'/' + name + QStringLiteral("/Contents");
            QDir().mkpath(folder);
            return folder + QStringLiteral("/Info.plist");
        };
        // Opening a FIFO for reading normally blocks until a writer appears, so the file's type
        // has to be checked before it is opened in the usual way.
        QCOMPARE(::mkfifo(QFile::encodeName(contents(QStringLiteral("Pipe.app"))).constData(), 0600), 0);
        // Reading /dev/zero never reaches an end, so a reader without a size limit or type check
        // would go on filling memory.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), contents(QStringLiteral("Zero.app"))));
        QFile deep(contents(QStringLiteral("Deep.app")));
        QVERIFY(deep.open(QIODevice::WriteOnly));
        // The identifier comes first and is readable, but 60000 arrays are then opened and never
        // closed. A parser that recurses for each level could run out of stack, and the bundle
        // must be rejected as a whole despite its identifier.
        deep.write("<plist><dict><key>CFBundleIdentifier</key><string>x</string><key>k</key>"
            + QByteArray("<array>").repeated(60000) + "</plist>");
        deep.close();

        // Unblocks a reader stuck on the FIFO, so a fault fails rather than hangs.
        std::atomic<bool> read { false };
        // Waits up to 150 times 20 ms, or 3 seconds. That is longer than the 2000 ms allowed
        // below, so a reader that had to be freed this way still fails the test.
        std::thread unblock([&read, path = contents(QStringLiteral("Pipe.app"))] {
            for (int i = 0; i < 150 && !read; ++i)
                QThread::msleep(20);
            // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading, so
            // this thread cannot get stuck itself.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        QElapsedTimer t;
        t.start();
        QStringList ids;
        for (const InstalledApplication& app : m.ws().installedApplications())
            ids.append(app.bundleIdentifier);
        for (const QString& name :
            { QStringLiteral("Pipe.app"), QStringLiteral("Zero.app"), QStringLiteral("Deep.app") })
            QCOMPARE(m.ws().bundleInfo(m.url(apps + u'/' + name)), std::nullopt);
        // Taken before the join, so the helper thread's last sleep does not count.
        const qint64 took = t.elapsed();
        // Must come before the join: the thread then stops after its current sleep instead of
        // waiting out the 3 seconds.
        read = true;
        unblock.join();
        QVERIFY2(took < 2000, qPrintable(QStringLiteral("%1 ms").arg(took)));
        // The fixture's own four bundles, Finder included; none of the three damaged ones may be
        // listed.
        QCOMPARE(ids.size(), 4);
    }
};

VARNET_TEST_GUILESS_MAIN(TestWorkspace)
#include "test_workspace.moc"
