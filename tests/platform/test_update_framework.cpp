/*
 * Tests the simulated updater from its parts up to whole sessions. Table-driven cases first cover
 * version order, feed parsing, the choice of an update, permitted addresses and signatures.
 * Session tests then build a World, serve a feed and often an archive from the loopback server,
 * queue the answer to the coming alert and start a check; Recorder and the list of shown alerts
 * tell what happened. Answers must be queued and served before the check starts, and results are
 * read after a finished cycle, except where a refusal comes at once.
 */
#include "platform/LoopbackHttpServer.h"
#include "platform/UpdateFixture.h"

#include "platform/sim/Appcast.h"
#include "platform/sim/SimApplicationObject.h"
#include "platform/sim/SimSoftwareUpdater.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/UpdateSignature.h"

#include "TestMain.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString ownIdentifier = QStringLiteral("com.corvane.varnet");

// Plays both delegate roles, so one object sees the check and what is shown to the person. A
// finished cycle adds to cycles and cycleErrors together, which keeps equal positions in the two
// lists about the same cycle; one without an error adds an empty optional.
struct Recorder : UpdaterDelegate, UserDriverDelegate {
    QList<UpdateError> noUpdates;
    QList<UpdateCheckKind> cycles;
    QList<std::optional<UpdateError>> cycleErrors;
    QList<AppcastItem> shown;
    int finishedSessions = 0;
    bool gentle = true;

    void noUpdateFound(const UpdateError& error) override { noUpdates.append(error); }
    void updateCycleFinished(UpdateCheckKind kind, const std::optional<UpdateError>& error) override
    {
        cycles.append(kind);
        cycleErrors.append(error);
    }
    bool allowsGentleReminders() const override { return gentle; }
    void willShowUpdate(const AppcastItem& update, const UpdateUserState&) override { shown.append(update); }
    void willFinishUpdateSession() override { ++finishedSessions; }
};

// A simulated Mac with Varnet 1.0 installed, a feed server and a key.
struct World {
    // The order of these members matters. Each is built from those above it: the Mac on the
    // folder, the application on the Mac, the updater on all of them and the recorder. Destruction
    // runs backwards, so the updater is gone before the recorder and the settings it was given.
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    SimApplicationObject app { mac.places(), mac.workspace() };
    Recorder recorder;
    SimSoftwareUpdater updater { mac.preferences().standard(), mac.places(), app, mac.alerts(), &recorder, &recorder };
    LoopbackHttpServer server;
    TestSigningKey key;

    // The updater already exists when the feed address and key are written, so it has to look them
    // up in the settings later on. Tests that replace or remove either key after this constructor
    // depend on the same thing.
    explicit World(const QString& installed = QStringLiteral("1.0"))
    {
        writeBundle(bundle(), ownIdentifier, installed);
        settings().setValue(SimSoftwareUpdater::feedURLKey, server.url(QStringLiteral("/appcast.xml")).toString());
        settings().setValue(SimSoftwareUpdater::publicKeyKey, key.publicKey());
    }
    PreferenceDomain& settings() { return mac.preferences().standard(); }
    // Where our bundle is on this machine.
    QString bundle() const { return mac.hostPath(app.bundleURL().toLocalFile()); }
    // Goes through the application object to the bundle's own property list, so after an install
    // this tells which bundle is in place, not what the updater claims.
    QString installedVersion() const
    {
        return app.bundleValue(QStringLiteral("CFBundleShortVersionString")).toString();
    }
    void setSystemVersion(const QString& version)
    {
        const QString folder = mac.hostPath(QStringLiteral("/System/Library/CoreServices"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/SystemVersion.plist"));
        if (file.open(QIODevice::WriteOnly))
            file.write(PlistFile::serialize(QVariantMap { { QStringLiteral("ProductVersion"), version } }));
    }
    // Serves an update at /Varnet-<version>.tar and a feed offering it.
    QByteArray serveUpdate(const QString& version, const QString& signature)
    {
        const QByteArray archive = updateArchive(version);
        const QString path = QStringLiteral("/Varnet-%1.tar").arg(version);
        server.answer(path, archive);
        // The word good stands for a signature made here with the World's key over this very
        // archive. Other text goes into the feed unchanged. The version doubles as the display
        // version, and no system limits are given.
        server.answer(QStringLiteral("/appcast.xml"),
            feedOf({ { version, version, server.url(path),
                signature == QStringLiteral("good") ? key.sign(archive) : signature, {}, {} } }));
        return archive;
    }
    // Turns the event loop until enough cycles have finished, and gives false after ten seconds.
    // The count runs from the creation of the World, so waiting for a second cycle takes 2, not
    // another call with 1.
    bool waitForCycles(int count = 1)
    {
        return QTest::qWaitFor([&] { return recorder.cycles.size() >= count; }, 10000);
    }
    // Empty both when the last cycle had no error and when no cycle has finished yet, so an empty
    // result means success only after waitForCycles.
    std::optional<UpdateError> lastError() const
    {
        return recorder.cycleErrors.isEmpty() ? std::nullopt : recorder.cycleErrors.last();
    }
    QStringList alertTitles()
    {
        QStringList titles;
        for (const Alert& alert : mac.alerts().shownAlerts())
            titles.append(alert.messageText);
        return titles;
    }
};

} // namespace

class TestUpdateFramework : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void comparesVersions_data();
    void comparesVersions();
    void parsesFeeds_data();
    void parsesFeeds();
    void refusesWhatIsNoFeed_data();
    void refusesWhatIsNoFeed();
    void choosesAnUpdate_data();
    void choosesAnUpdate();
    void transportRule_data();
    void transportRule();
    void verifiesSignatures_data();
    void verifiesSignatures();

