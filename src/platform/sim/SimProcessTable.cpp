/*
 * Answers process queries from an in-memory map ordered by process id, in the manner of the
 * kernel's own calls. What add() puts in is what the query methods read. An entry marked
 * unreadable still shows up in listAllPids(), but pidPath() and sysctl() fail for it.
 */
#include "platform/sim/SimProcessTable.h"

#include <cstring>

qint32 SimProcessTable::add(const Entry& entry, std::optional<qint32> pid)
{
    qint32 id = pid.value_or(0);
    if (!pid) {
        // Ids given explicitly may already lie in the counter's range, so taken ones are skipped:
        // with 4200000 in use, the first automatic id is 4200001.
        while (m_entries.contains(m_nextPid))
            ++m_nextPid;
        id = m_nextPid++;
    }
    m_entries.insert(id, entry);
    return id;
}

void SimProcessTable::remove(qint32 pid)
{
    m_entries.remove(pid);
}

std::optional<SimProcessTable::Entry> SimProcessTable::entry(qint32 pid) const
{
    const auto it = m_entries.constFind(pid);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

void SimProcessTable::setReadable(qint32 pid, bool readable)
{
    const auto it = m_entries.find(pid);
    if (it != m_entries.end())
        it->readable = readable;
}

int SimProcessTable::pidPath(qint32 pid, char* buffer, quint32 bufferSize) const
{
    const auto it = m_entries.constFind(pid);
    if (it == m_entries.constEnd() || !it->readable || !buffer || bufferSize == 0)
        return 0;
    const QByteArray path = it->executablePath.toUtf8();
    // Like the kernel: a path that does not fit with its terminator fails.
    if (path.isEmpty() || quint32(path.size()) >= bufferSize)
        return 0;
    std::memcpy(buffer, path.constData(), std::size_t(path.size()));
    buffer[path.size()] = '\0';
    return int(path.size());
}

int SimProcessTable::listAllPids(qint32* buffer, int bufferSize) const
{
    // A null buffer asks for the count, so a caller can size its array first.
    if (!buffer)
        return int(m_entries.size());
    const int slots = bufferSize / int(sizeof(qint32));
    int written = 0;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd() && written < slots; ++it)
        buffer[written++] = it.key();
    return written;
}

int SimProcessTable::sysctl(const int* name, unsigned nameLength, void* buffer, std::size_t* size) const
{
    if (!name || nameLength != 3 || !size || name[0] != ProcessInfo::ctlKern || name[1] != ProcessInfo::kernProcArgs2)
        return -1;
    const auto it = m_entries.constFind(name[2]);
    if (it == m_entries.constEnd() || !it->readable)
        return -1;
    const QByteArray area = ProcessInfo::makeArgumentsArea(it->executablePath, it->arguments, it->environment);
    if (!buffer) {
        *size = std::size_t(area.size());
        return 0;
    }
    // A short buffer gets the leading part and the call still succeeds, with the size set to what
    // was copied.
    const std::size_t n = qMin(*size, std::size_t(area.size()));
    std::memcpy(buffer, area.constData(), n);
    *size = n;
    return 0;
}
