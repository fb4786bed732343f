/*
 * Reads executable paths and environments out of the raw buffers a ProcessTable fills. The callers
 * at the end fetch the bytes and hand them to the parsers at the top, which touch no process and
 * can be run on an area from makeArgumentsArea. Processes come and go between two calls, so sizes
 * are clamped and failures give an empty or partial result.
 */
#include "platform/ProcessInfo.h"

#include <QList>

#include <cstring>
#include <vector>

namespace ProcessInfo {

QString stringFromCBuffer(QByteArrayView buffer)
{
    const qsizetype end = buffer.indexOf('\0');
    return QString::fromUtf8(end < 0 ? buffer : buffer.first(end));
}

Environment environmentFromArgumentsArea(QByteArrayView area)
{
    Environment result;
    // Four bytes hold the count; at least one more must follow.
    if (area.size() < 5)
        return result;
    qint32 argc = 0;
    std::memcpy(&argc, area.data(), sizeof argc);

    QList<QByteArrayView> pieces;
    const QByteArrayView rest = area.sliced(4);
    qsizetype start = 0;
    // Runs one step past the end so that a last string without its zero byte is still collected.
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '\0') {
            // Empty runs are dropped, which removes the padding after the executable path.
            if (i > start)
                pieces.append(rest.sliced(start, i - start));
            start = i + 1;
        }
    }
    // A negative count from a corrupt area skips only the executable path.
    const qsizetype skip = qMax<qint64>(0, qint64(argc)) + 1;
    // For a count of 2, from "sh" and "-c", pieces 0 to 2 are the path and the arguments, and the
    // variables start at 3.
    for (qsizetype i = skip; i < pieces.size(); ++i) {
        const QString piece = QString::fromUtf8(pieces[i]);
        // Splits at the first equals sign, so "A=b=c" gives A the value "b=c". If a name repeats,
        // the last one wins.
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0)
            continue;
        result.insert(piece.left(eq), piece.mid(eq + 1));
    }
    return result;
}

QByteArray makeArgumentsArea(
    const QString& executablePath, const QStringList& arguments, const QStringList& environment)
{
    QByteArray area;
    const qint32 argc = qint32(arguments.size());
    area.append(reinterpret_cast<const char*>(&argc), sizeof argc);
    area.append(executablePath.toUtf8());
    area.append('\0');
    // The kernel pads the executable path to a word boundary.
    while (area.size() % 8 != 0)
        area.append('\0');
    for (const QString& argument : arguments) {
        area.append(argument.toUtf8());
        area.append('\0');
    }
    for (const QString& variable : environment) {
        area.append(variable.toUtf8());
        area.append('\0');
    }
    return area;
}

std::optional<QString> executablePath(const ProcessTable& table, qint32 pid)
{
    std::vector<char> buffer(pathBufferSize, '\0');
    if (table.pidPath(pid, buffer.data(), pathBufferSize) <= 0)
        return std::nullopt;
    return stringFromCBuffer(QByteArrayView(buffer.data(), qsizetype(buffer.size())));
}

QHash<qint32, QString> allExecutablePaths(const ProcessTable& table)
{
    QHash<qint32, QString> result;
    const int counted = table.listAllPids(nullptr, 0);
    if (counted < 0)
        return result;
    // The 64 spare entries leave room for processes started since the count was taken.
    std::vector<qint32> pids(std::size_t(counted) + 64, 0);
    const int written = table.listAllPids(pids.data(), int(pids.size() * sizeof(qint32)));
    // The call takes its size in bytes but answers in ids; the clamp keeps the loop inside the
    // vector.
    const std::size_t count = written <= 0 ? 0 : qMin(std::size_t(written), pids.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (pids[i] <= 0)
            continue;
        // A process that ended since the listing has no path and is left out.
        if (const auto path = executablePath(table, pids[i]))
            result.insert(pids[i], *path);
    }
    return result;
}

Environment environment(const ProcessTable& table, qint32 pid)
{
    const int name[3] = { ctlKern, kernProcArgs2, pid };
    std::size_t size = 0;
    if (table.sysctl(name, 3, nullptr, &size) != 0 || size <= 4)
        return {};
    std::vector<char> buffer(size, '\0');
    if (table.sysctl(name, 3, buffer.data(), &size) != 0 || size < 5)
        return {};
    // The second call set size to the bytes written, which may differ from the size first
    // announced.
    return environmentFromArgumentsArea(QByteArrayView(buffer.data(), qsizetype(qMin(size, buffer.size()))));
}

} // namespace ProcessInfo