    void offersAndInstallsAGoodlySignedUpdate();
    void refusedUpdatesInstallNothing_data();
    void refusedUpdatesInstallNothing();
    void plainHttpFeedElsewhereIsNeverFetched();
    void redirectToPlainHttpIsRefused();
    void declinedUpdateIsNotDownloaded();
    void silentProbeReportsWhyThereIsNoUpdate_data();
    void silentProbeReportsWhyThereIsNoUpdate();
    void silentProbeFindingAnUpdateShowsNothing();
    void scheduledCheckShowsAnUpdateOnlyGently_data();
    void scheduledCheckShowsAnUpdateOnlyGently();
    void askingDuringAQuietCheckShowsItsOutcome();
    void schedulesChecksFromItsSettings();
    void checkThatNeverReachedTheFeedWaitsItsTurn();
    void updaterGoneMidCheckTellsNobody();
    void archiveChecks_data();
    void archiveChecks();
    void unpackingLeavesTheMainLoopRunning();
    void updaterGoneMidInstallLeavesABundle();
};

void TestUpdateFramework::comparesVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("same") << "1.2.3"
                          << "1.2.3" << 0;
    // Parts compare as numbers: 10 is above 9, although as text 1.10 would sort before 1.9.
    QTest::newRow("numbers, not text") << "1.10"
                                       << "1.9" << 1;
    QTest::newRow("missing zero") << "1.0"
                                  << "1.0.0" << 0;
    QTest::newRow("missing non-zero") << "1.0"
                                      << "1.0.1" << -1;
    // Letters after a number mark something earlier than the same version without them, so 1.0b2
    // comes before 1.0. The number behind the letters counts as well, which puts b2 before b10 in
    // the next row.
    QTest::newRow("pre-release older") << "1.0b2"
                                       << "1.0" << -1;
    QTest::newRow("pre-releases in order") << "1.0b2"
                                           << "1.0b10" << -1;
    QTest::newRow("beta before release candidate") << "2.0beta"
                                                   << "2.0rc" << -1;
    QTest::newRow("pre-release of next") << "1.0.1"
                                         << "1.0.1b1" << 1;
    QTest::newRow("letters case-blind") << "1.0RC1"
                                        << "1.0rc1" << 0;
    QTest::newRow("leading zeros") << "1.01"
                                   << "1.1" << 0;
    // These last parts have 21 digits, more than a 64-bit integer can hold. They differ in the
    // final digit, so a conversion that overflows or rounds would lose the order.
    QTest::newRow("huge numbers") << "1.123456789012345678901"
                                  << "1.123456789012345678900" << 1;
    QTest::newRow("separators alike") << "1-2 3"
                                      << "1.2.3" << 0;
    QTest::newRow("build numbers") << "200"
                                   << "1000" << -1;
    QTest::newRow("empty older than anything") << ""
                                               << "0.1" << -1;
}

void TestUpdateFramework::comparesVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    // Comparing both ways round shows that the order is consistent, and the exact values mean the
    // result is -1, 0 or 1 rather than just any negative or positive number.
    QCOMPARE(Appcast::compareVersions(a, b), order);
    QCOMPARE(Appcast::compareVersions(b, a), -order);
}

void TestUpdateFramework::parsesFeeds_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QStringList>("versions"); // version/display per item
    QTest::addColumn<QString>("firstSignature");

    const QByteArray ns = Appcast::namespaceURI.toUtf8();
    // The entry's fields are version, display version, file address, signature, lowest system and
    // highest system. Expected items are written as version/display, here 200/2.0.
    QTest::newRow("elements") << feedOf({ { "200", "2.0", QUrl("https://example.com/a.tar"), "c2ln", "15.6", "16" } })
                              << QStringList { "200/2.0" } << "c2ln";
    QTest::newRow("display falls back to version")
        << feedOf({ { "3.1", {}, QUrl("https://example.com/a.tar"), {}, {}, {} } }) << QStringList { "3.1/3.1" } << "";
    // The same data may sit in attributes of the enclosure. The prefix is u here and vu in a later
    // row; what makes the names count is the namespace address they are bound to.
    QTest::newRow("versions on the enclosure, any prefix") << QByteArray("<rss xmlns:u=\"" + ns
        + "\"><channel><item><enclosure url=\"https://e.com/x.tar\" u:version=\"7\" "
          "u:shortVersionString=\"0.7\" u:signature=\"QQ==\"/></item></channel></rss>")
                                                           << QStringList { "7/0.7" } << "QQ==";
    // The version belongs to a foreign namespace and is not read. That leaves an item without a
    // version, which is dropped, while the feed itself stays valid.
    QTest::newRow("another namespace is not ours")
        << QByteArray("<rss xmlns:o=\"urn:other\"><channel><item><o:version>9</o:version>"
                      "<enclosure url=\"https://e.com/x.tar\"/></item></channel></rss>")
        << QStringList {} << "";
    // Four items go in and one comes out: the first has no file, the second no version, the third
    // an address that is not absolute. One unusable item must not cost the rest of the feed.
    QTest::newRow("items without a file or version are skipped") << QByteArray("<rss xmlns:vu=\"" + ns
        + "\"><channel>"
          "<item><vu:version>1</vu:version></item>"
          "<item><enclosure url=\"https://e.com/x.tar\"/></item>"
          "<item><vu:version>2</vu:version><enclosure url=\"relative.tar\"/></item>"
          "<item><vu:version>3</vu:version><enclosure url=\"https://e.com/3.tar\"/></item>"
          "</channel></rss>") << QStringList { "3/3" } << "";
    // A feed without items is a valid answer with an empty list, unlike the documents that the
    // parser refuses.
    QTest::newRow("empty channel") << QByteArray("<rss><channel/></rss>") << QStringList {} << "";
}

