/*
 * Runs one update check at a time: read the feed, choose an item, ask the person, download the
 * archive, verify its signature and swap it in for the installed bundle. The public checks meet in
 * begin, which opens m_session; fetch then carries control through network callbacks to
 * feedArrived and, for an accepted offer, to fileArrived. Short of destruction, a session ends in
 * finish, which clears it, plans the next check and tells the delegates. The framework at the end
 * builds updaters that share its settings, places, application and alerts by reference.
 */
#include "platform/sim/FeedUpdater.h"

#include "platform/Alerts.h"
#include "platform/ApplicationObject.h"
#include "platform/Places.h"
#include "platform/Preferences.h"
#include "platform/sim/Appcast.h"
#include "platform/sim/PlistFile.h"
#include "platform/sim/UpdateSignature.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int transferTimeout = 30 * 1000; // ms

QVariantMap plistAt(const QString& path)
{
    // An unreadable file and a root value that is not a dictionary both give an empty map, so
    // callers need no separate error path.
    const auto value = PlistFile::readFile(path);
    return value && value->typeId() == QMetaType::QVariantMap ? value->toMap() : QVariantMap();
}

QString stringIn(const QVariantMap& map, const QString& key)
{
    // Only true strings count: a number 12 in the plist gives an empty string, not "12".
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

QString bundleVersionIn(const QVariantMap& info)
{
    // The build number wins over the short version, the same order as in currentVersion, so
    // install compares like with like.
    const QString build = stringIn(info, QStringLiteral("CFBundleVersion"));
    return build.isEmpty() ? stringIn(info, QStringLiteral("CFBundleShortVersionString")) : build;
}

} // namespace

FeedUpdater::FeedUpdater(PreferenceDomain& settings, const Places& places, ApplicationObject& application,
    Alerts& alerts, UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate, QObject* parent)
    : SoftwareUpdater(parent)
    , m_settings(settings)
    , m_places(places)
    , m_application(application)
    , m_alerts(alerts)
    , m_updaterDelegate(updaterDelegate)
    , m_userDriverDelegate(userDriverDelegate)
{
    // The timer must not repeat by itself, because the end of each session works out a new delay
    // in schedule.
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, &FeedUpdater::checkForUpdatesInBackground);
}

