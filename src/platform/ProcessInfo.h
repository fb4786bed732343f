#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

// The kernel's process table, asked the way the Mac's kernel is asked: by
// byte buffers the caller provides. The answers are parsed by the pure
// functions of ProcessInfo below.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // proc_pidpath: writes the executable path of the process, zero-terminated,
    // into the buffer; gives the path's length, or 0 or less on failure.
    virtual int pidPath(qint32 pid, char* buffer, quint32 bufferSize) const = 0;

    // proc_listallpids: without a buffer, the number of processes; with one,
    // fills it (size in bytes) with process ids and gives how many it wrote.
    virtual int listAllPids(qint32* buffer, int bufferSize) const = 0;

    // sysctl: only { CTL_KERN, KERN_PROCARGS2, pid } is answered. Without a
    // buffer, *size becomes the size of the process's argument area; with one,
    // the area is copied in and *size becomes the number of bytes written.
    // 0 on success, -1 on failure.
    virtual int sysctl(const int* name, unsigned nameLength, void* buffer, std::size_t* size) const = 0;
};

namespace ProcessInfo {

inline constexpr int ctlKern = 1;
inline constexpr int kernProcArgs2 = 49;
inline constexpr int pathBufferSize = 4096;

using Environment = QHash<QString, QString>;

// The text before the first zero byte (all of it without one), as UTF-8 with
// invalid sequences replaced.
QString stringFromCBuffer(QByteArrayView buffer);

// The environment in a process-arguments area: a 32-bit argument count in
// machine order, then zero-terminated strings (executable path, arguments,
// environment). Runs of zero bytes are padding. Too short an area gives none.
Environment environmentFromArgumentsArea(QByteArrayView area);

// Lays an area out as the kernel does (for the simulated kernel and tests).
QByteArray makeArgumentsArea(
    const QString& executablePath, const QStringList& arguments, const QStringList& environment);

// The executable path of a process, through a 4096-byte buffer; nothing when
// the process is gone or its path cannot be read.
std::optional<QString> executablePath(const ProcessTable& table, qint32 pid);

// Process id to executable path, for every process whose path can be read.
QHash<qint32, QString> allExecutablePaths(const ProcessTable& table);

// A process's environment; empty when it cannot be read.
Environment environment(const ProcessTable& table, qint32 pid);

} // namespace ProcessInfo
