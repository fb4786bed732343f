#pragma once

#include "platform/ProcessInfo.h"

#include <QString>

#include <optional>

class RunningApplication;
class Workspace;

// Questions about running applications that need the process table: which
// process an application is when it does not say, and whether it is a
// separately launched instance. Main thread only.
namespace RunningApps {

// The application's process id; when it reports -1, the highest process
// with its executable path that the workspace does not list (remembered
// per path while that process keeps the path). -1 when there is none.
qint32 resolvedProcessID(const RunningApplication& app, const Workspace& workspace, const ProcessTable& table);

// What resolvedProcessID remembers for an executable path.
std::optional<qint32> cachedProcessID(const QString& executablePath);

// The environment of the application's process; empty when unreadable.
ProcessInfo::Environment environment(const RunningApplication& app, const ProcessTable& table);

// A separate instance runs under a launch service name whose last
// dot-separated piece is a UUID.
bool isSeparateInstance(const ProcessInfo::Environment& environment);
bool isSeparateInstance(const RunningApplication& app, const ProcessTable& table);

} // namespace RunningApps
