/*
 * Keeps launch and open-request histories as files under the root, one JSON object per line. A
 * launch is simulated by reading a few preferences from disk and appending them, with the time, to
 * that application's log. The query functions and control verbs read the logs back on each call.
 * No history is held in memory, so processes that share a root see each other's records.
 */
#include "platform/sim/SystemApps.h"

#include "platform/Preferences.h"
#include "platform/Workspace.h"
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimPreferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace SystemApps {

QString stateFolder(const QString& root)
{
    return QDir(root).absolutePath() + QStringLiteral("/.sim");
}

QString dockLaunchLog(const QString& root)
{
    return stateFolder(root) + QStringLiteral("/dock-launches.jsonl");
}

QString openRequestLog(const QString& root)
{
    return stateFolder(root) + QStringLiteral("/open-requests.jsonl");
}

// Arrays and dictionaries are converted by recursion. Types that JSON lacks become strings: data
// turns into hex, so the bytes 1 and 255 give "01ff", and dates turn into UTC text with
// milliseconds.
QJsonValue jsonOf(const QVariant& value)
{
    using PreferenceValue::Type;
    switch (PreferenceValue::typeOf(value)) {
    case Type::none:
        return QJsonValue::Null;
    case Type::boolean:
        return value.toBool();
    case Type::integer:
        // A double is exact only up to 2^53: 9007199254740993 would come out as 9007199254740992.
        return double(value.toLongLong());
    case Type::real:
        return value.toDouble();
    case Type::string:
        return value.toString();
    case Type::data:
        return QString::fromLatin1(value.toByteArray().toHex());
    case Type::date:
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case Type::array: {
        QJsonArray out;
        for (const QVariant& v : value.toList())
            out.append(jsonOf(v));
        return out;
    }
    case Type::dictionary: {
        QJsonObject out;
        const QVariantMap map = PreferenceValue::normalized(value).toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), jsonOf(it.value()));
        return out;
    }
    }
    // The switch handles its types without a default, so this is reached only by a value outside
    // them.
    return QJsonValue::Null;
}

// True only when the whole line was written. Compact JSON escapes newlines inside strings, so the
// added '\n' is the only one and a record can't spill over two lines. A new file is readable by
// its owner alone.
bool appendJsonLine(const QString& path, const QJsonObject& object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The lock is held until the descriptor closes, so a record written in several pieces isn't
    // mixed with another writer's. A signal can interrupt the wait, hence the retry.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
    qsizetype done = 0;
    while (done < line.size()) {
        // A write may take only part: if 60 of 100 bytes go out, the next round starts at byte 60
        // with 40 left.
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    return done == line.size();
}

// Oldest record first. A file that can't be opened gives an empty list, just as an empty log does.
QList<QJsonObject> readJsonLines(const QString& path)
{
    QList<QJsonObject> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // A line that is cut short or holds something other than an object is skipped, and reading
        // goes on with the next.
        if (doc.isObject())
            out.append(doc.object());
    }
    return out;
}

namespace {

// A fresh store: the application reads what is on disk now, as a new process would.
QJsonObject readAtLaunch(const QString& root, const QString& domain, const QStringList& keys, const QString& log)
{
    SimPreferences store(QDir(root).absolutePath() + QStringLiteral("/Library/Preferences"));
    PreferenceDomain& prefs = store.domain(domain);
    QJsonObject record;
    record.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    // A value of type none is stored as null, so the record has every requested key.
    for (const QString& key : keys)
        record.insert(key, jsonOf(prefs.value(key)));
    // The caller gets the record even if the append fails.
    appendJsonLine(log, record);
    return record;
}

} // namespace

// No process is started here; the relaunch consists of reading these settings and logging them.
QJsonObject relaunchDock(const QString& root)
{
    return readAtLaunch(root, Preferences::systemDockDomain,
        { QStringLiteral("autohide"), QStringLiteral("orientation"), QStringLiteral("autohide-delay") },
        dockLaunchLog(root));
}

QString rectangleLaunchLog(const QString& root)
{
    return stateFolder(root) + QStringLiteral("/rectangle-launches.jsonl");
}

QJsonObject recordRectangleLaunch(const QString& root)
{
    return readAtLaunch(root, Preferences::rectangleDomain,
        { QStringLiteral("screenEdgeGapBottom"), QStringLiteral("screenEdgeGapsOnMainScreenOnly") },
        rectangleLaunchLog(root));
}

QList<QJsonObject> rectangleLaunches(const QString& root)
{
    return readJsonLines(rectangleLaunchLog(root));
}

void followRectangle(Workspace& workspace, const QString& root)
{
    // The workspace is also the context object, so the connection ends with it. The lambda keeps
    // its own copy of root because it outlives this call. Call this once per workspace: a second
    // connection would log each launch twice.
    QObject::connect(&workspace, &Workspace::applicationLaunched, &workspace, [root](const RunningApplicationPtr& app) {
        if (app && app->bundleIdentifier() == Preferences::rectangleDomain)
            recordRectangleLaunch(root);
    });
}

QList<QJsonObject> dockLaunches(const QString& root)
{
    return readJsonLines(dockLaunchLog(root));
}

QJsonObject dockState(const QString& root)
{
    const QList<QJsonObject> launches = dockLaunches(root);
    // Records are appended, so the last one is the newest launch.
    return launches.isEmpty() ? QJsonObject() : launches.last();
}

void recordOpenRequest(const QString& root, const QString& bundleID, bool background)
{
    QJsonObject record;
    record.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    record.insert(QStringLiteral("bundleID"), bundleID);
    record.insert(QStringLiteral("background"), background);
    appendJsonLine(openRequestLog(root), record);
}

QList<QJsonObject> openRequests(const QString& root)
{
    return readJsonLines(openRequestLog(root));
}

void registerControlVerbs(ControlServer& control, const QString& root)
{
    // Builds the handler for one verb; the function pointer chooses which log it reads. The
    // handler runs after this function has returned, so it captures copies. With three launches
    // logged, it replies with launches 3 and last set to the third record.
    auto stateVerb = [root](const QString& name, QList<QJsonObject> (*launches)(const QString&)) {
        return [root, name, launches](const QStringList& args) {
            if (!args.isEmpty())
                return ControlServer::Reply::failure(name + QStringLiteral(" takes no arguments"));
            const QList<QJsonObject> all = launches(root);
            QJsonObject result;
            result.insert(QStringLiteral("launches"), double(all.size()));
            // Both branches are QJsonValue so the conditional has one type; with no launches, last
            // is null rather than absent.
            result.insert(
                QStringLiteral("last"), all.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(all.last()));
            return ControlServer::Reply::success(result);
        };
    };
    control.registerVerb(
        QStringLiteral("system-dock-state"), stateVerb(QStringLiteral("system-dock-state"), &dockLaunches));
    control.registerVerb(
        QStringLiteral("rectangle-state"), stateVerb(QStringLiteral("rectangle-state"), &rectangleLaunches));
}

} // namespace SystemApps
