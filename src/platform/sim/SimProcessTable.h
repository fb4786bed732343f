#pragma once

#include "platform/ProcessInfo.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The simulated kernel's process table: the simulated applications and any
// process a test or the control channel adds. Process ids start above the
// largest id Linux hands out, so no simulated id is ever a real process that
// something might signal.
class SimProcessTable : public ProcessTable {
public:
    static constexpr qint32 firstSimulatedPid = 4200000; // > PID_MAX_LIMIT (2^22)

    struct Entry {
        QString executablePath;
        QStringList arguments;
        QStringList environment; // "KEY=value"
        bool readable = true; // false: the kernel refuses to tell
    };

    // Adds a process; with no pid given, the next free simulated one.
    qint32 add(const Entry& entry, std::optional<qint32> pid = std::nullopt);
    void remove(qint32 pid);
    bool contains(qint32 pid) const { return m_entries.contains(pid); }
    std::optional<Entry> entry(qint32 pid) const;
    void setReadable(qint32 pid, bool readable);
    QList<qint32> pids() const { return m_entries.keys(); }

    int pidPath(qint32 pid, char* buffer, quint32 bufferSize) const override;
    int listAllPids(qint32* buffer, int bufferSize) const override;
    int sysctl(const int* name, unsigned nameLength, void* buffer, std::size_t* size) const override;

private:
    QMap<qint32, Entry> m_entries;
    qint32 m_nextPid = firstSimulatedPid;
};
