/*
 * Checks the simulated Mac's file operations: watching folders, trashing, volumes, opening,
 * revealing and the plain file primitives. Each test builds a temporary root with a Finder bundle
 * and a Trash folder, prepares what it needs there, and calls the service with paths or file URLs
 * of the Mac. Results that arrive later are awaited with the QTRY_ macros, which run the event
 * loop, and short waits show that nothing further arrives. Other tests guard the border of the
 * root: a path that leaves it, by dots or through a link, must reach nothing.
 */
#include "BundleFixture.h"

#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Takes a path on this machine, while the member of the same name in Mac takes a path of the Mac.
// Writing to an existing file replaces its content.
void touch(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// dir is declared before mac, so the root folder outlives the simulated Mac. mac stays null until
// the constructor has put the Finder bundle in place, and the helpers that go through it cannot be
// used before that.
struct Mac {
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac;

    Mac()
    {
        // Uses the path on this machine directly, because host() needs the simulated Mac, which
        // does not exist yet.
        makeBundle(dir.path() + QStringLiteral("/System/Library/CoreServices"), QStringLiteral("Finder.app"),
            QStringLiteral("com.apple.finder"));
        mac = std::make_unique<SimulatedMac>(dir.path());
        // Calls the member mkpath(), which maps the path through mac, so it has to come after mac
        // is set.
        mkpath(mac->places().trashFolder());
    }
    SimFileOperations& files() { return mac->fileOperations(); }
    SimWorkspace& ws() { return mac->workspace(); }
    // Paths of the Mac; host() is where one is here.
    QString path(const QString& relative) const { return u'/' + relative; }
    QString home(const QString& relative) const { return mac->places().homeFolder() + u'/' + relative; }
    QString host(const QString& macPath) const { return mac->hostPath(macPath); }
    // The leading :: is needed: inside the struct the bare name would find this member and not the
    // free function.
    void touch(const QString& macPath, const QByteArray& content = "x") const { ::touch(host(macPath), content); }
    bool mkpath(const QString& macPath) const { return QDir().mkpath(host(macPath)); }
    QStringList trash() const
    {
        auto list
            = QDir(host(mac->places().trashFolder())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // Plain string order makes the lists predictable. A space sorts before a dot, so "report
        // 2.pdf" comes ahead of "report.pdf".
        list.sort();
        return list;
    }
    // Keeps the order of the workspace, in which the newest window comes first: opening a.png and
    // then b.pdf gives b.pdf, a.png.
    QStringList windowTitles(const RunningApplicationPtr& app) const
    {
        QStringList out;
        for (const SimWindow& w : mac->workspace().windows(app->processIdentifier()))
            out.append(w.title);
        return out;
    }
};

// The URL carries a path of the Mac, so what toLocalFile() returns must go through host() before
// it is looked up on disk.
QUrl fileURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

class TestFileOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void watchingAFolder()
    {
        Mac m;
        const QString folder = m.home(QStringLiteral("Downloads"));
        m.mkpath(folder);
        // The handlers capture these by reference. Declared before watch, they are still alive if
        // the watch is destroyed on leaving the test and calls its cancel handler then.
        int changes = 0, cancels = 0;
        auto watch = m.files().watchDirectory(
            folder, [&] { ++changes; }, [&] { ++cancels; });
        QVERIFY(watch);
        QCOMPARE(m.files().openWatchCount(), 1);

        m.touch(folder + QStringLiteral("/a.txt"));
        QTRY_COMPARE(changes, 1);
        // Changes inside an entry are not changes of the folder's entries.
        m.touch(folder + QStringLiteral("/a.txt"), "longer content");
        // An absence can only be shown by running the event loop for a while; comparing at once
        // would pass even if a late change were on its way.
        QTest::qWait(20);
        QCOMPARE(changes, 1);
        // A rename takes one name away and adds another, yet it must arrive as a single change.
        QVERIFY(QFile::rename(m.host(folder + QStringLiteral("/a.txt")), m.host(folder + QStringLiteral("/b.txt"))));
        QTRY_COMPARE(changes, 2);
        QVERIFY(QFile::remove(m.host(folder + QStringLiteral("/b.txt"))));
        QTRY_COMPARE(changes, 3);

        // What happened before the handler ran is delivered as one change.
        m.touch(folder + QStringLiteral("/c"));
        // The event loop does not run between these three files, so the count may rise only by
        // one, from 3 to 4.
        m.touch(folder + QStringLiteral("/d"));
        m.touch(folder + QStringLiteral("/e"));
        QTRY_COMPARE(changes, 4);
        QTest::qWait(20);
        QCOMPARE(changes, 4);

        // Cancelling takes effect at once: when cancel() returns, the cancel handler has run and
        // the watch no longer counts as open, although the object itself still exists.
        watch->cancel();
        QVERIFY(watch->isCancelled());
        QCOMPARE(cancels, 1);
        QCOMPARE(m.files().openWatchCount(), 0);
        m.touch(folder + QStringLiteral("/f"));
        QTest::qWait(20);
        QCOMPARE(changes, 4);
        watch.reset(); // already cancelled: no second cancel
        QCOMPARE(cancels, 1);
    }

    void destroyingAWatchCancelsIt()
    {
        Mac m;
        const QString folder = m.path(QStringLiteral("Watched"));
        m.mkpath(folder);
        // Declared apart from its assignment because the handler captures it by reference and
        // resets it.
        std::unique_ptr<DirectoryWatch> watch;
        int changes = 0;
        // The handler itself drops the watch, as a rebuild may.
        watch = m.files().watchDirectory(folder, [&] {
            ++changes;
            // Destroys the watch while its own handler is still running. The handler may go with
            // it, so this has to stay the last statement, after the count is raised.
            watch.reset();
        });
        m.touch(folder + QStringLiteral("/x"));
        QTRY_COMPARE(changes, 1);
        QVERIFY(!watch);
        QCOMPARE(m.files().openWatchCount(), 0);
        m.touch(folder + QStringLiteral("/y"));
        QTest::qWait(20);
        QCOMPARE(changes, 1);
    }

    void noWatchWithoutAFolder()
    {
        Mac m;
        m.touch(m.path(QStringLiteral("plain.txt")));
        // A missing folder and a plain file both give a null watch, and neither may leave an open
        // watch behind, as the count at the end shows.
        QVERIFY(!m.files().watchDirectory(m.path(QStringLiteral("missing")), [] {}));
        QVERIFY(!m.files().watchDirectory(m.path(QStringLiteral("plain.txt")), [] {}));
        // Root can read a folder whatever its permissions say, so the refusal can only be seen as
        // another user.
        if (::geteuid() != 0) {
            const QString locked = m.path(QStringLiteral("locked"));
            m.mkpath(locked);
            QFile::setPermissions(m.host(locked), QFileDevice::WriteOwner);
            QVERIFY(!m.files().watchDirectory(locked, [] {}));
            // Gives the rights back, so that the temporary folder can be walked through when it is
            // cleaned up.
            QFile::setPermissions(
                m.host(locked), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QCOMPARE(m.files().openWatchCount(), 0);
    }

    void movingToTheTrash()
    {
        Mac m;
        m.touch(m.home(QStringLiteral("Desktop/report.pdf")));
        m.touch(m.home(QStringLiteral("Desktop/Project/notes")));
        // Takes the name report.pdf in the Trash beforehand, so the file from the Desktop has to
        // get another one.
        m.touch(m.mac->places().trashFolder() + QStringLiteral("/report.pdf"));
        const QUrl report = fileURL(m.home(QStringLiteral("Desktop/report.pdf")));
        const QUrl project = fileURL(m.home(QStringLiteral("Desktop/Project")));
        const QUrl missing = fileURL(m.home(QStringLiteral("Desktop/gone.txt")));

        bool done = false;
        QHash<QUrl, QUrl> moved;
        QString error;
        // The missing file stands between two that exist: it must not keep the project after it
        // from being moved, and it shows up only in the error text.
        m.files().recycle({ report, missing, project }, [&](QHash<QUrl, QUrl> urls, QString why) {
            done = true;
            moved = urls;
            error = why;
        });
        QVERIFY(!done); // the request completes later
        QTRY_VERIFY(done);
        // The number goes before the suffix, and the file that was in the Trash first keeps its
        // name.
        QCOMPARE(m.trash(), (QStringList { "Project", "report 2.pdf", "report.pdf" }));
        QCOMPARE(moved.value(report).toLocalFile(), m.mac->places().trashFolder() + QStringLiteral("/report 2.pdf"));
        // A folder is moved with its content, and the URL handed back is again one of the Mac.
        QVERIFY(QFileInfo::exists(m.host(moved.value(project).toLocalFile() + QStringLiteral("/notes"))));
        QVERIFY(!moved.contains(missing));
        QVERIFY(error.contains(QStringLiteral("gone.txt")));
    }

    void whatMayNotGoToTheTrash_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("the Trash") << "trash";
        QTest::newRow("the home folder holding it") << "home";
        QTest::newRow("already in the Trash") << "inside";
        QTest::newRow("a web location") << "web";
    }
    void whatMayNotGoToTheTrash()
    {
        QFETCH(QString, which);
        Mac m;
        const QString trash = m.mac->places().trashFolder();
        m.touch(trash + QStringLiteral("/old.txt"));
        // The row "inside" has no comparison of its own: whatever is not matched falls through to
        // the last choice, the file already in the Trash.
        const QUrl url = which == QLatin1String("trash") ? fileURL(trash)
            : which == QLatin1String("home")             ? fileURL(m.mac->places().homeFolder())
            : which == QLatin1String("web")              ? QUrl(QStringLiteral("https://example.com/"))
                                                         : fileURL(trash + QStringLiteral("/old.txt"));
        bool done = false;
        QString error;
        m.files().recycle({ url }, [&](QHash<QUrl, QUrl> urls, QString why) {
            done = true;
            // A failed QVERIFY returns from this lambda only. done is set before it, so the wait
            // below ends either way.
            QVERIFY(urls.isEmpty());
            error = why;
        });
        QTRY_VERIFY(done);
        QVERIFY(!error.isEmpty());
        // A refused request must change nothing: the old file is still there, and the Trash is
        // still a folder.
        QCOMPARE(m.trash(), QStringList { "old.txt" });
        QVERIFY(QFileInfo(m.host(trash)).isDir());
    }

    void volumes_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("isVolume"); // -1: cannot be read
        QTest::addColumn<QString>("volume"); // relative; "-" none
        QTest::newRow("startup volume") << "" << 1 << "";
        QTest::newRow("mounted volume") << "Volumes/USB" << 1 << "Volumes/USB";
        // A folder below a mounted volume is not a volume but belongs to that one. /Volumes
        // itself, in the next row, belongs to the startup volume.
        QTest::newRow("folder on it") << "Volumes/USB/docs" << 0 << "Volumes/USB";
        QTest::newRow("Volumes itself") << "Volumes" << 0 << "";
        QTest::newRow("folder of the Mac") << "Applications" << 0 << "";
        // A missing path gets no answer at all, even below a mounted volume, which is different
        // from the answer "not a volume".
        QTest::newRow("missing") << "Volumes/USB/none" << -1 << "-";
    }
    void volumes()
    {
        QFETCH(QString, relative);
        QFETCH(int, isVolume);
        QFETCH(QString, volume);
        Mac m;
        m.mkpath(m.path(QStringLiteral("Volumes/USB/docs")));
        m.mkpath(m.path(QStringLiteral("Applications")));
        const QUrl url = fileURL(m.path(relative));
        const auto answer = m.files().isVolume(url);
        // Folds the optional into one number for the table: true is 1, false is 0 and no answer is
        // -1.
        QCOMPARE(answer ? int(*answer) : -1, isVolume);
        // The volume's path is the Mac's: "/" for the startup volume.
        const auto path = m.files().volumePath(url);
        // An empty column becomes "/" through path(). The "-" has to bypass path(), which would
        // turn it into "/-".
        QCOMPARE(path.value_or(QStringLiteral("-")), volume == QLatin1String("-") ? volume : m.path(volume));
    }

    void ejectingKeepsWhatIsOnTheVolume()
    {
        Mac m;
        const QString usb = m.files().mountVolume(QStringLiteral("USB"));
        QCOMPARE(usb, m.path(QStringLiteral("Volumes/USB")));
        m.touch(usb + QStringLiteral("/photo.jpg"), "pixels");
        QString error;
        QVERIFY(m.files().unmountAndEject(fileURL(usb), &error));
        QVERIFY(!QFileInfo::exists(m.host(usb)));
        // Once ejected, the mount point is gone, so the question has no answer; false would mean
        // that a plain folder is there.
        QCOMPARE(m.mac->fileOperations().isVolume(fileURL(usb)), std::nullopt);
        // Mounting it again brings its files back.
        QCOMPARE(m.files().mountVolume(QStringLiteral("USB")), usb);
        QFile photo(m.host(usb + QStringLiteral("/photo.jpg")));
        QVERIFY(photo.open(QIODevice::ReadOnly));
        QCOMPARE(photo.readAll(), QByteArray("pixels"));

        // The startup volume cannot be ejected, and neither can a volume through a file on it: the
        // URL has to name the volume itself.
        QVERIFY(!m.files().unmountAndEject(fileURL(QStringLiteral("/")), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!m.files().unmountAndEject(fileURL(usb + QStringLiteral("/photo.jpg")), &error));
        // The name would lead out of /Volumes, so mounting is refused, which shows as an empty
        // path.
        QVERIFY(m.files().mountVolume(QStringLiteral("../Applications")).isEmpty());
    }

    void opening()
    {
        Mac m;
        // Both applications must be installed before anything is opened: the text file below goes
        // to TextEdit and the web page to Safari.
        makeBundle(*m.mac, m.path(QStringLiteral("Applications")), QStringLiteral("TextEdit.app"),
            QStringLiteral("com.apple.TextEdit"));
        makeBundle(*m.mac, m.path(QStringLiteral("Applications")), QStringLiteral("Safari.app"),
            QStringLiteral("com.apple.Safari"));
        const QString docs = m.home(QStringLiteral("Documents"));
        m.touch(docs + QStringLiteral("/letter.txt"));

        QVERIFY(m.files().open(fileURL(docs)));
        const auto finder = m.ws().finder();
        QCOMPARE(m.ws().frontmostApplication(), RunningApplicationPtr(finder));
        QCOMPARE(m.windowTitles(finder), QStringList { "Documents" });

        QVERIFY(m.files().open(fileURL(m.mac->places().trashFolder())));
        // The Documents window is still open, so only the first title, the newest, is compared.
        QCOMPARE(m.windowTitles(finder).first(), QStringLiteral("Trash"));

        QVERIFY(m.files().open(fileURL(docs + QStringLiteral("/letter.txt"))));
        const auto editor = m.ws().frontmostApplication();
        QCOMPARE(editor->bundleIdentifier(), QStringLiteral("com.apple.TextEdit"));
        QCOMPARE(m.windowTitles(editor), QStringList { "letter.txt" });

        QVERIFY(m.files().open(QUrl(QStringLiteral("https://example.com/page"))));
        const auto browser = m.ws().frontmostApplication();
        QCOMPARE(browser->bundleIdentifier(), QStringLiteral("com.apple.Safari"));
        // A web page's window is named by its host alone, without the path of the page.
        QCOMPARE(m.windowTitles(browser), QStringList { "example.com" });

        // The mail address and the missing file are refused but still recorded: with the four
        // requests that succeeded, that makes six.
        QVERIFY(!m.files().open(QUrl(QStringLiteral("mailto:someone@example.com"))));
        QVERIFY(!m.files().open(fileURL(docs + QStringLiteral("/missing.txt"))));
        QCOMPARE(m.files().requests().size(), 6);
        QCOMPARE(m.files().requests().first().kind, SimFileOperations::Request::Kind::open);
    }

    void openingFilesWithAnApplication()
    {
        Mac m;
        const QString preview = makeBundle(*m.mac, m.path(QStringLiteral("Applications")),
            QStringLiteral("Preview.app"), QStringLiteral("com.apple.Preview"));
        // Neither file is created here. With the application named, the request succeeds all the
        // same, whereas open() with a lone missing file is refused.
        const QList<QUrl> urls { fileURL(m.home(QStringLiteral("a.png"))), fileURL(m.home(QStringLiteral("b.pdf"))) };
        RunningApplicationPtr opened;
        m.files().open(urls, fileURL(preview), {}, [&](RunningApplicationPtr app, QString) { opened = app; });
        QTRY_VERIFY(opened);
        QCOMPARE(opened->bundleIdentifier(), QStringLiteral("com.apple.Preview"));
        QCOMPARE(m.windowTitles(opened), (QStringList { "b.pdf", "a.png" }));
        const auto request = m.files().requests().last();
        QCOMPARE(request.kind, SimFileOperations::Request::Kind::openWith);
        QCOMPARE(request.urls, urls);
        QCOMPARE(request.application, fileURL(preview));

        bool failed = false;
        // The Applications folder exists but is no application, so the handler must get a null
        // application together with an error text.
        m.files().open(urls, fileURL(m.path(QStringLiteral("Applications"))), {},
            [&](RunningApplicationPtr app, QString error) { failed = !app && !error.isEmpty(); });
        QTRY_VERIFY(failed);
    }

    // Every file primitive takes paths of the Mac and reaches them under the
    // root only.
    void filePrimitivesWorkInMacPaths()
    {
        Mac m;
        FileOperations& files = m.files();
        m.touch(m.home(QStringLiteral("Work/plan.txt")), "plan");
        // The target comes first and is stored as written. Being relative, it names the file
        // beside the link, wherever the folder is copied or moved.
        QVERIFY(QFile::link(QStringLiteral("plan.txt"), m.host(m.home(QStringLiteral("Work/latest")))));
        QVERIFY(QFile::link(QStringLiteral("gone.txt"), m.host(m.home(QStringLiteral("Work/dangling")))));

        const FileAttributes plan = files.attributes(m.home(QStringLiteral("Work/plan.txt")));
        QVERIFY(plan.exists && !plan.isDirectory && !plan.isSymbolicLink);
        QCOMPARE(plan.size, 4);
        QVERIFY(plan.modified.isValid());
        QVERIFY(files.attributes(m.home(QStringLiteral("Work"))).isDirectory);
        // exists follows the link and is false when the target is gone, while isSymbolicLink tells
        // of the link itself. Code that looks at exists alone would miss a dangling link.
        const FileAttributes dangling = files.attributes(m.home(QStringLiteral("Work/dangling")));
        QVERIFY(!dangling.exists && dangling.isSymbolicLink);
        QCOMPARE(files.destinationOfSymbolicLink(m.home(QStringLiteral("Work/latest"))), QStringLiteral("plan.txt"));
        QCOMPARE(files.destinationOfSymbolicLink(m.home(QStringLiteral("Work/plan.txt"))), std::nullopt);
        // Links resolve to paths of the Mac; what is missing keeps its spelling.
        QCOMPARE(
            files.resolvingSymlinks(m.home(QStringLiteral("Work/latest"))), m.home(QStringLiteral("Work/plan.txt")));
        QCOMPARE(
            files.resolvingSymlinks(m.home(QStringLiteral("Work/./none/x"))), m.home(QStringLiteral("Work/none/x")));
        QCOMPARE(files.contents(m.home(QStringLiteral("Work/latest"))), QByteArray("plan"));

        // A copy keeps a link as a link, so it still names its neighbour.
        QVERIFY(files.copyItem(m.home(QStringLiteral("Work")), m.home(QStringLiteral("Copy"))));
        QCOMPARE(files.destinationOfSymbolicLink(m.home(QStringLiteral("Copy/latest"))), QStringLiteral("plan.txt"));
        QCOMPARE(files.contents(m.home(QStringLiteral("Copy/latest"))), QByteArray("plan"));
        // A destination that exists is refused; the two folders are not merged.
        QVERIFY(!files.copyItem(m.home(QStringLiteral("Work")), m.home(QStringLiteral("Copy")))); // taken
        QVERIFY(!files.copyItem(m.home(QStringLiteral("none")), m.home(QStringLiteral("Other"))));
        // The failed copy must not leave an empty or partial item behind.
        QVERIFY(!files.attributes(m.home(QStringLiteral("Other"))).exists);

        QVERIFY(files.moveItem(m.home(QStringLiteral("Copy")), m.home(QStringLiteral("Moved"))));
        QVERIFY(!files.attributes(m.home(QStringLiteral("Copy"))).exists);
        // Removing a link leaves what it names.
        QVERIFY(files.removeItem(m.home(QStringLiteral("Moved/latest"))));
        QCOMPARE(files.contents(m.home(QStringLiteral("Moved/plan.txt"))), QByteArray("plan"));
        QVERIFY(files.removeItem(m.home(QStringLiteral("Moved"))));
        QVERIFY(!QFileInfo::exists(m.host(m.home(QStringLiteral("Moved")))));
        // Removing what is no longer there counts as a failure, not as done.
        QVERIFY(!files.removeItem(m.home(QStringLiteral("Moved"))));

        QVERIFY(files.createDirectory(m.home(QStringLiteral("New"))));
        // The target is read from the folder that holds the link: from New, ../Work leads to the
        // Work folder beside it.
        QVERIFY(files.createSymbolicLink(m.home(QStringLiteral("New/up")), QStringLiteral("../Work")));
        QCOMPARE(files.resolvingSymlinks(m.home(QStringLiteral("New/up/plan.txt"))),
            m.home(QStringLiteral("Work/plan.txt")));
        QCOMPARE(files.contentsOfDirectory(m.home(QStringLiteral("New"))), QStringList { "up" });
        QVERIFY(files.canListDirectory(m.home(QStringLiteral("New"))));
        QVERIFY(!files.canListDirectory(m.home(QStringLiteral("Moved"))));
        // Unlike the missing folder above, this path does lead to something, but through the link
        // to a file, which has no entries to list.
        QVERIFY(!files.canListDirectory(m.home(QStringLiteral("New/up/plan.txt"))));
    }

    void pathsLeavingTheMacReachNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("above the root") << "/../../etc/hostname";
        QTest::newRow("above, after a folder") << "/Users/../../etc/hostname";
        QTest::newRow("through a link out") << "/out/hostname";
        QTest::newRow("a link out itself") << "/out";
        QTest::newRow("relative") << "etc/hostname";
    }
    void pathsLeavingTheMacReachNothing()
    {
        QFETCH(QString, path);
        Mac m;
        // A real file of this machine, and a link to its folder.
        QTemporaryDir outside;
        // This is the free function with a path on this machine, because the file has to lie
        // outside the root.
        touch(outside.filePath(QStringLiteral("hostname")), "secret");
        QVERIFY(QFile::link(outside.path(), m.host(QStringLiteral("/out"))));
        // Puts the outside folder where the row says etc, without its leading slash: for /tmp/o,
        // "/../../etc/hostname" becomes "/../../tmp/o/hostname". With a root such as /tmp/x,
        // following those dots would land on the real file. Rows starting with /out go through the
        // link and stay as they are.
        const QString target = path.startsWith(QLatin1String("/out"))
            ? path
            : path.replace(QStringLiteral("etc"), outside.path().mid(1));
        FileOperations& files = m.files();
        QVERIFY(!files.isReachable(target));
        QVERIFY(!files.attributes(target).exists);
        QCOMPARE(files.contents(target), std::nullopt);
        QCOMPARE(files.contentsOfDirectory(target), std::nullopt);
        QVERIFY(!files.canListDirectory(target));
        QVERIFY(!files.copyItem(target, m.home(QStringLiteral("stolen"))));
        QVERIFY(!files.removeItem(target));
        QVERIFY(!files.moveItem(target, m.home(QStringLiteral("stolen"))));
        // Tries the other direction, writing to the outside. The Trash folder exists, so the
        // refusal must come from the destination.
        QVERIFY(!files.copyItem(m.mac->places().trashFolder(), target + QStringLiteral("/copy")));
        QVERIFY(!files.watchDirectory(target, [] {}));
        QCOMPARE(files.isVolume(fileURL(target)), std::nullopt);
        // What is outside is untouched.
        QFile file(outside.filePath(QStringLiteral("hostname")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("secret"));
        // The folder must hold just its own file: a copy written there would show up as a second
        // entry.
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "hostname" });
    }

    void foldersThatCanBeListed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("listed");
        // The stricter of the two columns: where it is true, listed is true as well. A path
        // through a link inside the root can be listed, but not in one call.
        QTest::addColumn<bool>("inOneCall");
        QTest::newRow("a folder") << "Work" << true << true;
        QTest::newRow("the same, spelled with dots") << "Work/../Work/." << true << true;
        QTest::newRow("a link to a folder inside") << "Latest" << true << false;
        QTest::newRow("a folder through a link inside") << "Latest/Inner" << true << false;
        QTest::newRow("a file") << "Work/plan.txt" << false << false;
        QTest::newRow("nothing there") << "None" << false << false;
        QTest::newRow("a link out") << "Out" << false << false;
        QTest::newRow("a folder through a link out") << "Out/Inner" << false << false;
        // Only a user without the right to read it is refused (root reads all).
        QTest::newRow("a folder that may not be read") << "Locked" << (::geteuid() == 0) << (::geteuid() == 0);
    }
    void foldersThatCanBeListed()
    {
        QFETCH(QString, path);
        QFETCH(bool, listed);
        QFETCH(bool, inOneCall);
        Mac m;
        m.touch(m.home(QStringLiteral("Work/plan.txt")));
        QVERIFY(m.mkpath(m.home(QStringLiteral("Work/Inner"))));
        // This link is relative and stays within the root, while Out, made below, holds the full
        // path of a folder outside it. The rows differ in just that.
        QVERIFY(QFile::link(QStringLiteral("Work"), m.host(m.home(QStringLiteral("Latest")))));
        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(outside.filePath(QStringLiteral("Inner"))));
        QVERIFY(QFile::link(outside.path(), m.host(m.home(QStringLiteral("Out")))));
        QVERIFY(m.mkpath(m.home(QStringLiteral("Locked"))));
        QVERIFY(QFile::setPermissions(m.host(m.home(QStringLiteral("Locked"))), QFileDevice::WriteOwner));
        // The one call answers only what the long way would; else the long way
        // does. A root reached through a link of this machine always goes the long way.
        const bool rootWithoutLinks = QFileInfo(m.dir.path()).canonicalFilePath() == QDir::cleanPath(m.dir.path());
        // The canonical and the cleaned path differ when the temporary folder lies behind a link,
        // as /tmp does on macOS. The one call is then expected to refuse each row, while the two
        // listing checks below keep their expectations.
        QCOMPARE(m.mac->places().opensAsFolderWithoutLinks(m.home(path)), inOneCall && rootWithoutLinks);
        QCOMPARE(m.files().canListDirectory(m.home(path)), listed);
        QCOMPARE(m.files().contentsOfDirectory(m.home(path)).has_value(), listed);
        QFile::setPermissions(m.host(m.home(QStringLiteral("Locked"))),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void revealing()
    {
        Mac m;
        m.touch(m.home(QStringLiteral("Downloads/file.zip")));
        // Revealing a file brings the Finder to the front with the folder that holds it, so the
        // window is called Downloads, not file.zip.
        QVERIFY(m.files().reveal({ fileURL(m.home(QStringLiteral("Downloads/file.zip"))) }));
        const auto finder = m.ws().finder();
        QCOMPARE(m.ws().frontmostApplication(), RunningApplicationPtr(finder));
        QCOMPARE(m.windowTitles(finder), QStringList { "Downloads" });
        QCOMPARE(m.files().requests().last().kind, SimFileOperations::Request::Kind::reveal);
        // A web location lies in no folder that the Finder could show, so the request is refused.
        QVERIFY(!m.files().reveal({ QUrl(QStringLiteral("https://example.com")) }));
    }
};

VARNET_TEST_GUILESS_MAIN(TestFileOperations)
#include "test_fileoperations.moc"