void TestUpdateFramework::parsesFeeds()
{
    QFETCH(QByteArray, feed);
    QFETCH(QStringList, versions);
    QFETCH(QString, firstSignature);
    QString error;
    const auto items = Appcast::parse(feed, &error);
    // Tests whether parsing succeeded, not whether there are items: the optional is set even for
    // an empty list.
    QVERIFY2(items, qPrintable(error));
    QStringList got;
    for (const AppcastItem& item : *items)
        got.append(item.version + u'/' + item.displayVersion);
    QCOMPARE(got, versions);
    if (!items->isEmpty())
        QCOMPARE(items->first().signature, firstSignature);
}

void TestUpdateFramework::refusesWhatIsNoFeed_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not xml") << QByteArray("{\"version\": 2}");
    // The elements are never closed, as when a transfer breaks off. The items read so far must not
    // be taken for a complete feed.
    QTest::newRow("cut short") << QByteArray("<rss><channel><item>");
    QTest::newRow("other document") << QByteArray("<html><body/></html>");
}

void TestUpdateFramework::refusesWhatIsNoFeed()
{
    QFETCH(QByteArray, data);
    QString error;
    // The caller gets no list and has to get a reason, since an empty message would leave nothing
    // to report.
    QVERIFY(!Appcast::parse(data, &error));
    QVERIFY(!error.isEmpty());
}

void TestUpdateFramework::choosesAnUpdate_data()
{
    QTest::addColumn<QList<FeedEntry>>("entries");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<int>("reason");

    const QUrl u("https://example.com/u.tar");
    // Marks rows in which an update is found; the reason is then not compared.
    const int none = -1;
    QTest::newRow("newer offered") << QList<FeedEntry> { { "1.0", {}, u, {}, {}, {} }, { "2.0", {}, u, {}, {}, {} } }
                                   << "1.0"
                                   << "15.6"
                                   << "2.0" << none;
    QTest::newRow("on the latest") << QList<FeedEntry> { { "1.0", {}, u, {}, {}, {} } } << "1.0"
                                   << "15.6"
                                   << "" << 1;
    QTest::newRow("newer than the latest") << QList<FeedEntry> { { "1.0", {}, u, {}, {}, {} } } << "1.5"
                                           << "15.6"
                                           << "" << 2;
    // The system limits decide after the version does: 2.0 is newer than 1.0 but asks for 26.0
    // while the system is 15.6. In the row below the highest allowed system, 14.9, is already
    // passed.
    QTest::newRow("needs a newer system") << QList<FeedEntry> { { "2.0", {}, u, {}, "26.0", {} } } << "1.0"
                                          << "15.6"
                                          << "" << 3;
    QTest::newRow("no longer runs here") << QList<FeedEntry> { { "2.0", {}, u, {}, {}, "14.9" } } << "1.0"
                                         << "15.6"
                                         << "" << 4;
    // 3.0 asks for system 26.0 and drops out on 15.6. The search then goes on to 2.0, which needs
    // 15.0, rather than reporting that the system is too old.
    QTest::newRow("newest that fits") << QList<FeedEntry> { { "3.0", {}, u, {}, "26.0", {} },
        { "2.0", {}, u, {}, "15.0", {} } }
                                      << "1.0"
                                      << "15.6"
                                      << "2.0" << none;
    // With no known system version there is nothing to hold the limit against, so 2.0 is offered
    // in spite of its demand for 26.0.
    QTest::newRow("limits unknown without a system version")
        << QList<FeedEntry> { { "2.0", {}, u, {}, "26.0", {} } } << "1.0"
        << ""
        << "2.0" << none;
    QTest::newRow("empty feed") << QList<FeedEntry> {} << "1.0"
                                << "15.6"
                                << "" << 0;
}

void TestUpdateFramework::choosesAnUpdate()
{
    QFETCH(QList<FeedEntry>, entries);
    QFETCH(QString, current);
    QFETCH(QString, system);
    QFETCH(QString, offered);
    QFETCH(int, reason);
    // The entries pass through feed text and the parser first, so the limits are tested in the
    // form in which a real feed delivers them.
    const auto items = Appcast::parse(feedOf(entries));
    QVERIFY(items);
    const Appcast::Choice choice = Appcast::choose(*items, current, system);
    QCOMPARE(choice.update ? choice.update->version : QString(), offered);
    if (reason >= 0)
        QCOMPARE(int(choice.reason), reason);
}

void TestUpdateFramework::transportRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    // The rule these rows spell out: https to a named host is allowed, plain http is allowed to
    // this machine alone, and other schemes are not.
    QTest::newRow("https") << "https://updates.example.com/appcast.xml" << true;
    QTest::newRow("http elsewhere") << "http://updates.example.com/appcast.xml" << false;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/appcast.xml" << true;
    // The whole 127.x.x.x range is loopback, not just 127.0.0.1.
    QTest::newRow("http loopback v4 range") << "http://127.1.2.3/appcast.xml" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:8080/appcast.xml" << true;
    QTest::newRow("http loopback v4 in v6") << "http://[::ffff:127.0.0.1]/appcast.xml" << true;
    QTest::newRow("http other v6") << "http://[::2]/appcast.xml" << false;
    QTest::newRow("http v4 in v6 elsewhere") << "http://[::ffff:10.0.0.1]/appcast.xml" << false;
    QTest::newRow("http any address") << "http://0.0.0.0/appcast.xml" << false;
    QTest::newRow("http localhost") << "http://localhost/appcast.xml" << true;
    // An ordinary domain name that begins like the loopback address. A test of the leading
    // characters would let it through, so the host has to be read as an address.
    QTest::newRow("http look-alike") << "http://127.0.0.1.example.com/appcast.xml" << false;
    QTest::newRow("http private address") << "http://192.168.1.10/appcast.xml" << false;
    QTest::newRow("file") << "file:///tmp/appcast.xml" << false;
    QTest::newRow("ftp") << "ftp://example.com/appcast.xml" << false;
    QTest::newRow("no host") << "https:///appcast.xml" << false;
}

