#include "BundleFixture.h"

#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

struct Mac {
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac;

    Mac()
    {
        makeBundle(dir.path() + QStringLiteral("/System/Library/CoreServices"), QStringLiteral("Finder.app"),
            QStringLiteral("com.apple.finder"));
        mac = std::make_unique<SimulatedMac>(dir.path());
        QDir().mkpath(mac->places().trashFolder());
    }
    SimFileOperations& files() { return mac->fileOperations(); }
    SimWorkspace& ws() { return mac->workspace(); }
    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }
    QString home(const QString& relative) const { return mac->places().homeFolder() + u'/' + relative; }
    QStringList trash() const
    {
        auto list = QDir(mac->places().trashFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        list.sort();
        return list;
    }
    QStringList windowTitles(const RunningApplicationPtr& app) const
    {
        QStringList out;
        for (const SimWindow& w : mac->workspace().windows(app->processIdentifier()))
            out.append(w.title);
        return out;
    }
};

void touch(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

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
        QDir().mkpath(folder);
        int changes = 0, cancels = 0;
        auto watch = m.files().watchDirectory(
            folder, [&] { ++changes; }, [&] { ++cancels; });
        QVERIFY(watch);
        QCOMPARE(m.files().openWatchCount(), 1);

        touch(folder + QStringLiteral("/a.txt"));
        QTRY_COMPARE(changes, 1);
        // Changes inside an entry are not changes of the folder's entries.
        touch(folder + QStringLiteral("/a.txt"), "longer content");
        QTest::qWait(20);
        QCOMPARE(changes, 1);
        QVERIFY(QFile::rename(folder + QStringLiteral("/a.txt"), folder + QStringLiteral("/b.txt")));
        QTRY_COMPARE(changes, 2);
        QVERIFY(QFile::remove(folder + QStringLiteral("/b.txt")));
        QTRY_COMPARE(changes, 3);

        // What happened before the handler ran is delivered as one change.
        touch(folder + QStringLiteral("/c"));
        touch(folder + QStringLiteral("/d"));
        touch(folder + QStringLiteral("/e"));
        QTRY_COMPARE(changes, 4);
        QTest::qWait(20);
        QCOMPARE(changes, 4);

        watch->cancel();
        QVERIFY(watch->isCancelled());
        QCOMPARE(cancels, 1);
        QCOMPARE(m.files().openWatchCount(), 0);
        touch(folder + QStringLiteral("/f"));
        QTest::qWait(20);
        QCOMPARE(changes, 4);
        watch.reset(); // already cancelled: no second cancel
        QCOMPARE(cancels, 1);
    }

    void destroyingAWatchCancelsIt()
    {
        Mac m;
        const QString folder = m.path(QStringLiteral("Watched"));
        QDir().mkpath(folder);
        std::unique_ptr<DirectoryWatch> watch;
        int changes = 0;
        // The handler itself drops the watch, as a rebuild may.
        watch = m.files().watchDirectory(folder, [&] {
            ++changes;
            watch.reset();
        });
        touch(folder + QStringLiteral("/x"));
        QTRY_COMPARE(changes, 1);
        QVERIFY(!watch);
        QCOMPARE(m.files().openWatchCount(), 0);
        touch(folder + QStringLiteral("/y"));
        QTest::qWait(20);
        QCOMPARE(changes, 1);
    }

    void noWatchWithoutAFolder()
    {
        Mac m;
        touch(m.path(QStringLiteral("plain.txt")));
        QVERIFY(!m.files().watchDirectory(m.path(QStringLiteral("missing")), [] {}));
        QVERIFY(!m.files().watchDirectory(m.path(QStringLiteral("plain.txt")), [] {}));
        if (::geteuid() != 0) {
            const QString locked = m.path(QStringLiteral("locked"));
            QDir().mkpath(locked);
            QFile::setPermissions(locked, QFileDevice::WriteOwner);
            QVERIFY(!m.files().watchDirectory(locked, [] {}));
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QCOMPARE(m.files().openWatchCount(), 0);
    }

    void movingToTheTrash()
    {
        Mac m;
        touch(m.home(QStringLiteral("Desktop/report.pdf")));
        touch(m.home(QStringLiteral("Desktop/Project/notes")));
        touch(m.mac->places().trashFolder() + QStringLiteral("/report.pdf"));
        const QUrl report = fileURL(m.home(QStringLiteral("Desktop/report.pdf")));
        const QUrl project = fileURL(m.home(QStringLiteral("Desktop/Project")));
        const QUrl missing = fileURL(m.home(QStringLiteral("Desktop/gone.txt")));

        bool done = false;
        QHash<QUrl, QUrl> moved;
        QString error;
        m.files().recycle({ report, missing, project }, [&](QHash<QUrl, QUrl> urls, QString why) {
            done = true;
            moved = urls;
            error = why;
        });
        QVERIFY(!done); // the request completes later
        QTRY_VERIFY(done);
        QCOMPARE(m.trash(), (QStringList { "Project", "report 2.pdf", "report.pdf" }));
        QCOMPARE(moved.value(report).toLocalFile(), m.mac->places().trashFolder() + QStringLiteral("/report 2.pdf"));
        QVERIFY(QFileInfo::exists(moved.value(project).toLocalFile() + QStringLiteral("/notes")));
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
        touch(trash + QStringLiteral("/old.txt"));
        const QUrl url = which == QLatin1String("trash") ? fileURL(trash)
            : which == QLatin1String("home")             ? fileURL(m.mac->places().homeFolder())
            : which == QLatin1String("web")              ? QUrl(QStringLiteral("https://example.com/"))
                                                         : fileURL(trash + QStringLiteral("/old.txt"));
        bool done = false;
        QString error;
        m.files().recycle({ url }, [&](QHash<QUrl, QUrl> urls, QString why) {
            done = true;
            QVERIFY(urls.isEmpty());
            error = why;
        });
        QTRY_VERIFY(done);
        QVERIFY(!error.isEmpty());
        QCOMPARE(m.trash(), QStringList { "old.txt" });
        QVERIFY(QFileInfo(trash).isDir());
    }

    void volumes_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("isVolume"); // -1: cannot be read
        QTest::addColumn<QString>("volume"); // relative; "-" none
        QTest::newRow("startup volume") << "" << 1 << "";
        QTest::newRow("mounted volume") << "Volumes/USB" << 1 << "Volumes/USB";
        QTest::newRow("folder on it") << "Volumes/USB/docs" << 0 << "Volumes/USB";
        QTest::newRow("Volumes itself") << "Volumes" << 0 << "";
        QTest::newRow("folder of the Mac") << "Applications" << 0 << "";
        QTest::newRow("missing") << "Volumes/USB/none" << -1 << "-";
    }
    void volumes()
    {
        QFETCH(QString, relative);
        QFETCH(int, isVolume);
        QFETCH(QString, volume);
        Mac m;
        QDir().mkpath(m.path(QStringLiteral("Volumes/USB/docs")));
        QDir().mkpath(m.path(QStringLiteral("Applications")));
        const QUrl url = fileURL(relative.isEmpty() ? m.dir.path() : m.path(relative));
        const auto answer = m.files().isVolume(url);
        QCOMPARE(answer ? int(*answer) : -1, isVolume);
        const auto path = m.files().volumePath(url);
        const QString root = QFileInfo(m.dir.path()).canonicalFilePath();
        QCOMPARE(path.value_or(QStringLiteral("-")),
            volume == QLatin1String("-") ? volume : (volume.isEmpty() ? root : root + u'/' + volume));
    }

    void ejectingKeepsWhatIsOnTheVolume()
    {
        Mac m;
        const QString usb = m.files().mountVolume(QStringLiteral("USB"));
        QCOMPARE(usb, m.path(QStringLiteral("Volumes/USB")));
        touch(usb + QStringLiteral("/photo.jpg"), "pixels");
        QString error;
        QVERIFY(m.files().unmountAndEject(fileURL(usb), &error));
        QVERIFY(!QFileInfo::exists(usb));
        QCOMPARE(m.mac->fileOperations().isVolume(fileURL(usb)), std::nullopt);
        // Mounting it again brings its files back.
        QCOMPARE(m.files().mountVolume(QStringLiteral("USB")), usb);
        QFile photo(usb + QStringLiteral("/photo.jpg"));
        QVERIFY(photo.open(QIODevice::ReadOnly));
        QCOMPARE(photo.readAll(), QByteArray("pixels"));

        QVERIFY(!m.files().unmountAndEject(fileURL(m.dir.path()), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!m.files().unmountAndEject(fileURL(usb + QStringLiteral("/photo.jpg")), &error));
        QVERIFY(m.files().mountVolume(QStringLiteral("../Applications")).isEmpty());
    }

    void opening()
    {
        Mac m;
        makeBundle(m.path(QStringLiteral("Applications")), QStringLiteral("TextEdit.app"),
            QStringLiteral("com.apple.TextEdit"));
        makeBundle(
            m.path(QStringLiteral("Applications")), QStringLiteral("Safari.app"), QStringLiteral("com.apple.Safari"));
        const QString docs = m.home(QStringLiteral("Documents"));
        touch(docs + QStringLiteral("/letter.txt"));

        QVERIFY(m.files().open(fileURL(docs)));
        const auto finder = m.ws().finder();
        QCOMPARE(m.ws().frontmostApplication(), RunningApplicationPtr(finder));
        QCOMPARE(m.windowTitles(finder), QStringList { "Documents" });

        QVERIFY(m.files().open(fileURL(m.mac->places().trashFolder())));
        QCOMPARE(m.windowTitles(finder).first(), QStringLiteral("Trash"));

        QVERIFY(m.files().open(fileURL(docs + QStringLiteral("/letter.txt"))));
        const auto editor = m.ws().frontmostApplication();
        QCOMPARE(editor->bundleIdentifier(), QStringLiteral("com.apple.TextEdit"));
        QCOMPARE(m.windowTitles(editor), QStringList { "letter.txt" });

        QVERIFY(m.files().open(QUrl(QStringLiteral("https://example.com/page"))));
        const auto browser = m.ws().frontmostApplication();
        QCOMPARE(browser->bundleIdentifier(), QStringLiteral("com.apple.Safari"));
        QCOMPARE(m.windowTitles(browser), QStringList { "example.com" });

        QVERIFY(!m.files().open(QUrl(QStringLiteral("mailto:someone@example.com"))));
        QVERIFY(!m.files().open(fileURL(docs + QStringLiteral("/missing.txt"))));
        QCOMPARE(m.files().requests().size(), 6);
        QCOMPARE(m.files().requests().first().kind, SimFileOperations::Request::Kind::open);
    }

    void openingFilesWithAnApplication()
    {
        Mac m;
        const QString preview = makeBundle(
            m.path(QStringLiteral("Applications")), QStringLiteral("Preview.app"), QStringLiteral("com.apple.Preview"));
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
        m.files().open(urls, fileURL(m.path(QStringLiteral("Applications"))), {},
            [&](RunningApplicationPtr app, QString error) { failed = !app && !error.isEmpty(); });
        QTRY_VERIFY(failed);
    }

    void revealing()
    {
        Mac m;
        touch(m.home(QStringLiteral("Downloads/file.zip")));
        QVERIFY(m.files().reveal({ fileURL(m.home(QStringLiteral("Downloads/file.zip"))) }));
        const auto finder = m.ws().finder();
        QCOMPARE(m.ws().frontmostApplication(), RunningApplicationPtr(finder));
        QCOMPARE(m.windowTitles(finder), QStringList { "Downloads" });
        QCOMPARE(m.files().requests().last().kind, SimFileOperations::Request::Kind::reveal);
        QVERIFY(!m.files().reveal({ QUrl(QStringLiteral("https://example.com")) }));
    }
};

VARNET_TEST_GUILESS_MAIN(TestFileOperations)
#include "test_fileoperations.moc"
