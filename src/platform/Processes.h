#pragma once

#include <QString>

#include <optional>

// Shell processes the system starts (the watchdogs) and this process's id.
class Processes {
public:
    virtual ~Processes() = default;

    // Starts `/bin/sh -c command` in a session of its own, so that it outlives
    // this process, its terminal and its process group. Gives the shell's
    // process id, or nothing when it could not be started. The command must
    // have been built with shellQuote for every value it carries.
    virtual std::optional<qint64> startDetached(const QString& command) = 0;

    // Ends a process started by startDetached, with everything it started.
    virtual void terminate(qint64 pid) = 0;

    // Whether the process still runs (a finished, unreaped one does not).
    virtual bool isRunning(qint64 pid) const = 0;

    virtual qint64 currentProcessID() const = 0;
};