void TestUpdateFramework::transportRule()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(Appcast::isAllowedTransport(QUrl(url)), allowed);
}

void TestUpdateFramework::verifiesSignatures_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("result");

    // The rows share one key, and the second key exists to make a well-formed signature that does
    // not belong to it.
    static TestSigningKey key;
    static TestSigningKey other;
    const QByteArray data("update contents");
    using R = UpdateSignature::Result;
    // Results go into the column as plain integers. Mismatch means that key and signature were
    // both readable but do not fit the data; the bad and missing results stand for input with
    // which no comparison can be made.
    QTest::newRow("valid") << key.sign(data) << key.publicKey() << data << int(R::valid);
    QTest::newRow("tampered data") << key.sign(data) << key.publicKey() << QByteArray("update contents!")
                                   << int(R::mismatch);
    QTest::newRow("other key") << other.sign(data) << key.publicKey() << data << int(R::mismatch);
    QTest::newRow("no key") << key.sign(data) << "" << data << int(R::missingKey);
    QTest::newRow("key not base64") << key.sign(data) << "not*base64" << data << int(R::badKey);
    QTest::newRow("key too short") << key.sign(data) << QString::fromLatin1(QByteArray(16, 'k').toBase64()) << data
                                   << int(R::badKey);
    QTest::newRow("no signature") << "" << key.publicKey() << data << int(R::missingSignature);
    // Valid base64, but 63 bytes are too few for a signature, so it counts as malformed and not as
    // a mismatch.
    QTest::newRow("signature too short") << QString::fromLatin1(QByteArray(63, 's').toBase64()) << key.publicKey()
                                         << data << int(R::badSignature);
    QTest::newRow("signature not base64") << "@@@" << key.publicKey() << data << int(R::badSignature);
}

void TestUpdateFramework::verifiesSignatures()
{
    QFETCH(QString, signature);
    QFETCH(QString, key);
    QFETCH(QByteArray, data);
    QFETCH(int, result);
    QCOMPARE(int(UpdateSignature::verify(data, signature, key)), result);
}

void TestUpdateFramework::offersAndInstallsAGoodlySignedUpdate()
{
    World world;
    QVERIFY(world.server.isListening());
    world.serveUpdate(QStringLiteral("2.0"), QStringLiteral("good"));
    // Queued before the check begins, because the offer comes up while the test is waiting and
    // nobody else would answer it.
    world.mac.alerts().answerNext(QStringLiteral("Install"));

    world.updater.checkForUpdates();
    // The check has started but cannot have finished, since the event loop has not turned since
    // the call. The session ends by the time the cycle is reported, as tested below.
    QVERIFY(world.updater.sessionInProgress());
    QVERIFY(world.waitForCycles());

    QCOMPARE(world.recorder.shown.size(), 1);
    QCOMPARE(world.recorder.shown.first().displayVersion, QStringLiteral("2.0"));
    // Two alerts in this order: the offer, then the report after installing. No error and a single
    // finished session go with them.
    QCOMPARE(world.alertTitles(),
        (QStringList { QStringLiteral("Varnet 2.0 is available"), QStringLiteral("Varnet 2.0 is installed") }));
    QVERIFY(!world.lastError());
    QCOMPARE(world.recorder.cycles.first(), UpdateCheckKind::updates);
    QCOMPARE(world.recorder.finishedSessions, 1);
    QVERIFY(!world.updater.sessionInProgress());
    QCOMPARE(world.installedVersion(), QStringLiteral("2.0"));
    // Nothing of the swap is left beside the bundle.
    QCOMPARE(QDir(QFileInfo(world.bundle()).absolutePath()).entryList({ QStringLiteral("Varnet.app*") }, QDir::Dirs),
        QStringList { QStringLiteral("Varnet.app") });
}

void TestUpdateFramework::refusedUpdatesInstallNothing_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("downloads");

    using C = UpdateError::Code;
    // The last column tells how far the update gets. Another key or other contents show up only
    // once the archive is there, so it is downloaded once. A missing or malformed signature or key
    // can be refused from the feed and settings alone, with no download.
    QTest::newRow("signed by another key") << "other key" << int(C::signatureInvalid) << 1;
    QTest::newRow("signature of other contents") << "tampered" << int(C::signatureInvalid) << 1;
    QTest::newRow("no signature") << "unsigned" << int(C::signatureInvalid) << 0;
    QTest::newRow("malformed signature") << "malformed" << int(C::signatureInvalid) << 0;
    QTest::newRow("no public key set") << "no key" << int(C::signatureInvalid) << 0;
    QTest::newRow("public key not a key") << "bad key" << int(C::signatureInvalid) << 0;
    QTest::newRow("file over plain http elsewhere") << "insecure file" << int(C::insecureURL) << 0;
    // The signature is valid in this row and the next, so the refusal comes from the install step
    // and carries its code: a signature vouches for the bytes, not for what they contain.
    QTest::newRow("signed archive of another app") << "other app" << int(C::installFailed) << 1;
    QTest::newRow("signed compressed archive") << "compressed" << int(C::installFailed) << 1;
}

