/*
 * Seeds a simulated Mac inside a temporary folder and checks what lands on disk and what the
 * platform objects read back from it: application bundles, icons, Dock preferences, user folders
 * and version data. The tests build a SimulatedMac on an empty root and call seedIfEmpty before
 * looking at anything. The last two cover the guard around seeding, which has to leave a root with
 * content as it is and must not run a second time.
 */
#include "platform/ApplicationObject.h"
#include "platform/Places.h"
#include "platform/Preferences.h"
#include "platform/Workspace.h"
#include "platform/sim/PlistFile.h"
#include "platform/sim/SeedMac.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// A missing file and one that does not parse both give an empty map, so the caller's comparisons
// fail on an empty value rather than on a crash.
QVariantMap infoOf(const QString& bundle)
{
    QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PlistFile::parse(file.readAll()).value_or(QVariant()).toMap();
}

} // namespace

class TestSeedMac : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bundlesAreComplete();
    void iconsAreDistinct();
    void workspaceSeesTheApplications();
    void dockPreferencesPointIntoTheRoot();
    void userFolders();
    void ownBundleAndSystemVersion();
    void rootWithContentIsNotTouched_data();
    void rootWithContentIsNotTouched();
    void seedsOnce();
};

void TestSeedMac::bundlesAreComplete()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    QVERIFY(mac.seedIfEmpty());
    // The Finder is added by hand, with a path that already lies on this machine. The other
    // bundles have Mac paths, which hostPath maps into the root.
    QList<QPair<QString, SeedMac::Application>> bundles { { mac.places().finderBundle(), SeedMac::finder() } };
    for (const SeedMac::Application& app : SeedMac::applications())
        bundles.append({ mac.places().hostPath(SeedMac::bundleMacPath(app)), app });
    // Keeps the loop below from passing on a list that is empty or nearly so.
    QVERIFY(bundles.size() >= 12);
    for (const auto& [path, app] : bundles) {
        const QVariantMap info = infoOf(path);
        QCOMPARE(info.value(QStringLiteral("CFBundleIdentifier")).toString(), app.identifier);
        QCOMPARE(info.value(QStringLiteral("CFBundleName")).toString(), app.name);
        QVERIFY(!info.value(QStringLiteral("CFBundleShortVersionString")).toString().isEmpty());
        QCOMPARE(info.value(QStringLiteral("CFBundleIconFile")).toString(), QStringLiteral("AppIcon.png"));
        const QString exe
            = path + QStringLiteral("/Contents/MacOS/") + info.value(QStringLiteral("CFBundleExecutable")).toString();
        // The name of the executable is taken from the property list, so this also proves that the
        // list and the file in the bundle agree.
        QVERIFY2(QFileInfo(exe).isExecutable(), qPrintable(exe));
        const QImage icon(path + QStringLiteral("/Contents/Resources/AppIcon.png"));
        QCOMPARE(icon.size(), QSize(256, 256));
        // A rounded tile: clear corners, opaque middle.
        QCOMPARE(qAlpha(icon.pixel(2, 2)), 0);
        QCOMPARE(qAlpha(icon.pixel(128, 128)), 255);
    }
    // The added slash rules out a neighbour whose name merely begins like the root: with root
    // /tmp/a, a path under /tmp/ab does not pass.
    QVERIFY(mac.places().finderBundle().startsWith(mac.root() + u'/'));
}

void TestSeedMac::iconsAreDistinct()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    QVERIFY(mac.seedIfEmpty());
    // Whole files are compared as bytes. Two applications with the same picture would collapse
    // into one member and leave the set smaller than the list.
    QSet<QByteArray> seen;
    for (const SeedMac::Application& app : SeedMac::applications()) {
        QFile png(
            mac.places().hostPath(SeedMac::bundleMacPath(app)) + QStringLiteral("/Contents/Resources/AppIcon.png"));
        QVERIFY(png.open(QIODevice::ReadOnly));
        seen.insert(png.readAll());
    }
    QCOMPARE(int(seen.size()), int(SeedMac::applications().size()));
}

void TestSeedMac::workspaceSeesTheApplications()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    QVERIFY(mac.seedIfEmpty());
    // Keyed by identifier because the name need not follow from it: com.apple.systempreferences
    // shows as System Settings. An application that is not found gives an empty name and fails the
    // comparison.
    QHash<QString, QString> names;
    for (const InstalledApplication& app : mac.platform().workspace.installedApplications())
        names.insert(app.bundleIdentifier, app.localizedName);
    QCOMPARE(names.value(QStringLiteral("com.apple.Safari")), QStringLiteral("Safari"));
    QCOMPARE(names.value(QStringLiteral("com.apple.systempreferences")), QStringLiteral("System Settings"));
    QCOMPARE(names.value(QStringLiteral("com.apple.finder")), QStringLiteral("Finder"));
}

