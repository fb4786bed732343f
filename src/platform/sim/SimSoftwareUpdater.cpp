/*
 * Runs update checks one at a time. begin() opens m_session and fetches the feed, feedArrived()
 * picks an item, offer() asks the person and fetches the archive, and a worker thread verifies,
 * unpacks and swaps the bundle. A check ends in finish(), often by way of fail() or
 * reportNoUpdate(), which closes the session and arms the timer for the next one. The worker gets
 * copies of its input and shares only a cancel flag and its result with the main thread. Timed
 * checks begin only once startUpdater() has been called.
 */
#include "platform/sim/SimSoftwareUpdater.h"

#include "platform/Alerts.h"
#include "platform/ApplicationObject.h"
#include "platform/Preferences.h"
#include "platform/sim/Appcast.h"
#include "platform/sim/Download.h"
#include "platform/sim/PlistFile.h"
#include "platform/sim/SimPlaces.h"
#include "platform/sim/UpdateSignature.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int transferTimeout = 30 * 1000; // ms

// A file that cannot be read and one whose top value is not a dictionary both give an empty map,
// so callers need only test for emptiness.
QVariantMap plistAt(const QString& path)
{
    const auto value = PlistFile::readFile(path);
    return value && value->typeId() == QMetaType::QVariantMap ? value->toMap() : QVariantMap();
}

// A value of another type counts as absent: a version stored as a number gives an empty string,
// not its digits.
QString stringIn(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

// Falls back in the same order as currentVersion(), so that install() compares like with like.
QString bundleVersionIn(const QVariantMap& info)
{
    const QString build = stringIn(info, QStringLiteral("CFBundleVersion"));
    return build.isEmpty() ? stringIn(info, QStringLiteral("CFBundleShortVersionString")) : build;
}

} // namespace

SimSoftwareUpdater::SimSoftwareUpdater(PreferenceDomain& settings, const SimPlaces& places,
    ApplicationObject& application, Alerts& alerts, UpdaterDelegate* updaterDelegate,
    UserDriverDelegate* userDriverDelegate, QObject* parent)
    : SoftwareUpdater(parent)
    , m_settings(settings)
    , m_places(places)
    , m_application(application)
    , m_alerts(alerts)
    , m_updaterDelegate(updaterDelegate)
    , m_userDriverDelegate(userDriverDelegate)
{
    // Fires once per arming; schedule() works out the next delay afresh after each session.
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, &SimSoftwareUpdater::checkForUpdatesInBackground);
}

SimSoftwareUpdater::~SimSoftwareUpdater()
{
    // An unpack under way is cut short; nobody is told.
    if (m_installer) {
        *m_cancelInstall = true;
        // Without the disconnect, the finished handler could still report to the delegates on
        // behalf of an object being destroyed. install() looks at the flag only while tar runs and
        // just before the swap, so the wait lasts until it gets to one of these points or returns.
        m_installer->disconnect(this);
        m_installer->wait();
        delete m_installer;
    }
    // Nobody is told about a check that ends with us.
    m_download.reset();
}

void SimSoftwareUpdater::startUpdater()
{
    m_started = true;
    schedule();
}