void TestUpdateFramework::refusedUpdatesInstallNothing()
{
    QFETCH(QString, scenario);
    QFETCH(int, code);
    QFETCH(int, downloads);

    World world;
    // Starts from an update that would install, and the branches below spoil one thing each. The
    // code that comes back can therefore be put down to that one change.
    const QString path = QStringLiteral("/Varnet-2.0.tar");
    QByteArray archive = updateArchive(QStringLiteral("2.0"));
    QString signature = world.key.sign(archive);
    QUrl fileURL = world.server.url(path);
    if (scenario == QLatin1String("other key")) {
        TestSigningKey other;
        signature = other.sign(archive);
    } else if (scenario == QLatin1String("tampered")) {
        // A signature by the right key over contents one byte longer than the archive that is
        // served.
        signature = world.key.sign(archive + "x");
    } else if (scenario == QLatin1String("unsigned")) {
        signature.clear();
    } else if (scenario == QLatin1String("malformed")) {
        signature = QStringLiteral("AAAA");
    } else if (scenario == QLatin1String("no key")) {
        world.settings().remove(SimSoftwareUpdater::publicKeyKey);
    } else if (scenario == QLatin1String("bad key")) {
        world.settings().setValue(SimSoftwareUpdater::publicKeyKey, QStringLiteral("AAAA"));
    } else if (scenario == QLatin1String("insecure file")) {
        fileURL = QUrl(QStringLiteral("http://updates.example.com/Varnet-2.0.tar"));
    } else if (scenario == QLatin1String("compressed")) {
        // Needs the gzip program. Closing the input tells it that the data has ended; without that
        // it would keep waiting, and the ten seconds would run out.
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), { QStringLiteral("-c") });
        gzip.write(archive);
        gzip.closeWriteChannel();
        QVERIFY(gzip.waitForFinished(10000));
        archive = gzip.readAllStandardOutput();
        // Makes sure that gzip really produced output, so that the refusal is about compression
        // and not about an empty file.
        QVERIFY(archive.startsWith("\x1f\x8b"));
        // Signed after compressing. The earlier signature covers the plain archive and would have
        // the update refused as wrongly signed before its format is looked at.
        signature = world.key.sign(archive);
    } else if (scenario == QLatin1String("other app")) {
        archive = updateArchive(QStringLiteral("2.0"), QStringLiteral("com.example.intruder"));
        signature = world.key.sign(archive);
    }
    // The archive is served in all scenarios, so a download count of zero means that the updater
    // did not ask for it.
    world.server.answer(path, archive);
    world.server.answer(QStringLiteral("/appcast.xml"), feedOf({ { "2.0", "2.0", fileURL, signature, {}, {} } }));
    world.mac.alerts().answerNext(QStringLiteral("Install"));

    world.updater.checkForUpdates();
    QVERIFY(world.waitForCycles());

    QCOMPARE(world.server.requests(path), downloads);
    QVERIFY(world.lastError());
    QCOMPARE(int(world.lastError()->code), code);
    QVERIFY2(world.lastError()->message.contains(QStringLiteral("installed")), qPrintable(world.lastError()->message));
    // The person is told, in the update's window.
    QCOMPARE(world.alertTitles().size(), 2);
    QCOMPARE(world.mac.alerts().shownAlerts().last().informativeText, world.lastError()->message);
    QCOMPARE(world.installedVersion(), QStringLiteral("1.0"));
    // A failed install must leave no more behind than a successful one: the old bundle and nothing
    // next to it.
    QCOMPARE(QDir(QFileInfo(world.bundle()).absolutePath()).entryList({ QStringLiteral("Varnet.app*") }, QDir::Dirs),
        QStringList { QStringLiteral("Varnet.app") });
}

void TestUpdateFramework::plainHttpFeedElsewhereIsNeverFetched()
{
    World world;
    world.settings().setValue(SimSoftwareUpdater::feedURLKey, QStringLiteral("http://updates.example.com/appcast.xml"));
    world.updater.checkForUpdates();
    // Refused before any connection is tried.
    QCOMPARE(world.recorder.cycles.size(), 1);
    QCOMPARE(int(world.lastError()->code), int(UpdateError::Code::insecureURL));
    QCOMPARE(world.alertTitles(), QStringList { QStringLiteral("Update failed") });
    QVERIFY(!world.updater.sessionInProgress());
}

void TestUpdateFramework::redirectToPlainHttpIsRefused()
{
    World world;
    // The first address is on this machine and allowed; the answer then points to plain http
    // elsewhere. Checking the configured address alone would miss this, so the rule has to hold
    // for redirects too. The feed then counts as unavailable.
    world.server.answer(QStringLiteral("/appcast.xml"),
        LoopbackHttpServer::Answer { 302, {}, "http://updates.example.com/appcast.xml" });
    world.updater.checkForUpdateInformation();
    QVERIFY(world.waitForCycles());
    QCOMPARE(int(world.lastError()->code), int(UpdateError::Code::feedUnavailable));
    QVERIFY2(world.lastError()->message.contains(QStringLiteral("refused")), qPrintable(world.lastError()->message));
    QVERIFY(world.alertTitles().isEmpty());
}

void TestUpdateFramework::declinedUpdateIsNotDownloaded()
{
    World world;
    world.serveUpdate(QStringLiteral("2.0"), QStringLiteral("good"));
    // Turning an offer down is a normal end: the session closes and the cycle has no error, but
    // the archive is not requested.
    world.mac.alerts().answerNext(QStringLiteral("Later"));
    world.updater.checkForUpdates();
    QVERIFY(world.waitForCycles());
    QCOMPARE(world.server.requests(QStringLiteral("/Varnet-2.0.tar")), 0);
    QVERIFY(!world.lastError());
    QCOMPARE(world.recorder.finishedSessions, 1);
    QCOMPARE(world.installedVersion(), QStringLiteral("1.0"));
}