void TestSeedMac::dockPreferencesPointIntoTheRoot()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    QVERIFY(mac.seedIfEmpty());
    // A fresh store reads what seeding wrote to disk.
    SimulatedMac again(dir.path());
    PreferenceDomain& dock = again.preferences().domain(Preferences::systemDockDomain);
    const QVariantList apps = dock.value(QStringLiteral("persistent-apps")).toList();
    QCOMPARE(apps.size(), SeedMac::persistentApps().size());
    for (const QVariant& entry : apps) {
        const QVariantMap data = entry.toMap().value(QStringLiteral("tile-data")).toMap();
        const QString string
            = data.value(QStringLiteral("file-data")).toMap().value(QStringLiteral("_CFURLString")).toString();
        const QUrl url(string, QUrl::StrictMode);
        QVERIFY2(url.isValid() && url.isLocalFile(), qPrintable(string));
        QVERIFY(string.endsWith(QStringLiteral(".app/")));
        QVERIFY2(QFileInfo(url.toLocalFile() + QStringLiteral("Contents/Info.plist")).exists(), qPrintable(string));
    }
    // Seeding leaves these two keys unset, so a reader has to cope with their absence, while
    // tilesize is written.
    QVERIFY(!dock.hasValue(QStringLiteral("autohide")));
    QVERIFY(!dock.hasValue(QStringLiteral("orientation")));
    QVERIFY(dock.hasValue(QStringLiteral("tilesize")));
    QCOMPARE(dock.value(QStringLiteral("recent-apps")).toList().size(), SeedMac::recentApps().size());
    QCOMPARE(dock.value(QStringLiteral("persistent-others")).toList().size(), 3);
}

void TestSeedMac::userFolders()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    QVERIFY(mac.seedIfEmpty());
    const QString home = mac.places().homeFolder();
    for (const char* folder : { "/Documents", "/Downloads" })
        QVERIFY(QDir(home + QLatin1String(folder)).entryList(QDir::Files).size() >= 2);
    // The seeded trash has to hold something, otherwise a full trash could not be shown.
    QVERIFY(!QDir(mac.places().trashFolder()).isEmpty());
    QVERIFY(QFileInfo(mac.places().libraryFolder()).isDir());
    QVERIFY(QFileInfo(mac.places().volumesFolder()).isDir());
}

void TestSeedMac::ownBundleAndSystemVersion()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    QVERIFY(mac.seedIfEmpty());
    // Our own application reads its version from the seeded bundle.
    const QVariant version = mac.platform().application.bundleValue(QStringLiteral("CFBundleShortVersionString"));
    QCOMPARE(version.toString(), SeedMac::ownApplication().version);
    // Digits in groups parted by single dots: 1.0 and 15.6 match, while 1.0b2 or a trailing dot
    // does not.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]+(\\.[0-9]+)*$")).match(version.toString()).hasMatch());
    QCOMPARE(mac.platform().application.bundleValue(QStringLiteral("CFBundleIdentifier")).toString(),
        QStringLiteral("com.corvane.varnet"));
    QFile file(mac.root() + QStringLiteral("/System/Library/CoreServices/SystemVersion.plist"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto plist = PlistFile::parse(file.readAll());
    QVERIFY(plist);
    QCOMPARE(plist->toMap().value(QStringLiteral("ProductVersion")).toString(), QStringLiteral("15.6"));
}

void TestSeedMac::rootWithContentIsNotTouched_data()
{
    QTest::addColumn<QString>("file");
    // The rows place content at different depths, from a file inside the Library to one directly
    // in the root. A single file anywhere among these has to stop the seeding.
    QTest::newRow("a preference file") << "Library/Preferences/com.apple.dock.plist";
    QTest::newRow("a user's file") << "Users/someone/notes.txt";
    QTest::newRow("a file at the top") << "README";
}

void TestSeedMac::rootWithContentIsNotTouched()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    // For the file at the top this is the temporary folder itself, which already exists; mkpath
    // reports success for that as well.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("mine");
    f.close();
    SimulatedMac mac(dir.path());
    QVERIFY(!SeedMac::isEmpty(dir.path()));
    QVERIFY(!mac.seedIfEmpty());
    // The refusal has to come before the first write: no applications folder may appear, and the
    // file below must still hold its four bytes.
    QVERIFY(!QFileInfo::exists(mac.places().applicationsFolder()));
    QFile back(path);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray("mine"));
}

void TestSeedMac::seedsOnce()
{
    QTemporaryDir dir;
    // The simulated Mac's own hidden state does not count as content.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral(".sim"))));
    QFile state(dir.filePath(QStringLiteral(".sim/log")));
    QVERIFY(state.open(QIODevice::WriteOnly));
    state.close();
    SimulatedMac mac(dir.path());
    QVERIFY(SeedMac::isEmpty(dir.path()));
    QVERIFY(mac.seedIfEmpty());
    // The changed value serves as a marker. A second seeding would write its own tilesize over the
    // 99, so reading 99 back shows that the refused call changed nothing here.
    mac.preferences().domain(Preferences::systemDockDomain).setValue(QStringLiteral("tilesize"), 99);
    QVERIFY(!mac.seedIfEmpty());
    QCOMPARE(mac.preferences().domain(Preferences::systemDockDomain).value(QStringLiteral("tilesize")),
        QVariant(qint64(99)));
}

VARNET_TEST_MAIN(TestSeedMac)
#include "test_seed_mac.moc"