bool SimSoftwareUpdater::automaticallyChecksForUpdates() const
{
    const QVariant value = m_settings.value(automaticChecksKey);
    // A missing setting, or one that is not a boolean, counts as switched on.
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

void SimSoftwareUpdater::setAutomaticallyChecksForUpdates(bool checks)
{
    m_settings.setValue(automaticChecksKey, checks);
    schedule();
}

std::optional<int> SimSoftwareUpdater::scheduledCheckDelay() const
{
    if (!m_schedule.isActive())
        return std::nullopt;
    return m_schedule.remainingTime();
}

// Arms the timer from scratch, so it may be called after any change of settings. Nothing is armed
// before startUpdater(), during a session or with automatic checks off; finish() calls it again
// once the session is closed.
void SimSoftwareUpdater::schedule()
{
    m_schedule.stop();
    if (!m_started || m_session || !automaticallyChecksForUpdates())
        return;
    const QVariant setInterval = m_settings.value(checkIntervalKey);
    qint64 interval = defaultCheckInterval;
    if (PreferenceValue::typeOf(setInterval) == PreferenceValue::Type::integer
        || PreferenceValue::typeOf(setInterval) == PreferenceValue::Type::real) {
        // Numbers are held between the minimum interval and one year. An infinite value or a NaN
        // leaves the default in place, as neither could be converted to an integer.
        const double seconds = setInterval.toDouble();
        if (std::isfinite(seconds))
            interval = qint64(std::clamp(seconds, double(minimumCheckInterval), 365.0 * 24 * 60 * 60));
    }
    // A check that never reached the feed (none set, refused) still counts,
    // or it would be tried again at once, forever.
    QDateTime last = m_lastAttempt;
    const QVariant stored = m_settings.value(lastCheckKey);
    // The later of the two times counts: the stored one outlives a restart, the one in memory also
    // covers attempts that ended before the feed was requested.
    if (stored.typeId() == QMetaType::QDateTime && (!last.isValid() || stored.toDateTime() > last))
        last = stored.toDateTime();
    qint64 delay = 0;
    if (last.isValid()) {
        // With an interval of 86400 seconds and a last check 3600 seconds ago, 82800 seconds
        // remain. An overdue check gets a delay of 0.
        const qint64 since = last.secsTo(QDateTime::currentDateTimeUtc());
        // A clock set back makes a check due now rather than never.
        if (since >= 0)
            delay = std::max<qint64>(0, interval - since);
    }
    // Capped because QTimer takes an int of milliseconds: a 30-day wait is 2592000000 ms, more
    // than the 2147483647 an int holds.
    m_schedule.start(int(std::min<qint64>(delay * 1000, std::numeric_limits<int>::max())));
}

QString SimSoftwareUpdater::systemVersion() const
{
    const QVariantMap info
        = plistAt(m_places.hostPath(QStringLiteral("/System/Library/CoreServices/SystemVersion.plist")));
    return stringIn(info, QStringLiteral("ProductVersion"));
}

// Prefers the build number to the display version. An empty result means that neither is known,
// and feedArrived() then gives up, having nothing to compare the feed with.
QString SimSoftwareUpdater::currentVersion() const
{
    const QVariant build = m_application.bundleValue(QStringLiteral("CFBundleVersion"));
    if (build.typeId() == QMetaType::QString && !build.toString().trimmed().isEmpty())
        return build.toString().trimmed();
    return currentDisplayVersion();
}

QString SimSoftwareUpdater::currentDisplayVersion() const
{
    const QVariant shortVersion = m_application.bundleValue(QStringLiteral("CFBundleShortVersionString"));
    return shortVersion.typeId() == QMetaType::QString ? shortVersion.toString().trimmed() : QString();
}

void SimSoftwareUpdater::checkForUpdates()
{
    begin(UpdateCheckKind::updates);
}

void SimSoftwareUpdater::checkForUpdatesInBackground()
{
    begin(UpdateCheckKind::updatesInBackground);
}

void SimSoftwareUpdater::checkForUpdateInformation()
{
    begin(UpdateCheckKind::updateInformation);
}

void SimSoftwareUpdater::begin(UpdateCheckKind kind)
{
    if (m_session) {
        // The person asked while a quiet check runs: that check now answers
        // them in a window. Our windows are modal, so one on screen is
        // already in front.
        if (kind == UpdateCheckKind::updates)
            m_session->kind = UpdateCheckKind::updates;
        return;
    }
    m_schedule.stop();
    m_session = Session { kind };
    // Set before anything can fail, since fail() leads to schedule(), which counts the next delay
    // from it.
    m_lastAttempt = QDateTime::currentDateTimeUtc();

    const QString text = m_settings.value(feedURLKey).typeId() == QMetaType::QString
        ? m_settings.value(feedURLKey).toString().trimmed()
        : QString();
    if (text.isEmpty()) {
        fail(UpdateError::Code::noFeedURL, QStringLiteral("No update feed is set."));
        return;
    }
    // StrictMode leaves a malformed address invalid instead of repairing it, as the default mode
    // would.
    const QUrl url(text, QUrl::StrictMode);
    if (!Appcast::isAllowedTransport(url)) {
        fail(UpdateError::Code::insecureURL,
            QStringLiteral("The update feed %1 is not served over HTTPS, so it was not read.")
                .arg(url.toDisplayString()));
        return;
    }
    // Stored only when the feed is about to be requested; the refusals above leave their trace in
    // m_lastAttempt alone, which lasts as long as this object.
    m_settings.setValue(lastCheckKey, QDateTime::currentDateTimeUtc());
    fetch(url, feedSizeLimit, [this](const QByteArray& data, const QString& error) { feedArrived(data, error); });
}

// Starts a transfer held in m_download and passes its body or its error text to `done`. If the
// transfer cannot start, `done` runs before this returns, and it may end the session, so callers
// make the call their last step.
void SimSoftwareUpdater::fetch(const QUrl& url, qint64 limit, std::function<void(QByteArray, QString)> done)
{
    Download::Request request;
    request.url = url;
    request.limit = limit;
    request.timeoutMs = transferTimeout;
    request.direct = Appcast::isLoopback(url);
    // Redirect targets are held to the same rule as the first address; otherwise an allowed feed
    // could lead on to an address that begin() would have refused.
    request.allowsRedirect = [](const QUrl& target) { return Appcast::isAllowedTransport(target); };
    QString error;
    // Shared because two places may need it: the completion callback, and the failure path below
    // when no transfer came about.
    auto receiver = std::make_shared<std::function<void(QByteArray, QString)>>(std::move(done));
    m_download = Download::start(
        request,
        [this, receiver](const QByteArray& body, const QString& why) {
            // Kept until the receiver has run: it may start the next download.
            const std::unique_ptr<Download> finished = std::move(m_download);
            (*receiver)(body, why);
        },
        &error);
    if (!m_download)
        (*receiver)({}, error);
}

void SimSoftwareUpdater::feedArrived(const QByteArray& data, const QString& error)
{
    if (!error.isEmpty()) {
        fail(UpdateError::Code::feedUnavailable, QStringLiteral("The update feed could not be read: %1").arg(error));
        return;
    }
    QString parseError;
    const auto items = Appcast::parse(data, &parseError);
    if (!items) {
        fail(UpdateError::Code::feedInvalid, parseError);
        return;
    }
    const QString current = currentVersion();
    if (current.isEmpty()) {
        fail(UpdateError::Code::unknownOwnVersion, QStringLiteral("Varnet can't tell which version it is."));
        return;
    }
    const Appcast::Choice choice = Appcast::choose(*items, current, systemVersion());
    if (choice.update)
        offer(*choice.update);
    else
        reportNoUpdate(choice.reason, current, choice.latest);
}

bool SimSoftwareUpdater::showsWindows() const
{
    return m_session && m_session->kind == UpdateCheckKind::updates;
}

// Needs an open session, which it marks as having shown a window: fail() then shows its message
// even to a scheduled check, and finish() tells the driver delegate. The result is what runModal()
// answers; offer() takes 0 for its first button.
int SimSoftwareUpdater::showAlert(
    const QString& message, const QString& informative, const QStringList& buttons, bool critical)
{
    m_session->showedWindow = true;
    Alert alert;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = buttons;
    alert.style = critical ? Alert::Style::critical : Alert::Style::informational;
    return m_alerts.runModal(alert);
}

void SimSoftwareUpdater::reportNoUpdate(
    NoUpdateReason reason, const QString& current, const std::optional<AppcastItem>& latest)
{
    // The display version is what people know; the build number stands in when there is none.
    const QString shown = currentDisplayVersion().isEmpty() ? current : currentDisplayVersion();
    const QString newest = latest ? latest->displayVersion : QString();
    QString message = QStringLiteral("Varnet is up to date");
    QString informative;
    switch (reason) {
    case NoUpdateReason::onLatestVersion:
        informative = QStringLiteral("Version %1 is the newest version.").arg(shown);
        break;
    case NoUpdateReason::onNewerThanLatestVersion:
        informative = QStringLiteral("Version %1 is newer than the newest published version, %2.").arg(shown, newest);
        break;
    case NoUpdateReason::systemIsTooOld:
        message = QStringLiteral("No update for this Mac");
        informative = QStringLiteral("Varnet %1 needs a newer version of macOS.").arg(newest);
        break;
    case NoUpdateReason::systemIsTooNew:
        message = QStringLiteral("No update for this Mac");
        informative = QStringLiteral("Varnet %1 does not run on this version of macOS.").arg(newest);
        break;
    case NoUpdateReason::unknown:
        informative = QStringLiteral("No update is available.");
        break;
    }
    // Finding nothing travels as an error with the code noUpdate, so that the delegate's
    // noUpdateFound() and updateCycleFinished() both get the reason, stored as an integer in
    // userInfo.
    UpdateError error;
    error.code = UpdateError::Code::noUpdate;
    error.message = informative;
    error.userInfo.insert(UpdateError::noUpdateReasonKey, int(reason));
    if (m_updaterDelegate)
        m_updaterDelegate->noUpdateFound(error);
    if (showsWindows())
        showAlert(message, informative, { QStringLiteral("OK") }, false);
    finish(error);
}

void SimSoftwareUpdater::offer(const AppcastItem& item)
{
    const UpdateCheckKind kind = m_session->kind;
    // A probe only learns that there is one; without gentle reminders a
    // scheduled check waits for the person to ask.
    if (kind == UpdateCheckKind::updateInformation
        || (kind == UpdateCheckKind::updatesInBackground
            && !(m_userDriverDelegate && m_userDriverDelegate->allowsGentleReminders()))) {
        // Ended without an error, unlike a check that found nothing.
        finish(std::nullopt);
        return;
    }
    if (m_userDriverDelegate)
        m_userDriverDelegate->willShowUpdate(item, UpdateUserState { kind == UpdateCheckKind::updates });
    const QString current = currentDisplayVersion().isEmpty() ? currentVersion() : currentDisplayVersion();
    const int answer = showAlert(QStringLiteral("Varnet %1 is available").arg(item.displayVersion),
        QStringLiteral("You have version %1. Install the new version now?").arg(current),
        { QStringLiteral("Install"), QStringLiteral("Later") }, false);
    // Any answer but the first button counts as declining. Nothing is recorded about it, so a
    // later check may offer the same version again.
    if (answer != 0) {
        finish(std::nullopt);
        return;
    }
    if (!Appcast::isAllowedTransport(item.fileURL)) {
        fail(UpdateError::Code::insecureURL,
            QStringLiteral("The update %1 is not served over HTTPS, so it was not downloaded. Nothing was installed.")
                .arg(item.fileURL.toDisplayString()));
        return;
    }
    // Without a key or a signature there is nothing to verify against: do
    // not even fetch the file.
    const QVariant key = m_settings.value(publicKeyKey);
    const QString publicKey = key.typeId() == QMetaType::QString ? key.toString() : QString();
    // Run on empty data just to have the key and the signature themselves examined. Other results
    // pass, a mismatch with the empty data included, because install() checks the real archive.
    const UpdateSignature::Result early = UpdateSignature::verify({}, item.signature, publicKey);
    if (early == UpdateSignature::Result::missingKey || early == UpdateSignature::Result::badKey
        || early == UpdateSignature::Result::missingSignature || early == UpdateSignature::Result::badSignature) {
        fail(UpdateError::Code::signatureInvalid,
            UpdateSignature::describe(early) + QStringLiteral(" Nothing was installed."));
        return;
    }
    // The item is captured by value, as the reference passed in need not outlive the transfer.
    fetch(item.fileURL, fileSizeLimit,
        [this, item](const QByteArray& data, const QString& error) { fileArrived(item, data, error); });
}

namespace {

// What the installer thread needs, copied so that it touches nothing of ours.
struct InstallJob {
    QByteArray archive;
    QString signature;
    QString publicKey;
    // A cleaned path. install() adds the slash for its prefix test itself, so that /mac does not
    // match /machine/Varnet.app.
    QString root;
    QString bundle;
    QString cache;
    QString currentVersion;
    // The same flag as m_cancelInstall: the main thread sets it, the installer thread reads it.
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// Filled by the installer thread and read after it has finished. With badSignature set, error
// stays empty; with neither set, the bundle was swapped in.
struct InstallOutcome {
    std::optional<UpdateSignature::Result> badSignature;
    QString error; // empty: installed
};

constexpr int unpackTimeout = 60 * 1000; // ms

// Reads a numeric tar header field: octal digits after optional spaces, followed by nothing but
// spaces or NULs. "0000644" gives 420. A malformed field sets *ok to false, but a good one does
// not set it to true, so the caller has to start with true.
quint64 tarNumber(const char* field, int length, bool* ok)
{
    // Base-256 for values too large for octal.
    if (static_cast<unsigned char>(field[0]) & 0x80) {
        // The top bit only marks this form and is dropped. The bytes are big-endian: a field
        // ending in 01 00, with nothing but the marker before, is 256.
        quint64 value = static_cast<unsigned char>(field[0]) & 0x7f;
        for (int i = 1; i < length; ++i) {
            // From 2^55 on the field is refused, so that the shift by eight bits keeps the result
            // below 2^63.
            if (value >> 55) {
                *ok = false;
                return 0;
            }
            value = (value << 8) | static_cast<unsigned char>(field[i]);
        }
        return value;
    }
    quint64 value = 0;
    int i = 0;
    while (i < length && field[i] == ' ')
        ++i;
    bool digits = false;
    for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
        // The same bound for octal: a value below 2^60 times eight stays below 2^63.
        if (value >> 60) {
            *ok = false;
            return 0;
        }
        value = value * 8 + quint64(field[i] - '0');
        digits = true;
    }
    for (; i < length; ++i) {
        if (field[i] != ' ' && field[i] != '\0') {
            *ok = false;
            return 0;
        }
    }
    // A blank field is an error rather than a zero.
    if (!digits)
        *ok = false;
    return value;
}

// Needs 512 readable bytes. The checksum is the sum of all of them as unsigned values, with its
// own field, bytes 148 to 155, counted as spaces, as the tar format defines it. A block of zeros
// fails, because its checksum field has no digits.
bool validTarHeader(const char* block)
{
    bool ok = true;
    const quint64 stored = tarNumber(block + 148, 8, &ok);
    if (!ok)
        return false;
    quint64 sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? quint64(' ') : quint64(static_cast<unsigned char>(block[i]));
    return sum == stored && std::memcmp(block + 257, "ustar", 5) == 0;
}

// The pax records of an extended header: its size override, and whether it
// describes a sparse file.
bool readPaxRecords(const QByteArray& records, std::optional<quint64>* size, bool* sparse)
{
    qsizetype at = 0;
    while (at < records.size()) {
        const qsizetype space = records.indexOf(' ', at);
        // With no further space there is no further record, and only NUL padding may follow.
        if (space < 0)
            return records.mid(at).count('\0') == records.size() - at;
        bool ok = false;
        const qsizetype length = records.mid(at, space - at).toLongLong(&ok);
        // The length must cover more than its own digits and the space. That keeps the size
        // computed below from going negative and moves `at` forward in each round.
        if (!ok || length <= space - at + 1 || at + length > records.size())
            return false;
        // A record's length counts the whole record, digits and newline included. In "12
        // size=100\n" the two digits, the space and the newline come off the 12, which leaves the
        // 8 characters of "size=100".
        const QByteArray record = records.mid(space + 1, length - (space - at) - 2);
        const qsizetype equals = record.indexOf('=');
        if (equals < 0)
            return false;
        const QByteArray key = record.left(equals);
        if (key.startsWith("GNU.sparse"))
            *sparse = true;
        if (key == "size") {
            const quint64 value = record.mid(equals + 1).toULongLong(&ok);
            if (!ok)
                return false;
            *size = value;
        }
        at += length;
    }
    return true;
}

bool unpack(const InstallJob& job, const QString& archivePath, const QString& staged, QString* error)
{
    // Only these two folders are searched, so the PATH of the environment has no say in which tar
    // runs.
    const QString tar
        = QStandardPaths::findExecutable(QStringLiteral("tar"), { QStringLiteral("/usr/bin"), QStringLiteral("/bin") });
    if (tar.isEmpty()) {
        *error = QStringLiteral("there is no tar to unpack it.");
        return false;
    }
    QProcess unpack;
    unpack.setProcessChannelMode(QProcess::MergedChannels);
    unpack.start(tar,
        { QStringLiteral("-x"), QStringLiteral("-f"), archivePath, QStringLiteral("-C"), staged,
            QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions") });
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of 100 ms so that a cancelled job or the time limit is noticed while tar is
    // still working.
    while (!unpack.waitForFinished(100)) {
        // waitForFinished() also returns false when the process is no longer running; without this
        // test the loop would go round until the time limit.
        if (unpack.state() == QProcess::NotRunning)
            break;
        if (*job.cancelled || clock.elapsed() > unpackTimeout) {
            unpack.kill();
            unpack.waitForFinished(1000);
            *error = QStringLiteral("the archive could not be unpacked.");
            return false;
        }
    }
    if (unpack.exitStatus() != QProcess::NormalExit || unpack.exitCode() != 0) {
        *error = QStringLiteral("the archive could not be unpacked.");
        return false;
    }
    return true;
}

// Runs on the installer thread: verifies, unpacks into the cache and swaps
// the new bundle in.
InstallOutcome install(const InstallJob& job)
{
    InstallOutcome outcome;
    // Comes before any write, so an archive that does not pass leaves nothing on disk. The key was
    // read anew after the download, so the verdict may differ from the early one in offer().
    const UpdateSignature::Result verdict = UpdateSignature::verify(job.archive, job.signature, job.publicKey);
    if (verdict != UpdateSignature::Result::valid) {
        outcome.badSignature = verdict;
        return outcome;
    }
    QString& error = outcome.error;
    // Only ever our bundle inside the simulated Mac.
    if (job.root.isEmpty() || job.bundle.isEmpty() || job.cache.isEmpty() || !job.bundle.startsWith(job.root + u'/')) {
        error = QStringLiteral("Varnet's bundle is not inside this Mac.");
        return outcome;
    }
    // The headers are judged before tar sees the archive, as the limits could not be kept once it
    // is unpacking.
    if (const auto refusal = SimSoftwareUpdater::refuseArchive(job.archive)) {
        error = *refusal;
        return outcome;
    }
    QDir().mkpath(job.cache);
    // Removed with all its contents on every return, so the new bundle has to be moved out before
    // this function ends.
    QTemporaryDir work(job.cache + QStringLiteral("/update-XXXXXX"));
    if (!work.isValid()) {
        error = QStringLiteral("no room to unpack it.");
        return outcome;
    }
    const QString archivePath = work.filePath(QStringLiteral("update.tar"));
    const QString staged = work.filePath(QStringLiteral("staged"));
    QFile file(archivePath);
    // The flush brings out a write error, such as a full disk, that buffering would hide until
    // after tar had started reading.
    if (!file.open(QIODevice::WriteOnly) || file.write(job.archive) != job.archive.size() || !file.flush()) {
        error = QStringLiteral("the download could not be saved.");
        return outcome;
    }
    file.close();
    QDir().mkpath(staged);
    if (!unpack(job, archivePath, staged, &error))
        return outcome;

    // Looks at the top level and counts real directories only: a link named like an application
    // does not count, and other files beside the application are ignored.
    const QStringList apps
        = QDir(staged).entryList({ QStringLiteral("*.app") }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    if (apps.size() != 1) {
        error = QStringLiteral("the archive does not hold exactly one application.");
        return outcome;
    }
    const QString newBundle = staged + u'/' + apps.first();
    const QVariantMap newInfo = plistAt(newBundle + QStringLiteral("/Contents/Info.plist"));
    const QVariantMap oldInfo = plistAt(job.bundle + QStringLiteral("/Contents/Info.plist"));
    const QString oldIdentifier = stringIn(oldInfo, QStringLiteral("CFBundleIdentifier"));
    // With no identifier to be found in the installed bundle, any application that has an
    // Info.plist dictionary passes this test.
    if (newInfo.isEmpty()
        || (!oldIdentifier.isEmpty() && stringIn(newInfo, QStringLiteral("CFBundleIdentifier")) != oldIdentifier)) {
        error = QStringLiteral("the archive holds another application.");
        return outcome;
    }
    // An equal version is refused as well, and so is an older build, even though its signature is
    // valid.
    if (Appcast::compareVersions(bundleVersionIn(newInfo), job.currentVersion) <= 0) {
        error = QStringLiteral("the archive holds version %1, which is not newer.").arg(bundleVersionIn(newInfo));
        return outcome;
    }
    // The last look at the flag: from here the swap runs to its end, so that quitting does not
    // stop it between the two renames.
    if (*job.cancelled) {
        error = QStringLiteral("Varnet is quitting.");
        return outcome;
    }

    // Swap by renames, so a failure leaves the old bundle where it was.
    const QString aside
        = job.bundle + QStringLiteral(".replaced-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    // When no bundle is installed there is nothing to set aside, to put back or to delete.
    const bool hadBundle = QFileInfo::exists(job.bundle);
    QDir().mkpath(QFileInfo(job.bundle).absolutePath());
    // The old bundle stays in its own folder under a random suffix, so that a leftover of an
    // earlier swap is not in the way.
    if (hadBundle && !QDir().rename(job.bundle, aside)) {
        error = QStringLiteral("the installed version could not be moved aside.");
        return outcome;
    }
    if (!QDir().rename(newBundle, job.bundle)) {
        if (hadBundle)
            QDir().rename(aside, job.bundle);
        error = QStringLiteral("the new version could not be moved into place.");
        return outcome;
    }
    // Deleted only once the new bundle is in place. A failure here is not reported, because the
    // update itself has succeeded.
    if (hadBundle)
        QDir(aside).removeRecursively();
    return outcome;
}

} // namespace

// Walks the archive's headers without unpacking and returns the reason to refuse it, or nothing.
// Each entry is a 512-byte header followed by its data, padded to a multiple of 512. A compressed
// archive already fails at the first header, which keeps the sizes readable here.
std::optional<QString> SimSoftwareUpdater::refuseArchive(const QByteArray& archive)
{
    const char* data = archive.constData();
    const qsizetype size = archive.size();
    if (size < 512 || !validTarHeader(data))
        return QStringLiteral("the archive is not a plain tar archive.");
    quint64 unpacked = 0;
    int entries = 0;
    std::optional<quint64> paxSize;
    for (qsizetype at = 0; at + 512 <= size;) {
        const char* header = data + at;
        // A block of zeros marks the end of a tar archive. It is tested first, because
        // validTarHeader() would make it count as damage.
        if (std::all_of(header, header + 512, [](char c) { return c == '\0'; }))
            break;
        if (!validTarHeader(header))
            return QStringLiteral("the archive is damaged.");
        bool ok = true;
        quint64 length = tarNumber(header + 124, 12, &ok);
        if (!ok)
            return QStringLiteral("the archive is damaged.");
        const char type = header[156];
        // A size from an 'x' header replaces the one in the entry it describes and is then used
        // up. Further extended headers in between leave it waiting.
        if (paxSize && type != 'x' && type != 'g') {
            length = *paxSize;
            paxSize.reset();
        }
        // Rounds up to whole blocks: 513 bytes take 1024, an empty entry takes none.
        const quint64 padded = (length + 511) / 512 * 512;
        // What is left after this header; the loop condition keeps it from being negative.
        if (padded > quint64(size - at - 512))
            return QStringLiteral("the archive is cut short.");
        switch (type) {
        // Regular files, the old NUL type and the contiguous type '7' included. Only their
        // contents count towards the unpacked size.
        case '0':
        case '\0':
        case '7':
            unpacked += length;
            break;
        // Links, directories and GNU long names pass without adding to the size.
        case '1':
        case '2':
        case '5':
        case 'L':
        case 'K':
            break;
        case 'x':
        case 'g': {
            bool sparse = false;
            std::optional<quint64> override;
            if (!readPaxRecords(archive.mid(at + 512, qsizetype(length)), &override, &sparse))
                return QStringLiteral("the archive is damaged.");
            if (sparse)
                return QStringLiteral("the archive holds a sparse file, which could unpack far beyond its size.");
            if (type == 'x')
                paxSize = override;
            break;
        }
        case 'S':
            return QStringLiteral("the archive holds a sparse file, which could unpack far beyond its size.");
        case '3':
        case '4':
        case '6':
            return QStringLiteral("the archive holds a device or a FIFO.");
        default:
            return QStringLiteral("the archive holds an entry of an unknown kind.");
        }
        // Extended headers count too, so a file with an 'x' header before it makes two entries.
        if (++entries > unpackedEntryLimit)
            return QStringLiteral("the archive holds more than %1 entries.").arg(unpackedEntryLimit);
        if (unpacked > quint64(unpackedSizeLimit))
            return QStringLiteral("the archive unpacks to more than %1 bytes.").arg(unpackedSizeLimit);
        at += 512 + qsizetype(padded);
    }
    return std::nullopt;
}

// Gathers on the main thread what the installation needs, then starts the thread that runs
// install(). The session stays open meanwhile, so begin() starts no second check that could
// replace m_installer.
void SimSoftwareUpdater::fileArrived(const AppcastItem& item, const QByteArray& data, const QString& error)
{
    if (!error.isEmpty()) {
        fail(UpdateError::Code::downloadFailed,
            QStringLiteral("The update could not be downloaded: %1 Nothing was installed.").arg(error));
        return;
    }
    InstallJob job;
    job.archive = data;
    job.signature = item.signature;
    // The setting is read again: it may have changed while downloading.
    const QVariant key = m_settings.value(publicKeyKey);
    job.publicKey = key.typeId() == QMetaType::QString ? key.toString() : QString();
    // The job works on this machine's files: the bundle and the cache where
    // they are under the root.
    job.root = QDir::cleanPath(m_places.hostRoot());
    job.bundle = m_places.hostPath(m_application.bundleURL().toLocalFile());
    job.cache = m_places.hostPath(m_places.libraryFolder() + QStringLiteral("/Caches/com.corvane.varnet"));
    job.currentVersion = currentVersion();
    job.cancelled = std::make_shared<std::atomic<bool>>(false);
    m_cancelInstall = job.cancelled;

    // Hashing, writing and unpacking a large archive takes seconds: the main
    // loop goes on meanwhile.
    auto outcome = std::make_shared<InstallOutcome>();
    m_installer = QThread::create([job, outcome] { *outcome = install(job); });
    // With `this` as context the handler runs on the updater's thread once install() has returned,
    // so reading the outcome needs no lock. Both lambdas share ownership of it.
    connect(m_installer, &QThread::finished, this, [this, item, outcome] {
        // The thread is let go before installed() is called, because that closes the session and
        // another check may then begin.
        m_installer->deleteLater();
        m_installer = nullptr;
        m_cancelInstall.reset();
        installed(item, outcome->badSignature ? UpdateSignature::describe(*outcome->badSignature) : QString(),
            outcome->error);
    });
    m_installer->start();
}

// At most one of the two texts is filled; both empty means success.
void SimSoftwareUpdater::installed(const AppcastItem& item, const QString& verdict, const QString& error)
{
    if (!verdict.isEmpty()) {
        fail(UpdateError::Code::signatureInvalid, verdict + QStringLiteral(" Nothing was installed."));
        return;
    }
    if (!error.isEmpty()) {
        fail(UpdateError::Code::installFailed, QStringLiteral("The update could not be installed: %1").arg(error));
        return;
    }
    // Shown whatever the kind of check, since the person has already answered the offer in a
    // window.
    showAlert(QStringLiteral("Varnet %1 is installed").arg(item.displayVersion),
        QStringLiteral("The new version is used the next time Varnet opens."), { QStringLiteral("OK") }, false);
    finish(std::nullopt);
}

// Closes the session by way of finish(), so m_session must not be used after this call; callers
// simply return.
void SimSoftwareUpdater::fail(UpdateError::Code code, const QString& message)
{
    UpdateError error;
    error.code = code;
    error.message = message;
    // Failures of an offered update are shown even to a scheduled check,
    // whose window is already open.
    if (showsWindows() || (m_session && m_session->showedWindow))
        showAlert(code == UpdateError::Code::signatureInvalid ? QStringLiteral("The update was refused")
                                                              : QStringLiteral("Update failed"),
            message, { QStringLiteral("OK") }, true);
    finish(error);
}

void SimSoftwareUpdater::finish(const std::optional<UpdateError>& error)
{
    // Copied and closed before anyone is told. schedule() arms nothing while a session is open,
    // and a delegate that asks for a new check from its callback would otherwise find begin()
    // still busy with this one.
    const Session session = *m_session;
    m_session.reset();
    schedule();
    if (session.showedWindow && m_userDriverDelegate)
        m_userDriverDelegate->willFinishUpdateSession();
    if (m_updaterDelegate)
        m_updaterDelegate->updateCycleFinished(session.kind, error);
    Q_EMIT sessionFinished();
}