void TestUpdateFramework::silentProbeReportsWhyThereIsNoUpdate_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("minimumSystem");
    QTest::addColumn<QString>("maximumSystem");
    QTest::addColumn<int>("reason");
    // The feed offers 2.0 and the system is 15.6 in all rows. In the last two the update is newer
    // than what is installed and fails on the limits: 15.6 is below 26.0, then above 15.0.
    QTest::newRow("latest") << "2.0"
                            << ""
                            << "" << int(NoUpdateReason::onLatestVersion);
    QTest::newRow("newer than latest") << "2.1"
                                       << ""
                                       << "" << int(NoUpdateReason::onNewerThanLatestVersion);
    QTest::newRow("system too old") << "1.0"
                                    << "26.0"
                                    << "" << int(NoUpdateReason::systemIsTooOld);
    QTest::newRow("system too new") << "1.0"
                                    << ""
                                    << "15.0" << int(NoUpdateReason::systemIsTooNew);
}

void TestUpdateFramework::silentProbeReportsWhyThereIsNoUpdate()
{
    QFETCH(QString, installed);
    QFETCH(QString, minimumSystem);
    QFETCH(QString, maximumSystem);
    QFETCH(int, reason);

    World world(installed);
    // Has to be in place before the check, since the limits in the feed are held against this
    // version.
    world.setSystemVersion(QStringLiteral("15.6"));
    world.server.answer(QStringLiteral("/appcast.xml"),
        feedOf({ { "2.0", "2.0", world.server.url(QStringLiteral("/u.tar")), QStringLiteral("c2ln"), minimumSystem,
            maximumSystem } }));
    world.updater.checkForUpdateInformation();
    QVERIFY(world.waitForCycles());
    QCOMPARE(world.recorder.noUpdates.size(), 1);
    // The reason travels as a number in the error's extra data, under its own key, and this is
    // where a delegate has to look for it.
    QCOMPARE(world.recorder.noUpdates.first().userInfo.value(UpdateError::noUpdateReasonKey).toInt(), reason);
    QCOMPARE(world.recorder.cycles.first(), UpdateCheckKind::updateInformation);
    QVERIFY(world.alertTitles().isEmpty());
    // A silent probe opens no session with the person, so there is none to finish even though the
    // cycle is complete.
    QCOMPARE(world.recorder.finishedSessions, 0);
}

void TestUpdateFramework::silentProbeFindingAnUpdateShowsNothing()
{
    World world;
    world.serveUpdate(QStringLiteral("2.0"), QStringLiteral("good"));
    world.updater.checkForUpdateInformation();
    QVERIFY(world.waitForCycles());
    // Finding an update is neither an error nor a case of no update, so the finished cycle is all
    // the recorder gets. The archive stays on the server until someone asks for it.
    QVERIFY(world.recorder.noUpdates.isEmpty());
    QVERIFY(!world.lastError());
    QVERIFY(world.recorder.shown.isEmpty());
    QVERIFY(world.alertTitles().isEmpty());
    QCOMPARE(world.server.requests(QStringLiteral("/Varnet-2.0.tar")), 0);
}

void TestUpdateFramework::scheduledCheckShowsAnUpdateOnlyGently_data()
{
    QTest::addColumn<bool>("gentle");
    QTest::newRow("gentle reminders") << true;
    QTest::newRow("no gentle reminders") << false;
}

void TestUpdateFramework::scheduledCheckShowsAnUpdateOnlyGently()
{
    QFETCH(bool, gentle);
    World world;
    world.recorder.gentle = gentle;
    world.serveUpdate(QStringLiteral("2.0"), QStringLiteral("good"));
    // Without gentle reminders this answer stays unused, because no alert comes up to take it.
    world.mac.alerts().answerNext(QStringLiteral("Later"));
    world.updater.checkForUpdatesInBackground();
    QVERIFY(world.waitForCycles());
    QCOMPARE(world.recorder.cycles.first(), UpdateCheckKind::updatesInBackground);
    // When the delegate declines gentle reminders, a background check that finds an update still
    // finishes its cycle but shows nothing. Otherwise there is one offer, and Later ends it
    // without a second alert.
    QCOMPARE(world.recorder.shown.size(), gentle ? 1 : 0);
    QCOMPARE(world.alertTitles().size(), gentle ? 1 : 0);
}

void TestUpdateFramework::askingDuringAQuietCheckShowsItsOutcome()
{
    World world(QStringLiteral("2.0"));
    world.serveUpdate(QStringLiteral("2.0"), QStringLiteral("good"));
    // The two calls follow each other with no turn of the event loop between them, so the second
    // finds the quiet check under way. It has to take that check over rather than start another:
    // one request, one cycle, and the outcome is shown.
    world.updater.checkForUpdateInformation();
    world.updater.checkForUpdates();
    QVERIFY(world.waitForCycles());
    // Gives a second cycle time to appear if one was started by mistake; the exact list compared
    // next would then be too long.
    QTest::qWait(50);
    QCOMPARE(world.recorder.cycles, QList<UpdateCheckKind> { UpdateCheckKind::updates });
    QCOMPARE(world.server.requests(QStringLiteral("/appcast.xml")), 1);
    QCOMPARE(world.alertTitles(), QStringList { QStringLiteral("Varnet is up to date") });
}

