/*
 * Finds the process behind a running application by matching executable paths in the process
 * table, and tells separate instances by their environment. The search goes from the application's
 * own id to a remembered one, then to a scan of the whole table. Remembered ids sit in one static
 * hash without a lock, so calls must stay on the main thread.
 */
#include "model/RunningApps.h"

#include "platform/Workspace.h"

#include <QHash>
#include <QSet>

namespace RunningApps {

namespace {

// 8-4-4-4-12 hexadecimal digits. Checked by hand: a regular expression
// would bring its compiler into every start for this one test.
bool isUUID(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Hyphens fall after 8, 4, 4 and 4 digits, hence indexes 8, 13, 18 and 23; 32 digits and 4
        // hyphens make 36.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

QHash<QString, qint32>& processIDCache()
{
    static QHash<QString, qint32> cache;
    return cache;
}

} // namespace

qint32 resolvedProcessID(const RunningApplication& app, const Workspace& workspace, const ProcessTable& table)
{
    const qint32 own = app.processIdentifier();
    if (own != -1)
        return own;
    const QUrl executable = app.executableURL();
    if (executable.isEmpty())
        return -1;
    const QString path = executable.isLocalFile() ? executable.toLocalFile() : executable.path();

    auto& cache = processIDCache();
    const auto cached = cache.constFind(path);
    // The system reuses process ids, so a remembered one counts only while the table still gives
    // this path for it.
    if (cached != cache.constEnd() && ProcessInfo::executablePath(table, cached.value()) == path)
        return cached.value();

    QSet<qint32> listed;
    for (const RunningApplicationPtr& running : workspace.runningApplications())
        listed.insert(running->processIdentifier());
    // With 410 and 530 both unlisted on this path, 530 wins. A result of -1 is not cached, so the
    // next call scans again.
    qint32 best = -1;
    const auto paths = ProcessInfo::allExecutablePaths(table);
    for (auto it = paths.begin(); it != paths.end(); ++it)
        if (it.value() == path && !listed.contains(it.key()) && it.key() > best)
            best = it.key();
    if (best != -1)
        cache.insert(path, best);
    return best;
}

std::optional<qint32> cachedProcessID(const QString& executablePath)
{
    const auto& cache = processIDCache();
    const auto found = cache.constFind(executablePath);
    if (found == cache.constEnd())
        return std::nullopt;
    return found.value();
}

ProcessInfo::Environment environment(const RunningApplication& app, const ProcessTable& table)
{
    return ProcessInfo::environment(table, app.processIdentifier());
}

bool isSeparateInstance(const ProcessInfo::Environment& environment)
{
    const auto service = environment.constFind(QStringLiteral("XPC_SERVICE_NAME"));
    if (service == environment.constEnd())
        return false;
    const QStringList pieces = service.value().split(u'.', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    return isUUID(pieces.last());
}

bool isSeparateInstance(const RunningApplication& app, const ProcessTable& table)
{
    return isSeparateInstance(environment(app, table));
}

} // namespace RunningApps