FeedUpdater::~FeedUpdater()
{
    // Nobody is told about a check that ends with us.
    if (m_reply) {
        // Disconnecting comes first because abort makes the reply emit finished, and that handler
        // would call back into an updater being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void FeedUpdater::startUpdater()
{
    // Until this flag is set, schedule returns without arming the timer, so changing a setting
    // earlier starts nothing.
    m_started = true;
    schedule();
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    const QVariant value = m_settings.value(automaticChecksKey);
    // A missing setting, or one of another type, counts as on.
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool checks)
{
    m_settings.setValue(automaticChecksKey, checks);
    // The setting is read back here: switching it off stops the timer, and switching it on can
    // make an overdue check start at once.
    schedule();
}

std::optional<int> FeedUpdater::scheduledCheckDelay() const
{
    // The timer rests before the start, during a session and while automatic checks are off. These
    // cases report no delay, which differs from a delay of 0, a check due now.
    if (!m_schedule.isActive())
        return std::nullopt;
    return m_schedule.remainingTime();
}

void FeedUpdater::schedule()
{
    // Stopping first means that each early return below leaves no old timer running. A running
    // session plans nothing, since finish calls this again once the session is cleared.
    m_schedule.stop();
    if (!m_started || m_session || !automaticallyChecksForUpdates())
        return;
    const QVariant setInterval = m_settings.value(checkIntervalKey);
    qint64 interval = defaultCheckInterval;
    if (PreferenceValue::typeOf(setInterval) == PreferenceValue::Type::integer
        || PreferenceValue::typeOf(setInterval) == PreferenceValue::Type::real) {
        // The setting is in seconds. Infinity and NaN keep the default, as they have no integer
        // value to convert to; other numbers are clamped, so -5 becomes minimumCheckInterval and
        // 1e12 becomes one year, 31536000.
        const double seconds = setInterval.toDouble();
        if (std::isfinite(seconds))
            interval = qint64(std::clamp(seconds, double(minimumCheckInterval), 365.0 * 24 * 60 * 60));
    }
    // A check that never reached the feed (none set, refused) still counts,
    // or it would be tried again at once, forever.
    QDateTime last = m_lastAttempt;
    // The stored date carries the rhythm over a restart, while m_lastAttempt covers attempts that
    // stored none. The later of the two counts.
    const QVariant stored = m_settings.value(lastCheckKey);
    if (stored.typeId() == QMetaType::QDateTime && (!last.isValid() || stored.toDateTime() > last))
        last = stored.toDateTime();
    qint64 delay = 0;
    if (last.isValid()) {
        // With an interval of 86400 and a check 3600 seconds ago the delay is 82800; after 100000
        // seconds it is 0. With no earlier check it stays 0 as well.
        const qint64 since = last.secsTo(QDateTime::currentDateTimeUtc());
        // A clock set back makes a check due now rather than never.
        if (since >= 0)
            delay = std::max<qint64>(0, interval - since);
    }
    // QTimer takes an int of milliseconds, at most 2147483647 or about 24.8 days. The product is
    // made in 64 bits, so a year, 31536000000 ms, is capped instead of wrapping around.
    m_schedule.start(int(std::min<qint64>(delay * 1000, std::numeric_limits<int>::max())));
}

QString FeedUpdater::systemVersion() const
{
    // The version comes from the simulated Mac's own root, not from the host system.
    const QVariantMap info
        = plistAt(m_places.rootFolder() + QStringLiteral("/System/Library/CoreServices/SystemVersion.plist"));
    return stringIn(info, QStringLiteral("ProductVersion"));
}

QString FeedUpdater::currentVersion() const
{
    const QVariant build = m_application.bundleValue(QStringLiteral("CFBundleVersion"));
    if (build.typeId() == QMetaType::QString && !build.toString().trimmed().isEmpty())
        return build.toString().trimmed();
    // The result is empty only when neither key holds usable text, which feedArrived treats as a
    // failure.
    return currentDisplayVersion();
}

QString FeedUpdater::currentDisplayVersion() const
{
    const QVariant shortVersion = m_application.bundleValue(QStringLiteral("CFBundleShortVersionString"));
    return shortVersion.typeId() == QMetaType::QString ? shortVersion.toString().trimmed() : QString();
}

void FeedUpdater::checkForUpdates()
{
    begin(UpdateCheckKind::updates);
}

void FeedUpdater::checkForUpdatesInBackground()
{
    begin(UpdateCheckKind::updatesInBackground);
}

void FeedUpdater::checkForUpdateInformation()
{
    begin(UpdateCheckKind::updateInformation);
}

void FeedUpdater::begin(UpdateCheckKind kind)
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
    // The session has to exist before the first possible fail below, because finish reads it.
    m_session = Session { kind };
    m_lastAttempt = QDateTime::currentDateTimeUtc();

    const QString text = m_settings.value(feedURLKey).typeId() == QMetaType::QString
        ? m_settings.value(feedURLKey).toString().trimmed()
        : QString();
    if (text.isEmpty()) {
        fail(UpdateError::Code::noFeedURL, QStringLiteral("No update feed is set."));
        return;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!Appcast::isAllowedTransport(url)) {
        fail(UpdateError::Code::insecureURL,
            QStringLiteral("The update feed %1 is not served over HTTPS, so it was not read.")
                .arg(url.toDisplayString()));
        return;
    }
    // This date is stored only once the address is accepted, but before the answer arrives, so a
    // check that then fails on the network still counts as made.
    m_settings.setValue(lastCheckKey, QDateTime::currentDateTimeUtc());
    fetch(url, feedSizeLimit, [this](const QByteArray& data, const QString& error) { feedArrived(data, error); });
}

void FeedUpdater::fetch(const QUrl& url, qint64 limit, std::function<void(QByteArray, QString)> done)
{
    // Loopback needs no proxy, and one from the environment would see it.
    m_network.setProxy(Appcast::isLoopback(url) ? QNetworkProxy(QNetworkProxy::NoProxy) : QNetworkProxy());
    QNetworkRequest request(url);
    // Under this policy a redirect waits until redirectAllowed is emitted, which gives the handler
    // below the chance to test each target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // This limits the time in which no bytes move, not the whole transfer, so a slow but steady
    // download is not cut off.
    request.setTransferTimeout(transferTimeout);
    QNetworkReply* reply = m_network.get(request);
    // The running reply is remembered so that the destructor can abort it.
    m_reply = reply;
    // The three handlers below share the body and the refusal text, which live until the reply and
    // its connections are gone.
    auto body = std::make_shared<QByteArray>();
    auto refusal = std::make_shared<QString>();
    // The refusal is written before abort, because abort leads to finished, whose handler prefers
    // this text to the network error that the abort itself causes.
    connect(reply, &QNetworkReply::redirected, reply, [reply, refusal](const QUrl& target) {
        if (Appcast::isAllowedTransport(target)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        *refusal = QStringLiteral("A redirect to %1 was refused: it is not HTTPS.").arg(target.toDisplayString());
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, refusal, limit] {
        if (!refusal->isEmpty())
            return;
        // Waiting bytes are counted before they are read, so the body never grows past the limit.
        // With a limit of 1000 and 900 bytes held, 100 more are taken and 101 are refused.
        if (body->size() + reply->bytesAvailable() > limit) {
            *refusal = QStringLiteral("The download is larger than %1 bytes.").arg(limit);
            reply->abort();
            return;
        }
        body->append(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, refusal, limit, done = std::move(done)] {
        // The reply is still emitting its signal here, so it can only be deleted later. m_reply is
        // cleared before done runs, because done may start the next fetch and set it again.
        reply->deleteLater();
        if (m_reply == reply)
            m_reply = nullptr;
        if (refusal->isEmpty() && reply->error() == QNetworkReply::NoError) {
            // Bytes that came after the last readyRead are still waiting in the reply and must
            // pass the same limit.
            if (body->size() + reply->bytesAvailable() > limit)
                *refusal = QStringLiteral("The download is larger than %1 bytes.").arg(limit);
            else
                body->append(reply->readAll());
        }
        if (!refusal->isEmpty())
            done({}, *refusal);
        else if (reply->error() != QNetworkReply::NoError)
            done({}, reply->errorString());
        else
            done(*body, {});
    });
}

void FeedUpdater::feedArrived(const QByteArray& data, const QString& error)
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
    // Without a version of our own no item can be called newer, so the check fails here instead of
    // offering one.
    const QString current = currentVersion();
    if (current.isEmpty()) {
        fail(UpdateError::Code::unknownOwnVersion, QStringLiteral("Varnet can't tell which version it is."));
        return;
    }
    // The choice holds either an update to offer or the reason why none fits, along with the
    // newest item if there is one.
    const Appcast::Choice choice = Appcast::choose(*items, current, systemVersion());
    if (choice.update)
        offer(*choice.update);
    else
        reportNoUpdate(choice.reason, current, choice.latest);
}

bool FeedUpdater::showsWindows() const
{
    // This also turns true for a scheduled check that the person has taken over through begin.
    return m_session && m_session->kind == UpdateCheckKind::updates;
}

int FeedUpdater::showAlert(
    const QString& message, const QString& informative, const QStringList& buttons, bool critical)
{
    // A session must be open here. The mark lasts until its end: it lets fail show later errors of
    // a quiet check and makes finish tell the user driver.
    m_session->showedWindow = true;
    Alert alert;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = buttons;
    alert.style = critical ? Alert::Style::critical : Alert::Style::informational;
    // The call returns the answer as an index into the buttons, where 0 is the first. The session
    // stays open meanwhile, so begin starts no second check behind the window.
    return m_alerts.runModal(alert);
}

void FeedUpdater::reportNoUpdate(
    NoUpdateReason reason, const QString& current, const std::optional<AppcastItem>& latest)
{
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
    // Finding nothing is passed on as an error with its own code, so the delegate can tell it from
    // an offer that ended normally, which carries no error. The reason travels as an int in
    // userInfo.
    UpdateError error;
    error.code = UpdateError::Code::noUpdate;
    error.message = informative;
    error.userInfo.insert(UpdateError::noUpdateReasonKey, int(reason));
    // The delegate hears this for quiet checks too, and before a window is shown.
    if (m_updaterDelegate)
        m_updaterDelegate->noUpdateFound(error);
    if (showsWindows())
        showAlert(message, informative, { QStringLiteral("OK") }, false);
    finish(error);
}

void FeedUpdater::offer(const AppcastItem& item)
{
    const UpdateCheckKind kind = m_session->kind;
    // A probe only learns that there is one; without gentle reminders a
    // scheduled check waits for the person to ask.
    if (kind == UpdateCheckKind::updateInformation
        || (kind == UpdateCheckKind::updatesInBackground
            && !(m_userDriverDelegate && m_userDriverDelegate->allowsGentleReminders()))) {
        // A found update that is not shown ends the session without an error.
        finish(std::nullopt);
        return;
    }
    if (m_userDriverDelegate)
        m_userDriverDelegate->willShowUpdate(item, UpdateUserState { kind == UpdateCheckKind::updates });
    const QString current = currentDisplayVersion().isEmpty() ? currentVersion() : currentDisplayVersion();
    const int answer = showAlert(QStringLiteral("Varnet %1 is available").arg(item.displayVersion),
        QStringLiteral("You have version %1. Install the new version now?").arg(current),
        { QStringLiteral("Install"), QStringLiteral("Later") }, false);
    // An answer other than the first button declines. Nothing is stored about it, so a later check
    // can offer the same version again.
    if (answer != 0) {
        finish(std::nullopt);
        return;
    }
    // A feed read over HTTPS can still name a file at another kind of address, so the item's own
    // URL is tested too.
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
    // Verifying empty data shows whether the key and signature are usable at all. Other results
    // are let through, since the real data can only be judged in fileArrived.
    const UpdateSignature::Result early = UpdateSignature::verify({}, item.signature, publicKey);
    if (early == UpdateSignature::Result::missingKey || early == UpdateSignature::Result::badKey
        || early == UpdateSignature::Result::missingSignature || early == UpdateSignature::Result::badSignature) {
        fail(UpdateError::Code::signatureInvalid,
            UpdateSignature::describe(early) + QStringLiteral(" Nothing was installed."));
        return;
    }
    // The item is captured by copy, because the reference points into a local of feedArrived that
    // is gone when the download ends.
    fetch(item.fileURL, fileSizeLimit,
        [this, item](const QByteArray& data, const QString& error) { fileArrived(item, data, error); });
}

void FeedUpdater::fileArrived(const AppcastItem& item, const QByteArray& data, const QString& error)
{
    if (!error.isEmpty()) {
        fail(UpdateError::Code::downloadFailed,
            QStringLiteral("The update could not be downloaded: %1 Nothing was installed.").arg(error));
        return;
    }
    // The setting is read again: it may have changed while downloading.
    const QVariant key = m_settings.value(publicKeyKey);
    // This has to come before install, so that only an archive with a valid signature is written
    // to disk and unpacked.
    const UpdateSignature::Result verdict = UpdateSignature::verify(
        data, item.signature, key.typeId() == QMetaType::QString ? key.toString() : QString());
    if (verdict != UpdateSignature::Result::valid) {
        fail(UpdateError::Code::signatureInvalid,
            UpdateSignature::describe(verdict) + QStringLiteral(" Nothing was installed."));
        return;
    }
    QString installError;
    if (!install(data, &installError)) {
        fail(UpdateError::Code::installFailed,
            QStringLiteral("The update could not be installed: %1").arg(installError));
        return;
    }
    showAlert(QStringLiteral("Varnet %1 is installed").arg(item.displayVersion),
        QStringLiteral("The new version is used the next time Varnet opens."), { QStringLiteral("OK") }, false);
    finish(std::nullopt);
}

bool FeedUpdater::install(const QByteArray& archive, QString* error)
{
    // Both paths are cleaned first so that ".." cannot hide where the bundle is. The slash added
    // to the root matters as well: with root /tmp/mac, a bundle in /tmp/mac2 must not match.
    const QString root = QDir::cleanPath(m_places.rootFolder());
    const QString bundle = QDir::cleanPath(m_application.bundleURL().toLocalFile());
    // Only ever our bundle inside the simulated Mac.
    if (root.isEmpty() || bundle.isEmpty() || !bundle.startsWith(root + u'/')) {
        *error = QStringLiteral("Varnet's bundle is not inside this Mac.");
        return false;
    }
    const QString cache = m_places.libraryFolder() + QStringLiteral("/Caches/com.corvane.varnet");
    QDir().mkpath(cache);
    // The folder and all it holds are removed on each return. The new bundle is later renamed out
    // of it, and renaming a directory works only within one file system, so the cache and the
    // bundle have to share one.
    QTemporaryDir work(cache + QStringLiteral("/update-XXXXXX"));
    if (!work.isValid()) {
        *error = QStringLiteral("no room to unpack it.");
        return false;
    }
    const QString archivePath = work.filePath(QStringLiteral("update.tar"));
    const QString staged = work.filePath(QStringLiteral("staged"));
    QFile file(archivePath);
    // Flushing hands buffered bytes to the system before tar, a separate process, reads the file.
    // It also brings out a write error, such as a full disk, while it can still be reported.
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size() || !file.flush()) {
        *error = QStringLiteral("the download could not be saved.");
        return false;
    }
    file.close();
    QDir().mkpath(staged);

    // The search covers just these two folders and not PATH, so the environment cannot choose
    // another tar.
    const QString tar
        = QStandardPaths::findExecutable(QStringLiteral("tar"), { QStringLiteral("/usr/bin"), QStringLiteral("/bin") });
    if (tar.isEmpty()) {
        *error = QStringLiteral("there is no tar to unpack it.");
        return false;
    }
    QProcess unpack;
    unpack.setProcessChannelMode(QProcess::MergedChannels);
    // The last two options make the unpacked files belong to the current user and follow its
    // umask, whatever the archive records.
    unpack.start(tar,
        { QStringLiteral("-x"), QStringLiteral("-f"), archivePath, QStringLiteral("-C"), staged,
            QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions") });
    // This blocks for up to a minute. A tar that could not start also makes the wait return false.
    if (!unpack.waitForFinished(60 * 1000) || unpack.exitStatus() != QProcess::NormalExit || unpack.exitCode() != 0) {
        unpack.kill();
        *error = QStringLiteral("the archive could not be unpacked.");
        return false;
    }

    // Symbolic links are left out, so the application must be a real directory in the archive.
    // None or two of them end the installation.
    const QStringList apps
        = QDir(staged).entryList({ QStringLiteral("*.app") }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    if (apps.size() != 1) {
        *error = QStringLiteral("the archive does not hold exactly one application.");
        return false;
    }
    const QString newBundle = staged + u'/' + apps.first();
    const QVariantMap newInfo = plistAt(newBundle + QStringLiteral("/Contents/Info.plist"));
    const QVariantMap oldInfo = plistAt(bundle + QStringLiteral("/Contents/Info.plist"));
    const QString oldIdentifier = stringIn(oldInfo, QStringLiteral("CFBundleIdentifier"));
    // The new bundle needs a readable Info.plist, and its identifier must equal the installed one
    // when that is known.
    if (newInfo.isEmpty()
        || (!oldIdentifier.isEmpty() && stringIn(newInfo, QStringLiteral("CFBundleIdentifier")) != oldIdentifier)) {
        *error = QStringLiteral("the archive holds another application.");
        return false;
    }
    // The archive's own version decides, not the one the feed announced. An equal version is
    // refused too: build 120 over 120 compares as 0.
    if (Appcast::compareVersions(bundleVersionIn(newInfo), currentVersion()) <= 0) {
        *error = QStringLiteral("the archive holds version %1, which is not newer.").arg(bundleVersionIn(newInfo));
        return false;
    }

    // Swap by renames, so a failure leaves the old bundle where it was.
    const QString aside
        = bundle + QStringLiteral(".replaced-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    // This tells the steps below whether there is an old bundle to move aside, put back or delete.
    // The aside name lies next to the bundle, so that rename stays in one folder, and its random
    // ending avoids a clash with leftovers.
    const bool hadBundle = QFileInfo::exists(bundle);
    QDir().mkpath(QFileInfo(bundle).absolutePath());
    if (hadBundle && !QDir().rename(bundle, aside)) {
        *error = QStringLiteral("the installed version could not be moved aside.");
        return false;
    }
    // The place is free at this point, as a directory cannot be renamed over a filled one. If this
    // step fails, the old bundle goes back to its name.
    if (!QDir().rename(newBundle, bundle)) {
        if (hadBundle)
            QDir().rename(aside, bundle);
        *error = QStringLiteral("the new version could not be moved into place.");
        return false;
    }
    // The old bundle is deleted only once the new one is in place. The result is ignored, because
    // the update is already installed even if some old files remain.
    if (hadBundle)
        QDir(aside).removeRecursively();
    return true;
}

void FeedUpdater::fail(UpdateError::Code code, const QString& message)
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
    // The window has to come before this call, since showAlert needs the session that finish
    // clears.
    finish(error);
}

void FeedUpdater::finish(const std::optional<UpdateError>& error)
{
    // The session is copied and cleared before anyone is told, so a delegate or a slot may start a
    // new check from within the call. It also has to be cleared before schedule, which plans
    // nothing while one is open.
    const Session session = *m_session;
    m_session.reset();
    schedule();
    // The user driver hears of the end only if a window was shown, while the updater delegate
    // hears of it for quiet checks too.
    if (session.showedWindow && m_userDriverDelegate)
        m_userDriverDelegate->willFinishUpdateSession();
    if (m_updaterDelegate)
        m_updaterDelegate->updateCycleFinished(session.kind, error);
    Q_EMIT sessionFinished();
}

FeedUpdateFramework::FeedUpdateFramework(
    PreferenceDomain& settings, const Places& places, ApplicationObject& application, Alerts& alerts)
    : m_settings(settings)
    , m_places(places)
    , m_application(application)
    , m_alerts(alerts)
{
}

std::unique_ptr<UpdaterController> FeedUpdateFramework::makeStandardController(
    bool startingUpdater, UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate)
{
    auto updater = std::make_unique<FeedUpdater>(
        m_settings, m_places, m_application, m_alerts, updaterDelegate, userDriverDelegate);
    // The controller returned below owns the updater. m_last only watches it: it becomes null when
    // the updater is destroyed and moves on when another controller is made.
    m_last = updater.get();
    if (startingUpdater)
        updater->startUpdater();
    return std::make_unique<FeedUpdaterController>(std::move(updater));
}