void TestUpdateFramework::schedulesChecksFromItsSettings()
{
    World world;
    QVERIFY(!world.updater.scheduledCheckDelay()); // not started
    // The last check was 3600 seconds ago and the interval is 7200, so the next is due in 3600
    // seconds. The delay is in milliseconds, 3,600,000, and five seconds either way allow for the
    // time the test itself takes.
    world.settings().setValue(SimSoftwareUpdater::lastCheckKey, QDateTime::currentDateTimeUtc().addSecs(-3600));
    world.settings().setValue(SimSoftwareUpdater::checkIntervalKey, 7200);
    world.updater.startUpdater();
    QVERIFY(world.updater.scheduledCheckDelay());
    QVERIFY(qAbs(*world.updater.scheduledCheckDelay() - 3600 * 1000) < 5000);

    // Hand-edited nonsense falls back to the day-long default.
    world.settings().setValue(SimSoftwareUpdater::checkIntervalKey, QStringLiteral("often"));
    // Setting the switch, even to the value it may already have, makes the updater work out its
    // schedule again from the changed settings. The hour since the last check is taken off the
    // default interval.
    world.updater.setAutomaticallyChecksForUpdates(true);
    QVERIFY(
        qAbs(*world.updater.scheduledCheckDelay() - (SimSoftwareUpdater::defaultCheckInterval - 3600) * 1000) < 5000);

    // Off means no delay at all, which is different from a delay of 0: that one means due now.
    world.updater.setAutomaticallyChecksForUpdates(false);
    QVERIFY(!world.updater.automaticallyChecksForUpdates());
    QVERIFY(!world.updater.scheduledCheckDelay());

    world.settings().remove(SimSoftwareUpdater::lastCheckKey);
    world.updater.setAutomaticallyChecksForUpdates(true);
    QCOMPARE(*world.updater.scheduledCheckDelay(), 0); // never checked: due now
}

void TestUpdateFramework::checkThatNeverReachedTheFeedWaitsItsTurn()
{
    World world;
    world.settings().remove(SimSoftwareUpdater::feedURLKey);
    world.updater.startUpdater();
    // Nothing has been checked before, so the first check is due at once. It runs as soon as
    // waitForCycles turns the event loop.
    QCOMPARE(*world.updater.scheduledCheckDelay(), 0);
    QVERIFY(world.waitForCycles());
    QCOMPARE(int(world.lastError()->code), int(UpdateError::Code::noFeedURL));
    QVERIFY(world.alertTitles().isEmpty());
    // Not again at once, and nothing written for a check that fetched nothing.
    QVERIFY(qAbs(*world.updater.scheduledCheckDelay() - SimSoftwareUpdater::defaultCheckInterval * 1000) < 5000);
    QVERIFY(!world.settings().value(SimSoftwareUpdater::lastCheckKey).isValid());
}

void TestUpdateFramework::updaterGoneMidCheckTellsNobody()
{
    World world;
    world.serveUpdate(QStringLiteral("2.0"), QStringLiteral("good"));
    Recorder recorder;
    // A separate updater is used because the one in the World cannot be destroyed early. It
    // reports to the local recorder, which is declared first and so outlives it.
    auto updater = std::make_unique<SimSoftwareUpdater>(
        world.settings(), world.mac.places(), world.app, world.mac.alerts(), &recorder, &recorder);
    updater->checkForUpdates();
    QVERIFY(updater->sessionInProgress());
    updater.reset();
    // Leaves time for the feed's answer to arrive after the updater is gone. It must reach neither
    // the recorder nor the alerts.
    QTest::qWait(50);
    QVERIFY(recorder.cycles.isEmpty());
    QVERIFY(world.alertTitles().isEmpty());
}

void TestUpdateFramework::archiveChecks_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    const QByteArray plain = tarOf(bundleEntries(QStringLiteral("2.0")));
    QTest::newRow("plain tar made here") << plain << "";
    QTest::newRow("plain tar made by tar") << updateArchive(QStringLiteral("2.0")) << "";
    // Type L carries a name too long for the header and applies to the entry after it, here a
    // symbolic link of type 2. Both are normal in bundles and have to be accepted.
    QTest::newRow("links and long names") << tarOf(bundleEntries(QStringLiteral("2.0"),
        { { "././@LongLink", 'L', QByteArray(200, 'n') + '\0' }, { "Varnet.app/Current", '2', {} } }))
                                          << "";
    // A pax record begins with its own length: 12 counts the digits, the blank, size=100 and the
    // line end. The next header gives its size as 0, so a reader that ignores the record would
    // take the 100 bytes of content for a header.
    QTest::newRow("pax size record") << tarOf(bundleEntries(
        QStringLiteral("2.0"), { { "pax", 'x', "12 size=100\n" }, { "Varnet.app/big", '0', QByteArray(100, 'b'), 0 } }))
                                     << "";
    // 1024 bytes make two full 512-byte tar blocks, so the length gives no ground for refusal and
    // the contents have to.
    QTest::newRow("gzip") << QByteArray("\x1f\x8b\x08\x00", 4) + QByteArray(1020, 'z') << "not a plain tar";
    QTest::newRow("empty") << QByteArray() << "not a plain tar";
    QTest::newRow("sparse file") << tarOf(bundleEntries(QStringLiteral("2.0"), { { "Varnet.app/hole", 'S', {} } }))
                                 << "sparse";
    // Sparse files can also be announced by a pax record ahead of an entry that looks ordinary, so
    // checking for type S is not enough. Such a file may unpack to far more than the archive
    // holds.
    QTest::newRow("sparse by pax") << tarOf(bundleEntries(
        QStringLiteral("2.0"), { { "pax", 'x', "30 GNU.sparse.realsize=999999\n" }, { "Varnet.app/hole", '0', {} } }))
                                   << "sparse";
    QTest::newRow("character device") << tarOf(bundleEntries(QStringLiteral("2.0"), { { "Varnet.app/zero", '3', {} } }))
                                      << "device";
    QTest::newRow("FIFO") << tarOf(bundleEntries(QStringLiteral("2.0"), { { "Varnet.app/pipe", '6', {} } })) << "FIFO";
    // The header claims 8,589,934,592 bytes and ten follow. The claimed size has to be compared
    // with what is left of the archive, in 64-bit arithmetic.
    QTest::newRow("claims more than it holds") << tarOf(
        bundleEntries(QStringLiteral("2.0"), { { "Varnet.app/big", '0', QByteArray(10, 'b'), qint64(1) << 33 } }))
                                               << "cut short";
    QByteArray damaged = plain;
    // A tar header fills a 512-byte block, so this changes the eleventh byte of the second one.
    // Its stored checksum no longer matches, and the first header being intact does not help.
    damaged[512 + 10] = 'X';
    QTest::newRow("damaged second header") << damaged << "damaged";
}

void TestUpdateFramework::archiveChecks()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, refusal);
    const auto verdict = SimSoftwareUpdater::refuseArchive(archive);
    // No verdict means that the archive is accepted; otherwise the verdict is the message. The two
    // have to agree in both directions before the wording is looked at.
    QCOMPARE(verdict.has_value(), !refusal.isEmpty());
    if (verdict)
        QVERIFY2(verdict->contains(refusal), qPrintable(*verdict));
}

void TestUpdateFramework::unpackingLeavesTheMainLoopRunning()
{
    World world;
    // Large enough that hashing, saving and unpacking it takes a while.
    const QByteArray archive = tarOf(bundleEntries(
        QStringLiteral("2.0"), { { "Varnet.app/Contents/Resources.bin", '0', QByteArray(32 * 1024 * 1024, 'r') } }));
    world.server.answer(QStringLiteral("/big.tar"), archive);
    world.server.answer(QStringLiteral("/appcast.xml"),
        feedOf({ { "2.0", "2.0", world.server.url(QStringLiteral("/big.tar")), world.key.sign(archive), {}, {} } }));
    world.mac.alerts().answerNext(QStringLiteral("Install"));

    // The main loop turns while the installer works in its folder in the cache.
    const QDir cache(
        world.mac.hostPath(world.mac.places().libraryFolder() + QStringLiteral("/Caches/com.corvane.varnet")));
    QElapsedTimer clock;
    QTimer ticker;
    qint64 last = 0, longestGap = 0;
    int turnsWhileInstalling = 0;
    // Runs whenever the main loop gets a turn. The count goes up only while an update-* folder
    // exists, which confines it to the time the installer is at work. The gap is the longest time
    // between two turns.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        if (!cache.entryList({ QStringLiteral("update-*") }, QDir::Dirs).isEmpty())
            ++turnsWhileInstalling;
    });
    ticker.start(5);
    // Started before the event loop runs again, so the ticker's first turn already finds a running
    // clock.
    clock.start();
    world.updater.checkForUpdates();
    // A minute instead of the ten seconds in waitForCycles, because 32 MiB have to be transferred,
    // checked and unpacked.
    QVERIFY(QTest::qWaitFor([&] { return !world.recorder.cycles.isEmpty(); }, 60000));
    QVERIFY(!world.lastError());
    QCOMPARE(world.installedVersion(), QStringLiteral("2.0"));
    qInfo("update cycle %lld ms, %d turns of the main loop while installing, longest stall %lld ms", clock.elapsed(),
        turnsWhileInstalling, longestGap);
    // Work on the main thread would leave no turn at all while the folder exists; a loaded
    // machine may give the 5-ms ticker only a few.
    QVERIFY(turnsWhileInstalling >= 2);
}

void TestUpdateFramework::updaterGoneMidInstallLeavesABundle()
{
    World world;
    const QByteArray archive = tarOf(bundleEntries(
        QStringLiteral("2.0"), { { "Varnet.app/Contents/Resources.bin", '0', QByteArray(32 * 1024 * 1024, 'r') } }));
    world.server.answer(QStringLiteral("/big.tar"), archive);
    world.server.answer(QStringLiteral("/appcast.xml"),
        feedOf({ { "2.0", "2.0", world.server.url(QStringLiteral("/big.tar")), world.key.sign(archive), {}, {} } }));
    world.mac.alerts().answerNext(QStringLiteral("Install"));
    Recorder recorder;
    auto updater = std::make_unique<SimSoftwareUpdater>(
        world.settings(), world.mac.places(), world.app, world.mac.alerts(), &recorder, &recorder);
    const QDir cache(
        world.mac.hostPath(world.mac.places().libraryFolder() + QStringLiteral("/Caches/com.corvane.varnet")));
    updater->checkForUpdates();
    // The folder appearing shows that installing has begun, so the updater is destroyed in the
    // middle of that work and not while it is still downloading. The large file keeps this stretch
    // long enough to hit.
    QVERIFY(
        QTest::qWaitFor([&] { return !cache.entryList({ QStringLiteral("update-*") }, QDir::Dirs).isEmpty(); }, 20000));

    updater.reset();
    QTest::qWait(20);
    // Destruction is not a finished cycle: the recorder hears nothing, not even an error.
    QVERIFY(recorder.cycles.isEmpty());
    // Cut short or finished, one whole bundle is in place and the work is cleared away.
    const QString version = world.installedVersion();
    // Either version is right, as the swap may or may not have happened by then. Reading it also
    // shows that the bundle still has a usable property list; a half-replaced one would give
    // neither.
    QVERIFY2(version == QStringLiteral("1.0") || version == QStringLiteral("2.0"), qPrintable(version));
    QVERIFY(cache.entryList({ QStringLiteral("update-*") }, QDir::Dirs).isEmpty());
}

VARNET_TEST_GUILESS_MAIN(TestUpdateFramework)
#include "test_update_framework.moc"
